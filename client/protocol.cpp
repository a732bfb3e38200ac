// The writers of every message of the game protocol.
#include "client/protocol.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/msg.h"

// Indexed by message code, so the order has to follow the svc_ numbers. The obsolete entry 21
// keeps its place so that the names after it don't shift. CL_ParseServerMessage compares the code
// with SVC_CODE_COUNT before looking here.
const char* const svc_names[SVC_CODE_COUNT] = {
    "svc_bad",           "svc_nop",          "svc_disconnect",
    "svc_updatestat",    "svc_version",      "svc_setview",
    "svc_sound",         "svc_time",         "svc_print",
    "svc_stufftext",     "svc_setangle",     "svc_serverinfo",
    "svc_lightstyle",    "svc_updatename",   "svc_updatefrags",
    "svc_clientdata",    "svc_stopsound",    "svc_updatecolors",
    "svc_particle",      "svc_damage",       "svc_spawnstatic",
    "OBSOLETE svc_spawnbinary", "svc_spawnbaseline", "svc_temp_entity",
    "svc_setpause",      "svc_signonnum",    "svc_centerprint",
    "svc_killedmonster", "svc_foundsecret",  "svc_spawnstaticsound",
    "svc_intermission",  "svc_finale",       "svc_cdtrack",
    "svc_sellscreen",    "svc_cutscene",
};

namespace {

// A float into an integer range without the undefined conversion of an out-of-range value.
int ClampToInt(float value, int low, int high) {
    // Negated on purpose: comparisons with NaN are false, so a plain value < low would let it
    // through to the cast.
    if (!(value >= static_cast<float>(low))) return low; // NaN too
    if (value >= static_cast<float>(high)) return high;
    // What is left is in range and loses its fraction toward zero: 3.9 gives 3 and -3.9 gives -3.
    return static_cast<int>(value);
}

// Saturates instead of wrapping: 200 is sent as 127, where its low byte alone would read back as
// -56 in a signed char.
void PutChar(sizebuf* out, float value) { Msg_PutByte(out, ClampToInt(value, -128, 127)); }

void PutVector(sizebuf* out, const float v[3]) {
    for (int i = 0; i < 3; i++) Msg_PutCoord(out, v[i]);
}

// The common body of static entity and baseline messages. Origin and angle alternate per axis, and
// Proto_ReadPlacement depends on that order. Effects aren't sent; the reader sets them to 0.
void PutPlacement(sizebuf* out, const proto_entity_state_t& state) {
    Msg_PutByte(out, state.model);
    Msg_PutByte(out, state.frame);
    Msg_PutByte(out, state.colormap);
    Msg_PutByte(out, state.skin);
    for (int i = 0; i < 3; i++) {
        Msg_PutCoord(out, state.origin[i]);
        Msg_PutAngle(out, state.angles[i]);
    }
}

void BuildGreeting(char* out, int line) {
    char* p = out;
    if (line == 0) {
        *p++ = '\n';
        *p++ = 0x1D;
        for (int i = 0; i < 35; i++) *p++ = 0x1E;
        *p++ = 0x1F;
        *p++ = '\n';
        *p++ = '\n';
        for (int i = 0; i < 3; i++) *p++ = ' ';
        *p++ = 0x01;
        for (int i = 0; i < 28; i++) *p++ = 0x02;
        *p++ = 0x03;
    } else {
        *p++ = 0x02;
        *p++ = '\n';
        for (int i = 0; i < 3; i++) *p++ = ' ';
        *p++ = 0x04;
        const char version[] = "Calyrix Server Version 3.92";
        // Copied without its terminator, since more characters follow.
        std::memcpy(p, version, sizeof(version) - 1);
        p += sizeof(version) - 1;
        *p++ = 0x06;
        *p++ = '\n';
        for (int i = 0; i < 3; i++) *p++ = ' ';
        *p++ = 0x07;
        for (int i = 0; i < 28; i++) *p++ = 0x08;
        *p++ = 0x09;
    }
    *p = '\0';
}

} // namespace

// A lone code byte that changes nothing at the client. It is the one message CL_KeepaliveMessage
// accepts while a level loads.
void Proto_WriteNop(sizebuf* out) { Msg_PutByte(out, svc_nop); }
void Proto_WriteDisconnect(sizebuf* out) { Msg_PutByte(out, svc_disconnect); }

// The value has 32 bits here, so it can exceed what the byte fields of the client data message
// hold.
void Proto_WriteUpdateStat(sizebuf* out, int stat, int32_t value) {
    Msg_PutByte(out, svc_updatestat);
    Msg_PutByte(out, stat);
    Msg_PutLong(out, value);
}

void Proto_WriteVersion(sizebuf* out, int32_t protocol) {
    Msg_PutByte(out, svc_version);
    Msg_PutLong(out, protocol);
}

