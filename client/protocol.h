// The game protocol, version 15: message codes, bit layouts, and the writer and reader of each
// message kind.
#pragma once

#include <cstdint>

#include "core/msg.h"

constexpr int PROTOCOL_VERSION = 15;
constexpr int GAME_PROTOCOL = PROTOCOL_VERSION;

enum : int {
    svc_bad = 0,
    svc_nop = 1,
    svc_disconnect = 2,
    svc_updatestat = 3,
    svc_version = 4,
    svc_setview = 5,
    svc_sound = 6,
    svc_time = 7,
    svc_print = 8,
    svc_stufftext = 9,
    svc_setangle = 10,
    svc_serverinfo = 11,
    svc_lightstyle = 12,
    svc_updatename = 13,
    svc_updatefrags = 14,
    svc_clientdata = 15,
    svc_stopsound = 16,
    svc_updatecolors = 17,
    svc_particle = 18,
    svc_damage = 19,
    svc_spawnstatic = 20,
    svc_spawnbinary = 21, // obsolete, illegal
    svc_spawnbaseline = 22,
    svc_temp_entity = 23,
    svc_setpause = 24,
    svc_signonnum = 25,
    svc_centerprint = 26,
    svc_killedmonster = 27,
    svc_foundsecret = 28,
    svc_spawnstaticsound = 29,
    svc_intermission = 30,
    svc_finale = 31,
    svc_cdtrack = 32,
    svc_sellscreen = 33,
    svc_cutscene = 34,
};
constexpr int SVC_CODE_COUNT = 35;

// The name of each server message code, for tracing ("svc_bad" for 0).
extern const char* const svc_names[SVC_CODE_COUNT];

enum : int { clc_bad = 0, clc_keepalive = 1, clc_disconnect = 2, clc_movement = 3, clc_command = 4 };

// svc_sound field mask.
constexpr int SND_VOLUME = 1;
constexpr int SND_ATTENUATION = 2;
constexpr int DEFAULT_SOUND_VOLUME = 255;
constexpr float DEFAULT_SOUND_ATTENUATION = 1.0f;
constexpr int MAX_SOUND_CHANNEL = 7;

// Entity update bits.
enum : int {
    EU_HIGH_BYTE = 0x0001,
    EU_ORIGIN_X = 0x0002,
    EU_ORIGIN_Y = 0x0004,
    EU_ORIGIN_Z = 0x0008,
    EU_YAW = 0x0010,
    EU_SNAP = 0x0020,
    EU_FRAME = 0x0040,
    EU_MARK = 0x0080,
    EU_PITCH = 0x0100,
    EU_ROLL = 0x0200,
    EU_MODEL = 0x0400,
    EU_COLORMAP = 0x0800,
    EU_SKIN = 0x1000,
    EU_EFFECTS = 0x2000,
    EU_WIDE_NUMBER = 0x4000,
};
constexpr int ENTITY_UPDATE_MAX_BYTES = 18;

// Client data bits.
enum : int {
    CDATA_VIEW_HEIGHT = 0x0001,
    CDATA_IDEAL_PITCH = 0x0002,
    CDATA_PUNCH_PITCH = 0x0004,
    CDATA_PUNCH_YAW = 0x0008,
    CDATA_PUNCH_ROLL = 0x0010,
    CDATA_VELOCITY_X = 0x0020,
    CDATA_VELOCITY_Y = 0x0040,
    CDATA_VELOCITY_Z = 0x0080,
    CDATA_ITEMS = 0x0200,
    CDATA_ON_GROUND = 0x0400,
    CDATA_IN_WATER = 0x0800,
    CDATA_WEAPON_FRAME = 0x1000,
    CDATA_ARMOR = 0x2000,
    CDATA_WEAPON_MODEL = 0x4000,
};
constexpr int DEFAULT_VIEW_HEIGHT = 22;

