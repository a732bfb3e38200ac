// Monster movement: monsters move in steps the program asks for, not by velocity. Walkers
// climb and descend up to a step height and refuse edges, flyers and swimmers keep a band
// above their enemy, and the goal chase turns in 45-degree steps around what blocks it.
#include "server/monster.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "core/common.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "server/builtins.h"
#include "server/progs.h"
#include "server/server.h"

void (*sv_chase_observer)(float yaw);

void SV_ResetMonsters() { sv_chase_observer = nullptr; }

namespace {

// How far below the bottom the ground is looked for: twice a step.
constexpr float GROUND_PROBE = 2 * STEP_HEIGHT;
// Flyers and swimmers hold between these heights above their enemy, correcting by this much.
constexpr float BAND_LOW = 30, BAND_HIGH = 40, BAND_CORRECTION = 8;
// A monster steps only once it faces within this of where it is going.
constexpr float TURN_TOLERANCE = 45;

int Flags(const edict_rec_t* edict) { return PR_TruncToInt(edict->v.state_flags); }
void SetFlags(edict_rec_t* edict, int flags) { edict->v.state_flags = static_cast<float>(flags); }

edict_rec_t* World() { return server_level.edict_base; }

int FlyOrSwimStep(edict_rec_t* edict, const float* move, bool relink) {
    entity_vars_t& v = edict->v;
    edict_rec_t* enemy = PROG_TO_EDICT(v.hostile_entity);
    for (int attempt = 0; attempt < 2; attempt++) {
        float target[3];
        VectorAdd(v.position, move, target);
        if (attempt == 0 && enemy != World()) {
            float dz = v.position[2] - enemy->v.position[2];
            if (dz > BAND_HIGH) target[2] -= BAND_CORRECTION;
            if (dz < BAND_LOW) target[2] += BAND_CORRECTION;
        }
        trace_result_t trace = SV_TraceMove(v.position, v.box_min, v.box_max, target, TRACE_ALL, edict);
        if (trace.completed_fraction == 1) {
            // A swimmer does not leave the water.
            if ((Flags(edict) & ENT_SWIMS) && SV_ContentsAtPoint(trace.end_position) == CONT_EMPTY) return 0;
            VectorCopy(trace.end_position, v.position);
            if (relink) SV_RelinkEntity(edict, true);
            return 1;
        }
        if (enemy == World()) break;
    }
    return 0;
}

int WalkStep(edict_rec_t* edict, const float* move, bool relink) {
    entity_vars_t& v = edict->v;
    float start[3], target[3], end[3];
    VectorCopy(v.position, start);
    VectorAdd(v.position, move, target);
    // From a step above the wished spot down to a step below it.
    target[2] += STEP_HEIGHT;
    VectorCopy(target, end);
    end[2] -= GROUND_PROBE;
    trace_result_t trace = SV_TraceMove(target, v.box_min, v.box_max, end, TRACE_ALL, edict);
    if (trace.fully_solid) return 0;
    if (trace.started_solid) {
        target[2] -= STEP_HEIGHT;
        trace = SV_TraceMove(target, v.box_min, v.box_max, end, TRACE_ALL, edict);
        if (trace.fully_solid || trace.started_solid) return 0;
    }
    if (trace.completed_fraction == 1) {
        // Nothing below: only a monster already half off its ground goes on.
        if (!(Flags(edict) & ENT_PARTIAL_GROUND)) return 0;
        VectorAdd(v.position, move, v.position);
        if (relink) SV_RelinkEntity(edict, true);
        SetFlags(edict, Flags(edict) & ~ENT_ON_GROUND);
        return 1;
    }
    VectorCopy(trace.end_position, v.position);
    if (!SV_IsOnSolidGround(edict)) {
        // One whose floor was pulled away keeps correcting; others do not step off an edge.
        if (Flags(edict) & ENT_PARTIAL_GROUND) {
            if (relink) SV_RelinkEntity(edict, true);
            return 1;
        }
        VectorCopy(start, v.position);
        return 0;
    }
    SetFlags(edict, Flags(edict) & ~ENT_PARTIAL_GROUND);
    v.standing_on = EDICT_TO_PROG(trace.hit_entity ? trace.hit_entity : World());
    if (relink) SV_RelinkEntity(edict, true);
    return 1;
}

bool TryChaseDirection(edict_rec_t* edict, float yaw, float distance) {
    if (sv_chase_observer) sv_chase_observer(yaw);
    return SV_StepTowardYaw(edict, yaw, distance) != 0;
}

// Integer part, then its size, without overflow for any float.
int64_t WholeMagnitude(float value) { return std::llabs(static_cast<int64_t>(PR_TruncToInt(value))); }

} // namespace

int SV_IsOnSolidGround(edict_rec_t* edict) {
    const entity_vars_t& v = edict->v;
    float low[3], high[3];
    VectorAdd(v.position, v.box_min, low);
    VectorAdd(v.position, v.box_max, high);

    // Solid just under every corner: on ground without tracing.
    bool all_solid = true;
    float corner[3];
    corner[2] = low[2] - 1;
    for (int x = 0; x <= 1 && all_solid; x++) {
        for (int y = 0; y <= 1 && all_solid; y++) {
            corner[0] = x ? high[0] : low[0];
            corner[1] = y ? high[1] : low[1];
            if (SV_ContentsAtPoint(corner) != CONT_SOLID) all_solid = false;
        }
    }
    if (all_solid) return 1;

    const float zero[3] = {0, 0, 0};
    float start[3] = {(low[0] + high[0]) * 0.5f, (low[1] + high[1]) * 0.5f, low[2]};
    float stop[3] = {start[0], start[1], start[2] - GROUND_PROBE};
    trace_result_t trace = SV_TraceMove(start, zero, zero, stop, TRACE_NO_MONSTERS, edict);
    if (trace.completed_fraction == 1) return 0;
    float middle = trace.end_position[2];
    for (int x = 0; x <= 1; x++) {
        for (int y = 0; y <= 1; y++) {
            start[0] = stop[0] = x ? high[0] : low[0];
            start[1] = stop[1] = y ? high[1] : low[1];
            trace = SV_TraceMove(start, zero, zero, stop, TRACE_NO_MONSTERS, edict);
            if (trace.completed_fraction == 1 || middle - trace.end_position[2] > STEP_HEIGHT) return 0;
        }
    }
    return 1;
}