void Proto_WriteSetView(sizebuf* out, int entity) {
    Msg_PutByte(out, svc_setview);
    Msg_PutShort(out, entity);
}

// Volume and attenuation are left out when they equal the defaults, and the mask tells the reader
// which of them follow. Entity and channel share one word: entity 100 on channel 3 becomes 100 * 8
// + 3 = 803. That leaves 13 bits for the entity, up to 8191.
void Proto_WriteSound(sizebuf* out, int entity, int channel, int sound, int volume, float attenuation,
                      const float origin[3]) {
    int mask = 0;
    if (volume != DEFAULT_SOUND_VOLUME) mask |= SND_VOLUME;
    if (attenuation != DEFAULT_SOUND_ATTENUATION) mask |= SND_ATTENUATION;
    Msg_PutByte(out, svc_sound);
    Msg_PutByte(out, mask);
    if (mask & SND_VOLUME) Msg_PutByte(out, volume);
    // Sent in steps of 1/64, so 0.5 becomes 32. The byte ends at 255, so 4.0 arrives as 255 / 64,
    // about 3.98.
    if (mask & SND_ATTENUATION) Msg_PutByte(out, ClampToInt(attenuation * 64.0f, 0, 255));
    // 16 unsigned bits: entity << 3 | channel.
    Msg_PutShort(out, static_cast<int>(((static_cast<unsigned>(entity) << 3) | (channel & MAX_SOUND_CHANNEL)) & 0xFFFF));
    Msg_PutByte(out, sound);
    PutVector(out, origin);
}

void Proto_WriteTime(sizebuf* out, float time) {
    Msg_PutByte(out, svc_time);
    Msg_PutFloat(out, time);
}

void Proto_WritePrint(sizebuf* out, const char* text) {
    Msg_PutByte(out, svc_print);
    Msg_PutString(out, text);
}

void Proto_WriteStuffText(sizebuf* out, const char* text) {
    Msg_PutByte(out, svc_stufftext);
    Msg_PutString(out, text);
}

void Proto_WriteSetAngle(sizebuf* out, const float angles[3]) {
    Msg_PutByte(out, svc_setangle);
    for (int i = 0; i < 3; i++) Msg_PutAngle(out, angles[i]);
}

// Names travel without numbers: the reader counts the first of each list as 1. A zero byte, which
// reads as an empty string, ends a list, so an empty name inside would cut it short. Names past
// MAX_PRECACHE_NAMES aren't sent, which keeps the reader's too_many flags off.
void Proto_WriteServerInfo(sizebuf* out, int player_slots, int game_type, const char* title,
                           const char* const* model_names, int model_count, const char* const* sound_names,
                           int sound_count) {
    Msg_PutByte(out, svc_serverinfo);
    Msg_PutLong(out, GAME_PROTOCOL);
    Msg_PutByte(out, player_slots);
    Msg_PutByte(out, game_type);
    Msg_PutString(out, title);
    for (int i = 0; i < model_count && i < MAX_PRECACHE_NAMES; i++) Msg_PutString(out, model_names[i]);
    Msg_PutByte(out, 0);
    for (int i = 0; i < sound_count && i < MAX_PRECACHE_NAMES; i++) Msg_PutString(out, sound_names[i]);
    Msg_PutByte(out, 0);
}

void Proto_WriteLightStyle(sizebuf* out, int style, const char* pattern) {
    Msg_PutByte(out, svc_lightstyle);
    Msg_PutByte(out, style);
    Msg_PutString(out, pattern);
}

void Proto_WriteUpdateName(sizebuf* out, int slot, const char* name) {
    Msg_PutByte(out, svc_updatename);
    Msg_PutByte(out, slot);
    Msg_PutString(out, name);
}

void Proto_WriteUpdateFrags(sizebuf* out, int slot, int frags) {
    Msg_PutByte(out, svc_updatefrags);
    Msg_PutByte(out, slot);
    Msg_PutShort(out, frags);
}

// A bit is set where a value differs from the default that Proto_ReadClientData fills in, so a
// clear bit costs no bytes. Items and weapon model are flagged without a test because they are
// written each time. The shifts need the bits of the three axes to be consecutive.
int Proto_ClientDataBits(const proto_client_data_t& data) {
    int bits = CDATA_ITEMS | CDATA_WEAPON_MODEL;
    if (data.view_height != DEFAULT_VIEW_HEIGHT) bits |= CDATA_VIEW_HEIGHT;
    if (data.ideal_pitch != 0) bits |= CDATA_IDEAL_PITCH;
    for (int i = 0; i < 3; i++) {
        if (data.punch_angle[i] != 0) bits |= CDATA_PUNCH_PITCH << i;
        if (data.velocity[i] != 0) bits |= CDATA_VELOCITY_X << i;
    }
    if (data.on_ground) bits |= CDATA_ON_GROUND;
    if (data.in_water) bits |= CDATA_IN_WATER;
    if (data.weapon_frame) bits |= CDATA_WEAPON_FRAME;
    if (data.armor) bits |= CDATA_ARMOR;
    return bits;
}

