// Server start, level state and client connection; the precache lists, the sound and particle
// events of the frame datagram and the visibility row around an eye.
#include "server/server.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "client/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "net/datagram.h"
#include "net/net.h"
#include "server/physics.h"
#include "server/progs.h"

// Brings a level up, ties clients to it and gathers what each frame tells them. A spawn tears down
// the old level, loads the program, makes the edicts, loads the map, runs its entities and two
// physics frames, then writes baselines and queues level information for the slots already taken.
// server_level is rebuilt at each spawn, while server_persistent and the client slots carry over.
// Broadcast data collects in the level's shared buffers and is copied into the slots' own reliable
// streams. Precache indexes, with 0 meaning none, are how models and sounds are named to clients.
server_level_t server_level;
server_persistent_t server_persistent;
client_slot_t* current_client;
edict_rec_t* current_player;
int level_skill;

// Physics reads sv_maxvelocity, sv_gravity and sv_nostep (server/physics.cpp); the rest are the
// player input's, the aim's and the player culling's.
cvar_rec_t sv_friction = CVAR("sv_friction", "4", 0, 1);
cvar_rec_t edgefriction = CVAR("edgefriction", "2");
cvar_rec_t sv_stopspeed = CVAR("sv_stopspeed", "100");
cvar_rec_t sv_maxspeed = CVAR("sv_maxspeed", "320", 0, 1);
cvar_rec_t sv_accelerate = CVAR("sv_accelerate", "10");
cvar_rec_t sv_idealpitchscale = CVAR("sv_idealpitchscale", "0.8");
cvar_rec_t sv_aim = CVAR("sv_aim", "0.93");
cvar_rec_t cx_fullpitch = CVAR("cx_fullpitch", "0", 1);
cvar_rec_t sv_cullplayers_trace = CVAR("sv_cullplayers_trace", "1");
cvar_rec_t sv_cullplayers_notify = CVAR("sv_cullplayers_notify", "0");

uint8_t sv_eye_row[MOD_VIS_ROW_BYTES];
int sv_eye_row_bytes;

void SV_ResetLevel() { server_level = server_level_t{}; }

// The slot pointer is dropped here, not released, so whoever owns the slot array must set
// client_slots and player_slots again before anything calls SlotAt.
void SV_ResetState() {
    SV_ResetLevel();
    server_persistent = server_persistent_t{};
    current_client = nullptr;
    current_player = nullptr;
    level_skill = 0;
    std::memset(sv_eye_row, 0, sizeof(sv_eye_row));
    sv_eye_row_bytes = 0;
}

namespace {

// Sounds and particles stop this far before the end of the frame datagram.
constexpr int DATAGRAM_EVENT_ROOM = 16;

// Static because model_names keeps pointers into this table instead of copies. Eight bytes hold
// the longest name, "*255", and its terminator.
char submodel_names[PRECACHE_SLOTS][8];

// The slots' reliable streams: they outlive the levels whose hunk is freed at each spawn.
uint8_t reliable_storage[MAX_SCOREBOARD][MAX_MSGLEN];

void BuildSubmodelNames() {
    for (int i = 0; i < PRECACHE_SLOTS; i++) std::snprintf(submodel_names[i], sizeof(submodel_names[i]), "*%i", i);
}

// Walks the BSP from node and ORs the row of each leaf it reaches into sv_eye_row. The caller must
// have cleared the row and set sv_eye_row_bytes first, since this only adds bits.
void MergeLeafVisibility(const float* point, world_node_common_t* node, model_rec_t* world) {
    for (;;) {
        if (IsLeaf(node)) {
            // A solid leaf adds nothing, so an eye close to a wall still gets just the rows of the
            // open leaves around it.
            if (node->contents == CONT_SOLID) return;
            const uint8_t* row = Mod_LeafVisibility(AsLeaf(node), world);
            for (int i = 0; i < sv_eye_row_bytes; i++) sv_eye_row[i] |= row[i];
            return;
        }
        world_node_t* split = AsNode(node);
        float d = DotProduct(point, split->plane->normal) - split->plane->distance;
        // Within 8 units of a plane both sides count: at d = 5 the front child is walked by
        // recursion and the back child by this loop, while at d = 9 the back child is skipped.
        // This keeps things from vanishing when the eye is right at a leaf boundary.
        if (d > 8) {
            node = split->children[0];
        } else if (d < -8) {
            node = split->children[1];
        } else {
            MergeLeafVisibility(point, split->children[0], world);
            node = split->children[1];
        }
    }
}

} // namespace

