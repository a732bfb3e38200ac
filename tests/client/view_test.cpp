// The view: gamma and the shifted palette, damage, the placed eye and weapon (bob, roll, kick,
// sway, offsets, stairs, pitch drift), contents and power-up shifts, the chase camera on the
// corridor, the crosshair and the volume bar.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/model.h"
#include "devices/sound.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "tests/client/client_fixture.h"

namespace {

// One sixty-fourth is exact in binary, so adding it to cl.time again and again gathers no rounding
// error. At 80 units a second it makes 1.25 units a step.
constexpr double kStep = 1.0 / 64;

// Console lines as typed.
void Type(const std::string& text) {
    // The newline ends the last command, and running the buffer at once means the effects are in
    // place on return. One text may hold several commands parted by semicolons.
    Cbuf_AddText((text + "\n").c_str());
    Cbuf_RunText();
}

// Puts the inputs of the view in a neutral state, so that a test sets only what it studies.
// Console variables and the view's globals live outside the fixture object and would otherwise
// carry over from one test to the next.
class ViewTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // With these at zero the eye is just the entity's origin plus the view height and a 1/32
        // nudge, which is the baseline that later tests subtract.
        for (const char* name : {"cl_bob", "cl_bobup", "cl_rollangle", "v_kicktime", "v_kickroll", "v_kickpitch",
                                 "v_idlescale", "scr_ofsx", "scr_ofsy", "scr_ofsz", "cx_waterblend", "chase_yaw",
                                 "cx_ringblend", "cl_crossx", "cl_crossy"})
            Cvar_Set(name, "0");
        for (const char* name : {"gamma", "r_polyblend", "crosshair", "cl_crosshaircentered"}) Cvar_Set(name, "1");
        Cvar_Set("cl_bobcycle", "0.6");
        Cvar_Set("cx_quadblend", "0.3");
        // At 120 the weapon model gets no raise, so its height can be compared with the view
        // height directly.
        Cvar_Set("viewsize", "120");
        Cvar_Set("chase_active", "0");
        Type("v_cshift 130 80 50 0");
        // Takes up the gamma set above now, so that a value left by an earlier test does not show
        // up as a change in the middle of this one.
        V_GammaChanged();
        EnterLevel(1);
        // Loaded once and copied into a static vector, because host_palette keeps a bare pointer
        // that must stay valid for later tests too.
        static std::vector<uint8_t> palette = [] {
            const uint8_t* bytes = COM_LoadRequiredFile("gfx/palette.lmp", PALETTE_FILE_SIZE);
            return std::vector<uint8_t>(bytes, bytes + PALETTE_FILE_SIZE);
        }();
        host_palette = palette.data();
        // With no frame time nothing fades, so a shift can be read at its full starting strength.
        // Tests of fading set their own delta.
        host_frame_delta = 0;
        cl.time = 5;
        cl.prev_time = 5;
        cl.view_ent_num = 1;
        cl.stats[CSTAT_HEALTH] = 100;
        cl.view_height = 22;
        // The kick timer here and step_smooth_z below are globals, so replacing or resetting cl
        // does not clear them.
        kick_time_left = 0;
        scene_entity_t& self = cl_entity_slots[1];
        self = scene_entity_t{};
        step_smooth_z = 0;
        vid.width = 320;
        vid.height = 200;
        r_viewdef.view_rect = {0, 0, 320, 200, nullptr};
        Doubles_ClearTrace();
    }

    // One screen refresh's palette: every shift counts as changed.
    std::vector<uint8_t> Palette() {
        // No real shift has a percent of -1, so the comparison with the current shifts fails and a
        // palette is built even when nothing is active. Clearing double_palette keeps an old
        // result from passing for a new one.
        for (color_shift_t& shown : cl.shown_color_shifts) shown.percent = -1;
        double_palette.clear();
        V_ApplyPaletteShifts();
        return double_palette;
    }
    // Gives at most count bytes, or fewer if the vector is shorter. A cell holds two digits, a
    // space and the terminator, hence its size of 4.
    static std::string Hex(const std::vector<uint8_t>& bytes, size_t count) {
        std::string out;
        char cell[4];
        for (size_t i = 0; i < count && i < bytes.size(); i++) {
            std::snprintf(cell, sizeof(cell), "%02x ", bytes[i]);
            out += cell;
        }
        // Drops the last space; pop_back on an empty string would be undefined, hence the test.
        if (!out.empty()) out.pop_back();
        return out;
    }
    void Render() {
        Doubles_ClearTrace();
        V_RenderScene();
    }
    scene_entity_t& Self() { return cl_entity_slots[1]; }
};

