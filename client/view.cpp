/*
 * Works out the player's eye and the screen's tint, and has the renderer draw the view.
 * V_RenderScene fills r_viewdef from the intermission entity or through V_PlaceView, which stacks
 * bob, rolls, kick, sway, offsets, step smoothing and the chase camera on the view entity, then
 * draws one image or two interleaved ones. Damage messages and drift commands only change state in
 * cl and the kick variables, which later frames consume. V_ApplyPaletteShifts separately blends
 * cl.color_shifts and gamma into the palette. V_Setup and Chase_Setup register the variables all
 * this reads.
 */
#include "client/view.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <numbers>

#include "client/client.h"
#include "client/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "devices/sound.h"
#include "render/light.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "server/world.h"

// A request to show the volume bar; V_DrawVolumeBar clears it when it starts the two seconds.
int32_t volume_changed;
float volume_bar_until;
uint8_t gamma_table[256];
// The variable's value as last seen, before clamping, so that V_GammaChanged compares like with
// like.
float applied_gamma;
// Seconds left of the damage kick. The two angles below are its full strength, scaled down as this
// runs out.
float kick_time_left;
float kick_roll;
float kick_pitch;
// The height the view is shown from while it catches up with an entity that has just stepped up.
float step_smooth_z;

// Red, green, blue and a weight in 256ths, despite the field's name: 128 mixes in half of the
// colour. This first record is the one "v_cshift" rewrites.
color_shift_t contents_shift_empty = {130, 80, 50, 0};
color_shift_t contents_shift_water = {130, 80, 50, 128};
color_shift_t contents_shift_slime = {0, 25, 5, 150};
color_shift_t contents_shift_lava = {255, 80, 0, 150};

cvar_rec_t lcd_x = CVAR("lcd_x", "0");
cvar_rec_t lcd_yaw = CVAR("lcd_yaw", "0");
cvar_rec_t v_centermove = CVAR("v_centermove", "0.15");
cvar_rec_t v_centerspeed = CVAR("v_centerspeed", "500");
cvar_rec_t v_iyaw_cycle = CVAR("v_iyaw_cycle", "2");
cvar_rec_t v_iroll_cycle = CVAR("v_iroll_cycle", "0.5");
cvar_rec_t v_ipitch_cycle = CVAR("v_ipitch_cycle", "1");
cvar_rec_t v_iyaw_level = CVAR("v_iyaw_level", "0.3");
cvar_rec_t v_iroll_level = CVAR("v_iroll_level", "0.1");
cvar_rec_t v_ipitch_level = CVAR("v_ipitch_level", "0.3");
cvar_rec_t v_idlescale = CVAR("v_idlescale", "0");
cvar_rec_t crosshair = CVAR("crosshair", "1", 1);
cvar_rec_t cl_crossx = CVAR("cl_crossx", "0", 1);
cvar_rec_t cl_crossy = CVAR("cl_crossy", "0", 1);
cvar_rec_t cl_crosshaircentered = CVAR("cl_crosshaircentered", "1", 1);
// Read by GLMorvek's blend only; its video layer may have registered the name first.
cvar_rec_t view_cshiftpercent = CVAR("gl_cshiftpercent", "100");
cvar_rec_t scr_ofsx = CVAR("scr_ofsx", "0");
cvar_rec_t scr_ofsy = CVAR("scr_ofsy", "0");
cvar_rec_t scr_ofsz = CVAR("scr_ofsz", "0");
cvar_rec_t cl_rollspeed = CVAR("cl_rollspeed", "200", 1);
cvar_rec_t cl_rollangle = CVAR("cl_rollangle", "0", 1);
cvar_rec_t cl_bob = CVAR("cl_bob", "0", 1);
cvar_rec_t cl_bobcycle = CVAR("cl_bobcycle", "0.6");
cvar_rec_t cl_bobup = CVAR("cl_bobup", "0");
cvar_rec_t v_kicktime = CVAR("v_kicktime", "0", 1);
cvar_rec_t v_kickroll = CVAR("v_kickroll", "0", 1);
cvar_rec_t v_kickpitch = CVAR("v_kickpitch", "0", 1);
cvar_rec_t v_gamma = CVAR("gamma", "1", 1);
cvar_rec_t cx_waterblend = CVAR("cx_waterblend", "0", 1);
cvar_rec_t cx_quadblend = CVAR("cx_quadblend", "0.3", 1);
cvar_rec_t cx_pentblend = CVAR("cx_pentblend", "0.3", 1);
cvar_rec_t cx_ringblend = CVAR("cx_ringblend", "0", 1);
cvar_rec_t cx_suitblend = CVAR("cx_suitblend", "0.3", 1);
cvar_rec_t r_polyblend = CVAR("r_polyblend", "1");