// Also fills the submodel name table; SV_SubmodelName builds it on demand when this has not run
// yet.
void SV_RegisterCvars() {
    for (cvar_rec_t* variable : {&sv_maxvelocity, &sv_gravity, &sv_friction, &edgefriction, &sv_stopspeed, &sv_maxspeed,
                                 &sv_accelerate, &sv_idealpitchscale, &sv_aim, &sv_nostep, &cx_fullpitch,
                                 &sv_cullplayers_trace, &sv_cullplayers_notify})
        Cvar_RegisterVariable(variable, nullptr);
    BuildSubmodelNames();
}

namespace {

// The local date and time as the spawn announces it, with its newline.
void LocalTimeText(char* out, size_t size) {
    std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (!local || std::strftime(out, size, "%a %b %e %H:%M:%S %Y\n", local) == 0) Str_CopyBounded(out, "\n", size);
}

client_slot_t* SlotAt(int number) { return &server_persistent.client_slots[number]; }

int SlotNumber(const client_slot_t* slot) { return static_cast<int>(slot - server_persistent.client_slots); }

// Reads the 16 parameter globals that a program function has just filled. It must follow that
// PR_ExecuteProgram call directly, before another client's call overwrites them.
void CopySpawnParms(float* out) {
    for (int i = 0; i < 16; i++) out[i] = pr_global_struct->spawn_parm[i];
}

// Leaves the level half built but not running. Its memory is not released here; the next spawn
// does that before it starts.
void FailSpawn(const char* path) {
    Console_Print("Couldn't spawn server %s\n", path);
    server_level.running = 0;
}

} // namespace

// The slot must be an element of client_slots, because its index there picks the storage. Pending
// data is forgotten. Overflow is allowed so that a full stream sets a flag instead of ending the
// server.
void SV_ResetReliableOut(client_slot_t* slot) {
    sizebuf& out = slot->reliable_out;
    out = sizebuf{};
    out.data = reliable_storage[SlotNumber(slot)];
    out.capacity = MAX_MSGLEN;
    out.allowoverflow = 1;
}