TEST_F(ViewTest, GammaTables) {
    V_ComputeGammaTable(1);
    for (int i = 0; i < 256; i++) ASSERT_EQ(gamma_table[i], i);
    struct Case {
        float g;
        // The entries fit 255 * ((i + 0.5) / 255.5)^g + 0.5, cut to a whole number. For g 0.5 and
        // i 64 that is 255 * 0.5024 + 0.5 = 128.6, giving 128.
        int entries[6]; // at 0, 1, 64, 128, 254, 255
    } cases[] = {{0.5f, {11, 20, 128, 181, 255, 255}}, {0.7f, {3, 7, 97, 158, 254, 255}}};
    const int at[6] = {0, 1, 64, 128, 254, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.g);
        V_ComputeGammaTable(c.g);
        for (int k = 0; k < 6; k++) EXPECT_EQ(gamma_table[at[k]], c.entries[k]) << at[k];
    }

    // Above 1 counts as 1, and an unchanged value builds nothing more.
    Cvar_Set("gamma", "2");
    // The variable moved from 1 to 2, so this reports a change even though the table it builds is
    // the same identity table.
    EXPECT_TRUE(V_GammaChanged());
    for (int i = 0; i < 256; i++) ASSERT_EQ(gamma_table[i], i);
    EXPECT_FALSE(V_GammaChanged());
    Cvar_Set("gamma", "0.7");
    // The palette pass notices the new gamma by itself; V_GammaChanged is not called directly
    // here.
    Palette();
    EXPECT_EQ(gamma_table[128], 158);
    Cvar_Set("gamma", "1");
}

