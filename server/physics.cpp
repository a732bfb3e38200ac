// One server frame of the world simulation: thinks, pushers and their riders, walking players,
// flying, tossed and bouncing objects, falling monsters and ghosts, with the touches and
// blocked calls the moves cause.
//
// The program's kind and flag words are floats it may have set to anything: they are read
// through PR_TruncToInt, and flags are stored back as the float of the int32.
#include "server/physics.h"

#include <array>
#include <cmath>
#include <cstring>

#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys/sys.h"
#include "server/progs.h"
#include "server/server.h"

// Moves the world forward by one host frame. SV_Physics runs the program's frame-start function,
// then walks the edict list and hands each live edict to the routine for its motion kind, player
// slots going through SV_Physics_client. Those routines share building blocks: SV_RunDueThink for
// timed calls, SV_FlyMove for moves that slide along what they hit, SV_ShoveEntity for one
// straight trace, SV_TouchPair to report contacts. Program functions get their arguments through
// the globals self_entity, other_entity and server_time, so these are set before a call. A called
// function may free its own edict, hence the is_free tests after thinks and touches. The level
// time advances after the loop, so all edicts move against the same frame start.
cvar_rec_t sv_maxvelocity = CVAR("sv_maxvelocity", "2000");
cvar_rec_t sv_gravity = CVAR("sv_gravity", "800", 0, 1);
cvar_rec_t sv_nostep = CVAR("sv_nostep", "0");

namespace {

int Flags(const edict_rec_t* edict) { return PR_TruncToInt(edict->v.state_flags); }
// A float holds integers exactly only up to 2^24, so a flag word beyond that can lose its low bits
// here.
void SetFlags(edict_rec_t* edict, int flags) { edict->v.state_flags = static_cast<float>(flags); }
int MotionKind(const edict_rec_t* edict) { return PR_TruncToInt(edict->v.motion_kind); }
int SolidKind(const edict_rec_t* edict) { return PR_TruncToInt(edict->v.solid_kind); }

float FrameTime() { return static_cast<float>(host_frame_delta); }

edict_rec_t* World() { return server_level.edict_base; }

bool IsZero(const float* v) { return v[0] == 0 && v[1] == 0 && v[2] == 0; }

// Under water, slime, lava or sky: anything past solid in the contents order.
bool IsLiquid(int contents) { return contents < CONT_SOLID; }

// Leaves server_time to the caller and does not put self and other back; SV_TouchPair saves them
// itself because it runs in the middle of moves.
void RunFunction(func_t function, edict_rec_t* self, edict_rec_t* other) {
    pr_global_struct->self_entity = EDICT_TO_PROG(self);
    pr_global_struct->other_entity = EDICT_TO_PROG(other);
    PR_ExecuteProgram(function);
}

// Flag and ground entity are set together, since StandsOn needs both to agree.
void SetOnGround(edict_rec_t* edict, edict_rec_t* ground) {
    SetFlags(edict, Flags(edict) | ENT_ON_GROUND);
    edict->v.standing_on = EDICT_TO_PROG(ground);
}

// The edicts a pusher moved this push and where they were. No built-in moves a pusher, so a
// push is never entered again while one runs and one list serves every push.
struct moved_edict_t {
    // The edict's index, turned back into a pointer with EDICT_NUM when a push is undone.
    int number;
    float position[3];
};
// A push visits each edict index once, so one slot per possible edict is enough.
std::array<moved_edict_t, EDICT_LIMIT> moved_edicts;

// Boxes that merely share a face do not overlap: a box starting at 64 is outside an area that ends
// at 64.
bool OverlapsPushedArea(const edict_rec_t* check, const float* area_min, const float* area_max) {
    for (int i = 0; i < 3; i++)
        if (check->v.world_box_min[i] >= area_max[i] || check->v.world_box_max[i] <= area_min[i]) return false;
    return true;
}

// The flag has to be tested too: clearing it leaves the old standing_on value in place.
bool StandsOn(const edict_rec_t* edict, const edict_rec_t* ground) {
    return (Flags(edict) & ENT_ON_GROUND) && edict->v.standing_on == EDICT_TO_PROG(ground);
}

} // namespace