// The field order is the one Proto_ReadClientData expects, with punch and velocity alternating per
// axis. On-ground and in-water travel as bits alone and have no bytes of their own.
void Proto_WriteClientData(sizebuf* out, const proto_client_data_t& data) {
    int bits = Proto_ClientDataBits(data);
    Msg_PutByte(out, svc_clientdata);
    Msg_PutShort(out, bits);
    if (bits & CDATA_VIEW_HEIGHT) PutChar(out, data.view_height);
    if (bits & CDATA_IDEAL_PITCH) PutChar(out, data.ideal_pitch);
    for (int i = 0; i < 3; i++) {
        if (bits & (CDATA_PUNCH_PITCH << i)) PutChar(out, data.punch_angle[i]);
        // Velocity is sent in units of 16: 330 becomes 20 and comes back as 320. The signed char
        // limits it to the range -2048 to 2032.
        if (bits & (CDATA_VELOCITY_X << i)) PutChar(out, data.velocity[i] / 16.0f);
    }
    Msg_PutLong(out, data.items);
    if (bits & CDATA_WEAPON_FRAME) Msg_PutByte(out, data.weapon_frame);
    if (bits & CDATA_ARMOR) Msg_PutByte(out, data.armor);
    Msg_PutByte(out, data.weapon_model);
    // A short and not a byte, so that negative health survives the trip; the client tests for
    // health <= 0.
    Msg_PutShort(out, data.health);
    Msg_PutByte(out, data.ammo);
    Msg_PutByte(out, data.shells);
    Msg_PutByte(out, data.nails);
    Msg_PutByte(out, data.rockets);
    Msg_PutByte(out, data.cells);
    Msg_PutByte(out, data.active_weapon);
}

// Packs entity and channel as Proto_WriteSound does: entity 5 on channel 2 becomes 42.
void Proto_WriteStopSound(sizebuf* out, int entity, int channel) {
    Msg_PutByte(out, svc_stopsound);
    Msg_PutShort(out, static_cast<int>(((static_cast<unsigned>(entity) << 3) | (channel & MAX_SOUND_CHANNEL)) & 0xFFFF));
}

// The upper four bits of colors select the shirt range and the lower four the trousers range, as
// CL_NewTranslation unpacks them.
void Proto_WriteUpdateColors(sizebuf* out, int slot, int colors) {
    Msg_PutByte(out, svc_updatecolors);
    Msg_PutByte(out, slot);
    Msg_PutByte(out, colors);
}

// The direction is sent in sixteenths, so 1.5 becomes 24, and the signed char limits it to the
// range -8 to 7.9375.
void Proto_WriteParticle(sizebuf* out, const float origin[3], const float direction[3], int count, int color) {
    Msg_PutByte(out, svc_particle);
    PutVector(out, origin);
    for (int i = 0; i < 3; i++) PutChar(out, direction[i] * 16.0f);
    // 255 doubles as the mark for a full burst: Proto_ReadParticle turns it into
    // PARTICLE_COUNT_FULL. A count of 255 or more is sent that way, a negative one as 0.
    Msg_PutByte(out, count >= PARTICLE_COUNT_FULL ? 255 : (count < 0 ? 0 : (count > 255 ? 255 : count)));
    Msg_PutByte(out, color);
}

void Proto_WriteDamage(sizebuf* out, int armor, int blood, const float from[3]) {
    Msg_PutByte(out, svc_damage);
    Msg_PutByte(out, armor);
    Msg_PutByte(out, blood);
    PutVector(out, from);
}

void Proto_WriteSpawnStatic(sizebuf* out, const proto_entity_state_t& state) {
    Msg_PutByte(out, svc_spawnstatic);
    PutPlacement(out, state);
}

void Proto_WriteSpawnBaseline(sizebuf* out, int entity, const proto_entity_state_t& state) {
    Msg_PutByte(out, svc_spawnbaseline);
    Msg_PutShort(out, entity);
    PutPlacement(out, state);
}

// Meant for events that carry a position alone. A beam event written this way would leave the
// reader taking the bytes of the next message for the missing fields.
void Proto_WriteTempPoint(sizebuf* out, int event, const float origin[3]) {
    Msg_PutByte(out, svc_temp_entity);
    Msg_PutByte(out, event);
    PutVector(out, origin);
}

