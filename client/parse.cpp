/*
 * Applies one received network block to the client state. CL_ParseServerMessage reads a code byte,
 * hands the rest of that message to a handler and repeats until the block runs out; a byte with
 * the mark bit goes to CL_ParseModel instead. The handlers share one read position, so each must
 * consume exactly its own message or the next code is taken from the wrong byte. A short or
 * malformed message ends in Host_Error. Server info has to come before messages that use
 * precaches, scores or maxclients, since CL_ReadServerInfo resets the state and fills those
 * tables.
 */
#include "client/parse.h"

#include <cmath>
#include <cstring>

#include "client/client.h"
#include "client/demo.h"
#include "client/location.h"
#include "client/ownmsg.h"
#include "client/protocol.h"
#include "client/sbar.h"
#include "client/temp_entities.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "devices/cdaudio.h"
#include "devices/sfx.h"
#include "devices/sound.h"
#include "net/net.h"
#include "render/entity_frag.h"
#include "render/particles.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "server/server.h"

namespace {

// Compared with a model's sync_kind in CL_ParseModel: such a model starts at a random anim_phase,
// others at 0.
constexpr int MODEL_SYNC_RANDOM = 1;
// Highest entity number a sound may name. The packed sound word leaves 13 bits for it, up to 8191,
// so CL_ParseStartSoundPacket has to test it.
constexpr int SOUND_ENTITY_LIMIT = 2000;

[[noreturn]] void BadMessage() { Host_Error("CL_ParseServerMessage: Bad server message"); }

// Turns a false result from a Proto_Read function into a fatal parse error. BadMessage doesn't
// return, so code after a Require may rely on the fields having been read in full.
void Require(bool whole) {
    if (!whole) BadMessage();
}

void Trace(const char* name) {
    // The code byte has been consumed by now, so its own offset is msg_readcount - 1.
    if (cl_shownet.number == 2) Console_Print("%3i:%s\n", msg_readcount - 1, name);
}

// One comparison covers both ends of the range 0 to bound - 1: a negative value wraps to a huge
// unsigned one, so -1 becomes 4294967295 and fails. The bound must not be negative, or it would
// wrap as well.
bool Unsigned_Below(int value, int bound) { return static_cast<unsigned>(value) < static_cast<unsigned>(bound); }

// Guards the indexing of cl.scores, which CL_ReadServerInfo allocates with cl.maxclients entries.
// With maxclients at 0 no slot passes.
void SlotCheck(int slot, const char* error) {
    if (!Unsigned_Below(slot, cl.maxclients)) Host_Error("%s", error);
}

// Keeps the state that CL_ParseModel falls back on for fields an update leaves out. A placement
// message carries no effects, so the baseline's are 0.
void StoreBaseline(entity_baseline_t* baseline, const proto_entity_state_t& state) {
    for (int i = 0; i < 3; i++) {
        baseline->position[i] = state.origin[i];
        baseline->orientation[i] = state.angles[i];
    }
    baseline->model_number = state.model;
    baseline->anim_frame = state.frame;
    baseline->color_map_index = state.colormap;
    baseline->skin_number = state.skin;
    baseline->effect_bits = 0;
}

// Copies as much as fits and terminates it: with size 40, a text of 50 characters keeps its first
// 39. Size must be at least 1, since size - 1 would wrap at 0.
void CopyCut(char* destination, const char* source, size_t size) {
    size_t length = std::strlen(source);
    if (length >= size) length = size - 1;
    std::memcpy(destination, source, length);
    destination[length] = 0;
}

// Fields the message left out already hold their defaults from Proto_ReadClientData, so they
// replace the old values too. Stats that go through set_stat mark the status bar dirty only when
// they change.
void ApplyClientData(int bits, const proto_client_data_t& data) {
    cl.view_height = data.view_height;
    cl.ideal_pitch = data.ideal_pitch;
    // The last velocity moves to slot 1 before slot 0 is overwritten below, which leaves the two
    // newest samples.
    VectorCopy(cl.velocity_history[0], cl.velocity_history[1]);
    for (int i = 0; i < 3; i++) {
        cl.punch_angles[i] = data.punch_angle[i];
        cl.velocity_history[0][i] = data.velocity[i];
    }

    if (data.items != cl.items) {
        Sbar_MarkDirty();
        // Bits that are set now and were clear before: going from 0101 to 0110 gives 0010, so bit
        // 1 alone gets a new pickup time. Unsigned arithmetic keeps bit 31 usable.
        uint32_t gained = static_cast<uint32_t>(data.items) & ~static_cast<uint32_t>(cl.items);
        for (int bit = 0; bit < 32; bit++) {
            if (gained & (1u << bit)) cl.item_pickup_times[bit] = static_cast<float>(cl.time);
        }
        cl.items = data.items;
    }

    cl.on_ground = (bits & CDATA_ON_GROUND) != 0;
    cl.in_water = (bits & CDATA_IN_WATER) != 0;
    cl.stats[CSTAT_WEAPON_FRAME] = data.weapon_frame;

    auto set_stat = [](int stat, int value) {
        if (cl.stats[stat] == value) return;
        cl.stats[stat] = value;
        Sbar_MarkDirty();
    };
    set_stat(CSTAT_ARMOR, data.armor);
    set_stat(CSTAT_WEAPON_MODEL, data.weapon_model);

    if (data.health != cl.stats[CSTAT_HEALTH]) {
        // Reached only when health changes, so a body whose health stays the same keeps its death
        // location. A further drop, say from -5 to -10, records it again.
        if (data.health <= 0) VectorCopy(cl_entity_slots[cl.view_ent_num].origin, cl.death_location);
        cl.stats[CSTAT_HEALTH] = data.health;
        Sbar_MarkDirty();
    }
    set_stat(CSTAT_AMMO, data.ammo);
    set_stat(CSTAT_SHELLS, data.shells);
    set_stat(CSTAT_NAILS, data.nails);
    set_stat(CSTAT_ROCKETS, data.rockets);
    set_stat(CSTAT_CELLS, data.cells);

    int weapon = data.active_weapon;
    // With standard_game the value is stored as sent. Otherwise it is a bit number and becomes a
    // mask: 5 gives 1 << 5 = 32. From 32 up the shift would be undefined, so the result is 0.
    if (!standard_game) weapon = weapon < 32 ? static_cast<int32_t>(1u << weapon) : 0;
    set_stat(CSTAT_ACTIVE_WEAPON, weapon);
}

// Applies a view turn sent by the server. During demo playback just aim_angles changes; the angle
// history and the smoothing time are left alone.
void ParseSetAngle() {
    float angles[3];
    Require(Proto_ReadSetAngle(angles));
    VectorCopy(angles, cl.aim_angles);
    if (cl_conn.playing_back) return;
    VectorCopy(cl.angle_history[0], cl.angle_history[1]);
    // Three turns within 0.3 s smooth the view for 0.3 s; a lone one (a teleport) snaps it.
    double now = host_game_time;
    // The stored time doubles as a count of recent turns. After a quiet spell, turns at 10.0, 10.1
    // and 10.2 set it to 9.7, then 10.1 (9.7 > 9.5), then 10.5 (10.1 > 9.9), so the third is the
    // first to reach past the present.
    if (view_smooth_until > now - 0.3)
        view_smooth_until = now + 0.3;
    else if (view_smooth_until > now - 0.6)
        view_smooth_until = now;
    else
        view_smooth_until = now - 0.3;
    VectorCopy(cl.aim_angles, cl.angle_history[0]);
}

void ParseLightStyle() {
    int style;
    static char pattern[MSG_STRING_SIZE];
    Require(Proto_ReadLightStyle(&style, pattern));
    if (!Unsigned_Below(style, MAX_LIGHT_STYLES)) Host_Error("svc_lightstyle > MAX_LIGHTSTYLES");
    style_ramp_t& ramp = cl_style_ramps[style];
    CopyCut(ramp.pattern, pattern, sizeof(ramp.pattern));
    // Measured on the cut copy, so the length can't exceed what ramp.pattern holds.
    ramp.length = static_cast<int32_t>(std::strlen(ramp.pattern));
}

void ParseUpdateName() {
    int slot;
    static char name[MSG_STRING_SIZE];
    Require(Proto_ReadUpdateName(&slot, name));
    Sbar_MarkDirty();
    SlotCheck(slot, "CL_ParseServerMessage: svc_updatename > MAX_SCOREBOARD");
    CopyCut(cl.scores[slot].name, name, sizeof(cl.scores[slot].name));
}

void ParseUpdateFrags() {
    int slot, frags;
    Require(Proto_ReadUpdateFrags(&slot, &frags));
    Sbar_MarkDirty();
    SlotCheck(slot, "CL_ParseServerMessage: svc_updatefrags > MAX_SCOREBOARD");
    cl.scores[slot].frags = frags;
}

void ParseUpdateColors() {
    int slot, colors;
    Require(Proto_ReadUpdateColors(&slot, &colors));
    Sbar_MarkDirty();
    SlotCheck(slot, "CL_ParseServerMessage: svc_updatecolors > MAX_SCOREBOARD");
    cl.scores[slot].colors = colors;
    // Comes after the store, because the tables are built from scores[slot].colors.
    CL_NewTranslation(slot);
}

void ParseSetPause() {
    int paused;
    Require(Proto_ReadByteValue(&paused));
    cl.paused = paused;
    if (paused) {
        CDAudio_PauseTrack();
        VID_ToggleWindowedMouse(1);
    } else {
        CDAudio_ResumeTrack();
        VID_ToggleWindowedMouse(0);
    }
}

// Stages must strictly rise: a repeat of the current stage or a lower one is an error, while a
// skipped stage passes. The new stage is stored before CL_SignonReply is called.
void ParseSignonNum() {
    int stage;
    Require(Proto_ReadByteValue(&stage));
    if (stage <= cl_conn.signon) Host_Error("Received signon %i when at %i", stage, cl_conn.signon);
    cl_conn.signon = stage;
    CL_SignonReply();
}

void ParseCdTrack() {
    int track, loop;
    Require(Proto_ReadCdTrack(&track, &loop));
    cl.cd_track = track;
    cl.cd_loop_track = loop;
    // While a demo is played or recorded, a header_track other than -1 replaces the track in the
    // message. The tracks from the message are kept in cl either way.
    if ((cl_conn.playing_back || cl_conn.recording) && cl_conn.header_track != -1)
        CDAudio_PlayTrack(cl_conn.header_track, true);
    else
        CDAudio_PlayTrack(cl.cd_track, true);
}

// svc_finale and svc_cutscene.
void ParseIntermissionText(int kind) {
    static char text[MSG_STRING_SIZE];
    Require(Proto_ReadText(text));
    cl.intermission = kind;
    cl.level_end_time = PR_TruncToInt(static_cast<float>(cl.time));
    vid.recalc_view = 1;
    SCR_SetCenterMessage(text);
}

void ParseStuffText() {
    static char text[MSG_STRING_SIZE];
    Require(Proto_ReadText(text));
    const char* command = text;
    // Where char is signed, a byte of 128 or more reads as negative, hence the cast before
    // comparing. For a marked text, what CL_ParseCalyrixMessage returns is queued instead.
    if (static_cast<unsigned char>(text[0]) == CX_MESSAGE_MARKER) command = CL_ParseCalyrixMessage(text);
    // What a server or a demo puts into the buffer keeps that origin.
    Cbuf_AddTextFrom(command, CMD_SOURCE_REMOTE);
}

void ParsePrint() {
    static char text[MSG_STRING_SIZE];
    Require(Proto_ReadText(text));
    CL_ScanPrintText(text);
    // Printed through %s, so a percent sign in the server's text isn't taken for a format.
    Console_Print("%s", text);
}

// The message carries no total, just the event, so the client does the counting. While a demo is
// rewound the event is taken off again: 7 becomes 6.
void CountKill(int stat) {
    bool rewinding = cl_conn.playing_back && cl_demorewind.number != 0;
    cl.stats[stat] += rewinding ? -1 : 1;
}

} // namespace