// The limit holds for each axis, not for the speed as a whole: with a limit of 2000, a velocity of
// 2000 on all three axes passes, about 3464 in length.
void SV_BoundVelocity(edict_rec_t* edict) {
    entity_vars_t& v = edict->v;
    for (int i = 0; i < 3; i++) {
        // Infinities are caught here as well as NaN, so they become 0 instead of being cut to the
        // limit below.
        if (!std::isfinite(v.linear_velocity[i])) {
            Console_Print("Got a NaN velocity on %s\n", PR_GetString(v.spawn_class));
            v.linear_velocity[i] = 0;
        }
        if (!std::isfinite(v.position[i])) {
            Console_Print("Got a NaN origin on %s\n", PR_GetString(v.spawn_class));
            v.position[i] = 0;
        }
        if (v.linear_velocity[i] > sv_maxvelocity.number)
            v.linear_velocity[i] = sv_maxvelocity.number;
        else if (v.linear_velocity[i] < -sv_maxvelocity.number)
            v.linear_velocity[i] = -sv_maxvelocity.number;
    }
}

// Runs the think if it falls due before this frame ends. False means the think freed the edict and
// the caller must leave it alone; true also covers the case where nothing was due.
bool SV_RunDueThink(edict_rec_t* edict) {
    float think_time = edict->v.think_time;
    // With the level at 10.0 and a frame of 0.05, a think set for 10.04 runs now and one set for
    // 10.06 waits. Zero or less means no think is pending.
    if (think_time <= 0 || think_time > server_level.level_time + host_frame_delta) return true;
    // An overdue think is told the present time, so the program does not see its clock run
    // backwards.
    if (think_time < server_level.level_time) think_time = static_cast<float>(server_level.level_time);
    // Cleared before the call, because the function may set its next think time, which clearing
    // afterwards would wipe out.
    edict->v.think_time = 0;
    pr_global_struct->server_time = think_time;
    RunFunction(edict->v.think_fn, edict, World());
    return !edict->is_free;
}

// Tells both sides of a contact about it, each as self in its own call. The second edict is looked
// at after the first call, so changes made by that call count. Self and other are restored for
// whatever was using them, while server_time stays at the level time.
void SV_TouchPair(edict_rec_t* first, edict_rec_t* second) {
    prog_entity_t saved_self = pr_global_struct->self_entity;
    prog_entity_t saved_other = pr_global_struct->other_entity;
    pr_global_struct->server_time = static_cast<float>(server_level.level_time);
    if (first->v.touch_fn && SolidKind(first) != SOLID_PASS_THROUGH) RunFunction(first->v.touch_fn, first, second);
    if (second->v.touch_fn && SolidKind(second) != SOLID_PASS_THROUGH) RunFunction(second->v.touch_fn, second, first);
    pr_global_struct->self_entity = saved_self;
    pr_global_struct->other_entity = saved_other;
}

// Takes the part of the velocity that goes into the plane out of it. For (100, 0, -50) on a flat
// floor, an overbounce of 1 gives (100, 0, 0) and 1.5 gives (100, 0, 25). `in` and `out` may be
// the same array, as in SV_RunToss: the backoff is computed first, and each component is read
// before it is written. A ceiling, with its normal pointing down, sets no bit.
int SV_SlideVelocity(const float* in, const float* normal, float* out, float overbounce) {
    int blocked = 0;
    if (normal[2] > 0) blocked |= BLOCKED_FLOOR;
    if (normal[2] == 0) blocked |= BLOCKED_WALL;
    float backoff = DotProduct(in, normal) * overbounce;
    for (int i = 0; i < 3; i++) {
        out[i] = in[i] - normal[i] * backoff;
        // Tiny leftovers are snapped to zero so that an object comes to a full stop instead of
        // creeping.
        if (out[i] > -STOP_EPSILON && out[i] < STOP_EPSILON) out[i] = 0;
    }
    return blocked;
}