// Stat indexes.
enum : int {
    CSTAT_HEALTH = 0,
    CSTAT_WEAPON_MODEL = 2,
    CSTAT_AMMO = 3,
    CSTAT_ARMOR = 4,
    CSTAT_WEAPON_FRAME = 5,
    CSTAT_SHELLS = 6,
    CSTAT_NAILS = 7,
    CSTAT_ROCKETS = 8,
    CSTAT_CELLS = 9,
    CSTAT_ACTIVE_WEAPON = 10,
    CSTAT_TOTAL_SECRETS = 11,
    CSTAT_TOTAL_MONSTERS = 12,
    CSTAT_FOUND_SECRETS = 13,
    CSTAT_KILLED_MONSTERS = 14,
};
constexpr int MAX_CLIENT_STATS = 32;

// Temporary entity events.
enum : int {
    TEV_SPIKE = 0,
    TEV_SUPER_SPIKE = 1,
    TEV_GUNSHOT = 2,
    TEV_EXPLOSION = 3,
    TEV_TAR_EXPLOSION = 4,
    TEV_BOLT_BEAM = 5,
    TEV_BOLT2_BEAM = 6,
    TEV_WIZARD_SPIKE = 7,
    TEV_KNIGHT_SPIKE = 8,
    TEV_BOLT3_BEAM = 9,
    TEV_LAVA_SPLASH = 10,
    TEV_TELEPORT = 11,
    TEV_COLOR_EXPLOSION = 12,
    TEV_MODEL_BEAM = 13,
};

constexpr int MAX_PRECACHE_NAMES = 255; // model and sound names in svc_serverinfo
constexpr int PRECACHE_NAME_SIZE = 64;  // a name of 64 characters or more is refused
constexpr int MAX_LIGHT_STYLES = 64;
constexpr int PARTICLE_COUNT_FULL = 1024; // sent as the count byte 255
constexpr int SIGNON_STAGE_COUNT = 3;
constexpr float CALYRIX_SERVER_VERSION = 3.92f;
// Recognises a server of this program's own kind in a recorded signon.
constexpr char CALYRIX_SERVER_MARK[] = "Calyrix Server Version";

// Movement buttons.
constexpr int MOVE_BUTTON_ATTACK = 1;
constexpr int MOVE_BUTTON_JUMP = 2;

// What an entity update describes (also the baseline it is compared against).
struct proto_entity_state_t {
    float origin[3];
    float angles[3];
    int model;
    int frame;
    int colormap;
    int skin;
    int effects;
};

// The player's own state in svc_clientdata.
struct proto_client_data_t {
    float view_height;
    float ideal_pitch;
    float punch_angle[3];
    float velocity[3];
    int32_t items;
    bool on_ground;
    bool in_water;
    int weapon_frame;
    int armor;
    int weapon_model;
    int health;
    int ammo;
    int shells;
    int nails;
    int rockets;
    int cells;
    int active_weapon; // the items bit, or its number in the expansion games
};

// Server to client.
void Proto_WriteNop(sizebuf* out);
void Proto_WriteDisconnect(sizebuf* out);
void Proto_WriteUpdateStat(sizebuf* out, int stat, int32_t value);
void Proto_WriteVersion(sizebuf* out, int32_t protocol);
void Proto_WriteSetView(sizebuf* out, int entity);
void Proto_WriteSound(sizebuf* out, int entity, int channel, int sound, int volume, float attenuation,
                      const float origin[3]);
void Proto_WriteTime(sizebuf* out, float time);
void Proto_WritePrint(sizebuf* out, const char* text);
void Proto_WriteStuffText(sizebuf* out, const char* text);
void Proto_WriteSetAngle(sizebuf* out, const float angles[3]);
// Names: `model_count` strings for models 1 upward (model 1 the world), the same for sounds;
// at most MAX_PRECACHE_NAMES each are written.
void Proto_WriteServerInfo(sizebuf* out, int player_slots, int game_type, const char* title,
                           const char* const* model_names, int model_count, const char* const* sound_names,
                           int sound_count);
