// Client state, connection and signon.
#pragma once

#include <cstdint>
#include <cstdio>

#include "client/protocol.h"
#include "core/cvar.h"
#include "core/msg.h"
#include "server/progs.h"

struct KSocket;
struct model_rec_t;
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
constexpr int CLIENT_STAT_COUNT = MAX_CLIENT_STATS;
constexpr int MAX_ENTITY_SLOTS = 2000;
constexpr int STATIC_ENTITY_SLOTS = 128;
constexpr int TEMP_ENTITY_SLOTS = 64;
constexpr int DYN_LIGHT_SLOTS = 32;
constexpr int EFRAG_POOL_SIZE = 640;
constexpr int RENDER_LIST_SIZE = 256;
constexpr int STYLE_PATTERN_SIZE = 64;

struct move_cmd_t {
    float aim_angles[3];
    float forward;
    float side;
    float up;
};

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
    uint8_t* colormap; // 64 rows of 256: vid's colour map or a player's translation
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

struct style_ramp_t {
    int32_t length;
    char pattern[STYLE_PATTERN_SIZE];
};

struct render_list_t {
    scene_entity_t* entities[RENDER_LIST_SIZE];
    int32_t count;
};

// Never cleared by a level change.
struct client_conn_t {
    int32_t state;
    char map_command[64];
    char spawn_args[2048];
    int32_t demo_index; // -1: no demo loop running
    char demo_names[DEMO_LIST_SLOTS][64];
    int32_t recording;
    int32_t playing_back;
    int32_t timedemo_active;
    int32_t header_track;
    FILE* demo_stream;
    int32_t timedemo_last_frame;
    int32_t timedemo_start_frame;
    float timedemo_start_time;
    int32_t signon;
    KSocket* connection;
    sizebuf outgoing;
    int32_t demo_capture;
};

// The per-level client state; the fields the rest of the engine reads so far.
struct client_level_t {
    int32_t moves_sent;
    move_cmd_t current_move;
    int32_t stats[CLIENT_STAT_COUNT];
    int32_t items;
    float view_height;
    // The player's view (pitch, yaw, roll): changed by keys, mouse and joystick, sent in every move.
    float aim_angles[3];
    float pitch_drift_speed;
    int32_t pitch_drift_off;
    double last_stop_time;
    int32_t paused;
    int32_t intermission; // INTERMISSION_*
    double time;
    int32_t view_ent_num;
    model_rec_t* world; // the world model, precached model 1
    int32_t maxclients;
    entity_frag_t* free_fragments;
    scene_entity_t view_weapon;
    float shown_view_angles[3]; // the angles the view is drawn with
    // The match clock a server of this program's kind sends; 255 minutes: no clock.
    int32_t match_minutes;
    int32_t match_seconds;
    double match_clock_start;
    double match_pause_start; // 0 while the clock runs
};

// A held command pair ("+strafe"/"-strafe"): the keys holding it and its state bits.
constexpr int32_t BUTTON_HELD = 1;
constexpr int32_t BUTTON_PRESSED = 2;
constexpr int32_t BUTTON_RELEASED = 4;
struct input_button_t {
    int32_t keys[2];
    int32_t state;
};

extern client_conn_t cl_conn;
extern client_level_t cl;
extern scene_entity_t cl_entity_slots[MAX_ENTITY_SLOTS];
extern scene_entity_t cl_static_slots[STATIC_ENTITY_SLOTS];
extern dyn_light_t cl_dyn_lights[DYN_LIGHT_SLOTS];
extern entity_frag_t cl_efrag_pool[EFRAG_POOL_SIZE];
extern style_ramp_t cl_style_ramps[MAX_LIGHT_STYLES];
extern render_list_t cl_render_list;
// The buttons the mouse and joystick read.
extern input_button_t button_mlook;
extern input_button_t button_speed;
extern input_button_t button_strafe;
// Set while the player flies without clipping: vertical mouse motion with strafe moves up.
extern int32_t noclip_angle_mode;
extern cvar_rec_t cl_upspeed;
extern cvar_rec_t cl_forwardspeed;
extern cvar_rec_t cl_sidespeed;
extern cvar_rec_t cl_movespeedkey;
extern cvar_rec_t cl_yawspeed;
extern cvar_rec_t cl_pitchspeed;
extern cvar_rec_t lookspring;
extern cvar_rec_t lookstrafe;
extern cvar_rec_t sensitivity;
extern cvar_rec_t freelook;
extern cvar_rec_t m_pitch;
extern cvar_rec_t m_yaw;
extern cvar_rec_t m_forward;
extern cvar_rec_t m_side;
// The address "connect" was last given; "rcon" falls back to it.
constexpr int LAST_SERVER_ADDRESS_SIZE = 64;
extern char last_server_address[LAST_SERVER_ADDRESS_SIZE];
// Host time until which the view is held instead of interpolated.
extern double view_smooth_until;
extern cvar_rec_t cl_demorewind;
extern cvar_rec_t cl_demospeed;

void CL_Setup();
void CL_ResetState();
void CL_DropConnection();
void CL_WriteToServer();
int CL_ReadFromServer();
void CL_FadeDynamicLights();
void CL_PlayNextDemo();
// Sends the due movement messages of the delayed move queue.
void CL_SendMove();
void CL_EndDemoPlayback();