// Moves for `time` seconds, turning the velocity along each surface hit and going on with the time
// left. The result combines the BLOCKED_ bits of what was met. `step_trace`, if given, is written
// only when a vertical wall is hit, so the caller must check for BLOCKED_WALL before relying on
// it.
int SV_FlyMove(edict_rec_t* edict, float time, trace_result_t* step_trace) {
    entity_vars_t& v = edict->v;
    float* velocity = v.linear_velocity;
    float planes[MAX_CLIP_PLANES][3];
    int plane_count = 0;
    float base[3], primal[3];
    // `base` is the velocity at the last point where progress was made, and the planes are applied
    // to it; `primal` is the velocity at the very start and guards against turning back.
    VectorCopy(velocity, base);
    VectorCopy(velocity, primal);
    float time_left = time;
    int blocked = 0;

    for (int bump = 0; bump < MAX_BUMPS; bump++) {
        if (IsZero(velocity)) break;
        float end[3];
        for (int i = 0; i < 3; i++) end[i] = v.position[i] + time_left * velocity[i];
        trace_result_t trace = SV_TraceMove(v.position, v.box_min, v.box_max, end, TRACE_ALL, edict);
        if (trace.fully_solid) {
            VectorClear(velocity);
            return BLOCKED_TRAPPED;
        }
        // Having moved, the edict has left the surfaces met earlier, so they no longer restrict
        // the slide.
        if (trace.completed_fraction > 0) {
            VectorCopy(trace.end_position, v.position);
            VectorCopy(velocity, base);
            plane_count = 0;
        }
        if (trace.completed_fraction == 1) break;
        // A trace cut short must name what stopped it; the code below reads that entity.
        if (!trace.hit_entity) Sys_FatalError("SV_FlyMove: !trace.ent");

        const float* normal = trace.hit_plane.surface_normal;
        if (normal[2] > FLOOR_NORMAL_Z) {
            blocked |= BLOCKED_FLOOR;
            // Only BSP solids become ground here; landing on anything else still reports a floor
            // but leaves the edict airborne.
            if (SolidKind(trace.hit_entity) == SOLID_BSP) SetOnGround(edict, trace.hit_entity);
        }
        if (normal[2] == 0) {
            blocked |= BLOCKED_WALL;
            if (step_trace) *step_trace = trace;
        }
        SV_TouchPair(edict, trace.hit_entity);
        // The touch functions may have removed the moving edict.
        if (edict->is_free) break;
        // The fraction applies to the time that was left: 0.1 s stopped at a quarter of the way
        // leaves 0.075 s.
        time_left -= time_left * trace.completed_fraction;

        if (plane_count >= MAX_CLIP_PLANES) {
            VectorClear(velocity);
            return BLOCKED_TRAPPED;
        }
        VectorCopy(normal, planes[plane_count++]);

        // The first slide along one plane that leaves none of the others behind.
        float slid[3];
        int i;
        for (i = 0; i < plane_count; i++) {
            // Each try starts again from `base`, so slides along earlier planes do not add up.
            SV_SlideVelocity(base, planes[i], slid, 1);
            int j;
            for (j = 0; j < plane_count; j++)
                if (j != i && DotProduct(slid, planes[j]) < 0) break;
            if (j == plane_count) break;
        }
        if (i != plane_count) {
            VectorCopy(slid, velocity);
        } else {
            // A single plane is always accepted above, having no other to conflict with, so at
            // least two are in play here. Two planes leave a line to follow; three or more leave
            // no way out.
            if (plane_count != 2) {
                VectorClear(velocity);
                return BLOCKED_CORNER;
            }
            // Along the crease of the two planes.
            float crease[3];
            VectorCross(planes[0], planes[1], crease);
            VectorScaleTo(crease, DotProduct(crease, velocity), velocity);
        }
        // Never turned back against where the move began: that would oscillate in corners.
        if (DotProduct(velocity, primal) <= 0) {
            VectorClear(velocity);
            return blocked;
        }
    }
    return blocked;
}

// The "gravity" field is optional, and both a missing field and a value of 0 mean normal gravity,
// so 0 does not make an edict weightless. At 800 and a frame of 0.05 s the vertical speed drops by
// 40, or by 20 with a factor of 0.5.
void SV_ApplyGravity(edict_rec_t* edict) {
    const prog_word_t* field = ED_FindFieldValue(edict, "gravity");
    float factor = field && field->f != 0 ? field->f : 1.0f;
    edict->v.linear_velocity[2] -= factor * sv_gravity.number * FrameTime();
}

// Moves in one straight trace and stops at the first hit, without sliding. The touch call comes
// after the relink and may free the edict, so a caller that goes on using it should test is_free,
// as SV_RunToss does.
trace_result_t SV_ShoveEntity(edict_rec_t* edict, const float* push) {
    float end[3];
    VectorAdd(edict->v.position, push, end);
    int kind = TRACE_ALL;
    if (MotionKind(edict) == MOVETYPE_PROJECTILE)
        kind = TRACE_MISSILE;
    else if (SolidKind(edict) == SOLID_TOUCH_ONLY || SolidKind(edict) == SOLID_PASS_THROUGH)
        kind = TRACE_NO_MONSTERS;
    trace_result_t trace = SV_TraceMove(edict->v.position, edict->v.box_min, edict->v.box_max, end, kind, edict);
    VectorCopy(trace.end_position, edict->v.position);
    SV_RelinkEntity(edict, true);
    if (trace.hit_entity) SV_TouchPair(edict, trace.hit_entity);
    return trace;
}

