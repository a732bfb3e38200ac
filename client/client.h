// Client state, connection and signon: the per-level state `cl`, the connection record
// `cl_conn`, the entity tables the renderers draw from, dynamic lights, and the two per-frame
// entry points the host frame calls.
#pragma once

#include <cstdint>
#include <cstdio>

#include "client/input.h"
#include "client/protocol.h"
#include "core/cvar.h"
#include "core/msg.h"
#include "server/progs.h"

struct KSocket;
struct model_rec_t;
struct sfx_t;
struct world_leaf_t;
struct world_node_t;
struct world_leaf_t;
struct world_node_common_t;
struct entity_frag_t;

enum : int32_t { CONN_DEDICATED = 0, CONN_DISCONNECTED = 1, CONN_CONNECTED = 2 };
enum : int32_t {
    INTERMISSION_NONE = 0,
    INTERMISSION_SCORES = 1,
    INTERMISSION_FINALE = 2,
    INTERMISSION_CUTSCENE = 3,
};
constexpr int SIGNON_STAGES = 4;
constexpr int DEMO_LIST_SLOTS = 32;
constexpr int DEMO_NAME_SIZE = 64;
constexpr int CLIENT_OUTGOING_SIZE = 1024;
constexpr int CLIENT_STAT_COUNT = MAX_CLIENT_STATS;
constexpr int MAX_ENTITY_SLOTS = 2000;
constexpr int STATIC_ENTITY_SLOTS = 128;
constexpr int TEMP_ENTITY_SLOTS = 64;
constexpr int DYN_LIGHT_SLOTS = 32;
constexpr int EFRAG_POOL_SIZE = 640;
constexpr int BEAM_SLOTS = 24;
constexpr int RENDER_LIST_SIZE = 256;
constexpr int TEAM_SLOTS = 14;
constexpr int CLIENT_PRECACHE_SLOTS = 256;
constexpr int LEVEL_NAME_SIZE = 40;
constexpr int PLAYER_NAME_SIZE = 32;
constexpr int STYLE_PATTERN_SIZE = 64;
constexpr int COLORMAP_ROWS = 64;
// Rows of every colour map a model is drawn with: 64 to 255 repeat row 63, so any light value a
// drawer steps to reads a row of the map.
constexpr int COLORMAP_PADDED_ROWS = 256;
constexpr int SPAWN_ARGS_SIZE = 2048;
constexpr int MAP_COMMAND_SIZE = 64;
// The address "connect" was last given; "rcon" falls back to it.
constexpr int LAST_SERVER_ADDRESS_SIZE = 64;

// Alias model flags the client reads.
enum : int32_t {
    MODEL_FLAG_ROCKET = 1,
    MODEL_FLAG_GRENADE = 2,
    MODEL_FLAG_GIB = 4,
    MODEL_FLAG_ROTATE = 8,
    MODEL_FLAG_TRACER = 16,
    MODEL_FLAG_ZOMBIE_GIB = 32,
    MODEL_FLAG_TRACER2 = 64,
    MODEL_FLAG_TRACER3 = 128,
};
// Entity effects bits (EFFECT_MUZZLE_FLASH, 2, comes with the program's definitions).
constexpr int32_t EFFECT_PARTICLE_FIELD = 1;
constexpr int32_t EFFECT_BRIGHT_LIGHT = 4;
constexpr int32_t EFFECT_DIM_LIGHT = 8;

struct move_cmd_t {
    float aim_angles[3];
    float forward;
    float side;
    float up;
};

struct color_shift_t {
    int32_t r, g, b, percent;
};

// Contents, damage, bonus and power-up, in this order.
constexpr int COLOR_SHIFT_COUNT = 4;
enum : int { CSHIFT_CONTENTS = 0, CSHIFT_DAMAGE = 1, CSHIFT_BONUS = 2, CSHIFT_POWERUP = 3 };

// One drawable entity: a server entity, a static one, a temporary one or the view weapon.
struct scene_entity_t {
    int32_t snap; // drawn at the received position without interpolation this frame
    entity_baseline_t baseline; // its effects stay 0 on the client
    double update_time;         // msg_time[0] of the message that last updated it
    float origin_history[2][3]; // latest first
    float origin[3];
    float angle_history[2][3];
    float angles[3];
    model_rec_t* model;
    entity_frag_t* fragments;
    int32_t frame;
    float anim_phase; // 0..1, a random start for models whose sync kind is random
    uint8_t* colormap; // 256 padded rows of 256: vid's colour map or a player's translation
    int32_t effects;
    int32_t skin;
    // Kept by the renderers for themselves.
    int32_t frame_mark;
    int32_t light_frame;
    int32_t light_bits;
    int32_t trivial_accept;
    world_node_common_t* split_node; // a node, or a leaf when the box lies in one
};