// The order matters throughout: each step uses what the ones before it stored in server_level. On
// a map that cannot be loaded it returns with running at 0 and the previous level already gone, so
// callers must check running.
void SV_SpawnServer(const char* map_name) {
    char when[64];
    LocalTimeText(when, sizeof(when));
    Console_Print("\nSV_SpawnServer: %s\n", when);
    if (!net_hostname.text || !net_hostname.text[0]) Cvar_Set("hostname", "UNNAMED");
    Console_DevPrint("SpawnServer: %s\n", map_name);

    server_persistent.level_change_queued = 0;
    // Sent while the old level still stands, so connected clients know to sign on again to the new
    // one.
    if (server_level.running) SV_BroadcastReconnect();

    // Cooperative play wins when both modes are set; deathmatch is forced off before anything
    // reads it.
    if (coop.number != 0) Cvar_Set("deathmatch", "0");
    // Rounds to the nearest skill: 1.5 becomes 2 and 0.4 becomes 0. A NaN or huge value converts
    // to INT32_MIN and is clamped to 0. The result is written back so the variable shows the skill
    // in force.
    level_skill = PR_TruncToInt(skill.number + 0.5f);
    if (level_skill < 0) level_skill = 0;
    if (level_skill > 3) level_skill = 3;
    Cvar_Set("skill", COM_FormatTemp("%d", level_skill));

    // The name may be the buffer of the level about to go.
    char name[sizeof(server_level.map_base_name)];
    Str_CopyBounded(name, map_name, sizeof(name));
    Host_ReleaseLevelMemory();
    SV_ResetLevel();
    Str_CopyBounded(server_level.map_base_name, name, sizeof(server_level.map_base_name));

    // Must come before the edict block is allocated, because pr_edict_bytes depends on the number
    // of entity fields the program declares.
    PR_LoadProgs();
    server_level.edict_capacity = EDICT_LIMIT;
    server_level.edict_base = static_cast<edict_rec_t*>(Hunk_Alloc(EDICT_LIMIT * pr_edict_bytes, "edicts"));

    SZ_Create(&server_level.frame_datagram, SERVER_DATAGRAM_MAX);
    // The program's broadcast writes may pass its end; that frame's events are then dropped.
    server_level.frame_datagram.allowoverflow = 1;
    SZ_Create(&server_level.frame_reliable, SERVER_DATAGRAM_MAX);
    SZ_Create(&server_level.signon_buffer, SIGNON_BUFFER_SIZE);
    // Edict 0 is the world and 1 to player_slots are reserved for clients, taken or not. With 4
    // slots the count starts at 5, and slot 2 owns edict 3.
    server_level.num_edicts = server_persistent.player_slots + 1;
    for (int i = 0; i < server_persistent.player_slots; i++) SlotAt(i)->player_edict = EDICT_NUM(i + 1);

    server_level.phase = LEVEL_LOADING;
    server_level.is_paused = 0;
    server_level.level_time = 1.0;

    // A name whose path does not fit is as missing as a map that is not there.
    int path_length = std::snprintf(server_level.map_model_path, sizeof(server_level.map_model_path), "maps/%s.bsp",
                                    name);
    // snprintf returns the length it wanted, so a result of 64 or more means the path was cut.
    // "maps/" and ".bsp" take 9 characters, which leaves room for a name of 54.
    if (path_length < 0 || path_length >= static_cast<int>(sizeof(server_level.map_model_path))) {
        Console_Print("Couldn't spawn server maps/%s.bsp\n", name);
        server_level.running = 0;
        return;
    }
    server_level.map_model = Mod_FindAndLoad(server_level.map_model_path, 0);
    if (!server_level.map_model || server_level.map_model->kind != MODEL_BRUSH) {
        FailSpawn(server_level.map_model_path);
        return;
    }

    // Both steps precede the entities: the precache puts the map in model_refs[1], where traces
    // against the world look for it, and edicts can link into area lists only once the tree
    // exists.
    SV_FillMapPrecache();
    SV_BuildWorldAreas();

    edict_rec_t* world = EDICT_NUM(0);
    ED_ZeroFields(world);
    world->v.model_path = PR_SetEngineString(server_level.map_model_path);
    // Matches the map's precache entry. Together with SOLID_BSP and MOVETYPE_PUSH this is what
    // SV_ChooseEntityHull demands of a brush entity; another combination there is fatal.
    world->v.model_number = 1;
    world->v.solid_kind = SOLID_BSP;
    world->v.motion_kind = MOVETYPE_PUSH;

    // Only one of the two globals is written; the other keeps the value the program was loaded
    // with.
    if (coop.number != 0)
        pr_global_struct->coop_mode = coop.number;
    else
        pr_global_struct->deathmatch_mode = deathmatch.number;
    pr_global_struct->level_map_name = PR_SetEngineString(server_level.map_base_name);
    pr_global_struct->episode_flags = static_cast<float>(server_persistent.episode_flags_kept);

    // Runs while phase is still LEVEL_LOADING and running is 0, so code called from the spawn
    // functions can tell loading from play.
    ED_LoadFromFile(server_level.map_model->entity_text ? server_level.map_model->entity_text : "");

    server_level.running = 1;
    server_level.phase = LEVEL_ACTIVE;
    // Two frames settle what the spawn functions dropped in place.
    host_frame_delta = 0.1;
    SV_Physics();
    SV_Physics();

    // Taken after the two frames so that baselines hold settled positions, not the ones written in
    // the map.
    SV_BuildBaselines();
    if (server_level.signon_buffer.length > SIGNON_DATA_MAX)
        Console_Print("SV_SpawnServer: signon data is %i bytes, more than a client can take (%i)\n",
                      server_level.signon_buffer.length, SIGNON_DATA_MAX);
    // Clients that stayed through the level change get the new level's information here; a newly
    // connecting one gets it from SV_InitClientSlot.
    for (int i = 0; i < server_persistent.player_slots; i++) {
        client_slot_t* slot = SlotAt(i);
        if (slot->slot_taken) SV_SendLevelInfo(slot);
    }
    Console_DevPrint("Server spawned.\n");
}