// Moves the pusher first, then takes along whoever stands on it or is now stuck in its way. It is
// all or nothing: if one edict cannot be cleared, the pusher, its clock and all the edicts moved
// so far go back.
void SV_MovePusher(edict_rec_t* pusher, float move_time) {
    entity_vars_t& p = pusher->v;
    if (IsZero(p.linear_velocity)) {
        // A pusher at rest still needs its clock to run, or its next think would not come due.
        p.local_clock += move_time;
        return;
    }
    float move[3], area_min[3], area_max[3], old_position[3];
    // The area is the pusher's box at its destination, used as a cheap test before the costlier
    // stuck test.
    for (int i = 0; i < 3; i++) {
        move[i] = p.linear_velocity[i] * move_time;
        area_min[i] = p.world_box_min[i] + move[i];
        area_max[i] = p.world_box_max[i] + move[i];
    }
    VectorCopy(p.position, old_position);
    VectorAdd(p.position, move, p.position);
    p.local_clock += move_time;
    SV_RelinkEntity(pusher, false);

    int moved_count = 0;
    // Starts at 1 because edict 0 is the world.
    for (int n = 1; n < server_level.num_edicts; n++) {
        edict_rec_t* check = EDICT_NUM(n);
        if (check->is_free) continue;
        int kind = MotionKind(check);
        if (kind == MOVETYPE_PUSH || kind == MOVETYPE_FIXED || kind == MOVETYPE_GHOST) continue;
        // Riders are carried even where the pusher moves away from them, as on a descending lift.
        // Others are shoved only if the pusher, already in its new place, really blocks them.
        if (!StandsOn(check, pusher)) {
            if (!OverlapsPushedArea(check, area_min, area_max)) continue;
            if (!SV_EntityStuck(check)) continue;
        }
        // SV_RunToss and SV_RunStep skip falling while this flag is set, so without clearing it an
        // object could stay hanging after its support has moved.
        if (kind != MOVETYPE_PLAYER) SetFlags(check, Flags(check) & ~ENT_ON_GROUND);

        // Recorded before the shove, so that a block found later in the list can undo this one
        // too.
        moved_edict_t& moved = moved_edicts[static_cast<size_t>(moved_count++)];
        moved.number = n;
        VectorCopy(check->v.position, moved.position);
        // The pusher is out of the way while it shoves, so the edict is traced against the rest.
        p.solid_kind = SOLID_PASS_THROUGH;
        SV_ShoveEntity(check, move);
        p.solid_kind = SOLID_BSP;

        if (!SV_EntityStuck(check)) continue;
        // A box without width, such as that of a corpse flattened by an earlier push, does not
        // hold the pusher up.
        if (check->v.box_min[0] == check->v.box_max[0]) continue;
        int solid = SolidKind(check);
        if (solid == SOLID_PASS_THROUGH || solid == SOLID_TOUCH_ONLY) {
            // A corpse is flattened and lets the pusher on.
            check->v.box_min[0] = check->v.box_min[1] = 0;
            VectorCopy(check->v.box_min, check->v.box_max);
            continue;
        }

        // This edict and the pusher are back in place before the blocked function runs; the other
        // edicts moved in this push follow after it.
        VectorCopy(moved.position, check->v.position);
        SV_RelinkEntity(check, true);
        VectorCopy(old_position, p.position);
        SV_RelinkEntity(pusher, false);
        // The clock goes back with the position, so SV_RunPusher does not take the move as
        // finished and run the think early.
        p.local_clock -= move_time;
        // A pusher without a blocked function simply holds: a player under it must not be able
        // to end the server with a call of function 0.
        if (p.blocked_fn) RunFunction(p.blocked_fn, pusher, check);
        for (int i = 0; i < moved_count; i++) {
            edict_rec_t* back = EDICT_NUM(moved_edicts[static_cast<size_t>(i)].number);
            VectorCopy(moved_edicts[static_cast<size_t>(i)].position, back->v.position);
            SV_RelinkEntity(back, false);
        }
        return;
    }
}