cvar_rec_t chase_back = CVAR("chase_back", "100");
cvar_rec_t chase_up = CVAR("chase_up", "16");
cvar_rec_t chase_right = CVAR("chase_right", "0");
cvar_rec_t chase_yaw = CVAR("chase_yaw", "0");
cvar_rec_t chase_active = CVAR("chase_active", "0");

namespace {
constexpr int32_t ITEM_RING = 1 << 19;
constexpr int32_t ITEM_PENTAGRAM = 1 << 20;
constexpr int32_t ITEM_SUIT = 1 << 21;
constexpr int32_t ITEM_QUAD = 1 << 22;

// A float product into an int: out of range saturates and NaN is 0, where a plain conversion
// would be undefined.
int32_t SaturatedInt(double value) {
    // NaN is the only value that differs from itself.
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }

double Degrees(double radians) { return radians * 180 / std::numbers::pi; }

// An entity number outside the table falls back to slot 0, so callers can use the reference
// without a check.
scene_entity_t& ViewEntity() {
    const int n = cl.view_ent_num >= 0 && cl.view_ent_num < MAX_ENTITY_SLOTS ? cl.view_ent_num : 0;
    return cl_entity_slots[n];
}

// The numbers are stored as typed and reach the screen with the next V_SetContentsShift for empty
// or solid contents; V_ApplyPaletteShifts clamps them when it blends.
void V_ColorShift_f() {
    contents_shift_empty.r = Str_ToInt(Cmd_ArgValue(1));
    contents_shift_empty.g = Str_ToInt(Cmd_ArgValue(2));
    contents_shift_empty.b = Str_ToInt(Cmd_ArgValue(3));
    contents_shift_empty.percent = Str_ToInt(Cmd_ArgValue(4));
}

// Sets the flash to 50 rather than adding to it, so repeated pickups do not build up.
// V_ApplyPaletteShifts takes off 100 a second, which ends it within half a second.
void V_BonusFlash_f() { cl.color_shifts[CSHIFT_BONUS] = {215, 186, 69, 50}; }

} // namespace

float V_BobOffset() {
    const float cycle_length = cl_bobcycle.number;
    // "Disable bobbing" sets the cycle to 0.
    if (!(cycle_length > 0)) return 0;
    const double t = cl.time;
    // The fraction of the current cycle: at time 1.5 with a cycle of 0.6, two whole cycles are
    // removed, 0.3 is left, and the division below gives 0.5.
    double cycle = t - std::trunc(t / cycle_length) * cycle_length;
    cycle /= cycle_length;
    const double up = cl_bobup.number;
    // The part before cl_bobup is stretched over the sine's first half and the rest over its
    // second. With cl_bobup 0.5, a fraction of 0.25 becomes a quarter turn, the top of the bob. At
    // 0 this branch is not taken, so nothing is divided by zero.
    if (cycle < up) cycle = std::numbers::pi * cycle / up;
    else cycle = std::numbers::pi + std::numbers::pi * (cycle - up) / (1.0 - up);
    const float speed = std::sqrt(cl.velocity[0] * cl.velocity[0] + cl.velocity[1] * cl.velocity[1]);
    float bob = speed * cl_bob.number;
    // Three tenths are constant and seven tenths swing, so the bob runs from -0.4 to 1 times its
    // size. At speed 320 and cl_bob 0.02 that is -2.56 to 6.4, with the top then cut to 4.
    bob = bob * 0.3f + bob * 0.7f * static_cast<float>(std::sin(cycle));
    if (bob > 4) bob = 4;
    else if (bob < -7) bob = -7;
    return bob;
}

