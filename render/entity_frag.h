// Entity fragments: static entities linked into the world leaves their boxes touch.
#pragma once

struct scene_entity_t;

void R_LinkEntityFragments(scene_entity_t* entity);
// Gives all its fragments back to the free list.
void R_UnlinkEntityFragments(scene_entity_t* entity);