// A number past the current count extends it: with a count of 5, asking for 8 gives slots 5 to 8
// the default colormap and sets the count to 9. Negative numbers and those from MAX_ENTITY_SLOTS
// up are errors.
scene_entity_t* CL_EntityNum(int number) {
    if (!Unsigned_Below(number, cl.entity_count)) {
        if (!Unsigned_Below(number, MAX_ENTITY_SLOTS)) Host_Error("CL_EntityNum: %i is an invalid number", number);
        for (; cl.entity_count <= number; cl.entity_count++) cl_entity_slots[cl.entity_count].colormap = vid.colormap;
    }
    return &cl_entity_slots[number];
}

// Rebuilds a player's colour tables from the base colormap. In each row, entries 16 to 31 take the
// shirt range and 96 to 111 the trousers range; the rest stay as copied. The two ranges share one
// byte: colors 0x4D gives top 0x40 = 64 and bottom 0xD0 = 208.
void CL_NewTranslation(int slot) {
    if (!Unsigned_Below(slot, cl.maxclients)) Host_Error("CL_NewTranslation: slot > cl.maxclients");
    player_score_t& player = cl.scores[slot];
    if (vid.colormap) std::memcpy(player.translation, vid.colormap, COLORMAP_ROWS * sizeof(player.translation[0]));
    int top = player.colors & 0xF0;
    int bottom = (player.colors & 0x0F) << 4;
    for (int row = 0; row < COLORMAP_ROWS; row++) {
        uint8_t* dest = player.translation[row];
        const uint8_t* source = player.translation[row];
        // Both ranges are gathered before either is written, as source and dest are the same row.
        // With bottom at 16 the trousers come from entries 16 to 31, which the shirt copy would
        // already have replaced.
        uint8_t shirt[16], pants[16];
        // Ranges from 128 up run the other way.
        for (int j = 0; j < 16; j++) {
            // A top of 64 reads entries 64 up to 79, while a top of 208 reads 223 down to 208.
            shirt[j] = source[top < 128 ? top + j : top + 15 - j];
            pants[j] = source[bottom < 128 ? bottom + j : bottom + 15 - j];
        }
        std::memcpy(dest + 16, shirt, 16);
        std::memcpy(dest + 96, pants, 16);
    }
    // The padding rows repeat the last real row, so a lookup there still gets the player's
    // colours.
    for (int row = COLORMAP_ROWS; row < COLORMAP_PADDED_ROWS; row++)
        std::memcpy(player.translation[row], player.translation[COLORMAP_ROWS - 1], sizeof(player.translation[0]));
    R_TranslateSkin(slot);
}

