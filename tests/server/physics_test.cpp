// Physics frames on compiled box maps: slide and walk moves, tossed and bouncing objects, water
// sounds, pushers and their riders, and the frame walk itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "client/protocol.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "server/physics.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/core/model_fixture.h"
#include "tests/server/level_fixture.h"
#include "tests/support/harness.h"

namespace {

// Counters the frame's calls leave behind, and the functions tests hand to edicts.
const char* const kProgram = R"(
builtin 14 new_entity()
builtin 15 delete_entity(e entity)
field gravity float
global frame_start_fn function start_frame
global player_pre_think_fn function pre_think
global player_post_think_fn function post_think
global frames float
global pre_thinks float
global post_thinks float
global touches float
global blocks float
global thinks float
global blocked_by entity
global spawned entity
function start_frame()
  ADD_F frames 1 frames
end
function pre_think()
  ADD_F pre_thinks 1 pre_thinks
end
function post_think()
  ADD_F post_thinks 1 post_thinks
end
function count_touch()
  ADD_F touches 1 touches
end
function count_block()
  ADD_F blocks 1 blocks
  STORE_ENT other_entity blocked_by
end
function count_think()
  ADD_F thinks 1 thinks
end
function free_self()
  STORE_ENT self_entity GLOBAL_ARG0
  CALL1 delete_entity
end
function spawn_ghost()
  local e entity
  local p pointer
  CALL0 new_entity
  STORE_ENT GLOBAL_RESULT e
  ADDRESS e .motion_kind p
  STOREP_F 8 p
  ADDRESS e .linear_velocity p
  STOREP_V '100 0 0' p
  STORE_ENT e spawned
end
)";

// A closed room 0..512 on x and y, floor at 0, ceiling at 256, with the boxes given.
std::string Room(const std::string& boxes, const std::string& entities = "") {
    // The given boxes go inside the world's own braces and so become part of the level's solid or
    // water, while the entities follow the closing brace as blocks of their own and become the
    // brush models "*1", "*2" and so on.
    return R"({
"spawn_class" "world"
box -16 -16 -16 528 528 0 floor
box -16 -16 256 528 528 272 ceiling
box -16 -16 0 0 528 256 stone
box 512 -16 0 528 528 256 stone
box 0 -16 0 512 0 256 stone
box 0 512 0 512 528 256 stone
)" + boxes + "}\n" + entities;
}

// Resting on a floor at 0, as a trace leaves a player's box.
constexpr float kStand = 24 + DIST_EPSILON;
// The position lies 24 above the feet, which is why a player on a floor at height h stands at h +
// kStand. The box is 32 wide and 56 tall.
const float kPlayerMin[3] = {-16, -16, -24}, kPlayerMax[3] = {16, 16, 32};

// The usual course of a test is Start with a map, placing edicts by hand, running Frames or one
// call through InFrame, then reading edict fields and the program's counters. Tests that loop over
// cases call Start again or free their edict, so that one case leaves nothing in the way of the
// next.
class PhysicsTest : public testing::Test {
protected:
    // Physics reads the numbers; setting the text here would also change the defaults, as
    // values set before the host runs do.
    void SetUp() override {
        Level_Init(); // registers the variables, which reads their texts
        // This has to follow Level_Init, which would set the number from its text again. With no
        // gravity an edict moves by just the velocity a test gives it, so places can be worked out
        // by hand; tests about falling set 800 themselves.
        sv_gravity.number = 0;
    }
    // The variables are globals that outlive the fixture, so the numbers changed by tests are put
    // back for whatever runs next in the same process.
    void TearDown() override {
        sv_gravity.number = 800;
        sv_nostep.number = 0;
    }
    static void Start(const std::string& map, int slots = 1) { Level_Start(kProgram, map, slots); }

    // Edict n as a player standing at the point, linked.
    static edict_rec_t* Player(int n, float x, float y, float z, bool take_slot = true) {
        // Edict 0 is the world, so player n belongs to client slot n - 1 and the map must have
        // been started with at least n slots. The fields are cleared first because the same edict
        // is used again from case to case.
        edict_rec_t* e = EDICT_NUM(n);
        ED_ZeroFields(e);
        const float at[3] = {x, y, z};
        VectorCopy(at, e->v.position);
        VectorCopy(kPlayerMin, e->v.box_min);
        VectorCopy(kPlayerMax, e->v.box_max);
        VectorSubtract(kPlayerMax, kPlayerMin, e->v.box_size);
        e->v.solid_kind = SOLID_SLIDING_BOX;
        e->v.motion_kind = MOVETYPE_PLAYER;
        // The flags claim that the player stands on the ground wherever he is put. Tests that
        // place him in the air or in water overwrite them with ENT_IS_CLIENT alone.
        e->v.state_flags = ENT_IS_CLIENT | ENT_ON_GROUND;
        e->v.eye_offset[2] = 22;
        e->v.spawn_class = PR_SetEngineString("player");
        // Linking comes after the position, the box and the solid kind, since it files the edict
        // by them. A test that later moves the player by hand must link him again.
        SV_RelinkEntity(e, false);
        // Without a taken slot the frame neither moves the player nor calls his think functions.
        // Tests pass false when he is to be shoved by a pusher, or when they call one movement
        // function directly.
        if (take_slot) Harness_TakeSlot(n - 1);
        return e;
    }
    // The box reaches 4 to each side of the point, so a ball resting on the floor at 0 has its
    // position about 4 above it.
    static edict_rec_t* Ball(float x, float y, float z, int kind) {
        edict_rec_t* e = Level_Box(x, y, z, 4, SOLID_BLOCK_BOX);
        e->v.motion_kind = static_cast<float>(kind);
        e->v.spawn_class = PR_SetEngineString("ball");
        return e;
    }
    // Whole physics frames of 0.1 s; false when one ended in a host error.
    static vm_run_t Frames(int count) {
        // All the frames run inside one protected call, so a host error in one of them also skips
        // those that were still to come. Callers check aborted before they trust any position.
        return Vm_InFrame([count] {
            for (int i = 0; i < count; i++) {
                host_frame_delta = 0.1;
                SV_Physics();
            }
        });
    }
    // Any code in a frame, with the host frame time of physics.
    template <typename F> static vm_run_t InFrame(F&& body) {
        // Used to run a single step of physics, such as SV_FlyMove or SV_RunPusher, without the
        // rest of the frame changing the edicts before the test looks at them. The frame time is
        // set because such steps may scale by it.
        return Vm_InFrame([&body] {
            host_frame_delta = 0.1;
            body();
        });
    }
    // Reads a number of the test program by name. The entity globals, blocked_by and spawned, hold
    // integers and are read through the .i member of Vm_Global instead.
    static float Counter(const char* name) { return Vm_Global(name).f; }
    // The program keeps its flags in a float, so they must be made an integer before bits can be
    // tested.
    static int Flags(const edict_rec_t* e) { return PR_TruncToInt(e->v.state_flags); }
};