namespace {

// Moves the aim pitch towards cl.ideal_pitch. While drift is off it only watches for steady
// forward movement, which turns drift on again; while on, it takes one accelerating step a frame.
// Off the ground, in noclip or in playback the progress is cleared.
void V_UpdatePitchDrift() {
    if (noclip_angle_mode || !cl.on_ground || cl_conn.playing_back) {
        cl.drift_distance = 0;
        cl.pitch_drift_speed = 0;
        return;
    }
    const float delta = static_cast<float>(host_frame_delta);
    if (cl.pitch_drift_off) {
        // Counts seconds, not distance: the time spent at cl_forwardspeed or faster without a
        // break. One slower frame starts it again, and passing v_centermove starts the drift.
        if (std::fabs(cl.current_move.forward) < cl_forwardspeed.number) cl.drift_distance = 0;
        else cl.drift_distance += delta;
        if (cl.drift_distance > v_centermove.number) V_StartPitchDrift();
        return;
    }
    const float d = cl.ideal_pitch - cl.aim_angles[0];
    if (d == 0) {
        cl.pitch_drift_speed = 0;
        return;
    }
    // The step uses the speed from before this frame's gain. From 500 with frames of 0.02 seconds,
    // the first step is 10 degrees and the next, at speed 510, is 10.2.
    float step = cl.pitch_drift_speed * delta;
    cl.pitch_drift_speed += v_centerspeed.number * delta;
    if (d > 0) {
        // Cutting the step to the remaining distance lands exactly on the ideal pitch instead of
        // swinging past it.
        if (step > d) {
            cl.pitch_drift_speed = 0;
            step = d;
        }
        cl.aim_angles[0] += step;
    } else {
        if (step > -d) {
            cl.pitch_drift_speed = 0;
            step = -d;
        }
        cl.aim_angles[0] -= step;
    }
}

// The cycle is in radians a second, so 2 repeats about every 3.14 seconds; scale times level is
// the largest angle.
float IdleWave(const cvar_rec_t& cycle, const cvar_rec_t& level, float scale) {
    return scale * static_cast<float>(std::sin(cl.time * cycle.number)) * level.number;
}

void V_AddIdleSway(float scale) {
    r_viewdef.eye_angles[2] += IdleWave(v_iroll_cycle, v_iroll_level, scale);
    r_viewdef.eye_angles[0] += IdleWave(v_ipitch_cycle, v_ipitch_level, scale);
    r_viewdef.eye_angles[1] += IdleWave(v_iyaw_cycle, v_iyaw_level, scale);
}

void V_AddViewRoll(const scene_entity_t& entity) {
    r_viewdef.eye_angles[2] += V_RollForVelocity(entity.angles, cl.velocity);
    // One step a refresh, so the kick fades over v_kicktime whatever the frame rate.
    if (kick_time_left > 0) {
        // The variable may be set to 0 in the middle of a kick; the kick is dropped then, as the
        // fraction below would divide by zero.
        if (!(v_kicktime.number > 0)) {
            kick_time_left = 0;
        } else {
            const float f = kick_time_left / v_kicktime.number;
            r_viewdef.eye_angles[2] += f * kick_roll;
            r_viewdef.eye_angles[0] += f * kick_pitch;
            kick_time_left -= static_cast<float>(host_frame_delta);
        }
    }
    // Replaces the roll gathered so far when the player is dead. Idle sway and punch angles are
    // added later and still apply.
    if (cl.stats[CSTAT_HEALTH] <= 0) r_viewdef.eye_angles[2] = 80;
}

// Holds the eye within 14 units sideways and from 22 below to 30 above the entity's origin,
// whatever the scr_ofs variables ask for. Step smoothing and the chase camera come later and are
// not held by it.
void V_ClampEyeOffset(const scene_entity_t& entity) {
    float* eye = r_viewdef.eye_origin;
    for (int i = 0; i < 2; i++) {
        if (eye[i] < entity.origin[i] - 14) eye[i] = entity.origin[i] - 14;
        else if (eye[i] > entity.origin[i] + 14) eye[i] = entity.origin[i] + 14;
    }
    if (eye[2] < entity.origin[2] - 22) eye[2] = entity.origin[2] - 22;
    else if (eye[2] > entity.origin[2] + 30) eye[2] = entity.origin[2] + 30;
}

// Expects eye angles that already contain the idle sway. Subtracting the wave cancels it in yaw,
// leaving the gun steady there, but in pitch, where the sign was flipped, it adds to it.
void V_SetGunAngles(scene_entity_t& weapon) {
    weapon.angles[1] = r_viewdef.eye_angles[1];
    weapon.angles[0] = -r_viewdef.eye_angles[0];
    weapon.angles[2] -= IdleWave(v_iroll_cycle, v_iroll_level, v_idlescale.number);
    weapon.angles[0] -= IdleWave(v_ipitch_cycle, v_ipitch_level, v_idlescale.number);
    weapon.angles[1] -= IdleWave(v_iyaw_cycle, v_iyaw_level, v_idlescale.number);
}

void V_PlaceWeapon(const scene_entity_t& entity, const float forward[3], float bob) {
    scene_entity_t& weapon = cl.view_weapon;
    VectorCopy(cl.shown_view_angles, weapon.angles);
    V_SetGunAngles(weapon);
    VectorCopy(entity.origin, weapon.origin);
    weapon.origin[2] += cl.view_height;
    for (int i = 0; i < 3; i++) weapon.origin[i] += forward[i] * bob * 0.4f;
    weapon.origin[2] += bob;
    // The software renderer's own setting; GLMorvek has none and reads 0.
    if (Cvar_ValueOf("r_truegunangle") == 0) {
        // Small lifts for these exact view sizes; any other size gets none.
        const float size = scr_viewsize.number;
        if (size == 110) weapon.origin[2] += 1;
        else if (size == 100) weapon.origin[2] += 2;
        else if (size == 90) weapon.origin[2] += 1;
        else if (size == 80) weapon.origin[2] += 0.5f;
    }
    // The stat as the server sent it: a number outside the table, or naming nothing, draws none.
    const int32_t index = cl.stats[CSTAT_WEAPON_MODEL];
    weapon.model = index >= 1 && index < CLIENT_PRECACHE_SLOTS ? cl.precached_models[index] : nullptr;
    weapon.frame = cl.stats[CSTAT_WEAPON_FRAME];
    weapon.colormap = vid.colormap;
}

void V_PlaceView() {
    V_UpdatePitchDrift();
    scene_entity_t& entity = ViewEntity();
    // Models pitch the other way.
    entity.angles[1] = cl.shown_view_angles[1];
    entity.angles[0] = -cl.shown_view_angles[0];

    const float bob = V_BobOffset();
    // Off the exact origin, so the eye never sits on a plane through it.
    for (int i = 0; i < 3; i++) r_viewdef.eye_origin[i] = entity.origin[i] + 1.0f / 32;
    r_viewdef.eye_origin[2] += cl.view_height + bob;
    VectorCopy(cl.shown_view_angles, r_viewdef.eye_angles);

    V_AddViewRoll(entity);
    V_AddIdleSway(v_idlescale.number);

    // The entity's pitch was negated above, so it is negated back here. The scr_ofs offsets thus
    // follow the aim, without the kick and sway already added to the eye.
    const float angles[3] = {-entity.angles[0], entity.angles[1], entity.angles[2]};
    float forward[3], right[3], up[3];
    AnglesToVectors(angles, forward, right, up);
    for (int i = 0; i < 3; i++)
        r_viewdef.eye_origin[i] += scr_ofsx.number * forward[i] + scr_ofsy.number * right[i] + scr_ofsz.number * up[i];
    V_ClampEyeOffset(entity);

    // Placed before the punch angles are added, so a punch turns the view but not the gun.
    V_PlaceWeapon(entity, forward, bob);
    VectorAdd(r_viewdef.eye_angles, cl.punch_angles, r_viewdef.eye_angles);

    // Smooths steps upwards at 80 units a second. For a step of 16 and a frame of 0.01 seconds,
    // the shown height rises 0.8, is still 15.2 behind, and is pulled to 12 behind; the rest takes
    // 0.15 seconds. The gun is lowered by the same amount to stay in place on the screen.
    if (cl.on_ground && entity.origin[2] - step_smooth_z > 0) {
        const double elapsed = cl.time - cl.prev_time;
        step_smooth_z += static_cast<float>(elapsed > 0 ? elapsed : 0) * 80;
        if (step_smooth_z > entity.origin[2]) step_smooth_z = entity.origin[2];
        if (entity.origin[2] - step_smooth_z > 12) step_smooth_z = entity.origin[2] - 12;
        r_viewdef.eye_origin[2] += step_smooth_z - entity.origin[2];
        cl.view_weapon.origin[2] += step_smooth_z - entity.origin[2];
    } else {
        // In the air, going down or on level ground the height follows at once, which also sets
        // the starting point for the next step.
        step_smooth_z = entity.origin[2];
    }

    if (chase_active.number != 0) Chase_PlaceCamera();
}

// Uses the entity's own angles instead of the player's aim, hides the gun, and sways at full scale
// whatever v_idlescale says.
void V_PlaceIntermissionView() {
    const scene_entity_t& entity = ViewEntity();
    VectorCopy(entity.origin, r_viewdef.eye_origin);
    VectorCopy(entity.angles, r_viewdef.eye_angles);
    cl.view_weapon.model = nullptr;
    V_AddIdleSway(1);
}

void RenderShutterPasses() {
    float forward[3], right[3], up[3];
    AnglesToVectors(r_viewdef.eye_angles, forward, right, up);
    const float offset = lcd_x.number;
    uint8_t* const buffer = vid.buffer;
    const int32_t stride = vid.row_stride;
    const float aspect = vid.aspect;
    // Each image takes every other row. The renderer halves the view rectangle's height while
    // lcd_x is set, so that the second pass, one row further on, still ends inside the frame.
    vid.row_stride = stride * 2;
    vid.aspect = aspect * 0.5f;

    // The first image is turned and moved one way from the centre; the second pass adds twice as
    // much, ending equally far on the other side.
    r_viewdef.eye_angles[1] -= lcd_yaw.number;
    for (int i = 0; i < 3; i++) r_viewdef.eye_origin[i] -= offset * right[i];
    R_RenderView();

    // Starts one real row lower, so that with the doubled stride this pass fills the rows the
    // first one skipped.
    vid.buffer = buffer + stride;
    R_PushDynamicLights();
    r_viewdef.eye_angles[1] += 2 * lcd_yaw.number;
    for (int i = 0; i < 3; i++) r_viewdef.eye_origin[i] += 2 * offset * right[i];
    R_RenderView();

    vid.buffer = buffer;
    vid.row_stride = stride;
    vid.aspect = aspect;
    // The two interleaved images cover twice the rectangle they were drawn in.
    r_viewdef.view_rect.y *= 2;
    r_viewdef.view_rect.height *= 2;
    // The rectangle was changed by hand above, so it is marked to be worked out again.
    vid.recalc_view = 1;
}

// An offset from the variables, within the frame's size either way before it becomes an int.
int32_t CrosshairOffset(float value, int32_t limit) {
    const float bound = static_cast<float>(limit);
    if (!(value == value)) return 0;
    if (value > bound) value = bound;
    else if (value < -bound) value = -bound;
    return static_cast<int32_t>(value);
}
} // namespace