// A pusher's think time is measured on its own local clock, not on the level time, so a blocked
// pusher arrives later but still travels its full distance.
void SV_RunPusher(edict_rec_t* pusher) {
    entity_vars_t& p = pusher->v;
    float old_clock = p.local_clock;
    float think_time = p.think_time;
    float move_time;
    // The last move is cut to end exactly at the think time: with the clock at 4.98, a think at
    // 5.0 and a frame of 0.05, it moves for 0.02 s. A think time already behind the clock gives 0,
    // so the pusher neither moves nor ages.
    if (think_time < p.local_clock + host_frame_delta) {
        move_time = think_time - p.local_clock;
        if (move_time < 0) move_time = 0;
    } else {
        move_time = FrameTime();
    }
    if (move_time != 0) SV_MovePusher(pusher, move_time);

    // Runs only if the clock passed the think time during this call. After a blocked push the
    // clock is back at its old value, and the think waits.
    if (think_time > old_clock && think_time <= p.local_clock) {
        p.think_time = 0;
        pr_global_struct->server_time = static_cast<float>(server_level.level_time);
        RunFunction(p.think_fn, pusher, World());
    }
}

// Keeps previous_position as the last place where the player was free. A stuck player is put back
// there or, if that is blocked too, on the nearest free spot the search below finds.
void SV_FreeStuckPlayer(edict_rec_t* edict) {
    entity_vars_t& v = edict->v;
    if (!SV_EntityStuck(edict)) {
        VectorCopy(v.position, v.previous_position);
        return;
    }
    float start[3];
    VectorCopy(v.position, start);
    VectorCopy(v.previous_position, v.position);
    if (!SV_EntityStuck(edict)) {
        SV_RelinkEntity(edict, true);
        return;
    }
    // Tries whole-unit offsets around the starting point, a full 3 by 3 square at each height, the
    // lowest first, staying below one step height. The search only goes up.
    for (int z = 0; z < STEP_HEIGHT; z++) {
        for (int x = -1; x <= 1; x++) {
            for (int y = -1; y <= 1; y++) {
                v.position[0] = start[0] + static_cast<float>(x);
                v.position[1] = start[1] + static_cast<float>(y);
                v.position[2] = start[2] + static_cast<float>(z);
                if (!SV_EntityStuck(edict)) {
                    SV_RelinkEntity(edict, true);
                    return;
                }
            }
        }
    }
    // Nothing fitted, so the player stays where it was and the next frame tries again.
    VectorCopy(start, v.position);
}

// Probes at the feet, the middle and the eyes, going higher only while the lower point is in
// liquid, which gives levels 1, 2 and 3. For a position at height 100 with a box from -24 to 32
// and eyes at 22, the points lie at 77, 104 and 122. Returns true from level 2 up, where
// SV_Physics_client leaves out gravity.
bool SV_UpdateWaterLevel(edict_rec_t* edict) {
    entity_vars_t& v = edict->v;
    v.immersion_level = 0;
    v.immersion_contents = CONT_EMPTY;
    float point[3] = {v.position[0], v.position[1], v.position[2] + v.box_min[2] + 1};
    int contents = SV_ContentsAtPoint(point);
    if (IsLiquid(contents)) {
        v.immersion_contents = static_cast<float>(contents);
        v.immersion_level = 1;
        point[2] = v.position[2] + (v.box_min[2] + v.box_max[2]) * 0.5f;
        if (IsLiquid(SV_ContentsAtPoint(point))) {
            v.immersion_level = 2;
            point[2] = v.position[2] + v.eye_offset[2];
            if (IsLiquid(SV_ContentsAtPoint(point))) v.immersion_level = 3;
        }
    }
    return v.immersion_level > 1;
}

// Slows a player who looks into the wall it slides along. Looking straight at it, the dot product
// is -1 and d is -0.5, so half the sideways speed remains. Once the view is 60 degrees or more
// away from head-on, d is no longer negative and nothing changes. The vertical speed is left as it
// is.
void SV_ApplyWallFriction(edict_rec_t* edict, const trace_result_t* trace) {
    float forward[3], right[3], up[3];
    AnglesToVectors(edict->v.look_angles, forward, right, up);
    const float* normal = trace->hit_plane.surface_normal;
    float d = DotProduct(normal, forward) + 0.5f;
    if (d >= 0) return;
    float* velocity = edict->v.linear_velocity;
    float into = DotProduct(normal, velocity);
    float side[3];
    for (int i = 0; i < 3; i++) side[i] = velocity[i] - normal[i] * into;
    velocity[0] = side[0] * (1 + d);
    velocity[1] = side[1] * (1 + d);
}