// ---- slide and fly moves

using PhysicsSlide = PhysicsTest;

TEST_F(PhysicsSlide, SmallComponentsStopAndTheNormalGivesTheBlockedBits) {
    struct Case {
        float in[3], normal[3], overbounce, out[3];
        int bits;
    };
    // The result is in - normal * (in . normal) * overbounce. On the slope the dot product is 100
    // * -0.6 = -60, which gives y 100 - 36 = 64 and z 0 + 48 = 48. For the bounce, -240 + 240 *
    // 1.5 = 120. A component of 0.09 either way becomes 0 while 0.1 stays.
    const Case cases[] = {
        {{5, 0.09f, 0.1f}, {1, 0, 0}, 1, {0, 0, 0.1f}, BLOCKED_WALL},
        {{0.1f, -0.09f, -5}, {0, 0, 1}, 1, {0.1f, 0, 0}, BLOCKED_FLOOR},
        {{0, 0, -240}, {0, 0, 1}, 1.5f, {0, 0, 120}, BLOCKED_FLOOR},
        {{0, 100, 0}, {0, -0.6f, 0.8f}, 1, {0, 64, 48}, BLOCKED_FLOOR}, // a slope is still a floor
        {{0, 0, 50}, {0, 0, -1}, 1, {0, 0, 0}, 0},                    // a ceiling blocks neither way
    };
    for (const Case& c : cases) {
        float out[3];
        EXPECT_EQ(SV_SlideVelocity(c.in, c.normal, out, c.overbounce), c.bits) << c.in[0];
        for (int i = 0; i < 3; i++) { EXPECT_NEAR(out[i], c.out[i], 1e-4f) << c.in[0] << " axis " << i; }
        // The tolerance above would let a tiny remainder through, but a stopped component has to
        // be exactly zero, or an object would creep on.
        for (int i = 0; i < 3; i++)
            if (c.out[i] == 0) { EXPECT_EQ(out[i], 0) << c.in[0] << " axis " << i; }
    }
}