// Fills the table with 255 times the normalised input raised to g, rounded by the added half. With
// g 0.5, input 64 becomes 128 and input 0 becomes 11, so lower values brighten the dark end most.
// Exactly 1 is an identity table.
void V_ComputeGammaTable(float g) {
    if (g == 1) {
        for (int i = 0; i < 256; i++) gamma_table[i] = static_cast<uint8_t>(i);
        return;
    }
    for (int i = 0; i < 256; i++) {
        const int value = static_cast<int>(std::pow((i + 0.5) / 255.5, static_cast<double>(g)) * 255 + 0.5);
        gamma_table[i] = static_cast<uint8_t>(Clamp(value, 0, 255));
    }
}

bool V_GammaChanged() {
    if (v_gamma.number == applied_gamma) return false;
    // Recorded before clamping: a setting of 2 builds the table for 1 once, and is not taken for a
    // new change on the next call.
    applied_gamma = v_gamma.number;
    float g = v_gamma.number;
    if (g < 0.1f) g = 0.1f;
    else if (g > 1) g = 1;
    V_ComputeGammaTable(g);
    vid.recalc_view = 1;
    return true;
}

void V_Setup() {
    Cmd_AddCommand("centerview", V_StartPitchDrift);
    Cmd_AddCommand("v_cshift", V_ColorShift_f);
    Cmd_AddCommand("bf", V_BonusFlash_f);
    Cvar_RegisterVariable(&lcd_x, nullptr);
    Cvar_RegisterVariable(&lcd_yaw, nullptr);
    // GLMorvek's blend and gamma variables come here.
    R_RegisterViewVariables();
    // Registered ahead of the gamma table's first fill. view_cshiftpercent is skipped below when
    // its name is already taken.
    cvar_rec_t* before_gamma[] = {
        &v_centermove,   &v_centerspeed, &v_iyaw_cycle,
        &v_iroll_cycle, &v_ipitch_cycle, &v_iyaw_level,   &v_iroll_level, &v_ipitch_level,
        &v_idlescale,   &crosshair,      &cl_crossx,      &cl_crossy,     &cl_crosshaircentered,
        &view_cshiftpercent, &scr_ofsx,  &scr_ofsy,       &scr_ofsz,      &cl_rollspeed,
        &cl_rollangle,  &cl_bob,         &cl_bobcycle,    &cl_bobup,      &v_kicktime,
        &v_kickroll,    &v_kickpitch};
    for (cvar_rec_t* variable : before_gamma)
        if (variable != &view_cshiftpercent || !Cvar_Lookup(variable->name)) Cvar_RegisterVariable(variable, nullptr);
    // Starts as the identity with applied_gamma to match, so a different gamma set later is
    // noticed by V_GammaChanged.
    V_ComputeGammaTable(1.0f);
    applied_gamma = 1.0f;
    cvar_rec_t* from_gamma[] = {&v_gamma,        &cx_waterblend, &cx_quadblend, &cx_pentblend,
                                &cx_ringblend, &cx_suitblend,  &r_polyblend};
    for (cvar_rec_t* variable : from_gamma) Cvar_RegisterVariable(variable, nullptr);
}

