// Server start, level state and client connection.
#pragma once

#include <cstdint>

#include "client/client.h"
#include "core/msg.h"

struct KSocket;
struct model_rec_t;
struct edict_rec_t;

constexpr int MAX_SCOREBOARD = 16;
constexpr int MAX_MSGLEN = 8000;
constexpr int SERVER_DATAGRAM_MAX = 1024;
constexpr int SIGNON_BUFFER_SIZE = 8192;
constexpr int MAX_LIGHTSTYLES = 64;
constexpr int PRECACHE_SLOTS = 256;

enum : int32_t { LEVEL_LOADING = 0, LEVEL_ACTIVE = 1 };

// Zeroed at every spawn.
struct server_level_t {
    int32_t running;
    int32_t is_paused;
    int32_t from_saved_game;
    double level_time;
    int32_t check_client_index;
    double check_client_time;
    char map_base_name[64];
    char map_model_path[64];
    model_rec_t* map_model;
    const char* model_names[PRECACHE_SLOTS];
    model_rec_t* model_refs[PRECACHE_SLOTS];
    const char* sound_names[PRECACHE_SLOTS];
    const char* light_patterns[MAX_LIGHTSTYLES];
    int32_t num_edicts;
    int32_t edict_capacity;
    edict_rec_t* edict_base;
    int32_t phase;
    sizebuf frame_datagram;
    sizebuf frame_reliable;
    sizebuf signon_buffer;
};

struct client_slot_t {
    int32_t slot_taken;
    int32_t in_game;
    int32_t drop_requested;
    int32_t has_privilege;
    int32_t signon_pending;
    double last_reliable_time;
    KSocket* connection;
    move_cmd_t last_move;
    float wish_direction[3];
    sizebuf reliable_out;
    edict_rec_t* player_edict;
    char name_text[32];
    int32_t color_pair;
    float ping_samples[16];
    int32_t ping_count;
    float saved_parms[16];
    int32_t last_sent_frags;
    double talk_budget_time;
    double last_rename_time;
};

// Survives levels.
struct server_persistent_t {
    int32_t player_slots;
    int32_t player_slots_limit;
    client_slot_t* client_slots;
    int32_t episode_flags_kept;
    int32_t level_change_queued;
};

extern server_level_t server_level;
extern server_persistent_t server_persistent;
extern client_slot_t* current_client;
extern edict_rec_t* current_player;
// The skill in force, 0 to 3, set at server spawn.
extern int level_skill;

void SV_RegisterCvars();
void SV_SpawnServer(const char* map_name);
void Host_CheckForNewClients();
void SV_ResetFrameDatagram();
