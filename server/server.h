// Server start, level state and client connection.
#pragma once

#include <cstdint>

#include "client/client.h"
#include "core/model.h"
#include "core/msg.h"

struct KSocket;
struct edict_rec_t;
struct cvar_rec_t;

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
    uint8_t check_client_row[MOD_VIS_ROW_BYTES]; // the check client's visibility row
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
    int32_t areas_built; // SV_BuildWorldAreas ran for this level: edicts may link
    // The program's "items2" field: looked up once a level (its word offset, -1 for none).
    int32_t items2_looked_up;
    int32_t items2_offset;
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
    // "spawn" ran for this slot on this level: only then may "begin" put it in the game.
    int32_t spawned_this_level;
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
// The level alone is gone (as after a shutdown or before a spawn); the persistent state stays.
void SV_ResetLevel();
// The server as at start-up: no level, no slots, no current client or player, skill 0.
void SV_ResetState();

extern cvar_rec_t sv_friction;
extern cvar_rec_t edgefriction;
extern cvar_rec_t sv_stopspeed;
extern cvar_rec_t sv_maxspeed;
extern cvar_rec_t sv_accelerate;
extern cvar_rec_t sv_idealpitchscale;
extern cvar_rec_t sv_aim;
extern cvar_rec_t cx_fullpitch;
extern cvar_rec_t sv_cullplayers_trace;
extern cvar_rec_t sv_cullplayers_notify;
// The merged visibility row of the last SV_EyeVisibility and its byte count.
extern uint8_t sv_eye_row[MOD_VIS_ROW_BYTES];
extern int sv_eye_row_bytes;

void SV_RegisterCvars();
void SV_SpawnServer(const char* map_name);
void Host_CheckForNewClients();
// Slot n takes the connection already stored in it: zeroed, named "unconnected", its spawn
// parameters set, the level information queued.
void SV_InitClientSlot(int slot_number);
void SV_SendLevelInfo(client_slot_t* slot);
void SV_BuildBaselines();
void SV_BroadcastReconnect();
void SV_SaveClientSpawnParms();
// Empties frame_datagram and forgets that it overflowed.
void SV_ResetFrameDatagram();
// Room for a whole message of that many bytes in frame_reliable: when it cannot take them, what
// it holds goes into every taken slot's reliable stream now. Every write there reserves first.
void SV_ReserveBroadcast(int bytes);
// frame_reliable into every taken slot's reliable stream, then emptied.
void SV_AppendFrameReliable();
// The slot's reliable stream (MAX_MSGLEN, overflow allowed) on storage that outlives levels.
void SV_ResetReliableOut(client_slot_t* slot);
// The bytes a client may be sent as signon data with svc_signonnum after it.
constexpr int SIGNON_DATA_MAX = MAX_MSGLEN - 2;

// "*0" to "*255", the names of the map's submodels.
const char* SV_SubmodelName(int number);
// The index of the name in a precache list (sound_names or model_names), entering a hunk copy
// at the first free entry when it is not there yet; -1 when the list is full. The name must
// be shorter than PRECACHE_NAME_SIZE (client/protocol.h).
int SV_EnterPrecacheName(const char** list, const char* name);
// The map's entries of the precache lists: the empty names, the map and its submodels, from
// map_model and map_model_path. A map with more submodels than the list holds is a host error
// and changes nothing.
void SV_FillMapPrecache();
// 0 for a null or empty name; a name that was never precached is fatal.
int SV_ModelIndex(const char* name);
// Events into the frame datagram.
void SV_StartSound(edict_rec_t* edict, int channel, const char* sample, int volume, float attenuation);
void SV_SendParticle(const float* origin, const float* direction, int color, int count);
// The merged visibility row of the leaves within 8 units of the point (sv_eye_row).
uint8_t* SV_EyeVisibility(const float* point);