void Chase_Setup() {
    for (cvar_rec_t* variable : {&chase_back, &chase_up, &chase_right, &chase_yaw, &chase_active})
        Cvar_RegisterVariable(variable, nullptr);
}

// Traces against the world model's hull 0 alone, so other entities do not stop it. Without a world
// the zeroed result is passed on, and the end is the origin.
void Chase_TraceWorld(const float start[3], const float end[3], float out[3]) {
    trace_result_t trace{};
    if (cl.world)
        SV_RecursiveHullCheck(&cl.world->hulls[0], cl.world->hulls[0].root_node, 0, 1, start, end, &trace);
    VectorCopy(trace.end_position, out);
}

void Chase_PlaceCamera() {
    float forward[3], right[3], up[3];
    AnglesToVectors(cl.shown_view_angles, forward, right, up);
    float* eye = r_viewdef.eye_origin;
    float dest[3];
    for (int i = 0; i < 3; i++) dest[i] = eye[i] - forward[i] * chase_back.number - right[i] * chase_right.number;
    // Overrides the height from the loop, so the camera stays chase_up above the eye however far
    // the player looks up or down.
    dest[2] = eye[2] + chase_up.number;

    float ahead[3], stop[3];
    // Finds the point the player is looking at, up to 4096 units away, while the eye is still in
    // the player's head; the pitch below is worked out from it.
    for (int i = 0; i < 3; i++) ahead[i] = eye[i] + forward[i] * 4096;
    Chase_TraceWorld(eye, ahead, stop);
    VectorSubtract(stop, eye, stop);
    float dist = DotProduct(stop, forward);
    // Keeps the distance positive when the player stands against a wall.
    if (dist < 1) dist = 1;
    // Positive pitch looks down: a point 100 below and 100 ahead gives 45.
    r_viewdef.eye_angles[0] = static_cast<float>(-Degrees(std::atan2(static_cast<double>(stop[2]), dist)));
    r_viewdef.eye_angles[1] -= chase_yaw.number;

    float hit[3];
    Chase_TraceWorld(eye, dest, hit);
    // A trace that hit nothing leaves its end at the origin.
    if (hit[0] != 0 || hit[1] != 0 || hit[2] != 0) VectorCopy(hit, dest);
    VectorCopy(dest, eye);
}