void Proto_WriteLightStyle(sizebuf* out, int style, const char* pattern);
void Proto_WriteUpdateName(sizebuf* out, int slot, const char* name);
void Proto_WriteUpdateFrags(sizebuf* out, int slot, int frags);
void Proto_WriteClientData(sizebuf* out, const proto_client_data_t& data);
int Proto_ClientDataBits(const proto_client_data_t& data);
void Proto_WriteStopSound(sizebuf* out, int entity, int channel);
void Proto_WriteUpdateColors(sizebuf* out, int slot, int colors);
void Proto_WriteParticle(sizebuf* out, const float origin[3], const float direction[3], int count, int color);
void Proto_WriteDamage(sizebuf* out, int armor, int blood, const float from[3]);
void Proto_WriteSpawnStatic(sizebuf* out, const proto_entity_state_t& state);
void Proto_WriteSpawnBaseline(sizebuf* out, int entity, const proto_entity_state_t& state);
void Proto_WriteTempPoint(sizebuf* out, int event, const float origin[3]);
void Proto_WriteTempBeam(sizebuf* out, int event, int entity, const float start[3], const float end[3]);
void Proto_WriteTempColorExplosion(sizebuf* out, const float origin[3], int first_color, int color_count);
void Proto_WriteSetPause(sizebuf* out, bool paused);
void Proto_WriteSignonNum(sizebuf* out, int stage);
void Proto_WriteCenterPrint(sizebuf* out, const char* text);
void Proto_WriteKilledMonster(sizebuf* out);
void Proto_WriteFoundSecret(sizebuf* out);
void Proto_WriteSpawnStaticSound(sizebuf* out, const float origin[3], int sound, int volume, float attenuation);
void Proto_WriteIntermission(sizebuf* out);
void Proto_WriteFinale(sizebuf* out, const char* text);
void Proto_WriteCdTrack(sizebuf* out, int track, int loop_track);
void Proto_WriteSellScreen(sizebuf* out);
void Proto_WriteCutscene(sizebuf* out, const char* text);

// The bits for the fields of `state` that differ from `baseline` (origin by more than 0.1 on
// an axis); EU_SNAP is the caller's.
int Proto_EntityDeltaBits(const proto_entity_state_t& baseline, const proto_entity_state_t& state);
// Writes the fields named by `bits`, adding EU_MARK, EU_WIDE_NUMBER and EU_HIGH_BYTE as needed.
void Proto_WriteEntityUpdate(sizebuf* out, int entity, int bits, const proto_entity_state_t& state);
// The bytes Proto_WriteEntityUpdate writes for that entity and those bits.
int Proto_EntityUpdateLength(int entity, int bits);

// The two svc_print lines every connection begins with, and their texts.
void Proto_WriteGreeting(sizebuf* out);
const char* Proto_GreetingLine(int line); // 0 or 1

// Client to server.
void Proto_WriteKeepalive(sizebuf* out);
void Proto_WriteClientDisconnect(sizebuf* out);
void Proto_WriteMove(sizebuf* out, float time, const float angles[3], float forward, float side, float up,
                     int buttons, int impulse, bool wide_angles);
void Proto_WriteCommand(sizebuf* out, const char* text);

// Readers. Each reads the fields of one message after its code byte from the network receive
// buffer (net_inbound) and returns false when the message ended inside them (the read-failed
// flag is then set): nothing it read may be applied.

struct proto_sound_t {
    int field_mask;
    int volume;        // 255 when absent
    float attenuation; // 1.0 when absent
    int entity;        // the unsigned 16-bit word >> 3
    int channel;       // the word & 7
    int sound;
    float origin[3];
};

struct proto_particle_t {
    float origin[3];
    float direction[3]; // the wire's signed bytes / 16
    int count;          // 1024 for the byte 255
    int color;
};