// The entity comes first, then both ends, which is the layout Proto_ReadTempEntity expects for the
// four beam events.
void Proto_WriteTempBeam(sizebuf* out, int event, int entity, const float start[3], const float end[3]) {
    Msg_PutByte(out, svc_temp_entity);
    Msg_PutByte(out, event);
    Msg_PutShort(out, entity);
    PutVector(out, start);
    PutVector(out, end);
}

// Extends the point form: the reader looks for the two colour bytes right after the origin for
// this event.
void Proto_WriteTempColorExplosion(sizebuf* out, const float origin[3], int first_color, int color_count) {
    Proto_WriteTempPoint(out, TEV_COLOR_EXPLOSION, origin);
    Msg_PutByte(out, first_color);
    Msg_PutByte(out, color_count);
}

void Proto_WriteSetPause(sizebuf* out, bool paused) {
    Msg_PutByte(out, svc_setpause);
    Msg_PutByte(out, paused ? 1 : 0);
}

// ParseSignonNum refuses a stage that isn't above the client's current one, so stages have to be
// sent in rising order.
void Proto_WriteSignonNum(sizebuf* out, int stage) {
    Msg_PutByte(out, svc_signonnum);
    Msg_PutByte(out, stage);
}

void Proto_WriteCenterPrint(sizebuf* out, const char* text) {
    Msg_PutByte(out, svc_centerprint);
    Msg_PutString(out, text);
}

// Carries no count. The client adds one for each message it gets, so a lost or repeated message
// would shift its total.
void Proto_WriteKilledMonster(sizebuf* out) { Msg_PutByte(out, svc_killedmonster); }
void Proto_WriteFoundSecret(sizebuf* out) { Msg_PutByte(out, svc_foundsecret); }

// Uses the attenuation steps of Proto_WriteSound but has no mask: volume and attenuation are sent
// even when they equal the defaults.
void Proto_WriteSpawnStaticSound(sizebuf* out, const float origin[3], int sound, int volume, float attenuation) {
    Msg_PutByte(out, svc_spawnstaticsound);
    PutVector(out, origin);
    Msg_PutByte(out, sound);
    Msg_PutByte(out, volume);
    Msg_PutByte(out, ClampToInt(attenuation * 64.0f, 0, 255));
}

// A code byte without text, unlike svc_finale and svc_cutscene, whose string the client shows as a
// centre message.
void Proto_WriteIntermission(sizebuf* out) { Msg_PutByte(out, svc_intermission); }

void Proto_WriteFinale(sizebuf* out, const char* text) {
    Msg_PutByte(out, svc_finale);
    Msg_PutString(out, text);
}

void Proto_WriteCdTrack(sizebuf* out, int track, int loop_track) {
    Msg_PutByte(out, svc_cdtrack);
    Msg_PutByte(out, track);
    Msg_PutByte(out, loop_track);
}

void Proto_WriteSellScreen(sizebuf* out) { Msg_PutByte(out, svc_sellscreen); }

void Proto_WriteCutscene(sizebuf* out, const char* text) {
    Msg_PutByte(out, svc_cutscene);
    Msg_PutString(out, text);
}

// Compares with the baseline and not with the last state sent, because the client fills absent
// fields from its baseline. EU_SNAP isn't derived here, so a caller that wants it has to add it.
// The bits that frame the message are left to EntityUpdateBits.
int Proto_EntityDeltaBits(const proto_entity_state_t& baseline, const proto_entity_state_t& state) {
    int bits = 0;
    for (int i = 0; i < 3; i++) {
        // An offset of up to 0.1 isn't sent, and the client then uses the baseline coordinate: a
        // move from 64.0 to 64.05 sets no bit, one to 64.2 does.
        if (std::fabs(state.origin[i] - baseline.origin[i]) > 0.1f) bits |= EU_ORIGIN_X << i;
    }
    if (state.angles[0] != baseline.angles[0]) bits |= EU_PITCH;
    if (state.angles[1] != baseline.angles[1]) bits |= EU_YAW;
    if (state.angles[2] != baseline.angles[2]) bits |= EU_ROLL;
    if (state.model != baseline.model) bits |= EU_MODEL;
    if (state.frame != baseline.frame) bits |= EU_FRAME;
    if (state.colormap != baseline.colormap) bits |= EU_COLORMAP;
    if (state.skin != baseline.skin) bits |= EU_SKIN;
    if (state.effects != baseline.effects) bits |= EU_EFFECTS;
    return bits;
}