// Contents not listed here are tinted as water.
void V_SetContentsShift(int contents) {
    color_shift_t chosen;
    switch (contents) {
    case CONT_EMPTY:
    case CONT_SOLID: chosen = contents_shift_empty; break;
    case CONT_SLIME: chosen = contents_shift_slime; break;
    case CONT_LAVA: chosen = contents_shift_lava; break;
    default: chosen = contents_shift_water; break;
    }
    // Into the frame's shift only: the four records keep their percents.
    chosen.percent = SaturatedInt(chosen.percent * static_cast<double>(cx_waterblend.number));
    cl.color_shifts[CSHIFT_CONTENTS] = chosen;
}

// Shows one powerup at a time, in the order tested: quad hides the suit, which hides the ring,
// which hides the pentagram. At 0.3 the quad's weight is 9 of 256. With none held only the weight
// is cleared, as a colour of weight 0 changes nothing.
void V_SetPowerupShift() {
    color_shift_t& shift = cl.color_shifts[CSHIFT_POWERUP];
    if (cl.items & ITEM_QUAD) shift = {0, 0, 255, SaturatedInt(cx_quadblend.number * 30.0)};
    else if (cl.items & ITEM_SUIT) shift = {0, 255, 0, SaturatedInt(cx_suitblend.number * 20.0)};
    else if (cl.items & ITEM_RING) shift = {100, 100, 100, SaturatedInt(cx_ringblend.number * 100.0)};
    else if (cl.items & ITEM_PENTAGRAM) shift = {255, 255, 0, SaturatedInt(cx_pentblend.number * 30.0)};
    else shift.percent = 0;
}