// A fragment links a static entity into one world leaf.
struct entity_frag_t {
    world_leaf_t* leaf;
    entity_frag_t* next_in_leaf;
    scene_entity_t* entity;
    entity_frag_t* next_of_entity;
};

struct dyn_light_t {
    float origin[3];
    float radius;
    float expire_time; // client time
    float decay;       // radius lost per second
    float light_floor;
    int32_t owner_key; // 0: none; an entity number or another key
};

struct player_score_t {
    char name[PLAYER_NAME_SIZE];
    float join_time;
    int32_t frags;
    int32_t colors;    // top colour in bits 4..7, bottom in bits 0..3
    int32_t ping;      // milliseconds, 0..9999
    int32_t ip_prefix; // a.b.c as a << 16 | b << 8 | c
    uint8_t translation[COLORMAP_PADDED_ROWS][256];
};

struct team_tally_t {
    int32_t colors; // colour nibble << 4 | team number 0..13
    int32_t frags;
};

struct style_ramp_t {
    int32_t length;
    char pattern[STYLE_PATTERN_SIZE];
};

struct active_beam_t {
    int32_t entity;
    model_rec_t* model; // null: free
    float expire_time;
    float start[3];
    float end[3];
};

struct render_list_t {
    scene_entity_t* entities[RENDER_LIST_SIZE];
    int32_t count;
};

// Never cleared by a level change.
struct client_conn_t {
    int32_t state;
    char map_command[MAP_COMMAND_SIZE];
    char spawn_args[SPAWN_ARGS_SIZE]; // follows "spawn " in the stage-2 reply
    int32_t demo_index;               // -1: no demo loop running
    char demo_names[DEMO_LIST_SLOTS][DEMO_NAME_SIZE];
    int32_t recording;
    int32_t playing_back;
    int32_t timedemo_active;
    int32_t header_track; // CD track forced by a demo's first line, -1 none
    FILE* demo_stream;
    int32_t timedemo_last_frame;
    int32_t timedemo_start_frame;
    float timedemo_start_time;
    int32_t signon; // 0..SIGNON_STAGES
    KSocket* connection;
    sizebuf outgoing; // the reliable message being built for the server
    int32_t demo_capture;
};

// All zero after CL_ResetState.
struct client_level_t {
    int32_t moves_sent;
    move_cmd_t current_move;
    int32_t stats[CLIENT_STAT_COUNT];
    int32_t items;
    float item_pickup_times[32];
    float pain_face_until;
    color_shift_t color_shifts[COLOR_SHIFT_COUNT];
    color_shift_t shown_color_shifts[COLOR_SHIFT_COUNT];
    float angle_history[2][3]; // latest first
    // The player's view (pitch, yaw, roll): changed by keys, mouse and joystick, sent in every move.
    float aim_angles[3];
    float velocity_history[2][3];
    float velocity[3]; // interpolated each frame
    float punch_angles[3];
    float ideal_pitch;
    float pitch_drift_speed;
    int32_t pitch_drift_off;
    float drift_distance;
    double last_stop_time;
    float view_height;
    // Bit 0 the server's pause (svc_setpause writes the whole word), bit 1 the local "pause".
    int32_t paused;
    int32_t on_ground;
    int32_t in_water;
    int32_t intermission; // INTERMISSION_*
    int32_t level_end_time;
    double msg_time[2]; // server times of the latest and the previous svc_time
    double time;        // the clock effects, lights, particles, the status bar and the view read
    double prev_time;   // display_time at the start of the frame
    double display_time; // where the shown world is interpolated; runs backwards in a rewind
    float last_message_time; // host elapsed time of the last server message
    model_rec_t* precached_models[CLIENT_PRECACHE_SLOTS]; // 0 stays empty, 1 is the world
    sfx_t* precached_sounds[CLIENT_PRECACHE_SLOTS];
    char level_name[LEVEL_NAME_SIZE];
    int32_t view_ent_num;
    int32_t maxclients;
    int32_t game_type; // 0 cooperative or single player, 1 deathmatch
    model_rec_t* world; // the world model, null before a map
    entity_frag_t* free_fragments;
    int32_t entity_count; // highest entity number + 1
    int32_t static_count;
    scene_entity_t view_weapon;
    int32_t cd_track;
    int32_t cd_loop_track;
    player_score_t* scores;     // maxclients entries on the hunk
    team_tally_t* team_tallies; // TEAM_SLOTS entries on the hunk
    // The program's own messages. 255 minutes: no clock.
    int32_t teams_active;
    int32_t match_minutes;
    int32_t match_seconds;
    double match_clock_start;
    double match_pause_start; // 0 while the clock runs
    double ping_update_time;
    // Set when the player typed "ping" or "status": the replies are shown, not only read.
    int32_t ping_reply_wanted;
    int32_t status_reply_wanted;
    double status_request_time;
    float shown_view_angles[3]; // the angles the view is drawn with
    float death_location[3];
};