namespace {
// Recomputes the bits that describe the message's own layout, whatever the caller passed in them.
// Entity 255 still fits one byte, while 256 needs a short.
int EntityUpdateBits(int entity, int bits) {
    bits &= ~(EU_MARK | EU_HIGH_BYTE | EU_WIDE_NUMBER);
    if (entity >= 256) bits |= EU_WIDE_NUMBER;
    // Tested after the wide-number bit is set, so that bit counts too if it lies above the low
    // byte. Without EU_HIGH_BYTE in the first byte the reader wouldn't fetch the second.
    if (bits & ~0xFF) bits |= EU_HIGH_BYTE;
    return bits;
}
} // namespace

// Gives the size that Proto_WriteEntityUpdate produces for the same arguments, so the two must
// change together. After the flags and the number come one byte per plain field or angle and two
// per coordinate. Entity 10 with no fields takes 1 + 0 + 1 = 2 bytes; EU_SNAP adds none of its
// own.
int Proto_EntityUpdateLength(int entity, int bits) {
    bits = EntityUpdateBits(entity, bits);
    int length = 1 + ((bits & EU_HIGH_BYTE) ? 1 : 0) + ((bits & EU_WIDE_NUMBER) ? 2 : 1);
    for (int one_byte : {EU_MODEL, EU_FRAME, EU_COLORMAP, EU_SKIN, EU_EFFECTS, EU_PITCH, EU_YAW, EU_ROLL})
        if (bits & one_byte) length += 1;
    for (int coord : {EU_ORIGIN_X, EU_ORIGIN_Y, EU_ORIGIN_Z})
        if (bits & coord) length += 2;
    return length;
}

// The bits alone tell the reader which fields are there, so the order is fixed and must stay the
// same as in Proto_ReadEntityUpdate. Coordinates and angles alternate per axis. Fields of state
// without a bit are ignored.
void Proto_WriteEntityUpdate(sizebuf* out, int entity, int bits, const proto_entity_state_t& state) {
    bits = EntityUpdateBits(entity, bits);

    // The mark is how CL_ParseServerMessage tells this byte from a message code, so the codes
    // themselves can't use that bit.
    Msg_PutByte(out, (bits & 0xFF) | EU_MARK);
    if (bits & EU_HIGH_BYTE) Msg_PutByte(out, bits >> 8);
    if (bits & EU_WIDE_NUMBER)
        Msg_PutShort(out, entity);
    else
        Msg_PutByte(out, entity);
    if (bits & EU_MODEL) Msg_PutByte(out, state.model);
    if (bits & EU_FRAME) Msg_PutByte(out, state.frame);
    if (bits & EU_COLORMAP) Msg_PutByte(out, state.colormap);
    if (bits & EU_SKIN) Msg_PutByte(out, state.skin);
    if (bits & EU_EFFECTS) Msg_PutByte(out, state.effects);
    if (bits & EU_ORIGIN_X) Msg_PutCoord(out, state.origin[0]);
    if (bits & EU_PITCH) Msg_PutAngle(out, state.angles[0]);
    if (bits & EU_ORIGIN_Y) Msg_PutCoord(out, state.origin[1]);
    if (bits & EU_YAW) Msg_PutAngle(out, state.angles[1]);
    if (bits & EU_ORIGIN_Z) Msg_PutCoord(out, state.origin[2]);
    if (bits & EU_ROLL) Msg_PutAngle(out, state.angles[2]);
}

const char* Proto_GreetingLine(int line) {
    static char lines[2][80];
    if (!lines[0][0]) {
        BuildGreeting(lines[0], 0);
        BuildGreeting(lines[1], 1);
    }
    return lines[line ? 1 : 0];
}

// Goes out as two separate print messages, so the client handles them one after the other through
// ParsePrint.
void Proto_WriteGreeting(sizebuf* out) {
    Proto_WritePrint(out, Proto_GreetingLine(0));
    Proto_WritePrint(out, Proto_GreetingLine(1));
}

void Proto_WriteKeepalive(sizebuf* out) { Msg_PutByte(out, clc_keepalive); }
void Proto_WriteClientDisconnect(sizebuf* out) { Msg_PutByte(out, clc_disconnect); }

// Nothing in the message tells the width of the angles, so the reader must be given the same
// wide_angles value or it misreads what follows. The three speeds lose their fraction and are held
// to the range of a short: 40000 goes out as 32767.
void Proto_WriteMove(sizebuf* out, float time, const float angles[3], float forward, float side, float up,
                     int buttons, int impulse, bool wide_angles) {
    Msg_PutByte(out, clc_movement);
    Msg_PutFloat(out, time);
    for (int i = 0; i < 3; i++) {
        if (wide_angles)
            Msg_PutAngle16(out, angles[i]);
        else
            Msg_PutAngle(out, angles[i]);
    }
    Msg_PutShort(out, ClampToInt(forward, -32768, 32767));
    Msg_PutShort(out, ClampToInt(side, -32768, 32767));
    Msg_PutShort(out, ClampToInt(up, -32768, 32767));
    Msg_PutByte(out, buttons);
    Msg_PutByte(out, impulse);
}