void V_CancelPitchDrift() {
    // Remembering the time makes V_StartPitchDrift refuse to start again until cl.time has moved
    // on.
    cl.last_stop_time = cl.time;
    cl.pitch_drift_off = 1;
    cl.pitch_drift_speed = 0;
}

void V_StartPitchDrift() {
    if (cl.last_stop_time == cl.time) return;
    // A drift already moving keeps the speed it has gained; only a stopped or cancelled one starts
    // afresh.
    if (cl.pitch_drift_off || cl.pitch_drift_speed == 0) {
        cl.pitch_drift_speed = v_centerspeed.number;
        cl.pitch_drift_off = 0;
        cl.drift_distance = 0;
    }
}

void V_ParseDamageMessage() {
    proto_damage_t damage;
    // Read whole so the rest of the block stays in step; the parser reports a cut one.
    if (!Proto_ReadDamage(&damage)) return;
    // The mean of both amounts, but at least 10, so that light hits still show and kick.
    float count = (damage.armor + damage.blood) * 0.5f;
    if (count < 10) count = 10;
    cl.pain_face_until = static_cast<float>(cl.time + 0.2);

    color_shift_t& shift = cl.color_shifts[CSHIFT_DAMAGE];
    // Adds to what is left of the last flash, up to 150. Armor 10 and blood 30 give a count of 20
    // and add 60, which fades in about 0.4 seconds.
    shift.percent = Clamp(SaturatedInt(shift.percent + 3 * count), 0, 150);
    // Paler when armor took the larger share, redder when it took some, and pure red when it took
    // none.
    if (damage.armor > damage.blood) shift = {200, 100, 100, shift.percent};
    else if (damage.armor) shift = {220, 50, 50, shift.percent};
    else shift = {255, 0, 0, shift.percent};

    const scene_entity_t& entity = ViewEntity();
    float from[3];
    VectorSubtract(damage.from, entity.origin, from);
    VectorMakeUnit(from);
    float forward[3], right[3], up[3];
    AnglesToVectors(entity.angles, forward, right, up);
    // The unit direction to the source is split into sideways and forward parts. A hit from
    // directly to the right with count 20 and v_kickroll 0.6 rolls the view 12 degrees; one from
    // straight ahead gives only pitch.
    kick_roll = count * DotProduct(from, right) * v_kickroll.number;
    kick_pitch = count * DotProduct(from, forward) * v_kickpitch.number;
    kick_time_left = v_kicktime.number;
}