// Starts a level from the server's description. The message is read completely before the state is
// reset, and the limits are checked before anything is allocated or loaded. Numbers in both
// precache lists start at 1, and later messages refer to models and sounds by these numbers.
void CL_ReadServerInfo() {
    static proto_server_info_t info;
    Require(Proto_ReadServerInfo(&info));

    Console_DevPrint("Serverinfo packet received.\n");
    CL_ResetState();

    if (info.protocol != GAME_PROTOCOL)
        Host_Error("Server returned version %i, not %i", static_cast<int>(info.protocol), GAME_PROTOCOL);
    if (info.maxclients < 1 || info.maxclients > MAX_SCOREBOARD)
        Host_Error("Bad maxclients (%u) from server\n", static_cast<unsigned>(info.maxclients));
    if (info.too_many_models) Host_Error("Server sent too many model precaches\n");
    if (info.too_many_sounds) Host_Error("Server sent too many sound precaches\n");
    // A cut name would name another file: refused before anything loads.
    if (info.has_overlong_name) Host_Error("Bad precache name %s", info.overlong_name);
    if (info.model_count < 1) Host_Error("Server sent no map model\n");

    cl.maxclients = info.maxclients;
    cl.scores = static_cast<player_score_t*>(
        Hunk_Alloc(cl.maxclients * static_cast<int>(sizeof(player_score_t)), "scores"));
    cl.team_tallies =
        static_cast<team_tally_t*>(Hunk_Alloc(TEAM_SLOTS * static_cast<int>(sizeof(team_tally_t)), "teamscor"));

    cl.game_type = info.game_type;
    CopyCut(cl.level_name, info.title, sizeof(cl.level_name));
    char bar[40];
    // One first character, 35 repeats, one last character and the terminator use 38 of the 40
    // bytes.
    bar[0] = '\35';
    std::memset(bar + 1, '\36', 35);
    bar[36] = '\37';
    bar[37] = 0;
    Console_Print("\n\n%s\n\n", bar);
    Console_Print("%c%s\n", 2, info.title);

    // Files a server names are its data: a refused one ends the connection, not the program.
    mod_peer_scope_t peer_scope;
    for (int i = 1; i <= info.model_count; i++) Mod_TouchCached(info.models[i]);
    for (int i = 1; i <= info.sound_count; i++) S_TouchSfx(info.sounds[i]);

    for (int i = 1; i <= info.model_count; i++) {
        cl.precached_models[i] = Mod_FindAndLoad(info.models[i], 0);
        if (!cl.precached_models[i]) Host_Error("Model %s not found\n", info.models[i]);
        // Loading many files can take long, so each one is followed by a chance to keep the
        // connection alive.
        CL_KeepaliveMessage();
    }
    for (int i = 1; i <= info.sound_count; i++) {
        cl.precached_sounds[i] = S_RegisterSfx(info.sounds[i]);
        CL_KeepaliveMessage();
    }

    // Everything after assumes a map: the first model must be one.
    model_rec_t* world = cl.precached_models[1];
    if (world->kind != MODEL_BRUSH || !world->nodes) Host_Error("Model %s is not a map\n", world->name);
    cl.world = world;
    // Entity 0 stands for the map itself.
    cl_entity_slots[0].model = cl.world;

    Loc_LoadForMap();
    char base[MODEL_NAME_SIZE];
    COM_BaseNameOf(cl.world->name, base, sizeof(base));
    CL_SetMapNameVariable(base);

    R_StartMap();
    Hunk_Check();
    noclip_angle_mode = 0;
}

