// Client state, connection and signon.
#pragma once

#include <cstdint>
#include <cstdio>

#include "client/protocol.h"
#include "core/cvar.h"
#include "core/msg.h"

struct KSocket;
struct model_rec_t;

enum : int32_t { CONN_DEDICATED = 0, CONN_DISCONNECTED = 1, CONN_CONNECTED = 2 };
constexpr int SIGNON_STAGES = 4;
constexpr int DEMO_LIST_SLOTS = 32;
constexpr int DEMO_NAME_SIZE = 64;
constexpr int CLIENT_STAT_COUNT = MAX_CLIENT_STATS;
constexpr int CLIENT_PRECACHE_SLOTS = 256;
constexpr int MAX_ENTITY_SLOTS = 2000;
constexpr int PLAYER_NAME_SIZE = 32;

struct move_cmd_t {
    float aim_angles[3];
    float forward;
    float side;
    float up;
};

// One drawable entity; the fields read so far.
struct scene_entity_t {
    float origin[3];
};

// One scoreboard entry; the fields read so far.
struct player_score_t {
    char name[PLAYER_NAME_SIZE];
    int32_t ip_prefix; // a.b.c as a << 16 | b << 8 | c, 0 while unknown
};

// Never cleared by a level change.
struct client_conn_t {
    int32_t state;
    char map_command[64];
    char spawn_args[2048];
    int32_t demo_index; // -1: no demo loop running
    char demo_names[DEMO_LIST_SLOTS][DEMO_NAME_SIZE];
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
    int32_t stats[CLIENT_STAT_COUNT]; // CSTAT_*
    int32_t items;
    // The player's view (pitch, yaw, roll): changed by keys, mouse and joystick, sent in every move.
    float aim_angles[3];
    float pitch_drift_speed;
    int32_t pitch_drift_off;
    double last_stop_time;
    int32_t paused;
    double time;
    model_rec_t* precached_models[CLIENT_PRECACHE_SLOTS]; // 0 stays empty, 1 is the world
    int32_t view_ent_num;
    int32_t maxclients;
    model_rec_t* world; // the world model, precached model 1
    player_score_t* scores; // maxclients entries on the hunk
    // The match clock a server of this program's kind sends; 255 minutes: no clock.
    int32_t match_minutes;
    int32_t match_seconds;
    double match_clock_start;
    double match_pause_start; // 0 while the clock runs
    // Set when the player typed "ping" or "status": the replies are shown, not only read.
    int32_t ping_reply_wanted;
    int32_t status_reply_wanted;
    double status_request_time;
    float death_location[3]; // where health last dropped to zero or below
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
// The buttons the mouse and joystick read.
extern input_button_t button_mlook;
extern input_button_t button_speed;
extern input_button_t button_strafe;
// Set while the player flies without clipping: vertical mouse motion with strafe moves up.
extern int32_t noclip_angle_mode;
extern cvar_rec_t _cl_name;
extern cvar_rec_t _cl_color;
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
// Milliseconds each movement message is held back.
extern cvar_rec_t cx_lag;
// Texts of the chat macros.
extern cvar_rec_t cx_needrl;
extern cvar_rec_t cx_haverl;
extern cvar_rec_t cx_needrox;
extern cvar_rec_t cx_quad;
extern cvar_rec_t cx_pent;
extern cvar_rec_t cx_ring;
extern cvar_rec_t cx_weapons;
extern cvar_rec_t cx_noweapons;

void CL_Setup();
void CL_ResetState();
void CL_DropConnection();
void CL_EstablishConnection(const char* host);
void CL_WriteToServer();
int CL_ReadFromServer();
void CL_FadeDynamicLights();
void CL_PlayNextDemo();
// Sends the due movement messages of the delayed move queue.
void CL_SendMove();
void CL_EndDemoPlayback();