// Rebuilds the palette only when a shift or the gamma has changed. The comparison comes before the
// fading, so a flash that fades here differs from its shown copy on the next call and is blended
// again.
void V_ApplyPaletteShifts() {
    V_SetPowerupShift();
    bool changed = false;
    for (int i = 0; i < COLOR_SHIFT_COUNT; i++) {
        const color_shift_t& now = cl.color_shifts[i];
        color_shift_t& shown = cl.shown_color_shifts[i];
        if (now.r != shown.r || now.g != shown.g || now.b != shown.b || now.percent != shown.percent) {
            changed = true;
            shown = now;
        }
    }
    // The damage and bonus flashes fade here only.
    color_shift_t& damage = cl.color_shifts[CSHIFT_DAMAGE];
    damage.percent = SaturatedInt(damage.percent - host_frame_delta * 150);
    if (damage.percent <= 0) damage.percent = 0;
    color_shift_t& bonus = cl.color_shifts[CSHIFT_BONUS];
    bonus.percent = SaturatedInt(bonus.percent - host_frame_delta * 100);
    if (bonus.percent <= 0) bonus.percent = 0;

    const bool gamma_changed = V_GammaChanged();
    if (!changed && !gamma_changed) return;
    if (!host_palette) return;

    // Typed or stuffed shifts take any integers: read within a colour's and a percent's range,
    // every component stays a byte and no product overflows.
    color_shift_t used[COLOR_SHIFT_COUNT];
    for (int i = 0; i < COLOR_SHIFT_COUNT; i++) {
        const color_shift_t& s = cl.color_shifts[i];
        used[i] = {Clamp(s.r, 0, 255), Clamp(s.g, 0, 255), Clamp(s.b, 0, 255), Clamp(s.percent, 0, 256)};
    }
    uint8_t palette[768];
    for (int i = 0; i < 256; i++) {
        int32_t c[3] = {host_palette[i * 3], host_palette[i * 3 + 1], host_palette[i * 3 + 2]};
        if (r_polyblend.number != 0) {
            for (const color_shift_t& s : used) {
                // Moves the component towards the shift's colour by percent/256: from 100 towards
                // 200 at 128 gives 150. Each shift works on the result of the one before, so their
                // order in the array matters.
                c[0] += ((s.r - c[0]) * s.percent) >> 8;
                c[1] += ((s.g - c[1]) * s.percent) >> 8;
                c[2] += ((s.b - c[2]) * s.percent) >> 8;
            }
        }
        // Gamma comes last, on the blended colour, and applies with r_polyblend off as well.
        for (int k = 0; k < 3; k++) palette[i * 3 + k] = gamma_table[Clamp(c[k], 0, 255)];
    }
    VID_ApplyPaletteShift(palette);
}

void V_RenderScene() {
    if (scr_console_forced_up) return;
    // With more than one client the view offsets are forced back to 0 on each frame drawn.
    if (cl.maxclients > 1) {
        Cvar_Set("scr_ofsx", "0");
        Cvar_Set("scr_ofsy", "0");
        Cvar_Set("scr_ofsz", "0");
    }
    if (cl.intermission) V_PlaceIntermissionView();
    else if (!cl.paused) V_PlaceView();

    R_PushDynamicLights();
    if (lcd_x.number != 0) RenderShutterPasses();
    else R_RenderView();

    if (crosshair.number != 0) {
        const view_rect_t& rect = r_viewdef.view_rect;
        int32_t x = rect.x + rect.width / 2 + CrosshairOffset(cl_crossx.number, vid.width);
        int32_t y = rect.y + rect.height / 2 + CrosshairOffset(cl_crossy.number, vid.height);
        if (cl_crosshaircentered.number != 0) {
            x -= 4;
            y -= 4;
        }
        R_DrawCrosshair(x, y);
    }
}

void V_DrawVolumeBar() {
    const double now = host_elapsed_time;
    // The clock started again (a new process or a restarted timer).
    if (volume_bar_until - 2 > now) volume_bar_until = 0;
    if (volume_changed) {
        volume_changed = 0;
        volume_bar_until = static_cast<float>(now + 2);
    } else if (static_cast<double>(volume_bar_until) < now) {
        return;
    }
    const int x = vid.width - 88;
    // Ten marks, one for each tenth, with 0.05 added to round to the nearest: a volume of 0.7
    // lights seven. The row is 80 wide and ends 8 short of the right edge.
    for (int i = 1; i <= 10; i++) Draw_CharAt(x + (i - 1) * 8, 8, volume.number + 0.05f >= 0.1f * i ? 0x8B : 0x0B);
    Draw_Text(x, 16, "volume");
}

// Rolls with the sideways part of the velocity, in proportion up to cl_rollspeed and by the whole
// cl_rollangle from there on. With angle 2 and speed 200, moving right at 100 gives 1 and moving
// left at 300 gives -2.
float V_RollForVelocity(const float* angles, const float* velocity) {
    float forward[3], right[3], up[3];
    AnglesToVectors(angles, forward, right, up);
    float side = DotProduct(velocity, right);
    float sign = side < 0 ? -1.0f : 1.0f;
    side = std::fabs(side);
    float value = cl_rollangle.number;
    // Written so that a speed limit of 0 or below gives the whole angle, never a division by it.
    if (side < cl_rollspeed.number)
        side = side * value / cl_rollspeed.number;
    else
        side = value;
    return side * sign;
}