// Applies an entity update; first_byte is the low flag byte with its mark removed. A field missing
// from the message comes from the entity's baseline and not from its last state, so the server has
// to repeat whatever differs from the baseline in each update.
void CL_ParseModel(int first_byte) {
    static proto_entity_update_t update;
    // Cleared on each call because the struct is static and the reader writes just the flagged
    // fields.
    update = proto_entity_update_t{};
    Require(Proto_ReadEntityUpdate(first_byte, &update));
    int bits = update.bits;

    // The first entity update received at the next-to-last stage completes the sign-on.
    if (cl_conn.signon == SIGNON_STAGES - 1) {
        cl_conn.signon = SIGNON_STAGES;
        CL_SignonReply();
    }

    scene_entity_t* entity = CL_EntityNum(update.entity);
    const entity_baseline_t& base = entity->baseline;
    const proto_entity_state_t& s = update.state;
    int colormap = (bits & EU_COLORMAP) ? s.colormap : base.color_map_index;
    // Colormap 0 means the default and n means player n, whose table is scores[n - 1], so
    // maxclients itself is still valid.
    if (static_cast<unsigned>(colormap) > static_cast<unsigned>(cl.maxclients)) Host_Error("i >= cl.maxclients");

    // After svc_time has shifted the times, msg_time[1] is that of the previous message. An entity
    // last updated at 1.0 is continuous when the times are 1.1 and 1.0; with 1.2 and 1.1 it missed
    // a message and is relinked. So svc_time has to come ahead of the updates in a block.
    bool relink = entity->update_time != cl.msg_time[1];
    entity->update_time = cl.msg_time[0];

    int number = update.entity;
    bool player = number >= 1 && number <= cl.maxclients;
    int model_number = (bits & EU_MODEL) ? s.model : base.model_number;
    model_rec_t* model = Unsigned_Below(model_number, CLIENT_PRECACHE_SLOTS) ? cl.precached_models[model_number] : nullptr;
    if (model != entity->model) {
        entity->model = model;
        if (!model) {
            relink = true;
        } else if (model->sync_kind == MODEL_SYNC_RANDOM) {
            // The mask keeps 15 bits, so the phase runs from 0 to 1 inclusive.
            entity->anim_phase = static_cast<float>(COM_Rand() & 0x7FFF) / 0x7FFF;
        } else {
            entity->anim_phase = 0;
        }
        if (player) R_TranslateSkin(number - 1);
    }

    entity->frame = (bits & EU_FRAME) ? s.frame : base.anim_frame;
    entity->colormap = colormap == 0 ? vid.colormap : cl.scores[colormap - 1].translation[0];
    int skin = (bits & EU_SKIN) ? s.skin : base.skin_number;
    if (player && skin != entity->skin) R_TranslateSkin(number - 1);
    entity->skin = skin;
    entity->effects = (bits & EU_EFFECTS) ? s.effects : base.effect_bits;

    VectorCopy(entity->origin_history[0], entity->origin_history[1]);
    VectorCopy(entity->angle_history[0], entity->angle_history[1]);
    static constexpr int origin_bits[3] = {EU_ORIGIN_X, EU_ORIGIN_Y, EU_ORIGIN_Z};
    static constexpr int angle_bits[3] = {EU_PITCH, EU_YAW, EU_ROLL};
    for (int i = 0; i < 3; i++) {
        entity->origin_history[0][i] = (bits & origin_bits[i]) ? s.origin[i] : base.position[i];
        entity->angle_history[0][i] = (bits & angle_bits[i]) ? s.angles[i] : base.orientation[i];
    }
    if (bits & EU_SNAP) entity->snap = 1;

    // Both history slots and the current values become equal, so no older position is left to move
    // from.
    if (relink) {
        VectorCopy(entity->origin_history[0], entity->origin_history[1]);
        VectorCopy(entity->origin_history[0], entity->origin);
        VectorCopy(entity->angle_history[0], entity->angle_history[1]);
        VectorCopy(entity->angle_history[0], entity->angles);
        entity->snap = 1;
    }
}