struct proto_damage_t {
    int armor;
    int blood;
    float from[3];
};

struct proto_temp_entity_t {
    int event;
    int entity; // beams
    float origin[3]; // the position, or a beam's start
    float end[3];
    int first_color; // TEV_COLOR_EXPLOSION
    int color_count;
};

struct proto_static_sound_t {
    float origin[3];
    int sound;
    int volume;
    int attenuation; // the wire byte: attenuation x 64
};

// The fields named by `bits` are read; the others are left as they were.
struct proto_entity_update_t {
    int bits; // EU_MARK dropped, the high byte added
    int entity;
    proto_entity_state_t state;
};

struct proto_server_info_t {
    int32_t protocol;
    int maxclients;
    int game_type;
    char title[MSG_STRING_SIZE];
    // Names 1 upward; slot 0 stays empty. Reading stops at a 256th name (too_many set).
    int model_count;
    int sound_count;
    bool too_many_models;
    bool too_many_sounds;
    char models[MAX_PRECACHE_NAMES + 1][PRECACHE_NAME_SIZE];
    char sounds[MAX_PRECACHE_NAMES + 1][PRECACHE_NAME_SIZE];
    // The first name of 64 characters or more, whole (it is stored cut in its list).
    bool has_overlong_name;
    char overlong_name[MSG_STRING_SIZE];
};

struct proto_move_t {
    float time;
    float angles[3];
    int forward;
    int side;
    int up;
    int buttons;
    int impulse;
};

// Server to client.
bool Proto_ReadUpdateStat(int* stat, int32_t* value);
bool Proto_ReadVersion(int32_t* protocol);
bool Proto_ReadSetView(int* entity);
bool Proto_ReadSound(proto_sound_t* out);
bool Proto_ReadTime(float* time);
// svc_print, svc_stufftext, svc_centerprint, svc_finale and svc_cutscene: one string, at most
// MSG_STRING_SIZE - 1 characters kept.
bool Proto_ReadText(char out[MSG_STRING_SIZE]);
bool Proto_ReadSetAngle(float angles[3]);
bool Proto_ReadServerInfo(proto_server_info_t* out);
bool Proto_ReadLightStyle(int* style, char pattern[MSG_STRING_SIZE]);
bool Proto_ReadUpdateName(int* slot, char name[MSG_STRING_SIZE]);
bool Proto_ReadUpdateFrags(int* slot, int* frags);
// Fields whose bit is clear take their documented defaults.
bool Proto_ReadClientData(int* bits, proto_client_data_t* out);
bool Proto_ReadStopSound(int* entity, int* channel);
bool Proto_ReadUpdateColors(int* slot, int* colors);
bool Proto_ReadParticle(proto_particle_t* out);
bool Proto_ReadDamage(proto_damage_t* out);
// The placement of svc_spawnstatic and svc_spawnbaseline (after the baseline's entity short).
bool Proto_ReadPlacement(proto_entity_state_t* out);
bool Proto_ReadSpawnBaseline(int* entity, proto_entity_state_t* out);
// An event outside TEV_SPIKE..TEV_MODEL_BEAM has no known payload: only its byte is read.
bool Proto_TempEntityKnown(int event);
bool Proto_ReadTempEntity(proto_temp_entity_t* out);
bool Proto_ReadByteValue(int* value); // svc_setpause, svc_signonnum
bool Proto_ReadSpawnStaticSound(proto_static_sound_t* out);
bool Proto_ReadCdTrack(int* track, int* loop_track);
// `first_byte` is the update's first byte, EU_MARK included or not.
bool Proto_ReadEntityUpdate(int first_byte, proto_entity_update_t* out);

// Client to server.
bool Proto_ReadMove(bool wide_angles, proto_move_t* out);
bool Proto_ReadCommand(char out[MSG_STRING_SIZE]);
