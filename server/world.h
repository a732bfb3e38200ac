// World collision: area nodes and hull traces.
#pragma once

struct edict_rec_t;

// An edict's link in an area-tree node's list; prev_link is null while unlinked.
struct area_link_t {
    area_link_t* prev_link;
    area_link_t* next_link;
};

void SV_UnlinkEdict(edict_rec_t* edict);