TEST_F(ViewTest, ShiftedPalettes) {
    struct Case {
        const char* what;
        const char* commands;
        int damage_armor, damage_blood; // -1: no damage
        int32_t items;
        // A channel moves by (target - value) * percent / 256, rounded down. In the liquid row
        // 0x11 goes to 17 + (238 * 128 >> 8) = 136 = 88 in red, and to 17 + (-17 * 128 >> 8) = 8
        // in green. The wild rows show that out-of-range colours and percents end at a pure colour
        // instead of wrapping.
        const char* first_two; // entries 0 and 1
    } cases[] = {
        {"liquid shift", "cx_waterblend 1; v_cshift 255 0 0 128", -1, -1, 0, "7f 00 00 88 08 08"},
        {"damage", "", 0, 20, 0, "1d 00 00 2c 0f 0f"},
        {"bonus", "bf", -1, -1, 0, "29 24 0d 37 32 1b"},
        {"quad", "", -1, -1, 1 << 22, "00 00 08 10 10 19"},
        {"no blends", "r_polyblend 0; bf", -1, -1, 1 << 22, "00 00 00 11 11 11"},
        {"wild shift", "cx_waterblend 1; v_cshift 999 -5 0 100000", -1, -1, 0, "ff 00 00 ff 00 00"},
        {"wild quad", "cx_quadblend 1000000000", -1, -1, 1 << 22, "00 00 ff 00 00 ff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Wipes the shifts and items of the row before, which also zeroes the view entity number,
        // so that is set again. The console values live outside cl and are reset by the command
        // below, before the row's own commands run.
        cl = client_level_t{};
        cl.view_ent_num = 1;
        Type("v_cshift 130 80 50 0; cx_waterblend 0; r_polyblend 1; cx_quadblend 0.3");
        Type(c.commands);
        // Must follow the commands: it takes the typed empty-contents shift and the current blend
        // into this frame's shift.
        V_SetContentsShift(CONT_EMPTY);
        if (c.damage_armor >= 0) {
            ASSERT_TRUE(Parse(Block([&](sizebuf* out) {
                            const float from[3] = {0, 0, 0};
                            Proto_WriteDamage(out, c.damage_armor, c.damage_blood, from);
                        })).whole);
        }
        cl.items = c.items;
        EXPECT_EQ(Hex(Palette(), 6), c.first_two);
    }
    // Typed values stay as they were typed.
    Type("v_cshift 999 -5 0 100000");
    EXPECT_EQ(contents_shift_empty.r, 999);
    EXPECT_EQ(contents_shift_empty.g, -5);
    Type("v_cshift 130 80 50 0; cx_waterblend 0; r_polyblend 1; cx_quadblend 0.3");
}

TEST_F(ViewTest, DamageAndBonusFadeInThePalettePass) {
    ASSERT_TRUE(Parse(Block([&](sizebuf* out) {
                    const float from[3] = {0, 0, 0};
                    Proto_WriteDamage(out, 0, 0, from);
                })).whole);
    Type("bf");
    // A hit of no armour and no blood still counts as 10, and each count adds 3 percent.
    EXPECT_EQ(cl.color_shifts[CSHIFT_DAMAGE].percent, 30);
    // In 0.05 s damage loses 7.5, a rate of 150 a second, and the bonus goes from 50 to 45, a rate
    // of 100 a second.
    host_frame_delta = 0.05;
    V_ApplyPaletteShifts();
    EXPECT_EQ(cl.color_shifts[CSHIFT_DAMAGE].percent, 22); // 30 - 7.5, truncated
    EXPECT_EQ(cl.color_shifts[CSHIFT_BONUS].percent, 45);
    // Both shifts changed, yet the pass sets the palette once.
    EXPECT_EQ(Traced("VID_ApplyPaletteShift").size(), 1u);
    // Damage runs 22, 14, 6, 0 because each result is truncated, and the bonus needs nine passes
    // to go from 45 to 0. The tenth shows that neither falls below zero.
    for (int i = 0; i < 10; i++) V_ApplyPaletteShifts();
    EXPECT_EQ(cl.color_shifts[CSHIFT_DAMAGE].percent, 0);
    EXPECT_EQ(cl.color_shifts[CSHIFT_BONUS].percent, 0);
    // Nothing changes once both are gone: no palette is set again.
    Doubles_ClearTrace();
    V_ApplyPaletteShifts();
    EXPECT_TRUE(Traced("VID_ApplyPaletteShift").empty());
}

TEST_F(ViewTest, DamageCountColourAndCap) {
    struct Case {
        int armor, blood;
        // Half the armour plus half the blood, at least 10, times 3 and at most 150. So 30 and 10
        // give 20 * 3 = 60, 5 and 10 give 7.5, raised to 10, hence 30, and 200 and 200 would give
        // 600 but stop at 150.
        int percent; // from none
        color_shift_t colour;
    } cases[] = {
        {0, 0, 30, {255, 0, 0, 0}},      // still a count of 10
        {30, 10, 60, {200, 100, 100, 0}}, // more armour than blood
        {5, 10, 30, {220, 50, 50, 0}},    // some armour
        {200, 200, 150, {220, 50, 50, 0}},   // capped; equal armour is "some"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        cl.color_shifts[CSHIFT_DAMAGE] = color_shift_t{};
        ASSERT_TRUE(Parse(Block([&](sizebuf* out) {
                        const float from[3] = {0, 0, 0};
                        Proto_WriteDamage(out, c.armor, c.blood, from);
                    })).whole);
        const color_shift_t& shift = cl.color_shifts[CSHIFT_DAMAGE];
        EXPECT_EQ(shift.percent, c.percent);
        EXPECT_EQ(shift.r, c.colour.r);
        EXPECT_EQ(shift.g, c.colour.g);
        EXPECT_EQ(shift.b, c.colour.b);
        // The time is 5 in these tests, so the pain face lasts 0.2 s.
        EXPECT_FLOAT_EQ(cl.pain_face_until, 5.2f);
    }
}

TEST_F(ViewTest, AKickFadesOneStepARefresh) {
    Type("v_kicktime 0.5; v_kickroll 0.6; v_kickpitch 0.6");
    // From the right: the right vector of yaw 0 is -y.
    ASSERT_TRUE(Parse(Block([&](sizebuf* out) {
                    const float from[3] = {0, -100, 0};
                    Proto_WriteDamage(out, 0, 0, from);
                })).whole);
    host_frame_delta = 0.125;
    // The hit counts 10, so the full roll is 10 * 0.6 = 6. Each refresh uses the time left over
    // 0.5 before taking off 0.125, giving 6, then 6 * 0.375 / 0.5 = 4.5, and so on. Pitch stays 0
    // because the hit comes exactly from the side.
    const float rolls[] = {6, 4.5f, 3, 1.5f, 0, 0};
    for (float roll : rolls) {
        Render();
        EXPECT_FLOAT_EQ(r_viewdef.eye_angles[2], roll);
        EXPECT_FLOAT_EQ(r_viewdef.eye_angles[0], 0);
    }
    // A kick time of 0 drops a pending kick.
    ASSERT_TRUE(Parse(Block([&](sizebuf* out) {
                    const float from[3] = {0, -100, 0};
                    Proto_WriteDamage(out, 0, 0, from);
                })).whole);
    Render();
    Cvar_Set("v_kicktime", "0");
    Render();
    EXPECT_EQ(r_viewdef.eye_angles[2], 0);
    EXPECT_EQ(kick_time_left, 0);
}

TEST_F(ViewTest, TheDefaultsGiveNoBobRollOrSway) {
    // A moving player, a turned view and an odd time give bob, roll and sway something to act on,
    // so a term that was not switched off would show.
    cl.velocity[0] = 200;
    cl.velocity[1] = 150;
    cl.shown_view_angles[0] = 10;
    cl.shown_view_angles[1] = 33;
    cl.time = 1.3;
    Render();
    EXPECT_FLOAT_EQ(r_viewdef.eye_angles[0], 10);
    EXPECT_FLOAT_EQ(r_viewdef.eye_angles[1], 33);
    EXPECT_FLOAT_EQ(r_viewdef.eye_angles[2], 0);
    EXPECT_FLOAT_EQ(r_viewdef.eye_origin[2], 22 + 1.0f / 32);
    // The order counts as well as the calls: lights are pushed before the view is drawn, and the
    // crosshair goes on top of it.
    EXPECT_EQ(Traced("R_"), (std::vector<std::string>{"R_PushDynamicLights", "R_RenderView", "R_DrawCrosshair 156 96"}));
    // The model pitches the other way.
    EXPECT_FLOAT_EQ(Self().angles[0], -10);
    EXPECT_FLOAT_EQ(Self().angles[1], 33);
}

TEST_F(ViewTest, BobFollowsTheCycle) {
    cl.velocity[0] = 100;
    cl.time = 0.15; // a quarter of the 0.6 s cycle
    Cvar_Set("cl_bob", "0.02");
    struct Case {
        const char* bobup;
        const char* cycle;
        // Speed 100 times cl_bob 0.02 gives the size 2, scaled by 0.3 + 0.7 * sin(phase). cl_bobup
        // is the share of the cycle spent on the first half wave. At 0 the quarter cycle lies in
        // the second half, where the sine is negative and the bob is about -0.39.
        float bob;
    } cases[] = {
        {"0.5", "0.6", 2},                                                // phase pi/2: 2 x (0.3 + 0.7)
        {"0", "0.6", 2 * (0.3f + 0.7f * std::sin(1.25f * 3.14159265f))}, // phase pi + pi/4
        {"0.5", "0", 0},                                                  // bobbing disabled
        {"0.5", "-1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bobup);
        Cvar_Set("cl_bobup", c.bobup);
        Cvar_Set("cl_bobcycle", c.cycle);
        Render();
        EXPECT_NEAR(r_viewdef.eye_origin[2] - (22 + 1.0f / 32), c.bob, 1e-4);
        // The weapon follows the same bob but does not get the eye's 1/32 nudge.
        EXPECT_NEAR(cl.view_weapon.origin[2], 22 + c.bob, 1e-4); // level: the forward push adds no height
    }
    Cvar_Set("cl_bobcycle", "0.6");
}

TEST_F(ViewTest, RollOffsetsAndDeath) {
    Cvar_Set("cl_rollangle", "2");
    cl.velocity[1] = -100; // to the right at yaw 0
    Render();
    EXPECT_FLOAT_EQ(r_viewdef.eye_angles[2], 1); // 100 of 200 of the 2 degrees
    cl.stats[CSTAT_HEALTH] = 0;
    Render();
    // Death sets the roll to 80 outright; the 1 degree from moving sideways is not added.
    EXPECT_EQ(r_viewdef.eye_angles[2], 80);
    cl.stats[CSTAT_HEALTH] = 100;

    Cvar_Set("scr_ofsx", "100");
    Cvar_Set("scr_ofsz", "-100");
    Render();
    // The offset eye is held close to the entity's origin: 1/32 + 100 comes back to 14, and below,
    // 22 + 1/32 - 100 comes back to -22.
    EXPECT_FLOAT_EQ(r_viewdef.eye_origin[0], 14);
    EXPECT_FLOAT_EQ(r_viewdef.eye_origin[2], -22);
    // Offsets are for one player only.
    cl.maxclients = 2;
    Render();
    // With more than one client the variables themselves are set to 0, not merely ignored for the
    // frame.
    EXPECT_EQ(scr_ofsx.number, 0);
    EXPECT_EQ(scr_ofsz.number, 0);
    EXPECT_FLOAT_EQ(r_viewdef.eye_origin[0], 1.0f / 32);
}

TEST_F(ViewTest, TheWeaponModel) {
    struct Case {
        const char* viewsize;
        // The raise does not grow steadily with the view size: it peaks at 100 and is smaller on
        // both sides.
        float raise;
    } sizes[] = {{"110", 1}, {"100", 2}, {"90", 1}, {"80", 0.5f}, {"120", 0}};
    cl.stats[CSTAT_WEAPON_MODEL] = 2;
    cl.stats[CSTAT_WEAPON_FRAME] = 3;
    for (const Case& c : sizes) {
        SCOPED_TRACE(c.viewsize);
        Cvar_Set("viewsize", c.viewsize);
        Render();
        EXPECT_FLOAT_EQ(cl.view_weapon.origin[2], 22 + c.raise);
        EXPECT_EQ(cl.view_weapon.model, cl.precached_models[2]);
        EXPECT_EQ(cl.view_weapon.frame, 3);
    }
    // An index past the model table, a negative one and 0 must all leave the weapon without a
    // model instead of reading outside the table.
    for (int stat : {300, -1, 0}) {
        SCOPED_TRACE(stat);
        cl.stats[CSTAT_WEAPON_MODEL] = stat;
        Render();
        EXPECT_EQ(cl.view_weapon.model, nullptr);
    }
}

TEST_F(ViewTest, StairsAreClimbedAtEightyUnitsASecond) {
    cl.on_ground = 1;
    Render(); // settles at z 0
    Self().origin[2] = 16;
    // After a 16 unit rise the first step would leave 14.75, but the lag is capped at 12. From
    // there it shrinks by 80 / 64 = 1.25 a frame, and the last 0.75 ends at 0 without
    // overshooting.
    const float behind[] = {-12, -10.75f, -9.5f, -8.25f, -7, -5.75f, -4.5f, -3.25f, -2, -0.75f, 0, 0};
    for (float lag : behind) {
        // The climb depends on the time between prev_time and time, so the old time has to be
        // saved before the clock moves on.
        cl.prev_time = cl.time;
        cl.time += kStep;
        Render();
        EXPECT_FLOAT_EQ(r_viewdef.eye_origin[2] - (16 + 22 + 1.0f / 32), lag);
    }
}

TEST_F(ViewTest, PitchDriftsToTheIdealAndTurningCancelsIt) {
    cl.on_ground = 1;
    cl.aim_angles[0] = 10;
    cl.ideal_pitch = 0;
    host_frame_delta = 0.01;
    Type("centerview");
    EXPECT_EQ(cl.pitch_drift_speed, 500);
    Render();
    // 500 degrees a second for 0.01 s moves the pitch by 5, from 10 to 5.
    EXPECT_FLOAT_EQ(cl.aim_angles[0], 5);
    Render();
    EXPECT_FLOAT_EQ(cl.aim_angles[0], 0); // the step would pass it
    EXPECT_EQ(cl.pitch_drift_speed, 0);

    cl.aim_angles[0] = 10;
    Type("centerview");
    V_CancelPitchDrift();
    Type("centerview"); // in the same moment: ignored
    Render();
    EXPECT_EQ(cl.aim_angles[0], 10);
    // Walking forward long enough starts it again.
    cl.time += 1;
    cl.current_move.forward = cl_forwardspeed.number;
    // Seventeen frames of 0.01 s make 0.17 s at full forward speed, enough for the drift to start.
    // How far it gets is left open, so the test asks only that the pitch has dropped.
    for (int i = 0; i < 17; i++) Render();
    EXPECT_LT(cl.aim_angles[0], 10);
}

TEST_F(ViewTest, ContentsShiftsAndTheirBlend) {
    struct Case {
        int contents;
        // Solid gets the same shift as empty space, and a contents value without a case of its
        // own, such as -6, gets the water shift.
        color_shift_t shift; // with cx_waterblend 1
    } cases[] = {
        {CONT_EMPTY, {130, 80, 50, 0}},  {CONT_SOLID, {130, 80, 50, 0}},  {CONT_WATER, {130, 80, 50, 128}},
        {CONT_SLIME, {0, 25, 5, 150}},   {CONT_LAVA, {255, 80, 0, 150}},  {-6, {130, 80, 50, 128}},
    };
    Cvar_Set("cx_waterblend", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        V_SetContentsShift(c.contents);
        const color_shift_t& s = cl.color_shifts[CSHIFT_CONTENTS];
        EXPECT_EQ(s.r, c.shift.r);
        EXPECT_EQ(s.g, c.shift.g);
        EXPECT_EQ(s.b, c.shift.b);
        EXPECT_EQ(s.percent, c.shift.percent);
    }
    // The blend scales the frame's shift only, so it never compounds.
    Cvar_Set("cx_waterblend", "0.5");
    // Had the blend been written back into the stored shift, the three frames would give 64, 32
    // and 16.
    for (int frame = 0; frame < 3; frame++) {
        V_SetContentsShift(CONT_WATER);
        EXPECT_EQ(cl.color_shifts[CSHIFT_CONTENTS].percent, 64);
    }
    EXPECT_EQ(contents_shift_water.percent, 128);
    Cvar_Set("cx_waterblend", "0");
    V_SetContentsShift(CONT_LAVA);
    EXPECT_EQ(cl.color_shifts[CSHIFT_CONTENTS].percent, 0);
}

TEST_F(ViewTest, PowerUpsInTheirOrder) {
    Type("cx_ringblend 1");
    struct Case {
        int32_t items;
        // Only one power-up colours the view, and each row removes the winner of the row before.
        // Bit 19 wins over bit 20, so the order is 22, 21, 19, 20, not that of the bits.
        color_shift_t shift;
    } cases[] = {
        {(1 << 22) | (1 << 21) | (1 << 20) | (1 << 19), {0, 0, 255, 9}},
        {(1 << 21) | (1 << 20) | (1 << 19), {0, 255, 0, 6}},
        {(1 << 20) | (1 << 19), {100, 100, 100, 100}},
        {1 << 20, {255, 255, 0, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        cl.items = c.items;
        V_SetPowerupShift();
        const color_shift_t& s = cl.color_shifts[CSHIFT_POWERUP];
        EXPECT_EQ(s.r, c.shift.r);
        EXPECT_EQ(s.g, c.shift.g);
        EXPECT_EQ(s.b, c.shift.b);
        EXPECT_EQ(s.percent, c.shift.percent);
    }
    cl.items = 0;
    V_SetPowerupShift();
    EXPECT_EQ(cl.color_shifts[CSHIFT_POWERUP].percent, 0);
}

TEST_F(ViewTest, TheChaseCameraStopsAtWalls) {
    ASSERT_NE(cl.world, nullptr);
    Cvar_Set("chase_active", "1");
    // The corridor runs along x from 0 to 1024 between y -64 and 64, floor 0, ceiling 128.
    Self().origin[0] = 512;
    Self().origin[2] = 24;
    Render();
    // The camera sits 100 units behind the eye along x and, as the next line checks, 16 above it.
    EXPECT_NEAR(r_viewdef.eye_origin[0], 512 + 1.0f / 32 - 100, 1e-3);
    EXPECT_NEAR(r_viewdef.eye_origin[2], 24 + 22 + 1.0f / 32 + 16, 1e-3);
    EXPECT_NEAR(r_viewdef.eye_angles[0], 0, 1e-3);

    Self().origin[0] = 40; // the end wall 40 units behind
    Render();
    // The full distance would put the camera near x -60, beyond the wall at 0. It has to stop just
    // inside, and the leaf test below confirms that the point is not in solid space.
    EXPECT_GE(r_viewdef.eye_origin[0], 0);
    EXPECT_LT(r_viewdef.eye_origin[0], 1);
    EXPECT_NE(Mod_PointInLeaf(r_viewdef.eye_origin, cl.world)->contents, CONT_SOLID);

    Cvar_Set("chase_yaw", "30");
    Self().origin[0] = 512;
    Render();
    // chase_yaw is taken from the view's yaw, so 30 with a yaw of 0 gives -30.
    EXPECT_FLOAT_EQ(r_viewdef.eye_angles[1], -30);
    Cvar_Set("chase_active", "0");
}

TEST_F(ViewTest, TheCrosshairSitsAtTheViewsCentre) {
    struct Case {
        const char* x;
        const char* y;
        const char* centred;
        // The centre of the 320 by 200 view is 160, 100, and centring takes 4 off both. Offsets
        // are added after being held to the frame's size: 160 + 320 - 4 = 476 and 100 - 200 - 4 =
        // -104. An offset that is not a number counts as 0.
        const char* drawn;
    } cases[] = {
        {"0", "0", "1", "R_DrawCrosshair 156 96"},
        {"0", "0", "0", "R_DrawCrosshair 160 100"},
        {"5", "-7", "1", "R_DrawCrosshair 161 89"},
        {"1000000000", "1000000000", "1", "R_DrawCrosshair 476 296"},   // within a frame's size either way
        {"-1000000000", "-1000000000", "1", "R_DrawCrosshair -164 -104"},
        {"nan", "nan", "0", "R_DrawCrosshair 160 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drawn);
        Cvar_Set("cl_crossx", c.x);
        Cvar_Set("cl_crossy", c.y);
        Cvar_Set("cl_crosshaircentered", c.centred);
        Render();
        EXPECT_EQ(Traced("R_DrawCrosshair"), std::vector<std::string>{c.drawn});
    }
    Cvar_Set("crosshair", "0");
    Render();
    EXPECT_TRUE(Traced("R_DrawCrosshair").empty());
}

TEST_F(ViewTest, TheVolumeBarShowsForTwoSeconds) {
    Cvar_Set("volume", "0.7");
    host_elapsed_time = 1000;
    volume_bar_until = 0;
    V_DrawVolumeBar();
    EXPECT_TRUE(Traced("Draw_").empty());

    // The flag starts the two seconds and is cleared by the drawing call, so one change of volume
    // starts the bar once.
    volume_changed = 1;
    V_DrawVolumeBar();
    std::vector<std::string> expected;
    // Ten cells 8 pixels apart, the first seven filled for a volume of 0.7.
    for (int i = 0; i < 10; i++)
        expected.push_back("Draw_CharAt " + std::to_string(232 + 8 * i) + " 8 " + (i < 7 ? "139" : "11"));
    expected.push_back("Draw_Text 232 16 volume");
    EXPECT_EQ(Traced("Draw_"), expected);
    EXPECT_EQ(volume_changed, 0);

    host_elapsed_time = 1001.5;
    Doubles_ClearTrace();
    V_DrawVolumeBar();
    // Still within two seconds of 1000: ten cells and the label.
    EXPECT_EQ(Traced("Draw_").size(), 11u);
    host_elapsed_time = 1002.5;
    Doubles_ClearTrace();
    V_DrawVolumeBar();
    EXPECT_TRUE(Traced("Draw_").empty());
    // A clock that started again forgets the old time.
    volume_bar_until = 5000;
    // An end time of 5000 is far more than two seconds ahead of the clock at 1002.5, so it cannot
    // belong to this run of the clock. Keeping it would show the bar for over an hour.
    V_DrawVolumeBar();
    EXPECT_EQ(volume_bar_until, 0);
}

} // namespace