void CL_ReadClientData() {
    int bits;
    proto_client_data_t data;
    Require(Proto_ReadClientData(&bits, &data));
    ApplyClientData(bits, data);
}

// Static entities carry no number: each takes the next slot of cl_static_slots, a table that
// CL_EntityNum doesn't reach, so entity updates don't touch them. The limit is tested before the
// count grows.
void CL_ReadStaticEntity() {
    proto_entity_state_t state;
    Require(Proto_ReadPlacement(&state));
    if (cl.static_count >= STATIC_ENTITY_SLOTS) Host_Error("Too many static entities");
    scene_entity_t* entity = &cl_static_slots[cl.static_count++];
    StoreBaseline(&entity->baseline, state);
    entity->model = cl.precached_models[state.model & 0xFF];
    entity->frame = state.frame;
    entity->skin = state.skin;
    entity->effects = 0;
    entity->colormap = vid.colormap;
    VectorCopy(state.origin, entity->origin);
    VectorCopy(state.angles, entity->angles);
    // Linking comes last, once model, origin and angles are in place; without a model it is left
    // out.
    if (entity->model) R_LinkEntityFragments(entity);
}

// Volume and attenuation are handed over as raw byte values, without the scaling an ordinary sound
// gets: an attenuation of 3 is sent as 3 * 64 = 192 and arrives here as 192.
void CL_ReadStaticSound() {
    proto_static_sound_t sound;
    Require(Proto_ReadSpawnStaticSound(&sound));
    S_AddStaticSound(cl.precached_sounds[sound.sound & 0xFF], sound.origin, static_cast<float>(sound.volume),
                     static_cast<float>(sound.attenuation));
}