void Proto_WriteCommand(sizebuf* out, const char* text) {
    Msg_PutByte(out, clc_command);
    Msg_PutString(out, text);
}

namespace {

// Readers do their gets first and look at msg_badread once at the end. On false the output may
// therefore hold meaningless values, and the caller must not use it.
bool ReadOk() { return !msg_badread; }

void GetVector(float v[3]) {
    for (int i = 0; i < 3; i++) v[i] = Msg_GetCoord();
}

// The 16 bits of a sound word as sent, whatever the reader's sign extension made of them.
int GetUnsignedShort() { return Msg_GetShort() & 0xFFFF; }

// Copies the text with its terminator. It relies on Msg_GetString returning a text that fits
// MSG_STRING_SIZE, terminator included.
void CopyString(char out[MSG_STRING_SIZE]) {
    const char* text = Msg_GetString();
    std::memcpy(out, text, std::strlen(text) + 1);
}

// Names until an empty one; a 256th name (number 0 counts) ends the list as too many.
void GetPrecacheList(char names[][PRECACHE_NAME_SIZE], int* count, bool* too_many, proto_server_info_t* info) {
    *count = 0;
    *too_many = false;
    // Number 0 is kept as an empty name, so the first name read becomes number 1 and the array
    // needs MAX_PRECACHE_NAMES + 1 rows.
    names[0][0] = 0;
    for (;;) {
        const char* name = Msg_GetString();
        if (!name[0]) return;
        if (*count == MAX_PRECACHE_NAMES) {
            *too_many = true;
            return;
        }
        size_t length = std::strlen(name);
        // The flag sits in info, which the model and sound lists share, so the first long name of
        // the two lists is the one kept for the error text.
        if (length >= PRECACHE_NAME_SIZE && !info->has_overlong_name) {
            info->has_overlong_name = true;
            std::memcpy(info->overlong_name, name, length + 1);
        }
        ++*count;
        // A long name is cut but still counted, so the numbers of the names after it don't move.
        // CL_ReadServerInfo refuses the message later through has_overlong_name.
        size_t kept = length < PRECACHE_NAME_SIZE ? length : PRECACHE_NAME_SIZE - 1;
        std::memcpy(names[*count], name, kept);
        names[*count][kept] = 0;
    }
}

} // namespace

bool Proto_ReadUpdateStat(int* stat, int32_t* value) {
    *stat = Msg_GetByte();
    *value = Msg_GetLong();
    return ReadOk();
}

bool Proto_ReadVersion(int32_t* protocol) {
    *protocol = Msg_GetLong();
    return ReadOk();
}

bool Proto_ReadSetView(int* entity) {
    *entity = Msg_GetShort();
    return ReadOk();
}

// Fields that the mask leaves out get the same defaults that made Proto_WriteSound omit them, so
// both sides must share those constants.
bool Proto_ReadSound(proto_sound_t* out) {
    out->field_mask = Msg_GetByte();
    out->volume = (out->field_mask & SND_VOLUME) ? Msg_GetByte() : DEFAULT_SOUND_VOLUME;
    out->attenuation = (out->field_mask & SND_ATTENUATION) ? Msg_GetByte() / 64.0f : DEFAULT_SOUND_ATTENUATION;
    // Entity 5000 on channel 0 is sent as 40000, which a signed short holds as -25536. Masked, it
    // is 40000 again, and the shift gives 5000.
    int word = GetUnsignedShort();
    out->entity = word >> 3;
    out->channel = word & MAX_SOUND_CHANNEL;
    out->sound = Msg_GetByte();
    GetVector(out->origin);
    return ReadOk();
}

bool Proto_ReadTime(float* time) {
    *time = Msg_GetFloat();
    return ReadOk();
}

// Serves the messages whose whole body is one string: print, stufftext, centerprint, finale and
// cutscene.
bool Proto_ReadText(char out[MSG_STRING_SIZE]) {
    CopyString(out);
    return ReadOk();
}

bool Proto_ReadSetAngle(float angles[3]) {
    for (int i = 0; i < 3; i++) angles[i] = Msg_GetAngle();
    return ReadOk();
}

// The long-name fields are reset first because both calls of GetPrecacheList add to them and
// CL_ReadServerInfo reuses a static struct.
bool Proto_ReadServerInfo(proto_server_info_t* out) {
    out->has_overlong_name = false;
    out->overlong_name[0] = 0;
    out->protocol = Msg_GetLong();
    out->maxclients = Msg_GetByte();
    out->game_type = Msg_GetByte();
    CopyString(out->title);
    GetPrecacheList(out->models, &out->model_count, &out->too_many_models, out);
    // Reading stopped inside the model list, so the next string might be another model and not a
    // sound. The sound fields get an empty result, and the caller rejects the message on
    // too_many_models.
    if (out->too_many_models) {
        out->sound_count = 0;
        out->too_many_sounds = false;
        return ReadOk();
    }
    GetPrecacheList(out->sounds, &out->sound_count, &out->too_many_sounds, out);
    return ReadOk();
}