int SV_TryStepMove(edict_rec_t* edict, const float* move, bool relink) {
    if (Flags(edict) & (ENT_FLIES | ENT_SWIMS)) return FlyOrSwimStep(edict, move, relink);
    return WalkStep(edict, move, relink);
}

void SV_YawStepVector(float yaw, float distance, float* move) {
    double radians = static_cast<double>(yaw) * (M_PI_DOUBLE * 2 / 360);
    move[0] = static_cast<float>(std::cos(radians) * distance);
    move[1] = static_cast<float>(std::sin(radians) * distance);
    move[2] = 0;
}

int SV_StepTowardYaw(edict_rec_t* edict, float yaw, float distance) {
    edict->v.target_yaw = yaw;
    PF_TurnToIdealYaw();
    float move[3], start[3];
    SV_YawStepVector(yaw, distance, move);
    VectorCopy(edict->v.position, start);
    int moved = SV_TryStepMove(edict, move, false);
    if (moved) {
        // How far the facing is from the wanted yaw, as an angle of 0..360 whichever way round.
        float off = std::fmod(edict->v.angles[1] - edict->v.target_yaw, 360.0f);
        if (off < 0) off += 360;
        if (off > TURN_TOLERANCE && off < 360 - TURN_TOLERANCE) VectorCopy(start, edict->v.position);
    }
    SV_RelinkEntity(edict, true);
    return moved;
}

void SV_PickChaseDirection(edict_rec_t* edict, edict_rec_t* goal, float distance) {
    entity_vars_t& v = edict->v;
    const float old = AngleWrap(45 * std::trunc(v.target_yaw / 45));
    const float reverse = AngleWrap(old - 180);

    float dx = goal->v.position[0] - v.position[0];
    float dy = goal->v.position[1] - v.position[1];
    float across = dx > 10 ? 0 : dx < -10 ? 180 : CHASE_NO_DIRECTION;
    float along = dy < -10 ? 270 : dy > 10 ? 90 : CHASE_NO_DIRECTION;

    if (across != CHASE_NO_DIRECTION && along != CHASE_NO_DIRECTION) {
        float diagonal = across == 0 ? (along == 90 ? 45 : 315) : (along == 90 ? 135 : 225);
        if (diagonal != reverse && TryChaseDirection(edict, diagonal, distance)) return;
    }

    // The draw comes first, whatever the distances say.
    bool swap = COM_Rand() & 1;
    if (swap || WholeMagnitude(dy) > WholeMagnitude(dx)) std::swap(across, along);
    if (across != CHASE_NO_DIRECTION && across != reverse && TryChaseDirection(edict, across, distance)) return;
    if (along != CHASE_NO_DIRECTION && along != reverse && TryChaseDirection(edict, along, distance)) return;

    if (TryChaseDirection(edict, old, distance)) return;

    if (COM_Rand() & 1) {
        for (int yaw = 0; yaw <= 315; yaw += 45)
            if (yaw != reverse && TryChaseDirection(edict, static_cast<float>(yaw), distance)) return;
    } else {
        for (int yaw = 315; yaw >= 0; yaw -= 45)
            if (yaw != reverse && TryChaseDirection(edict, static_cast<float>(yaw), distance)) return;
    }

    // Turning back comes last, so a chase never simply undoes its last step.
    if (TryChaseDirection(edict, reverse, distance)) return;

    v.target_yaw = old;
    if (!SV_IsOnSolidGround(edict)) SetFlags(edict, Flags(edict) | ENT_PARTIAL_GROUND);
}

bool SV_WithinReach(const edict_rec_t* edict, const edict_rec_t* goal, float distance) {
    for (int i = 0; i < 3; i++) {
        if (goal->v.world_box_min[i] > edict->v.world_box_max[i] + distance) return false;
        if (goal->v.world_box_max[i] < edict->v.world_box_min[i] - distance) return false;
    }
    return true;
}

void SV_MoveToGoalBuiltin() {
    edict_rec_t* self = PROG_TO_EDICT(pr_global_struct->self_entity);
    edict_rec_t* goal = PROG_TO_EDICT(self->v.move_goal);
    float distance = pr_global_struct->args[0][0];
    if (!(Flags(self) & (ENT_ON_GROUND | ENT_FLIES | ENT_SWIMS))) {
        pr_global_struct->result[0] = 0;
        return;
    }
    if (PROG_TO_EDICT(self->v.hostile_entity) != World() && SV_WithinReach(self, goal, distance)) return;
    // The draw comes before the step along the current yaw.
    if ((COM_Rand() & 3) == 1 || !SV_StepTowardYaw(self, self->v.target_yaw, distance))
        SV_PickChaseDirection(self, goal, distance);
}
