/*
 * Turns the temporary-entity events in the server's messages into particles, lights and sounds,
 * and keeps the beams that outlast a message. CL_ParseTEnt reads one event and either spawns its
 * effect at once or has StoreBeam record it in cl_active_beams. CL_UpdateTempEntities walks that
 * table every frame and lays model segments along the beams that have not expired. Segments come
 * from CL_TakeTempEntity, which hands out cl_temp_slots and appends them to cl_render_list. The
 * sounds played here are those CL_LoadTempEntitySounds registered, so it has to run before the
 * first event.
 */
#include "client/temp_entities.h"

#include <cmath>
#include <iterator>
#include <numbers>

#include "client/client.h"
#include "client/protocol.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "devices/sfx.h"
#include "devices/sound.h"
#include "render/particles.h"
#include "render/renderer.h"

int32_t cl_temp_entities_used;

namespace {
// Indexes into both arrays below, so the order must match the file names one for one.
enum : int { SFX_WIZARD_HIT, SFX_KNIGHT_HIT, SFX_TINK1, SFX_RIC1, SFX_RIC2, SFX_RIC3, SFX_EXPLOSION };
constexpr const char* temp_entity_sound_names[] = {
    "wizard/hit.wav",    "hknight/hit.wav",   "weapons/tink1.wav",  "weapons/ric1.wav",
    "weapons/ric2.wav",  "weapons/ric3.wav",  "weapons/r_exp3.wav",
};
sfx_t* temp_entity_sounds[std::size(temp_entity_sound_names)];

constexpr float BEAM_SEGMENT_LENGTH = 30;
// Seconds of cl.time a beam stays without a new event for its entity; each event for it starts the
// period again.
constexpr float BEAM_LIFETIME = 0.2f;

void PlayAt(int sound, const float origin[3]) { S_PlaySound(-1, 0, temp_entity_sounds[sound], origin, 1, 1); }

// Four times in five the plain tink; otherwise a ricochet, where picks 0 and 3 both fall to
// SFX_RIC3, making it twice as likely as either of the others.
void ImpactSound(const float origin[3]) {
    if (COM_Rand() % 5) {
        PlayAt(SFX_TINK1, origin);
        return;
    }
    const int pick = COM_Rand() & 3;
    PlayAt(pick == 1 ? SFX_RIC1 : pick == 2 ? SFX_RIC2 : SFX_RIC3, origin);
}

void ExplosionLight(const float origin[3]) {
    dyn_light_t* light = CL_NewDynamicLight(0);
    VectorCopy(origin, light->origin);
    light->radius = 350;
    light->expire_time = static_cast<float>(cl.time + 0.5);
    light->decay = 300;
}

void Sparks(const float origin[3], int color, int count) {
    const float zero[3] = {0, 0, 0};
    R_SpawnParticleEffect(origin, zero, color, count);
}

// The default serves TEV_MODEL_BEAM, the one other event CL_ParseTEnt passes on to StoreBeam.
const char* BeamModelName(int event) {
    switch (event) {
    case TEV_BOLT_BEAM: return "progs/bolt.mdl";
    case TEV_BOLT2_BEAM: return "progs/bolt2.mdl";
    case TEV_BOLT3_BEAM: return "progs/bolt3.mdl";
    default: return "progs/beam.mdl";
    }
}

// Keeps one beam per entity: a repeated event overwrites that entity's slot, so a moving beam is
// updated rather than doubled. With no such slot, the first unused or expired one is taken; if
// there is none, the beam is dropped with a console message.
void StoreBeam(const proto_temp_entity_t& event) {
    model_rec_t* model;
    {
        // A model the server's event needs and this game lacks disconnects, with the loader's text.
        mod_peer_scope_t scope;
        model = Mod_FindAndLoad(BeamModelName(event.event), 1);
    }
    active_beam_t* slot = nullptr;
    for (active_beam_t& beam : cl_active_beams) {
        if (beam.entity == event.entity) {
            slot = &beam;
            break;
        }
    }
    if (!slot) {
        for (active_beam_t& beam : cl_active_beams) {
            if (!beam.model || static_cast<double>(beam.expire_time) < cl.time) {
                slot = &beam;
                break;
            }
        }
    }
    if (!slot) {
        Console_Print("beam list overflow!\n");
        return;
    }
    slot->entity = event.entity;
    slot->model = model;
    slot->expire_time = static_cast<float>(cl.time + BEAM_LIFETIME);
    VectorCopy(event.origin, slot->start);
    VectorCopy(event.end, slot->end);
}

// Whole degrees of atan2, truncated toward zero, then into 0..359.
float WholeDegrees(double y, double x) {
    // Straight down is atan2(-1, 0), -90 degrees, which becomes 270. Truncation comes first, so
    // -0.5 gives 0 and not 359.
    int degrees = static_cast<int>(std::atan2(y, x) * 180 / std::numbers::pi);
    if (degrees < 0) degrees += 360;
    return static_cast<float>(degrees);
}

// False when the frame has no room left for another segment.
bool AddBeamSegments(active_beam_t& beam) {
    // The player's own beam starts from the entity's present origin, so it follows the player
    // between events. The range test guards the index into cl_entity_slots.
    if (beam.entity == cl.view_ent_num && beam.entity >= 0 && beam.entity < MAX_ENTITY_SLOTS)
        VectorCopy(cl_entity_slots[beam.entity].origin, beam.start);
    float d[3];
    VectorSubtract(beam.end, beam.start, d);
    float yaw, pitch;
    if (d[0] == 0 && d[1] == 0) {
        yaw = 0;
        pitch = d[2] > 0 ? 90 : 270;
    } else {
        yaw = WholeDegrees(d[1], d[0]);
        pitch = WholeDegrees(d[2], std::sqrt(static_cast<double>(d[0]) * d[0] + static_cast<double>(d[1]) * d[1]));
    }
    float p[3];
    VectorCopy(beam.start, p);
    float length = VectorMagnitude(d);
    float u[3] = {0, 0, 0};
    if (length > 0) VectorScaleTo(d, 1 / length, u);
    // Runs until the length is used up, so the last segment may pass the end: a length of 100
    // places segments at 0, 30, 60 and 90. A beam of zero length places none.
    while (length > 0) {
        scene_entity_t* segment = CL_TakeTempEntity();
        if (!segment) return false;
        VectorCopy(p, segment->origin);
        segment->model = beam.model;
        segment->angles[0] = pitch;
        segment->angles[1] = yaw;
        segment->angles[2] = static_cast<float>(COM_Rand() % 360);
        for (int i = 0; i < 3; i++) p[i] += u[i] * BEAM_SEGMENT_LENGTH;
        length -= BEAM_SEGMENT_LENGTH;
    }
    return true;
}
} // namespace