// Volume becomes a fraction, with 255 giving 1.0. Attenuation has already been divided by 64 in
// Proto_ReadSound.
void CL_ParseStartSoundPacket() {
    proto_sound_t sound;
    Require(Proto_ReadSound(&sound));
    if (sound.entity > SOUND_ENTITY_LIMIT) Host_Error("CL_ParseStartSoundPacket: ent = %i", sound.entity);
    S_PlaySound(sound.entity, sound.channel, cl.precached_sounds[sound.sound & 0xFF], sound.origin,
                sound.volume / 255.0f, sound.attenuation);
}

// Called between file loads in CL_ReadServerInfo, so in the middle of a message. It drains what
// has arrived, accepting nothing but nops, then sends a keep-alive if the last one is five seconds
// old. With a local server or a demo it does nothing.
void CL_KeepaliveMessage() {
    if (server_level.running || cl_conn.playing_back) return;

    // The block being parsed resumes where it stands once the wait is over.
    static uint8_t saved_data[NET_MESSAGE_CAPACITY];
    // The bytes are saved separately from the struct, because CL_GetMessage receives into
    // net_inbound and would overwrite the message still being parsed.
    sizebuf saved = net_inbound;
    int saved_readcount = msg_readcount;
    int saved_badread = msg_badread;
    int saved_length = net_inbound.length;
    if (saved_length > static_cast<int>(sizeof(saved_data))) saved_length = static_cast<int>(sizeof(saved_data));
    if (saved_length > 0) std::memcpy(saved_data, net_inbound.data, static_cast<size_t>(saved_length));

    for (;;) {
        int result = CL_GetMessage();
        // Zero means nothing more is waiting. A failure or a real message is an error during
        // loading, and whatever else arrives must start with svc_nop.
        if (result == 0) break;
        if (result == -1) Host_Error("CL_KeepaliveMessage: CL_GetMessage failed");
        if (result == 1) Host_Error("CL_KeepaliveMessage: received a message");
        if (net_inbound.length < 1 || net_inbound.data[0] != svc_nop)
            Host_Error("CL_KeepaliveMessage: datagram wasn't a nop");
    }

    // The struct goes back first, so the saved bytes are copied into the buffer that the outer
    // parser was reading.
    net_inbound = saved;
    if (saved_length > 0) std::memcpy(net_inbound.data, saved_data, static_cast<size_t>(saved_length));
    msg_readcount = saved_readcount;
    msg_badread = saved_badread;

    // Kept across calls. After a send at 97.0, a call at 100.0 returns without sending, and one at
    // 102.0 sends.
    static float last_keepalive;
    float now = static_cast<float>(NET_ReadClock());
    if (now - last_keepalive < 5.0f) return;
    last_keepalive = now;
    Console_Print("--> client to server keepalive\n");
    Proto_WriteKeepalive(&cl_conn.outgoing);
    NET_SendMessage(cl_conn.connection, &cl_conn.outgoing);
    // Emptied after the send, so the keep-alive doesn't go out again with the next message.
    SZ_Reset(&cl_conn.outgoing);
}