// Each case moves for 0.1 s, so a speed of 100 would carry the box 10 units. The floor case would
// sink from 30 to 20 and is held at kStand; the wall cases would reach 190, but the wall's face at
// 200 less the half width of 16 stops them just short of 184.
TEST_F(PhysicsSlide, FloorsWallsAndSolidGiveTheirBits) {
    Start(Room("box 200 0 0 216 512 128 stone\n"));
    struct Case {
        const char* what;
        float from[3], velocity[3];
        int bits;
        float velocity_after[3];
    };
    const Case cases[] = {
        {"floor", {100, 100, 30}, {0, 0, -100}, BLOCKED_FLOOR, {0, 0, 0}},
        {"wall", {180, 100, 30}, {100, 0, 0}, BLOCKED_WALL, {0, 0, 0}},
        {"along the wall", {180, 100, 30}, {100, 100, 0}, BLOCKED_WALL, {0, 100, 0}},
        {"in solid", {208, 100, 30}, {100, 0, 0}, BLOCKED_TRAPPED, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The player's box: smaller boxes collide as the player's hull from their low corner.
        edict_rec_t* e = Level_Entity(c.from, kPlayerMin, kPlayerMax, SOLID_SLIDING_BOX);
        VectorCopy(c.velocity, e->v.linear_velocity);
        trace_result_t step{};
        int bits = -1;
        // The trace passed in is where the move reports the wall it ran into; the wall cases below
        // read the normal from it.
        vm_run_t run = InFrame([&] { bits = SV_FlyMove(e, 0.1f, &step); });
        ASSERT_FALSE(run.aborted) << run.out;
        EXPECT_EQ(bits, c.bits) << c.what;
        for (int i = 0; i < 3; i++) { EXPECT_EQ(e->v.linear_velocity[i], c.velocity_after[i]) << c.what << " axis " << i; }
        if (c.bits == BLOCKED_FLOOR) {
            EXPECT_EQ(Flags(e) & ENT_ON_GROUND, ENT_ON_GROUND) << c.what;
            // Standing on 0 means standing on the world, whose edict offset is 0.
            EXPECT_EQ(e->v.standing_on, 0) << c.what;
            EXPECT_EQ(e->v.position[2], kStand) << c.what;
        }
        if (c.bits == BLOCKED_WALL) {
            EXPECT_EQ(step.hit_plane.surface_normal[0], -1) << c.what;
            EXPECT_EQ(e->v.position[0], 184 - DIST_EPSILON) << c.what;
            // The part of the velocity along the wall is not lost: y still gains the full 10
            // units, though in more than one piece, hence the tolerance.
            EXPECT_NEAR(e->v.position[1], c.velocity[1] ? 110 : 100, 1e-4f) << c.what;
        }
        // The two wall cases start at the same point and "in solid" overlaps it, so a box left
        // behind would block the next one.
        ED_FreeEdict(e);
    }
}

TEST_F(PhysicsSlide, AWedgedPlayerGivesUpAfterEightShoves) {
    // A cell one unit wider than the player each way.
    Start(Room("box 100 100 0 183 116 96 stone\nbox 100 149 0 183 165 96 stone\n"
               "box 100 116 0 116 149 96 stone\nbox 150 116 0 183 149 96 stone\n"));
    // The cell runs from 116 to 150 on x and from 116 to 149 on y, against a box 32 wide, and its
    // walls reach 96, well above the player's head. At 300 units a second he would cover 30 units
    // on each axis in the open, so no shove can be mistaken for an escape.
    edict_rec_t* p = Player(1, 133, 132.5f, kStand, false);
    const float old_velocity[3] = {300, 300, 0};
    int result = 0;
    vm_run_t run = InFrame([&] { result = SV_TryUnwedge(p, old_velocity); });
    ASSERT_FALSE(run.aborted) << run.out;
    EXPECT_EQ(result, BLOCKED_CORNER);
    EXPECT_EQ(p->v.linear_velocity[0], 0);
    EXPECT_EQ(p->v.linear_velocity[1], 0);
    // The exact starting point is expected, so the place must be restored after the shoves that
    // failed, and not just come close.
    EXPECT_EQ(p->v.position[0], 133);
    EXPECT_EQ(p->v.position[1], 132.5f);
}

// ---- walking players

using PhysicsWalk = PhysicsTest;

TEST_F(PhysicsWalk, StepsUpToEighteenUnitsAreClimbedUnlessSteppingIsOff) {
    struct Case {
        float height;
        float nostep;
        bool climbs;
    };
    // The step's face is at x 160 and the player starts at 130 with his front at 146. A climb lets
    // him use the full 300 * 0.1 = 30 units and end at 160; otherwise his half width of 16 holds
    // him short of 144. Heights 16 and 20 lie on either side of the limit.
    for (Case c : {Case{8, 0, true}, Case{8, 1, false}, Case{16, 0, true}, Case{20, 0, false}}) {
        Start(Room("box 160 0 0 512 512 " + std::to_string(static_cast<int>(c.height)) + " stone\n"));
        // Set anew for every case, since the 1 of the second case would otherwise still hold for
        // the third.
        sv_nostep.number = c.nostep;
        sv_gravity.number = 800;
        edict_rec_t* p = Player(1, 130, 100, kStand);
        p->v.linear_velocity[0] = 300;
        vm_run_t run = Frames(1);
        ASSERT_FALSE(run.aborted) << run.out;
        std::string what = std::to_string(c.height) + " nostep " + std::to_string(c.nostep);
        if (c.climbs) {
            EXPECT_EQ(p->v.position[2], kStand + c.height) << what;
            EXPECT_EQ(p->v.position[0], 160) << what;
        } else {
            EXPECT_EQ(p->v.position[2], kStand) << what;
            EXPECT_LT(p->v.position[0], 144) << what;
        }
    }
}

TEST_F(PhysicsWalk, OnlyTheMovedPlayersOwnWaterJumpStopsItsStep) {
    Start(Room("box 160 0 0 512 512 8 stone\n"), 2);
    edict_rec_t* a = Player(1, 130, 100, kStand);
    // The second player faces the same step 200 units away on y, so the two cannot touch and
    // differ just in the water jump flag.
    edict_rec_t* b = Player(2, 130, 300, kStand);
    a->v.state_flags = ENT_IS_CLIENT | ENT_ON_GROUND | ENT_WATER_JUMP;
    a->v.linear_velocity[0] = b->v.linear_velocity[0] = 300;
    // With the globals pointing at the water-jumping player, a walk that took its flags from them
    // and not from the edict being moved would keep the second player from climbing too.
    current_player = a;
    current_client = &server_persistent.client_slots[0];
    vm_run_t run = Frames(1);
    ASSERT_FALSE(run.aborted) << run.out;
    EXPECT_EQ(b->v.position[2], kStand + 8);
    EXPECT_EQ(a->v.position[2], kStand);
    EXPECT_LT(a->v.position[0], 144);
    // These globals outlast the level, so they are cleared lest a later test find a pointer to an
    // edict that is gone.
    current_player = nullptr;
    current_client = nullptr;
}

TEST_F(PhysicsWalk, WallFrictionHalvesTheSideSpeedOnlyHeadOn) {
    Start(Room(""));
    edict_rec_t* p = Player(1, 100, 100, kStand, false);
    // A wall built by hand that faces toward -x, so yaw 0 looks straight into it. The plane's
    // normal is the one thing filled in.
    trace_result_t wall{};
    wall.hit_plane.surface_normal[0] = -1;
    struct Case {
        float yaw, after[3];
    };
    // Looking straight at the wall, the 100 into it is removed and the 50 along it is halved to
    // 25, while z keeps its 7. At yaw 60 the view meets the wall's normal with a dot product of
    // -0.5, which no longer counts as head on, and the velocity stays whole.
    for (Case c : {Case{0, {0, 25, 7}}, Case{60, {100, 50, 7}}}) {
        p->v.look_angles[1] = c.yaw;
        const float velocity[3] = {100, 50, 7};
        VectorCopy(velocity, p->v.linear_velocity);
        SV_ApplyWallFriction(p, &wall);
        for (int i = 0; i < 3; i++) { EXPECT_FLOAT_EQ(p->v.linear_velocity[i], c.after[i]) << c.yaw << " axis " << i; }
    }
}

TEST_F(PhysicsWalk, AStuckPlayerTriesItsLastPlaceThenTheNearestFreeSpot) {
    Start(Room(""));
    struct Case {
        const char* what;
        float z, previous_z, expected[3];
    };
    // At z 20 the feet are at -4, inside the floor, and at 21 they are at -3, so in the last case
    // neither place will do. In the first case the previous height of 90 must not be used, because
    // the player is not stuck at all.
    const Case cases[] = {
        {"free", kStand, 90, {200, 200, kStand}},
        {"last place free", 20, kStand, {200, 200, kStand}},
        // z first, then x, then y from -1: the first free spot is 4 up and one back on both.
        {"both stuck", 20, 21, {199, 199, 24}},
    };
    for (const Case& c : cases) {
        edict_rec_t* p = Player(1, 200, 200, c.z, false);
        const float previous[3] = {200, 200, c.previous_z};
        VectorCopy(previous, p->v.previous_position);
        vm_run_t run = InFrame([p] { SV_FreeStuckPlayer(p); });
        ASSERT_FALSE(run.aborted) << run.out;
        EXPECT_EQ(run.out, "") << c.what;
        for (int i = 0; i < 3; i++) { EXPECT_EQ(p->v.position[i], c.expected[i]) << c.what << " axis " << i; }
        // A player who is free has his present place saved as the one to return to, replacing the
        // 90 given above.
        if (c.z == kStand) { EXPECT_EQ(p->v.previous_position[2], kStand) << c.what; }
    }
}

TEST_F(PhysicsWalk, WaterLevelsFromFeetToEyesAndNoGravityFromTheWaist) {
    Start(Room("box 0 0 0 512 512 128 *water1\n"));
    sv_gravity.number = 800;
    struct Case {
        float z;
        int level;
        float velocity_z;
    };
    // The water's surface is at 128. At z 130 the feet are under it but the waist, near 134, is
    // not; at 110 the waist is under and the eyes, 22 above the position, are at 132; at 90 the
    // eyes are at 112. Only the first case gets one frame of gravity, 800 * 0.1 = 80.
    for (Case c : {Case{130, 1, -80}, Case{110, 2, 0}, Case{90, 3, 0}}) {
        edict_rec_t* p = Player(1, 200, 200, c.z);
        p->v.state_flags = ENT_IS_CLIENT;
        vm_run_t run = Frames(1);
        ASSERT_FALSE(run.aborted) << run.out;
        EXPECT_EQ(p->v.immersion_level, c.level) << c.z;
        EXPECT_EQ(p->v.immersion_contents, CONT_WATER) << c.z;
        EXPECT_EQ(p->v.linear_velocity[2], c.velocity_z) << c.z;
    }
}

// ---- tossed objects

using PhysicsToss = PhysicsTest;

TEST_F(PhysicsToss, BouncesLeaveWithHalfTheSpeedAndRestBelowSixty) {
    Start(Room(""));
    struct Case {
        int kind;
        float incoming, outgoing;
        bool rests;
    };
    // The bouncing ball turns -240 into 120. From -100 the bounce would be 50, which is under 60,
    // so the ball comes to rest. The falling kind keeps no bounce even at -240. Starting at height
    // 10, each ball reaches the floor within its one frame.
    for (Case c : {Case{MOVETYPE_BOUNCING, -240, 120, false}, Case{MOVETYPE_BOUNCING, -100, 0, true},
                   Case{MOVETYPE_FALLING, -240, 0, true}}) {
        edict_rec_t* ball = Ball(100, 100, 10, c.kind);
        ball->v.linear_velocity[2] = c.incoming;
        ball->v.spin_velocity[1] = 90;
        vm_run_t run = Frames(1);
        ASSERT_FALSE(run.aborted) << run.out;
        std::string what = std::to_string(c.kind) + " at " + std::to_string(c.incoming);
        EXPECT_EQ(ball->v.linear_velocity[2], c.outgoing) << what;
        EXPECT_EQ((Flags(ball) & ENT_ON_GROUND) != 0, c.rests) << what;
        // Coming to rest also stops the spin; a ball that bounces off goes on turning at its old
        // rate.
        EXPECT_EQ(ball->v.spin_velocity[1], c.rests ? 0 : 90) << what;
        if (c.rests) { EXPECT_EQ(ball->v.standing_on, 0) << what; }
        ED_FreeEdict(ball);
    }
}

TEST_F(PhysicsToss, GravityComesBeforeTheMove) {
    Start(Room(""));
    sv_gravity.number = 800;
    edict_rec_t* box = Ball(100, 100, 200, MOVETYPE_FALLING);
    std::vector<float> fallen;
    for (int frame = 0; frame < 3; frame++) {
        ASSERT_FALSE(Frames(1).aborted);
        fallen.push_back(200 - box->v.position[2]);
    }
    // The speed grows by 80 each frame before it is used, so the frames cover 8, 16 and 24 units.
    // Moving first would give 0, 8 and 24 in total.
    EXPECT_EQ(fallen, (std::vector<float>{8, 24, 48}));
}

TEST_F(PhysicsToss, NumbersThatAreNotFiniteAreRepairedWithANote) {
    Start(Room(""));
    struct Case {
        float velocity, position;
        const char* note;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (Case c : {Case{nan, 100, "Got a NaN velocity on ball\n"}, Case{-inf, 100, "Got a NaN velocity on ball\n"},
                   Case{0, inf, "Got a NaN origin on ball\n"}}) {
        // The ball is made and linked at a good place, and the bad number is planted afterwards,
        // so it is the frame that has to deal with it.
        edict_rec_t* ball = Ball(100, 100, 100, MOVETYPE_AIRBORNE);
        ball->v.linear_velocity[0] = c.velocity;
        ball->v.position[0] = c.position;
        vm_run_t run = Frames(1);
        ASSERT_FALSE(run.aborted) << run.out;
        // The whole output is compared: the note appears once, so the number is already repaired
        // when the same frame looks at it again. An infinite value gets the same wording as NaN.
        EXPECT_EQ(run.out, c.note);
        EXPECT_EQ(ball->v.linear_velocity[0], 0);
        EXPECT_TRUE(std::isfinite(ball->v.position[0]));
        ED_FreeEdict(ball);
    }
    // Past the limit only clamped.
    edict_rec_t* fast = Ball(256, 256, 128, MOVETYPE_AIRBORNE);
    fast->v.linear_velocity[1] = -5000;
    InFrame([fast] { SV_BoundVelocity(fast); });
    // The limit is sv_maxvelocity, 2000 by default. It applies to each axis and keeps the sign.
    EXPECT_EQ(fast->v.linear_velocity[1], -2000);
}

// ---- water and landing sounds, with the sample game's program and precaches

class PhysicsSound : public PhysicsTest {
protected:
    // The base set-up comes first, as it registers the variables. The world's function is then run
    // with the world as self to fill the sound list, and the level is made active only after that,
    // so the precaches happen while it is still loading.
    void SetUp() override {
        PhysicsTest::SetUp();
        mount_ = Level_MountSample();
        Level_StartFromSearchPath("maps/start.bsp");
        pr_global_struct->self_entity = 0;
        ASSERT_FALSE(Vm_Call("world").aborted);
        server_level.phase = LEVEL_ACTIVE;
    }
    void TearDown() override {
        Level_UnmountSample(mount_);
        PhysicsTest::TearDown();
    }
    static int SoundIndex(const char* name) {
        // Slot 0 holds no sound and the list ends at the first empty slot. A name that is not
        // found gives -1, which the callers' check for an index above 0 turns into a failure.
        for (int i = 1; i < PRECACHE_SLOTS && server_level.sound_names[i]; i++)
            if (std::strcmp(server_level.sound_names[i], name) == 0) return i;
        return -1;
    }
    // The frame's svc_sound messages as (entity x 8 + channel, sound index), with mask 0.
    static std::vector<std::pair<int, int>> FrameSounds(vm_run_t* run) {
        // Emptied before the frame, so that what is read afterwards was all written by this one
        // frame.
        SZ_Reset(&server_level.frame_datagram);
        *run = Frames(1);
        std::vector<std::pair<int, int>> sounds;
        const sizebuf& d = server_level.frame_datagram;
        // With mask 0 there are no volume or attenuation bytes, so a message has a fixed 11 bytes:
        // type, mask, two for entity and channel, one for the sound, and three coordinates of two
        // bytes each.
        for (int at = 0; at + 11 <= d.length; at += 11) {
            EXPECT_EQ(d.data[at], svc_sound);
            EXPECT_EQ(d.data[at + 1], 0);
            sounds.emplace_back(d.data[at + 2] | d.data[at + 3] << 8, d.data[at + 4]);
        }
        // A message of some other length would leave a remainder here, even if its first bytes
        // happened to pass the checks above.
        EXPECT_EQ(d.length % 11, 0);
        return sounds;
    }
    level_sample_mount_t mount_{};
};

TEST_F(PhysicsSound, EnteringAndLeavingWaterSplashesButLavaFromWaterDoesNot) {
    const int splash = SoundIndex("misc/h2ohit1.wav");
    ASSERT_GT(splash, 0);
    const float air[3] = {0, -160, 48};
    edict_rec_t* flyer = Level_Entity(air, kPlayerMin, kPlayerMax, SOLID_SLIDING_BOX, ENT_FLIES | ENT_IS_MONSTER);
    flyer->v.motion_kind = MOVETYPE_MONSTER_STEP;
    // The sounds are expected on channel 0, so the packed number is just the entity times 8.
    const int entity = NUM_FOR_EDICT(flyer) * 8;
    struct Step {
        const char* where;
        float at[3];
        std::vector<std::pair<int, int>> sounds;
    };
    // The steps are one sequence: each compares the contents at the new place with those
    // remembered from the step before. The first look just records them without a sound. Water to
    // lava stays silent since both are liquid; only passing between air and a liquid splashes.
    const Step steps[] = {
        {"air, first look", {0, -160, 48}, {}},
        {"air to water", {144, -144, -50}, {{entity, splash}}},
        {"still water", {150, -150, -50}, {}},
        {"water to lava", {0, 624, -32}, {}},
        {"lava to air", {0, 624, 100}, {{entity, splash}}},
    };
    for (const Step& s : steps) {
        VectorCopy(s.at, flyer->v.position);
        vm_run_t run;
        EXPECT_EQ(FrameSounds(&run), s.sounds) << s.where;
        EXPECT_FALSE(run.aborted) << run.out;
    }
    EXPECT_EQ(flyer->v.immersion_contents, CONT_EMPTY);
    // Out of the water the level holds the contents found there.
    EXPECT_EQ(flyer->v.immersion_level, CONT_EMPTY);
}

TEST_F(PhysicsSound, AFallingMonsterThatLandsFastThuds) {
    sv_gravity.number = 800;
    const int thud = SoundIndex("demon/dland2.wav");
    ASSERT_GT(thud, 0);
    // From 40 up the falls are 8, 16 and 24 units, 48 in total, so the monster lands in frame 3
    // already moving fast. From 1 up it lands in the first frame, having had no speed before it,
    // and makes no sound. The remaining frames show that a landing thuds once.
    for (float drop : {40.0f, 1.0f}) {
        const float above[3] = {-160, 128, kStand + drop};
        edict_rec_t* monster = Level_Entity(above, kPlayerMin, kPlayerMax, SOLID_SLIDING_BOX, ENT_IS_MONSTER);
        monster->v.motion_kind = MOVETYPE_MONSTER_STEP;
        const int entity = NUM_FOR_EDICT(monster) * 8;
        std::vector<int> thud_frames;
        for (int frame = 1; frame <= 5; frame++) {
            vm_run_t run;
            for (const auto& sound : FrameSounds(&run)) {
                EXPECT_EQ(sound, std::make_pair(entity, thud)) << drop;
                thud_frames.push_back(frame);
            }
        }
        EXPECT_EQ(thud_frames, drop > 1 ? std::vector<int>{3} : std::vector<int>{}) << drop;
        EXPECT_EQ(Flags(monster) & ENT_ON_GROUND, ENT_ON_GROUND) << drop;
        ED_FreeEdict(monster);
    }
}

// ---- pushers

// A door sliding along -x at 100 units a second, a wall in the path of its upper half, and a
// platform.
const std::string kPusherMap = Room("box 240 260 0 262 400 96 stone\n",
                                    "{\n\"spawn_class\" \"door\"\nbox 300 100 0 316 400 96 door\n}\n"
                                    "{\n\"spawn_class\" \"platform\"\nbox 100 420 0 200 500 16 plat\n}\n");

using PhysicsPusher = PhysicsTest;

TEST_F(PhysicsPusher, ABlockedPushRollsEverythingBackAndCallsTheBlockedFunctionIfAny) {
    for (bool with_function : {true, false}) {
        Start(kPusherMap, 2);
        // The door's face moves from 300 to 290. This player's side is at 299, so he is pushed 10
        // units to 273. Being the lower edict he is moved before the other one blocks, which gives
        // the rollback something to undo.
        edict_rec_t* a = Player(1, 283, 150, kStand, false);     // pushed freely
        // His far side is at 262.125 and the wall ends at 262, so there is an eighth of a unit to
        // give where 10 would be needed.
        edict_rec_t* b = Player(2, 278.125f, 300, kStand, false); // pressed against the wall
        edict_rec_t* door = Level_BrushEntity("*1");
        door->v.linear_velocity[0] = -100;
        door->v.local_clock = 5;
        // A pusher moves only while its think time lies ahead of its own clock, so this is set far
        // enough off to never come due here.
        door->v.think_time = 100;
        door->v.blocked_fn = with_function ? Vm_Function("count_block") : 0;
        const float a_before[3] = {a->v.position[0], a->v.position[1], a->v.position[2]};
        const float b_before[3] = {b->v.position[0], b->v.position[1], b->v.position[2]};

        vm_run_t run = Frames(1);
        ASSERT_FALSE(run.aborted) << with_function << run.out;
        EXPECT_EQ(run.out, "") << with_function;
        EXPECT_EQ(door->v.position[0], 0) << with_function;
        // The clock goes back along with the door. Otherwise its think would come before it had
        // covered the distance.
        EXPECT_EQ(door->v.local_clock, 5) << with_function;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(a->v.position[i], a_before[i]) << with_function << " axis " << i;
            EXPECT_EQ(b->v.position[i], b_before[i]) << with_function << " axis " << i;
        }
        EXPECT_EQ(Counter("blocks"), with_function ? 1 : 0);
        if (with_function) { EXPECT_EQ(Vm_Global("blocked_by").i, EDICT_TO_PROG(b)); }
        // Once the player is gone the door goes on.
        b->v.position[0] = 450;
        // Without linking, the world would still have him filed at the old place in the door's
        // way.
        SV_RelinkEntity(b, false);
        ASSERT_FALSE(Frames(1).aborted);
        EXPECT_EQ(door->v.position[0], -10) << with_function;
        EXPECT_FLOAT_EQ(a->v.position[0], 273) << with_function;
    }
}

TEST_F(PhysicsPusher, ACorpseIsFlattenedAndTheDoorGoesOn) {
    Start(kPusherMap);
    // The same spot in which a living player blocks the door. What differs is SOLID_PASS_THROUGH,
    // which lets the door squash the box instead of stopping.
    const float pressed[3] = {278.125f, 300, kStand};
    edict_rec_t* corpse = Level_Entity(pressed, kPlayerMin, kPlayerMax, SOLID_PASS_THROUGH);
    corpse->v.motion_kind = MOVETYPE_FALLING;
    corpse->v.state_flags = ENT_ON_GROUND;
    edict_rec_t* door = Level_BrushEntity("*1");
    door->v.linear_velocity[0] = -100;
    door->v.think_time = 100;
    ASSERT_FALSE(Frames(1).aborted);
    EXPECT_EQ(door->v.position[0], -10);
    EXPECT_FLOAT_EQ(door->v.local_clock, 0.1f);
    // The sides shrink to 0 and the top drops to the bottom at -24, leaving a single point at the
    // corpse's feet.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(corpse->v.box_min[i], i == 2 ? -24 : 0) << i;
        EXPECT_EQ(corpse->v.box_max[i], i == 2 ? -24 : 0) << i;
    }
}