// Queues the first signon step on the slot's reliable stream and takes the slot out of the game
// until the client answers. The slot must already have its player_edict, whose number becomes the
// client's view entity.
void SV_SendLevelInfo(client_slot_t* slot) {
    sizebuf* out = &slot->reliable_out;
    Proto_WriteGreeting(out);

    edict_rec_t* world = EDICT_NUM(0);
    char title[MSG_STRING_SIZE];
    Str_CopyBounded(title, PR_GetString(world->v.message_text), sizeof(title));
    int game_type = deathmatch.number != 0 && coop.number == 0 ? 1 : 0;
    // Entry 0 is the empty name, so counting starts at 1 and stops at the first null. A map with 3
    // submodels and no further models fills entries 1 to 3, giving models = 3 and a list sent from
    // entry 1.
    int models = 0, sounds = 0;
    while (models + 1 < PRECACHE_SLOTS && server_level.model_names[models + 1]) models++;
    while (sounds + 1 < PRECACHE_SLOTS && server_level.sound_names[sounds + 1]) sounds++;
    Proto_WriteServerInfo(out, server_persistent.player_slots, game_type, title, server_level.model_names + 1, models,
                          server_level.sound_names + 1, sounds);

    int track = PR_TruncToInt(world->v.sound_set);
    Proto_WriteCdTrack(out, track, track);
    Proto_WriteSetView(out, NUM_FOR_EDICT(slot->player_edict));
    // Unless the server allows full pitch, the client is told to switch it off. A Brandle client
    // is spared the command; a slot without a connection is treated like an ordinary client.
    if (cx_fullpitch.number == 0 && !(slot->connection && slot->connection->client_kind == CLIENT_KIND_BRANDLE))
        Proto_WriteStuffText(out, "cx_fullpitch 0; cl_fullpitch 0\n");
    Proto_WriteSignonNum(out, 1);
    // These flags restart the handshake for a client that was in the previous level as well, so it
    // cannot carry on as if it had spawned here.
    slot->signon_pending = 1;
    slot->in_game = 0;
    slot->spawned_this_level = 0;
}

void SV_InitClientSlot(int slot_number) {
    client_slot_t* slot = SlotAt(slot_number);
    KSocket* connection = slot->connection;
    switch (connection->client_kind) {
    case CLIENT_KIND_CALYRIX: Console_DevPrint("Calyrix Client %s connected\n", connection->address_text); break;
    case CLIENT_KIND_BRANDLE: Console_Print("Brandle Client %s connected\n", connection->address_text); break;
    default: Console_DevPrint("Client %s connected\n", connection->address_text); break;
    }

    // Saved aside because the whole slot is wiped next, and a level restored from a saved game
    // still needs the parameters that were loaded into it.
    float kept_parms[16];
    std::memcpy(kept_parms, slot->saved_parms, sizeof(kept_parms));
    *slot = client_slot_t{};
    slot->connection = connection;
    Str_CopyBounded(slot->name_text, "unconnected", sizeof(slot->name_text));
    slot->slot_taken = 1;
    slot->player_edict = EDICT_NUM(slot_number + 1);
    SV_ResetReliableOut(slot);
    slot->has_privilege = 0;

    if (server_level.from_saved_game) {
        std::memcpy(slot->saved_parms, kept_parms, sizeof(kept_parms));
    } else {
        // A fresh client gets its starting parameters from the program, which leaves them in the
        // globals for CopySpawnParms.
        PR_ExecuteProgram(pr_global_struct->new_parms_fn);
        CopySpawnParms(slot->saved_parms);
    }
    SV_SendLevelInfo(slot);
}

// Takes connections until none is waiting, giving each the lowest free slot.
void Host_CheckForNewClients() {
    while (KSocket* connection = NET_AcceptNewConnection()) {
        int i = 0;
        while (i < server_persistent.player_slots && SlotAt(i)->slot_taken) i++;
        // A full server refuses the connect before it gets here.
        if (i == server_persistent.player_slots) Sys_FatalError("Host_CheckForNewClients: no free clients");
        // Stored first because SV_InitClientSlot reads the connection back out of the slot.
        SlotAt(i)->connection = connection;
        SV_InitClientSlot(i);
        if (connection->client_kind == CLIENT_KIND_BRANDLE) proxy_connected = 1;
        active_connections++;
    }
}

// Must run while the old level's program and edicts are still loaded. For each taken slot the
// program sees that player as self and writes what it carries over into the parameter globals.
// self_entity is left at the last player handled.
void SV_SaveClientSpawnParms() {
    server_persistent.episode_flags_kept = PR_TruncToInt(pr_global_struct->episode_flags);
    for (int i = 0; i < server_persistent.player_slots; i++) {
        client_slot_t* slot = SlotAt(i);
        if (!slot->slot_taken) continue;
        pr_global_struct->self_entity = EDICT_TO_PROG(slot->player_edict);
        PR_ExecuteProgram(pr_global_struct->change_parms_fn);
        CopySpawnParms(slot->saved_parms);
    }
}