bool Proto_ReadLightStyle(int* style, char pattern[MSG_STRING_SIZE]) {
    *style = Msg_GetByte();
    CopyString(pattern);
    return ReadOk();
}

bool Proto_ReadUpdateName(int* slot, char name[MSG_STRING_SIZE]) {
    *slot = Msg_GetByte();
    CopyString(name);
    return ReadOk();
}

bool Proto_ReadUpdateFrags(int* slot, int* frags) {
    *slot = Msg_GetByte();
    *frags = Msg_GetShort();
    return ReadOk();
}

// The mirror of Proto_WriteClientData. A clear bit yields the default and not the previous value,
// so the result doesn't depend on earlier messages. The raw bits are returned too, as
// ApplyClientData takes ground and water from them.
bool Proto_ReadClientData(int* bits_out, proto_client_data_t* out) {
    // Undoes sign extension: with bit 15 set, the signed short would also fill the bits above it.
    int bits = Msg_GetShort() & 0xFFFF;
    *bits_out = bits;
    out->view_height = (bits & CDATA_VIEW_HEIGHT) ? static_cast<float>(Msg_GetChar()) : DEFAULT_VIEW_HEIGHT;
    out->ideal_pitch = (bits & CDATA_IDEAL_PITCH) ? static_cast<float>(Msg_GetChar()) : 0.0f;
    for (int i = 0; i < 3; i++) {
        out->punch_angle[i] = (bits & (CDATA_PUNCH_PITCH << i)) ? static_cast<float>(Msg_GetChar()) : 0.0f;
        out->velocity[i] = (bits & (CDATA_VELOCITY_X << i)) ? Msg_GetChar() * 16.0f : 0.0f;
    }
    // The items word comes whether or not its bit is set.
    out->items = Msg_GetLong();
    out->on_ground = (bits & CDATA_ON_GROUND) != 0;
    out->in_water = (bits & CDATA_IN_WATER) != 0;
    out->weapon_frame = (bits & CDATA_WEAPON_FRAME) ? Msg_GetByte() : 0;
    out->armor = (bits & CDATA_ARMOR) ? Msg_GetByte() : 0;
    out->weapon_model = (bits & CDATA_WEAPON_MODEL) ? Msg_GetByte() : 0;
    out->health = Msg_GetShort();
    out->ammo = Msg_GetByte();
    out->shells = Msg_GetByte();
    out->nails = Msg_GetByte();
    out->rockets = Msg_GetByte();
    out->cells = Msg_GetByte();
    out->active_weapon = Msg_GetByte();
    return ReadOk();
}

bool Proto_ReadStopSound(int* entity, int* channel) {
    int word = GetUnsignedShort();
    *entity = word >> 3;
    *channel = word & MAX_SOUND_CHANNEL;
    return ReadOk();
}

bool Proto_ReadUpdateColors(int* slot, int* colors) {
    *slot = Msg_GetByte();
    *colors = Msg_GetByte();
    return ReadOk();
}

// Undoes the scaling of Proto_WriteParticle. A count sent as 254 stays 254, while 255 becomes
// PARTICLE_COUNT_FULL.
bool Proto_ReadParticle(proto_particle_t* out) {
    GetVector(out->origin);
    for (int i = 0; i < 3; i++) out->direction[i] = Msg_GetChar() * (1.0f / 16);
    int count = Msg_GetByte();
    out->count = count == 255 ? PARTICLE_COUNT_FULL : count;
    out->color = Msg_GetByte();
    return ReadOk();
}

bool Proto_ReadDamage(proto_damage_t* out) {
    out->armor = Msg_GetByte();
    out->blood = Msg_GetByte();
    GetVector(out->from);
    return ReadOk();
}

// Effects aren't in the message and are set to 0 here, because CL_ReadStaticEntity passes a struct
// it hasn't initialised.
bool Proto_ReadPlacement(proto_entity_state_t* out) {
    out->model = Msg_GetByte();
    out->frame = Msg_GetByte();
    out->colormap = Msg_GetByte();
    out->skin = Msg_GetByte();
    out->effects = 0;
    for (int i = 0; i < 3; i++) {
        out->origin[i] = Msg_GetCoord();
        out->angles[i] = Msg_GetAngle();
    }
    return ReadOk();
}

