// Server start, level state and client connection; the precache lists, the sound and particle
// events of the frame datagram and the visibility row around an eye.
#include "server/server.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "client/protocol.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "server/physics.h"
#include "server/progs.h"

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

namespace {

// Sounds and particles stop this far before the end of the frame datagram.
constexpr int DATAGRAM_EVENT_ROOM = 16;

char submodel_names[PRECACHE_SLOTS][8];

void BuildSubmodelNames() {
    for (int i = 0; i < PRECACHE_SLOTS; i++) std::snprintf(submodel_names[i], sizeof(submodel_names[i]), "*%i", i);
}

void MergeLeafVisibility(const float* point, world_node_common_t* node, model_rec_t* world) {
    for (;;) {
        if (IsLeaf(node)) {
            if (node->contents == CONT_SOLID) return;
            const uint8_t* row = Mod_LeafVisibility(AsLeaf(node), world);
            for (int i = 0; i < sv_eye_row_bytes; i++) sv_eye_row[i] |= row[i];
            return;
        }
        world_node_t* split = AsNode(node);
        float d = DotProduct(point, split->plane->normal) - split->plane->distance;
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

void SV_RegisterCvars() {
    for (cvar_rec_t* variable : {&sv_maxvelocity, &sv_gravity, &sv_friction, &edgefriction, &sv_stopspeed, &sv_maxspeed,
                                 &sv_accelerate, &sv_idealpitchscale, &sv_aim, &sv_nostep, &cx_fullpitch,
                                 &sv_cullplayers_trace, &sv_cullplayers_notify})
        Cvar_RegisterVariable(variable, nullptr);
    BuildSubmodelNames();
}

void SV_SpawnServer(const char*) {}
void Host_CheckForNewClients() {}
void SV_ResetFrameDatagram() {}

const char* SV_SubmodelName(int number) {
    if (!submodel_names[1][0]) BuildSubmodelNames();
    return number >= 0 && number < PRECACHE_SLOTS ? submodel_names[number] : "";
}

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
    server_level.model_names[1] = server_level.map_model_path;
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

void SV_StartSound(edict_rec_t* edict, int channel, const char* sample, int volume, float attenuation) {
    if (volume < 0 || volume > 255) Sys_FatalError("SV_StartSound: volume = %i", volume);
    if (attenuation < 0 || attenuation > 4) Sys_FatalError("SV_StartSound: attenuation = %f", attenuation);
    if (channel < 0 || channel > 7) Sys_FatalError("SV_StartSound: channel = %i", channel);
    if (server_level.frame_datagram.length > SERVER_DATAGRAM_MAX - DATAGRAM_EVENT_ROOM) return;

    int index = 0;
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
    float centre[3];
    for (int i = 0; i < 3; i++)
        centre[i] = edict->v.position[i] + 0.5f * (edict->v.box_min[i] + edict->v.box_max[i]);
    Proto_WriteSound(&server_level.frame_datagram, PR_EntityNumberOf(EDICT_TO_PROG(edict)), channel, index, volume,
                     attenuation, centre);
}

void SV_SendParticle(const float* origin, const float* direction, int color, int count) {
    if (server_level.frame_datagram.length > SERVER_DATAGRAM_MAX - DATAGRAM_EVENT_ROOM) return;
    Proto_WriteParticle(&server_level.frame_datagram, origin, direction, count, color);
}

uint8_t* SV_EyeVisibility(const float* point) {
    model_rec_t* world = server_level.map_model;
    // Whole 32-bit words of leaf bits, as the snapshots read them, within the row.
    int bytes = (world->leaf_count + 31) / 32 * 4;
    sv_eye_row_bytes = bytes < MOD_VIS_ROW_BYTES ? bytes : MOD_VIS_ROW_BYTES;
    std::memset(sv_eye_row, 0, sizeof(sv_eye_row));
    MergeLeafVisibility(point, world->nodes, world);
    return sv_eye_row;
}