void SV_BroadcastReconnect() {
    uint8_t bytes[128];
    sizebuf message{};
    message.data = bytes;
    message.capacity = sizeof(bytes);
    Proto_WriteStuffText(&message, "reconnect\n");
    NET_SendToAll(&message, 5);
    // A server with its own client restarts that client directly through the command system; a
    // dedicated one has none.
    if (cl_conn.state != CONN_DEDICATED) Cmd_RunString("reconnect\n", CMD_SOURCE_LOCAL);
}

// Stores for each edict the state later updates are compared with, and writes the same state to
// the signon buffer so both ends start equal.
void SV_BuildBaselines() {
    const int players = server_persistent.player_slots;
    for (int n = 0; n < server_level.num_edicts; n++) {
        edict_rec_t* edict = EDICT_NUM(n);
        if (edict->is_free) continue;
        // Edicts without a model are skipped, except the world and the player edicts, which get a
        // baseline even when no client uses them.
        if (n > players && edict->v.model_number == 0) continue;
        entity_baseline_t& base = edict->baseline_state;
        VectorCopy(edict->v.position, base.position);
        VectorCopy(edict->v.angles, base.orientation);
        base.anim_frame = PR_TruncToInt(edict->v.anim_frame);
        base.skin_number = PR_TruncToInt(edict->v.skin_number);
        // With 4 slots, edict 3 gets colour map 3 and the player model, while edict 5 gets 0 and
        // its own model. The player model must therefore be precached by the program, or
        // SV_ModelIndex ends the server.
        bool player = n >= 1 && n <= players;
        base.color_map_index = player ? n : 0;
        base.model_number =
            player ? SV_ModelIndex("progs/player.mdl") : SV_ModelIndex(PR_GetString(edict->v.model_path));
        base.effect_bits = 0;

        proto_entity_state_t state{};
        VectorCopy(base.position, state.origin);
        VectorCopy(base.orientation, state.angles);
        state.model = base.model_number;
        state.frame = base.anim_frame;
        state.colormap = base.color_map_index;
        state.skin = base.skin_number;
        Proto_WriteSpawnBaseline(&server_level.signon_buffer, n, state);
    }
}

void SV_ResetFrameDatagram() {
    SZ_Reset(&server_level.frame_datagram);
    server_level.frame_datagram.overflowed = 0;
}

void SV_AppendFrameReliable() {
    sizebuf& frame = server_level.frame_reliable;
    if (!frame.length) return;
    for (int i = 0; i < server_persistent.player_slots; i++) {
        client_slot_t* slot = SlotAt(i);
        if (slot->slot_taken) SZ_Append(&slot->reliable_out, frame.data, frame.length);
    }
    SZ_Reset(&frame);
}

// With 1000 bytes held and 1024 of capacity, a 24-byte message fits and a 25-byte one flushes
// first. The sum is 64-bit so it cannot wrap. A message must itself be no larger than the
// capacity, as flushing cannot make more room than that.
void SV_ReserveBroadcast(int bytes) {
    const sizebuf& frame = server_level.frame_reliable;
    if (static_cast<int64_t>(frame.length) + bytes > frame.capacity) SV_AppendFrameReliable();
}

// Returns a pointer into the static table, valid for the whole run; a number outside 0 to 255
// gives an empty string.
const char* SV_SubmodelName(int number) {
    if (!submodel_names[1][0]) BuildSubmodelNames();
    return number >= 0 && number < PRECACHE_SLOTS ? submodel_names[number] : "";
}

// Entries fill from the front without gaps, so the first null marks both the end of the search and
// the place for a new name. A name already present returns its old index.
int SV_EnterPrecacheName(const char** list, const char* name) {
    for (int i = 0; i < PRECACHE_SLOTS; i++) {
        if (!list[i]) {
            // The program's text and the shared text buffers change; the list keeps its own copy.
            char* copy = static_cast<char*>(Hunk_Alloc(PRECACHE_NAME_SIZE, "precache"));
            Str_CopyBounded(copy, name, PRECACHE_NAME_SIZE);
            list[i] = copy;
            return i;
        }
        if (std::strcmp(list[i], name) == 0) return i;
    }
    return -1;
}