// Gets a player loose that made no headway: shoves it 2 units in each of eight directions in turn
// and tries the old horizontal velocity from there. The first try that ends more than 4 units from
// the start on x or y is kept.
int SV_TryUnwedge(edict_rec_t* edict, const float* old_velocity) {
    static constexpr float shoves[8][2] = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}, {2, 2}, {-2, 2}, {2, -2}, {-2, -2}};
    entity_vars_t& v = edict->v;
    float start[3];
    VectorCopy(v.position, start);
    for (const auto& shove : shoves) {
        const float push[3] = {shove[0], shove[1], 0};
        SV_ShoveEntity(edict, push);
        v.linear_velocity[0] = old_velocity[0];
        v.linear_velocity[1] = old_velocity[1];
        v.linear_velocity[2] = 0;
        trace_result_t step_trace;
        // The trial runs for a fixed 0.1 s whatever the frame time, so the 4-unit test does not
        // depend on the frame rate.
        int result = SV_FlyMove(edict, 0.1f, &step_trace);
        if (std::fabs(start[1] - v.position[1]) > 4 || std::fabs(start[0] - v.position[0]) > 4) return result;
        // Each direction is tried from the same starting point.
        VectorCopy(start, v.position);
    }
    VectorClear(v.linear_velocity);
    return BLOCKED_CORNER;
}

// Makes the plain move first. If a wall stopped it, the move is repeated from a step higher and
// lowered again, and that second result stands only if it ends on a floor.
void SV_PlayerWalkMove(edict_rec_t* edict) {
    entity_vars_t& v = edict->v;
    const float frame_time = FrameTime();
    int flags = Flags(edict);
    bool was_on_ground = flags & ENT_ON_GROUND;
    // Cleared so that the ground has to be found anew; SV_FlyMove sets it again when the move
    // meets a floor.
    SetFlags(edict, flags & ~ENT_ON_GROUND);
    float old_position[3], old_velocity[3];
    VectorCopy(v.position, old_position);
    VectorCopy(v.linear_velocity, old_velocity);

    trace_result_t step_trace;
    std::memset(&step_trace, 0, sizeof(step_trace));
    int result = SV_FlyMove(edict, frame_time, &step_trace);
    if (!(result & BLOCKED_WALL)) return;
    // A player in the air and out of the water does not climb steps.
    if (!was_on_ground && v.immersion_level == 0) return;
    if (MotionKind(edict) != MOVETYPE_PLAYER) return;
    if (sv_nostep.number != 0) return;
    // The moved player's own water jump: another player's must not hold this one back.
    if (Flags(edict) & ENT_WATER_JUMP) return;

    // The plain result is kept, to fall back on if the step leads nowhere.
    float plain_position[3], plain_velocity[3];
    VectorCopy(v.position, plain_position);
    VectorCopy(v.linear_velocity, plain_velocity);

    // Again from the start, a step higher.
    VectorCopy(old_position, v.position);
    const float up[3] = {0, 0, STEP_HEIGHT};
    // Takes back the step and adds the fall this frame would have brought: at a vertical speed of
    // -100 and 0.05 s, that is 5 units more than the step height.
    const float down[3] = {0, 0, old_velocity[2] * frame_time - STEP_HEIGHT};
    SV_ShoveEntity(edict, up);
    v.linear_velocity[0] = old_velocity[0];
    v.linear_velocity[1] = old_velocity[1];
    // The raised move is purely horizontal; the vertical part is already in `down`.
    v.linear_velocity[2] = 0;
    result = SV_FlyMove(edict, frame_time, &step_trace);
    // Blocked and moved less than 1/32 of a unit on both axes: the player counts as wedged.
    if (result && std::fabs(old_position[1] - v.position[1]) < 0.03125f &&
        std::fabs(old_position[0] - v.position[0]) < 0.03125f)
        result = SV_TryUnwedge(edict, old_velocity);
    if (result & BLOCKED_WALL) SV_ApplyWallFriction(edict, &step_trace);

    trace_result_t landing = SV_ShoveEntity(edict, down);
    if (landing.hit_plane.surface_normal[2] > FLOOR_NORMAL_Z) {
        if (SolidKind(edict) == SOLID_BSP) SetOnGround(edict, landing.hit_entity);
    } else {
        // No floor up there: the move without the step stands.
        VectorCopy(plain_position, v.position);
        VectorCopy(plain_velocity, v.linear_velocity);
    }
}