TEST_F(PhysicsPusher, RidersRiseWithAPlatformAndOnlyPlayersKeepTheirFooting) {
    Start(kPusherMap);
    edict_rec_t* platform = Level_BrushEntity("*2");
    platform->v.linear_velocity[2] = 100;
    platform->v.think_time = 100;
    edict_rec_t* player = Player(1, 130, 460, 16 + kStand, false);
    player->v.standing_on = EDICT_TO_PROG(platform);
    edict_rec_t* box = Level_Box(175, 460, 16 + 4 + DIST_EPSILON, 4, SOLID_SLIDING_BOX, ENT_ON_GROUND);
    box->v.motion_kind = MOVETYPE_FALLING;
    box->v.standing_on = EDICT_TO_PROG(platform);
    edict_rec_t* beside = Level_Box(300, 460, 4 + DIST_EPSILON, 4, SOLID_SLIDING_BOX, ENT_ON_GROUND);
    beside->v.motion_kind = MOVETYPE_FALLING;

    // The pusher is run by itself, because a full frame would also run the falling boxes' own
    // physics and could change the ground flags checked below.
    vm_run_t run = InFrame([platform] { SV_RunPusher(platform); });
    ASSERT_FALSE(run.aborted) << run.out;
    EXPECT_EQ(platform->v.position[2], 10);
    EXPECT_EQ(player->v.position[2], 26 + kStand);
    EXPECT_EQ(box->v.position[2], 30 + DIST_EPSILON);
    EXPECT_EQ(Flags(player) & ENT_ON_GROUND, ENT_ON_GROUND);
    // The box was carried up like the player, from 20 to 30, but loses its ground flag. The one
    // beside the platform was not moved and keeps its flag.
    EXPECT_EQ(Flags(box) & ENT_ON_GROUND, 0);
    EXPECT_EQ(beside->v.position[2], 4 + DIST_EPSILON);
    EXPECT_EQ(Flags(beside) & ENT_ON_GROUND, ENT_ON_GROUND);
}