void SV_FillMapPrecache() {
    model_rec_t* map = server_level.map_model;
    // Entry i + 1 names submodel i, so the world and 254 submodels fill the list.
    if (map->submodel_count > PRECACHE_SLOTS - 1)
        Host_Error("SV_SpawnServer: %s has %i submodels, at most %i", server_level.map_model_path,
                   map->submodel_count, PRECACHE_SLOTS - 1);
    server_level.model_refs[1] = map;
    server_level.sound_names[0] = "";
    server_level.model_names[0] = "";
    // Points into server_level itself, not at a copy, so this entry is valid just as long as
    // map_model_path is left alone.
    server_level.model_names[1] = server_level.map_model_path;
    // Starts at 1 because submodel 0 is the world, already entered as the map. Submodel 1, "*1",
    // therefore has model index 2.
    for (int i = 1; i < map->submodel_count; i++) {
        server_level.model_names[i + 1] = SV_SubmodelName(i);
        server_level.model_refs[i + 1] = Mod_FindAndLoad(SV_SubmodelName(i), 0);
    }
}

int SV_ModelIndex(const char* name) {
    if (!name || !name[0]) return 0;
    for (int i = 0; i < PRECACHE_SLOTS && server_level.model_names[i]; i++)
        if (std::strcmp(server_level.model_names[i], name) == 0) return i;
    Sys_FatalError("SV_ModelIndex: model %s not precached", name);
}

// Arguments out of range are fatal, so callers handling program values must check them first. A
// sound that was not precached is only reported and dropped.
void SV_StartSound(edict_rec_t* edict, int channel, const char* sample, int volume, float attenuation) {
    if (volume < 0 || volume > 255) Sys_FatalError("SV_StartSound: volume = %i", volume);
    if (attenuation < 0 || attenuation > 4) Sys_FatalError("SV_StartSound: attenuation = %f", attenuation);
    if (channel < 0 || channel > 7) Sys_FatalError("SV_StartSound: channel = %i", channel);
    // The limit is 1024 - 16 = 1008: an event is still written at length 1008 and silently dropped
    // from 1009 on.
    if (server_level.frame_datagram.length > SERVER_DATAGRAM_MAX - DATAGRAM_EVENT_ROOM) return;

    int index = 0;
    // Starts past the empty name in entry 0, which leaves index 0 free to mean not found.
    for (int i = 1; i < PRECACHE_SLOTS && server_level.sound_names[i]; i++) {
        if (std::strcmp(server_level.sound_names[i], sample) == 0) {
            index = i;
            break;
        }
    }
    if (!index) {
        Console_Print("SV_StartSound: %s not precacheed\n", sample);
        return;
    }
    // The sound comes from the middle of the box, not the origin: with the origin at height 100
    // and a box from -24 to 32, the centre is at 104.
    float centre[3];
    for (int i = 0; i < 3; i++)
        centre[i] = edict->v.position[i] + 0.5f * (edict->v.box_min[i] + edict->v.box_max[i]);
    Proto_WriteSound(&server_level.frame_datagram, PR_EntityNumberOf(EDICT_TO_PROG(edict)), channel, index, volume,
                     attenuation, centre);
}

void SV_SendParticle(const float* origin, const float* direction, int color, int count) {
    if (server_level.frame_datagram.length > SERVER_DATAGRAM_MAX - DATAGRAM_EVENT_ROOM) return;
    // The message writer takes count before colour, the reverse of this function's parameters.
    Proto_WriteParticle(&server_level.frame_datagram, origin, direction, count, color);
}

// The result is the shared sv_eye_row, which the next call overwrites; a caller that needs it
// longer must copy it.
uint8_t* SV_EyeVisibility(const float* point) {
    model_rec_t* world = server_level.map_model;
    // Whole 32-bit words of leaf bits, as the snapshots read them, within the row.
    int bytes = (world->leaf_count + 31) / 32 * 4;
    sv_eye_row_bytes = bytes < MOD_VIS_ROW_BYTES ? bytes : MOD_VIS_ROW_BYTES;
    std::memset(sv_eye_row, 0, sizeof(sv_eye_row));
    MergeLeafVisibility(point, world->nodes, world);
    return sv_eye_row;
}