void CL_ParseServerMessage() {
    if (cl_shownet.number == 1)
        Console_Print("%i ", net_inbound.length);
    else if (cl_shownet.number == 2)
        Console_Print("------------------\n");

    // Cleared for each block; a client data message sets it again from its bits.
    cl.on_ground = 0;
    Msg_BeginRead();

    for (;;) {
        // Catches a short read in handlers such as R_ReadParticleMessage, whose result isn't
        // looked at in this loop, before another code is taken.
        if (msg_badread) BadMessage();
        int code = Msg_GetByte();
        // Has to come before the mark test: -1 has all bits set and would pass for an entity
        // update.
        if (code == -1) {
            Trace("END OF MESSAGE");
            return;
        }
        if (code & EU_MARK) {
            Trace("fast update");
            CL_ParseModel(code & 0x7F);
            continue;
        }
        Trace(code < SVC_CODE_COUNT ? svc_names[code] : "svc_bad");

        switch (code) {
        case svc_nop:
            break;
        case svc_disconnect:
            // Relies on Host_EndGame not returning, as the next case follows without a break.
            Host_EndGame("Server disconnected\n");
        case svc_updatestat: {
            int stat;
            int32_t value;
            Require(Proto_ReadUpdateStat(&stat, &value));
            if (!Unsigned_Below(stat, MAX_CLIENT_STATS)) Host_Error("svc_updatestat: %i is invalid", stat);
            cl.stats[stat] = value;
            break;
        }
        case svc_version: {
            int32_t protocol;
            Require(Proto_ReadVersion(&protocol));
            if (protocol != GAME_PROTOCOL)
                Host_Error("CL_ParseServerMessage: Server is protocol %i instead of %i\n", static_cast<int>(protocol),
                           GAME_PROTOCOL);
            break;
        }
        case svc_setview: {
            int entity;
            Require(Proto_ReadSetView(&entity));
            // Tested directly instead of through CL_EntityNum, so naming a view entity doesn't
            // grow entity_count.
            if (!Unsigned_Below(entity, MAX_ENTITY_SLOTS)) Host_Error("CL_ParseServerMessage: bad svc_setview %i", entity);
            cl.view_ent_num = entity;
            break;
        }
        case svc_sound:
            CL_ParseStartSoundPacket();
            break;
        case svc_time: {
            float time;
            Require(Proto_ReadTime(&time));
            // A NaN time would differ from itself in the relink test of CL_ParseModel, and an
            // infinite one would spoil time differences.
            if (!std::isfinite(time)) BadMessage();
            cl.msg_time[1] = cl.msg_time[0];
            cl.msg_time[0] = time;
            break;
        }
        case svc_print:
            ParsePrint();
            break;
        case svc_stufftext:
            ParseStuffText();
            break;
        case svc_setangle:
            ParseSetAngle();
            break;
        case svc_serverinfo:
            CL_ReadServerInfo();
            vid.recalc_view = 1;
            break;
        case svc_lightstyle:
            ParseLightStyle();
            break;
        case svc_updatename:
            ParseUpdateName();
            break;
        case svc_updatefrags:
            ParseUpdateFrags();
            break;
        case svc_clientdata:
            CL_ReadClientData();
            break;
        case svc_stopsound: {
            int entity, channel;
            Require(Proto_ReadStopSound(&entity, &channel));
            S_StopEntitySound(entity, channel);
            break;
        }
        case svc_updatecolors:
            ParseUpdateColors();
            break;
        case svc_particle:
            R_ReadParticleMessage();
            break;
        case svc_damage:
            V_ParseDamageMessage();
            break;
        case svc_spawnstatic:
            CL_ReadStaticEntity();
            break;
        case svc_spawnbaseline: {
            int number;
            proto_entity_state_t state;
            Require(Proto_ReadSpawnBaseline(&number, &state));
            // Goes through CL_EntityNum because the baseline may be the first mention of this
            // number.
            StoreBaseline(&CL_EntityNum(number)->baseline, state);
            break;
        }
        case svc_temp_entity:
            CL_ParseTEnt();
            break;
        case svc_setpause:
            ParseSetPause();
            break;
        case svc_signonnum:
            ParseSignonNum();
            break;
        case svc_centerprint: {
            static char text[MSG_STRING_SIZE];
            Require(Proto_ReadText(text));
            SCR_SetCenterMessage(text);
            break;
        }
        case svc_killedmonster:
            CountKill(CSTAT_KILLED_MONSTERS);
            break;
        case svc_foundsecret:
            CountKill(CSTAT_FOUND_SECRETS);
            break;
        case svc_spawnstaticsound:
            CL_ReadStaticSound();
            break;
        case svc_intermission:
            cl.intermission = INTERMISSION_SCORES;
            cl.level_end_time = PR_TruncToInt(static_cast<float>(cl.msg_time[0]));
            vid.recalc_view = 1;
            break;
        case svc_finale:
            ParseIntermissionText(INTERMISSION_FINALE);
            break;
        case svc_cutscene:
            ParseIntermissionText(INTERMISSION_CUTSCENE);
            break;
        case svc_cdtrack:
            ParseCdTrack();
            break;
        case svc_sellscreen:
            Cmd_RunString("help", CMD_SOURCE_REMOTE);
            break;
        default:
            // An unknown code doesn't tell how many bytes to skip, so parsing can't go on after
            // it. Code 0 ends here too.
            Host_Error("CL_ParseServerMessage: Illegible server message\n");
        }
    }
}