// The number is a signed short and may come out negative. It isn't checked here; CL_EntityNum
// rejects it.
bool Proto_ReadSpawnBaseline(int* entity, proto_entity_state_t* out) {
    *entity = Msg_GetShort();
    return Proto_ReadPlacement(out) && ReadOk();
}

// Depends on the event codes running without gaps from TEV_SPIKE to TEV_MODEL_BEAM. An event added
// beyond either end needs this range widened, or its origin stays unread.
bool Proto_TempEntityKnown(int event) { return event >= TEV_SPIKE && event <= TEV_MODEL_BEAM; }

// The event decides how many bytes follow. For an unknown one nothing more is read and the result
// can still be true, so a caller has to ask Proto_TempEntityKnown before using the origin. The end
// point is filled for beams alone.
bool Proto_ReadTempEntity(proto_temp_entity_t* out) {
    out->event = Msg_GetByte();
    out->entity = 0;
    out->first_color = 0;
    out->color_count = 0;
    switch (out->event) {
    case TEV_BOLT_BEAM:
    case TEV_BOLT2_BEAM:
    case TEV_BOLT3_BEAM:
    case TEV_MODEL_BEAM:
        out->entity = Msg_GetShort();
        GetVector(out->origin);
        GetVector(out->end);
        break;
    case TEV_COLOR_EXPLOSION:
        GetVector(out->origin);
        out->first_color = Msg_GetByte();
        out->color_count = Msg_GetByte();
        break;
    default:
        if (Proto_TempEntityKnown(out->event)) GetVector(out->origin);
        break;
    }
    return ReadOk();
}

bool Proto_ReadByteValue(int* value) {
    *value = Msg_GetByte();
    return ReadOk();
}

// Attenuation stays the raw byte here, whereas Proto_ReadSound divides it by 64.
bool Proto_ReadSpawnStaticSound(proto_static_sound_t* out) {
    GetVector(out->origin);
    out->sound = Msg_GetByte();
    out->volume = Msg_GetByte();
    out->attenuation = Msg_GetByte();
    return ReadOk();
}

bool Proto_ReadCdTrack(int* track, int* loop_track) {
    *track = Msg_GetByte();
    *loop_track = Msg_GetByte();
    return ReadOk();
}

// Writes just the fields whose bit is set and leaves the rest of out->state as it was, so the
// caller clears the struct beforehand and goes by out->bits. The mark may still be in first_byte;
// it is removed here.
bool Proto_ReadEntityUpdate(int first_byte, proto_entity_update_t* out) {
    int bits = first_byte & ~EU_MARK & 0xFF;
    // Msg_GetByte gives -1 at the end of the block, and the mask keeps that from setting bits
    // above the sixteen that exist.
    if (bits & EU_HIGH_BYTE) bits |= (Msg_GetByte() & 0xFF) << 8;
    out->bits = bits;
    out->entity = (bits & EU_WIDE_NUMBER) ? Msg_GetShort() : Msg_GetByte();
    proto_entity_state_t& s = out->state;
    if (bits & EU_MODEL) s.model = Msg_GetByte();
    if (bits & EU_FRAME) s.frame = Msg_GetByte();
    if (bits & EU_COLORMAP) s.colormap = Msg_GetByte();
    if (bits & EU_SKIN) s.skin = Msg_GetByte();
    if (bits & EU_EFFECTS) s.effects = Msg_GetByte();
    if (bits & EU_ORIGIN_X) s.origin[0] = Msg_GetCoord();
    if (bits & EU_PITCH) s.angles[0] = Msg_GetAngle();
    if (bits & EU_ORIGIN_Y) s.origin[1] = Msg_GetCoord();
    if (bits & EU_YAW) s.angles[1] = Msg_GetAngle();
    if (bits & EU_ORIGIN_Z) s.origin[2] = Msg_GetCoord();
    if (bits & EU_ROLL) s.angles[2] = Msg_GetAngle();
    return ReadOk();
}

// The message doesn't say how wide its angles are, so wide_angles has to match what
// Proto_WriteMove was given. The speeds come back as the whole numbers that were sent.
bool Proto_ReadMove(bool wide_angles, proto_move_t* out) {
    out->time = Msg_GetFloat();
    for (int i = 0; i < 3; i++) out->angles[i] = wide_angles ? Msg_GetAngle16() : Msg_GetAngle();
    out->forward = Msg_GetShort();
    out->side = Msg_GetShort();
    out->up = Msg_GetShort();
    out->buttons = Msg_GetByte();
    out->impulse = Msg_GetByte();
    return ReadOk();
}

// Reads the string that follows clc_command; the caller has already taken the code byte.
bool Proto_ReadCommand(char out[MSG_STRING_SIZE]) {
    CopyString(out);
    return ReadOk();
}