void CL_LoadTempEntitySounds() {
    for (size_t i = 0; i < std::size(temp_entity_sound_names); i++)
        temp_entity_sounds[i] = S_RegisterSfx(temp_entity_sound_names[i]);
}

scene_entity_t* CL_TakeTempEntity() {
    // Both limits are tested before either count moves, so a refusal leaves the list and the slots
    // as they were.
    if (cl_render_list.count >= RENDER_LIST_SIZE || cl_temp_entities_used >= TEMP_ENTITY_SLOTS) return nullptr;
    scene_entity_t* entity = &cl_temp_slots[cl_temp_entities_used++];
    *entity = scene_entity_t{};
    entity->colormap = vid.colormap;
    cl_render_list.entities[cl_render_list.count++] = entity;
    return entity;
}

void CL_ParseTEnt() {
    proto_temp_entity_t event;
    // A cut event is the parser's to report.
    if (!Proto_ReadTempEntity(&event)) return;
    const float* at = event.origin;
    switch (event.event) {
    case TEV_SPIKE:
        Sparks(at, 0, 10);
        ImpactSound(at);
        break;
    case TEV_SUPER_SPIKE:
        Sparks(at, 0, 20);
        ImpactSound(at);
        break;
    case TEV_GUNSHOT: Sparks(at, 0, 20); break;
    case TEV_EXPLOSION:
        R_SpawnExplosion(at);
        ExplosionLight(at);
        PlayAt(SFX_EXPLOSION, at);
        break;
    case TEV_TAR_EXPLOSION:
        R_SpawnBlobExplosion(at);
        PlayAt(SFX_EXPLOSION, at);
        break;
    case TEV_BOLT_BEAM:
    case TEV_BOLT2_BEAM:
    case TEV_BOLT3_BEAM:
    case TEV_MODEL_BEAM: StoreBeam(event); break;
    case TEV_WIZARD_SPIKE:
        Sparks(at, 20, 30);
        PlayAt(SFX_WIZARD_HIT, at);
        break;
    case TEV_KNIGHT_SPIKE:
        Sparks(at, 226, 20);
        PlayAt(SFX_KNIGHT_HIT, at);
        break;
    case TEV_LAVA_SPLASH: R_SpawnLavaSplash(at); break;
    case TEV_TELEPORT: R_SpawnTeleportSplash(at); break;
    case TEV_COLOR_EXPLOSION:
        R_SpawnColorExplosion(at, event.first_color, event.color_count);
        ExplosionLight(at);
        PlayAt(SFX_EXPLOSION, at);
        break;
    default:
        // An event of unknown layout would leave the rest of the block unreadable.
        Host_Error("CL_ParseTEnt: bad type");
    }
}

void CL_UpdateTempEntities() {
    // Hands last frame's slots out again; the render list's own count is not touched here.
    cl_temp_entities_used = 0;
    // Reseeded by the beam drawing, so that the segments' rolls repeat for equal times (the one
    // reseed besides start-up). Through 64 bits: the milliseconds leave int after 24.8 days.
    COM_SeedRand(static_cast<uint32_t>(static_cast<int64_t>(cl.time * 1000)));
    for (active_beam_t& beam : cl_active_beams) {
        if (!beam.model || static_cast<double>(beam.expire_time) < cl.time) continue;
        // A full list ends the drawing for this frame only; the beams left over stay stored and
        // are tried again next frame.
        if (!AddBeamSegments(beam)) return;
    }
}