// `number` is the player's edict index, counted from 1, while client slots count from 0. The
// program's pre-think and post-think functions enclose the move, but the post-think is left out
// when the edict was freed on the way.
void SV_Physics_client(edict_rec_t* edict, int number) {
    if (!server_persistent.client_slots[number - 1].slot_taken) return;
    pr_global_struct->server_time = static_cast<float>(server_level.level_time);
    pr_global_struct->self_entity = EDICT_TO_PROG(edict);
    PR_ExecuteProgram(pr_global_struct->player_pre_think_fn);
    SV_BoundVelocity(edict);

    // Whatever the kind, a think that frees the player ends its frame.
    switch (int kind = MotionKind(edict)) {
    case MOVETYPE_FIXED:
        if (!SV_RunDueThink(edict)) return;
        break;
    case MOVETYPE_PLAYER:
        if (!SV_RunDueThink(edict)) return;
        // The water check stands first because it also refreshes the immersion fields, which
        // SV_PlayerWalkMove reads; a water jump must not skip it.
        if (!SV_UpdateWaterLevel(edict) && !(Flags(edict) & ENT_WATER_JUMP)) SV_ApplyGravity(edict);
        // Must come before the walk: a move that starts inside a solid returns trapped with its
        // velocity cleared.
        SV_FreeStuckPlayer(edict);
        SV_PlayerWalkMove(edict);
        break;
    case MOVETYPE_AIRBORNE:
        if (!SV_RunDueThink(edict)) return;
        SV_FlyMove(edict, FrameTime(), nullptr);
        break;
    case MOVETYPE_FALLING:
    case MOVETYPE_BOUNCING:
        // SV_RunToss runs the think itself, so there is no separate call here.
        SV_RunToss(edict);
        if (edict->is_free) return;
        break;
    case MOVETYPE_GHOST:
        if (!SV_RunDueThink(edict)) return;
        VectorMultiplyAdd(edict->v.position, FrameTime(), edict->v.linear_velocity, edict->v.position);
        break;
    default: Sys_FatalError("SV_Physics_client: bad movetype %i", kind);
    }

    SV_RelinkEntity(edict, true);
    // Set again because a think during the move may have left its own, later time in the global.
    pr_global_struct->server_time = static_cast<float>(server_level.level_time);
    pr_global_struct->self_entity = EDICT_TO_PROG(edict);
    PR_ExecuteProgram(pr_global_struct->player_post_think_fn);
}

void SV_RunNone(edict_rec_t* edict) { SV_RunDueThink(edict); }

// Moves and turns in a straight line without tracing, so it passes through everything and touches
// nothing on the way.
void SV_RunNoclip(edict_rec_t* edict) {
    if (!SV_RunDueThink(edict)) return;
    entity_vars_t& v = edict->v;
    VectorMultiplyAdd(v.angles, FrameTime(), v.spin_velocity, v.angles);
    VectorMultiplyAdd(v.position, FrameTime(), v.linear_velocity, v.position);
    SV_RelinkEntity(edict, false);
}

// Compares the contents at the edict's position with those seen last time and plays the sound only
// when it crosses between open air and liquid, in either direction.
void SV_TrackWaterTransition(edict_rec_t* edict) {
    entity_vars_t& v = edict->v;
    int contents = SV_ContentsAtPoint(v.position);
    // 0 serves as "not looked yet", so an object that starts in water makes no splash.
    if (v.immersion_contents == 0) {
        // The first look only records where it is.
        v.immersion_contents = static_cast<float>(contents);
        v.immersion_level = 1;
        return;
    }
    if (IsLiquid(contents)) {
        if (v.immersion_contents == CONT_EMPTY) SV_StartSound(edict, 0, "misc/h2ohit1.wav", 255, 1);
        v.immersion_contents = static_cast<float>(contents);
        v.immersion_level = 1;
    } else {
        if (v.immersion_contents != CONT_EMPTY) SV_StartSound(edict, 0, "misc/h2ohit1.wav", 255, 1);
        v.immersion_contents = CONT_EMPTY;
        // The level takes the contents value here, not 0: programs have always seen it so.
        v.immersion_level = static_cast<float>(contents);
    }
}