TEST_F(PhysicsPusher, APusherMovesOnlyUpToItsThinkAndThinksOnce) {
    Start(kPusherMap);
    edict_rec_t* platform = Level_BrushEntity("*2");
    platform->v.linear_velocity[2] = 100;
    platform->v.local_clock = 0;
    platform->v.think_time = 0.25f;
    platform->v.think_fn = Vm_Function("count_think");
    std::vector<float> heights, thinks;
    for (int frame = 0; frame < 4; frame++) {
        ASSERT_FALSE(Frames(1).aborted);
        heights.push_back(platform->v.position[2]);
        thinks.push_back(Counter("thinks"));
    }
    ASSERT_EQ(heights.size(), 4u);
    // The first two frames cover 10 units each. Then just 0.05 s remain before the think at 0.25,
    // so the third covers 5 and the clock stops exactly on the think time.
    EXPECT_FLOAT_EQ(heights[0], 10);
    EXPECT_FLOAT_EQ(heights[1], 20);
    EXPECT_FLOAT_EQ(heights[2], 25);
    // With no think ahead of its clock it stays.
    EXPECT_EQ(heights[3], heights[2]);
    EXPECT_EQ(thinks, (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(platform->v.local_clock, 0.25f);
}

// ---- the frame walk

using PhysicsFrame = PhysicsTest;

TEST_F(PhysicsFrame, RetouchFramesRelinkEveryEdictWhileNotZero) {
    struct Case {
        float retouch;
        float touches, left;
    };
    // The count drops by one each frame and relinking goes on while it is not exactly zero. From 2
    // it runs 2, 1, 0 and touches twice; from 0.5 it runs 0.5, -0.5, -1.5, -2.5, skips zero and
    // touches in all three frames.
    for (Case c : {Case{2, 2, 0}, Case{0.5f, 3, -2.5f}}) {
        Start(Room(""));
        edict_rec_t* trigger = Level_Box(100, 100, 50, 8, SOLID_TOUCH_ONLY);
        trigger->v.touch_fn = Vm_Function("count_touch");
        // This box overlaps the trigger. Neither has a velocity, so the touches counted come from
        // the relinking.
        Level_Box(104, 100, 50, 8, SOLID_BLOCK_BOX);
        pr_global_struct->retouch_frames = c.retouch;
        ASSERT_FALSE(Frames(3).aborted);
        EXPECT_EQ(Counter("touches"), c.touches) << c.retouch;
        EXPECT_EQ(pr_global_struct->retouch_frames, c.left) << c.retouch;
        EXPECT_EQ(Counter("frames"), 3);
        EXPECT_DOUBLE_EQ(server_level.level_time, 1.3);
    }
}

TEST_F(PhysicsFrame, AnEdictSpawnedByAThinkMovesInTheSameFrame) {
    Start(Room(""));
    edict_rec_t* spawner = Level_Box(100, 100, 50, 8, SOLID_PASS_THROUGH);
    // The level's clock starts at 1, so this think is due in the very first frame.
    spawner->v.think_time = 1;
    spawner->v.think_fn = Vm_Function("spawn_ghost");
    ASSERT_FALSE(Frames(1).aborted);
    edict_rec_t* ghost = PROG_TO_EDICT(Vm_Global("spawned").i);
    // The walk goes up through the edict numbers, so a higher number is what lets it still reach
    // the new edict, provided it reads the edict count afresh on each pass.
    ASSERT_GT(NUM_FOR_EDICT(ghost), NUM_FOR_EDICT(spawner));
    EXPECT_FLOAT_EQ(ghost->v.position[0], 10);
}

TEST_F(PhysicsFrame, UnknownKindsAreFatal) {
    Start(Room(""));
    edict_rec_t* odd = Level_Box(100, 100, 50, 8, SOLID_PASS_THROUGH);
    odd->v.motion_kind = 11;
    // The exit happens in a child process, so the test itself carries on with its level intact and
    // can try the next value.
    EXPECT_EXIT(Frames(1), testing::ExitedWithCode(1), FatalLine("SV_Physics: bad movetype 11"));
    odd->v.motion_kind = std::numeric_limits<float>::quiet_NaN();
    // NaN has no integer value; PR_TruncToInt turns it into the lowest int, and that number
    // appears in the message.
    EXPECT_EXIT(Frames(1), testing::ExitedWithCode(1), FatalLine("SV_Physics: bad movetype -2147483648"));
    ED_FreeEdict(odd);
    edict_rec_t* p = Player(1, 100, 100, kStand);
    // A monster's kind is valid for other edicts but not for one in a player's slot, which goes
    // through a switch of its own. The odd edict was freed first so that the player is the sole
    // cause.
    p->v.motion_kind = MOVETYPE_MONSTER_STEP;
    EXPECT_EXIT(Frames(1), testing::ExitedWithCode(1), FatalLine("SV_Physics_client: bad movetype 4"));
}

TEST_F(PhysicsFrame, NoFrameStartFunctionIsAHostError) {
    Start(Room(""));
    pr_global_struct->frame_start_fn = 0;
    vm_run_t run = Frames(1);
    EXPECT_TRUE(run.aborted);
    EXPECT_NE(run.out.find("PR_ExecuteProgram: NULL function"), std::string::npos) << run.out;
    // The clock still stands at 1 because the error left the frame before its time was added. That
    // is also why a think time of 1 is due in the next frame below.
    EXPECT_DOUBLE_EQ(server_level.level_time, 1);

    // Nor is a think that is due without a function.
    pr_global_struct->frame_start_fn = Vm_Function("start_frame");
    edict_rec_t* e = Level_Box(100, 100, 50, 8, SOLID_PASS_THROUGH);
    e->v.think_time = 1;
    run = Frames(1);
    EXPECT_TRUE(run.aborted);
    EXPECT_NE(run.out.find("PR_ExecuteProgram: NULL function"), std::string::npos) << run.out;
}

TEST_F(PhysicsFrame, APlayerFreedByItsThinkNeitherMovesNorPostThinks) {
    // Each kind that a player may have takes its own branch and runs the think there, so each has
    // to notice by itself that the edict is gone.
    for (int kind : {MOVETYPE_PLAYER, MOVETYPE_AIRBORNE, MOVETYPE_GHOST, MOVETYPE_FALLING, MOVETYPE_FIXED}) {
        Start(Room(""));
        edict_rec_t* p = Player(1, 100, 100, 100);
        p->v.motion_kind = static_cast<float>(kind);
        p->v.state_flags = ENT_IS_CLIENT;
        p->v.linear_velocity[0] = 100;
        p->v.think_time = 1;
        p->v.think_fn = Vm_Function("free_self");
        vm_run_t run = Frames(1);
        ASSERT_FALSE(run.aborted) << kind << run.out;
        EXPECT_TRUE(p->is_free) << kind;
        EXPECT_EQ(Counter("pre_thinks"), 1) << kind;
        EXPECT_EQ(Counter("post_thinks"), 0) << kind;
        // Freeing sets the position to zero, so a move made afterwards with the speed of 100 would
        // show up as 10 on x.
        for (int i = 0; i < 3; i++) { EXPECT_EQ(p->v.position[i], 0) << kind << " axis " << i; }
    }
}

TEST_F(PhysicsFrame, PlayersOfSlotsNotTakenAreLeftAlone) {
    Start(Room(""), 2);
    edict_rec_t* taken = Player(1, 100, 100, 100);
    // Same height, flags and speed as the first player; the slot not being taken is the difference
    // under test.
    edict_rec_t* idle = Player(2, 300, 100, 100, false);
    taken->v.state_flags = idle->v.state_flags = ENT_IS_CLIENT;
    taken->v.linear_velocity[0] = idle->v.linear_velocity[0] = 100;
    ASSERT_FALSE(Frames(1).aborted);
    EXPECT_FLOAT_EQ(taken->v.position[0], 110);
    EXPECT_EQ(idle->v.position[0], 300);
    EXPECT_EQ(Counter("pre_thinks"), 1);
    EXPECT_EQ(Counter("post_thinks"), 1);
}

TEST_F(PhysicsFrame, TheServerRegistersItsThirteenVariablesOnce) {
    // The set-up has already called this once, so a second registration of the same names must
    // leave one entry each in the list counted below.
    Level_Init();
    struct Case {
        const char* name;
        const char* value;
        int save, notify;
    };
    const Case cases[] = {
        {"sv_maxvelocity", "2000", 0, 0}, {"sv_gravity", "800", 0, 1},    {"sv_friction", "4", 0, 1},
        {"edgefriction", "2", 0, 0},      {"sv_stopspeed", "100", 0, 0},  {"sv_maxspeed", "320", 0, 1},
        {"sv_accelerate", "10", 0, 0},    {"sv_idealpitchscale", "0.8", 0, 0}, {"sv_aim", "0.93", 0, 0},
        {"sv_nostep", "0", 0, 0},         {"cx_fullpitch", "0", 1, 0},    {"sv_cullplayers_trace", "1", 0, 0},
        {"sv_cullplayers_notify", "0", 0, 0},
    };
    for (const Case& c : cases) {
        cvar_rec_t* v = Cvar_Lookup(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_STREQ(v->default_text, c.value) << c.name;
        // The set-up changed only the number of sv_gravity, so its text still reads 800 here.
        EXPECT_STREQ(v->text, c.value) << c.name;
        EXPECT_EQ(v->save_flag, c.save) << c.name;
        EXPECT_EQ(v->notify_flag, c.notify) << c.name;
        int count = 0;
        for (cvar_rec_t* r = Cvar_FirstVariable(); r; r = r->next) count += std::strcmp(r->name, c.name) == 0;
        EXPECT_EQ(count, 1) << c.name;
    }
}

} // namespace