extern client_conn_t cl_conn;
extern client_level_t cl;
extern scene_entity_t cl_entity_slots[MAX_ENTITY_SLOTS];
extern scene_entity_t cl_static_slots[STATIC_ENTITY_SLOTS];
extern scene_entity_t cl_temp_slots[TEMP_ENTITY_SLOTS];
extern dyn_light_t cl_dyn_lights[DYN_LIGHT_SLOTS];
extern entity_frag_t cl_efrag_pool[EFRAG_POOL_SIZE];
extern style_ramp_t cl_style_ramps[MAX_LIGHT_STYLES];
extern active_beam_t cl_active_beams[BEAM_SLOTS];
extern render_list_t cl_render_list;
extern float saved_fov;
extern float saved_sensitivity;
// Host time until which the view angles are smoothed instead of shown as aimed.
extern double view_smooth_until;
extern char last_server_address[LAST_SERVER_ADDRESS_SIZE];
// Set while the player flies without clipping (the mouse and view read it).
extern int32_t noclip_angle_mode;
// The demo loop's first empty list stays silent once; nothing sets it yet.
extern int32_t startup_demo_pending;

extern cvar_rec_t _cl_name;
extern cvar_rec_t _cl_color;
extern cvar_rec_t cl_upspeed;
extern cvar_rec_t cl_forwardspeed;
extern cvar_rec_t cl_backspeed;
extern cvar_rec_t cl_sidespeed;
extern cvar_rec_t cl_movespeedkey;
extern cvar_rec_t cl_yawspeed;
extern cvar_rec_t cl_pitchspeed;
extern cvar_rec_t cl_anglespeedkey;
extern cvar_rec_t cl_shownet;
extern cvar_rec_t cl_nolerp;
extern cvar_rec_t lookspring;
extern cvar_rec_t lookstrafe;
extern cvar_rec_t sensitivity;
extern cvar_rec_t freelook;
extern cvar_rec_t m_pitch;
extern cvar_rec_t m_yaw;
extern cvar_rec_t m_forward;
extern cvar_rec_t m_side;
extern cvar_rec_t cl_demorewind;
extern cvar_rec_t cl_demospeed;
// Texts of the chat macros.
extern cvar_rec_t cx_needrl;
extern cvar_rec_t cx_haverl;
extern cvar_rec_t cx_needrox;
extern cvar_rec_t cx_quad;
extern cvar_rec_t cx_pent;
extern cvar_rec_t cx_ring;
extern cvar_rec_t cx_weapons;
extern cvar_rec_t cx_noweapons;
extern cvar_rec_t cx_moveup;
extern cvar_rec_t cx_smoothcam;

void CL_Setup();
void CL_ResetState();
void CL_DropConnection();
void CL_Disconnect_f();
void CL_EstablishConnection(const char* host);
void CL_SignonReply();
void CL_PlayNextDemo();
void CL_PrintEntities_f();
dyn_light_t* CL_NewDynamicLight(int key);
void CL_FadeDynamicLights();
float CL_ComputeLerp();
void CL_UpdateEntities();
int CL_ReadFromServer();
void CL_WriteToServer();
void CL_SetMapNameVariable(const char* name);
// Used wherever a hook has nothing to do.
void Empty_Stub();
// Whether the connection's server is of this program's own kind.
bool CL_ServerIsOwnKind();