// Handles everything that flies freely: think, gravity where the kind has it, spin, then one
// straight move with a bounce or a landing at the end.
void SV_RunToss(edict_rec_t* edict) {
    if (!SV_RunDueThink(edict)) return;
    // An object at rest only thinks, until something such as a pusher clears its ground flag.
    if (Flags(edict) & ENT_ON_GROUND) return;
    SV_BoundVelocity(edict);
    entity_vars_t& v = edict->v;
    int kind = MotionKind(edict);
    if (kind != MOVETYPE_AIRBORNE && kind != MOVETYPE_PROJECTILE) SV_ApplyGravity(edict);
    const float frame_time = FrameTime();
    VectorMultiplyAdd(v.angles, frame_time, v.spin_velocity, v.angles);
    float move[3];
    VectorScaleTo(v.linear_velocity, frame_time, move);
    trace_result_t trace = SV_ShoveEntity(edict, move);
    // A flight that hits nothing looks at no water either: only impacts splash.
    if (trace.completed_fraction == 1 || edict->is_free) return;

    // 1.5 returns half the speed that went into the surface: a fall at 200 onto a flat floor comes
    // back up at 100.
    float overbounce = kind == MOVETYPE_BOUNCING ? 1.5f : 1.0f;
    SV_SlideVelocity(v.linear_velocity, trace.hit_plane.surface_normal, v.linear_velocity, overbounce);
    // On a floor, a bouncing object rests once its rebound is under 60, so the rebound of 100
    // flies on. Other kinds rest at their first floor. Clearing the spin keeps it from turning
    // where it lies.
    if (trace.hit_plane.surface_normal[2] > FLOOR_NORMAL_Z &&
        (v.linear_velocity[2] < 60 || kind != MOVETYPE_BOUNCING)) {
        SetOnGround(edict, trace.hit_entity);
        VectorClear(v.linear_velocity);
        VectorClear(v.spin_velocity);
    }
    SV_TrackWaterTransition(edict);
}

// Only the fall is simulated here. On the ground, flying or swimming, a monster moves through
// steps its program asks for, usually from the think below.
void SV_RunStep(edict_rec_t* edict) {
    if (!(Flags(edict) & (ENT_ON_GROUND | ENT_FLIES | ENT_SWIMS))) {
        // Taken before the move, because landing removes the downward speed. With gravity at 800,
        // a fall faster than 80 makes the landing sound.
        bool falling_fast = edict->v.linear_velocity[2] < sv_gravity.number * -0.1f;
        SV_ApplyGravity(edict);
        SV_BoundVelocity(edict);
        SV_FlyMove(edict, FrameTime(), nullptr);
        SV_RelinkEntity(edict, true);
        if ((Flags(edict) & ENT_ON_GROUND) && falling_fast) SV_StartSound(edict, 0, "demon/dland2.wav", 255, 1);
    }
    SV_RunDueThink(edict);
    SV_TrackWaterTransition(edict);
}

// Runs every live edict once, in index order, so a lower-numbered edict has already moved when a
// higher one is traced against it.
void SV_Physics() {
    program_globals_t* g = pr_global_struct;
    g->self_entity = g->other_entity = EDICT_TO_PROG(World());
    g->server_time = static_cast<float>(server_level.level_time);
    PR_ExecuteProgram(g->frame_start_fn);

    // Thinks may spawn edicts: the count is read again each step, so new ones move this frame.
    for (int n = 0; n < server_level.num_edicts; n++) {
        edict_rec_t* edict = EDICT_NUM(n);
        if (edict->is_free) continue;
        // Any non-zero value, a fraction too, relinks.
        if (g->retouch_frames != 0) SV_RelinkEntity(edict, true);
        // The indices right after the world are reserved for players, so they are told apart by
        // number and not by motion kind.
        if (n > 0 && n <= server_persistent.player_slots) {
            SV_Physics_client(edict, n);
            continue;
        }
        switch (int kind = MotionKind(edict)) {
        case MOVETYPE_PUSH: SV_RunPusher(edict); break;
        case MOVETYPE_FIXED: SV_RunNone(edict); break;
        case MOVETYPE_GHOST: SV_RunNoclip(edict); break;
        case MOVETYPE_MONSTER_STEP: SV_RunStep(edict); break;
        case MOVETYPE_AIRBORNE:
        case MOVETYPE_FALLING:
        case MOVETYPE_PROJECTILE:
        case MOVETYPE_BOUNCING: SV_RunToss(edict); break;
        default: Sys_FatalError("SV_Physics: bad movetype %i", kind);
        }
    }

    // Counted down once per frame, so a program that sets it to 2 gets every edict relinked for
    // two frames.
    if (g->retouch_frames != 0) g->retouch_frames -= 1;
    server_level.level_time += host_frame_delta;
}
