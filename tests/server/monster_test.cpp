// Monster movement through the built-ins a program calls: walking steps up and down and refusing
// edges, flyers and swimmers keeping their band, turning before stepping, and the goal chase.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "core/mathlib.h"
#include "server/monster.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/server/level_fixture.h"

namespace {

// do_step puts 7 in a local, makes the call and adds 1, so after_value is 8 only if the local
// survived. count_touch leaves self_entity pointing at the world, so self_after shows whether the
// engine put self back after running a touch function.
const char* const kProgram = R"(
builtin 32 walk_step(yaw float, distance float)
global frame_start_fn function idle
global step_yaw float
global step_distance float
global step_result float
global self_after entity
global after_value float
global touches float
function idle()
end
// A step with a local live across the call: the caller must go on in its own frame.
function do_step()
  local before float
  STORE_F 7 before
  STORE_F step_yaw GLOBAL_ARG0
  STORE_F step_distance GLOBAL_ARG1
  CALL2 walk_step
  STORE_F GLOBAL_RESULT step_result
  STORE_ENT self_entity self_after
  ADD_F before 1 after_value
end
function count_touch()
  ADD_F touches 1 touches
  STORE_ENT world_entity self_entity
end
)";

// Four lanes along x, each with what lies beyond x 256: lane 1 (y 0..128) a 16-unit step, lane 2
// (y 128..256) a 20-unit wall, lane 3 (y 256..384) a 24-unit pit along its south edge, lane 4
// (y 384..512) a cliff. Lane 1 ends in a block of water.
const char* const kLanes = R"(
{
"spawn_class" "world"
box -16 -16 -116 1040 0 256 stone
box -16 512 -116 1040 528 256 stone
box -16 0 -116 0 512 256 stone
box 1024 0 -116 1040 512 256 stone
box 0 0 256 1024 512 272 ceiling
box -16 -16 -132 1040 528 -116 stone
box 0 0 -16 1024 256 0 floor
box 256 0 0 512 128 16 stone
box 256 128 0 512 256 20 stone
box 0 288 -16 1024 384 0 floor
box 0 256 -16 256 288 0 floor
box 256 256 -40 1024 288 -24 floor
box 0 384 -16 256 512 0 floor
box 256 384 -116 1024 512 -100 floor
box 700 0 0 1000 128 128 *water1
}
)";

// A pocket open only to the west, in a room.
const char* const kPocket = R"(
{
"spawn_class" "world"
box -16 -16 -16 528 528 0 floor
box -16 -16 256 528 528 272 ceiling
box -16 -16 0 0 528 256 stone
box 512 -16 0 528 528 256 stone
box 0 -16 0 512 0 256 stone
box 0 512 0 512 528 256 stone
box 260 260 0 340 280 128 stone
box 260 320 0 340 340 128 stone
box 320 280 0 340 320 128 stone
}
)";

// Origin height of a monster standing on a floor at z 0: its box reaches 24 below the origin, and
// DIST_EPSILON is the gap a trace keeps from a surface. A step that ends on level floor therefore
// gives back this same height, and the tests can compare it exactly.
constexpr float kStand = 24 + DIST_EPSILON;
const float kMin[3] = {-16, -16, -24}, kMax[3] = {16, 16, 32};

// Each test starts its own level, since the maps differ, and must do so before using these
// helpers: they allocate edicts in the current level and look up globals of the loaded program.
class MonsterTest : public testing::Test {
protected:
    static edict_rec_t* Monster(float x, float y, float z, int flags) {
        const float at[3] = {x, y, z};
        edict_rec_t* e = Level_Entity(at, kMin, kMax, SOLID_SLIDING_BOX, flags | ENT_IS_MONSTER);
        e->v.motion_kind = MOVETYPE_MONSTER_STEP;
        // The most degrees one turn can cover. The chase tests count on it or replace it.
        e->v.turn_rate = 20;
        return e;
    }
    // Not in anyone's way.
    static edict_rec_t* Marker(float x, float y, float z) {
        const float at[3] = {x, y, z};
        // Pass-through, so a marker may sit inside a floor or wall and never blocks the monster
        // that heads for it.
        return Level_Entity(at, kMin, kMax, SOLID_PASS_THROUGH);
    }
    // Built-in 32 from a program function, on the monster as self; its result.
    static float Step(edict_rec_t* monster, float yaw, float distance) {
        pr_global_struct->self_entity = EDICT_TO_PROG(monster);
        Vm_Global("step_yaw").f = yaw;
        Vm_Global("step_distance").f = distance;
        // A refused step stores 0, so -1 can only mean that the program never got as far as
        // storing a result.
        Vm_Global("step_result").f = -1;
        vm_run_t run = Vm_Call("do_step");
        EXPECT_FALSE(run.aborted) << run.out;
        // Holds even when the step ran a touch function that changed self.
        EXPECT_EQ(Vm_Global("self_after").i, EDICT_TO_PROG(monster));
        EXPECT_EQ(Vm_Global("after_value").f, 8);
        return Vm_Global("step_result").f;
    }
    // Program fields are floats, so the flags have to become an integer before bits can be tested.
    static int Flags(const edict_rec_t* e) { return PR_TruncToInt(e->v.state_flags); }
};

using MonsterStep = MonsterTest;

// Each monster starts with its front at 236 + 16 = 252. Eight units take the front to 260, just
// over the line at 256 where the lanes change; forty take the whole box past it, to 260..292. A
// refused step must leave the position exactly as it was.
TEST_F(MonsterStep, WalkersClimbStepsButNotWallsAndRefuseDrops) {
    Level_Start(kProgram, kLanes);
    struct Case {
        const char* what;
        float y, distance;
        int flags;
        float result, dx, dz;
    };
    const Case cases[] = {
        {"16-unit step", 64, 8, ENT_ON_GROUND, 1, 8, 16},
        {"20-unit wall", 192, 8, ENT_ON_GROUND, 0, 0, 0},
        {"a corner over a 24-unit drop", 300, 8, ENT_ON_GROUND, 0, 0, 0},
        {"off a cliff", 448, 40, ENT_ON_GROUND, 0, 0, 0},
        {"off a cliff half off the ground", 448, 40, ENT_ON_GROUND | ENT_PARTIAL_GROUND, 1, 40, 0},
    };
    for (const Case& c : cases) {
        edict_rec_t* m = Monster(236, c.y, kStand, c.flags);
        float result = Step(m, 0, c.distance);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(m->v.position[0], 236 + c.dx) << c.what;
        EXPECT_EQ(m->v.position[1], c.y) << c.what;
        EXPECT_EQ(m->v.position[2], kStand + c.dz) << c.what;
        if (c.flags & ENT_PARTIAL_GROUND) { EXPECT_EQ(Flags(m) & ENT_ON_GROUND, 0) << c.what; }
        // Two cases start from the same spot, so a monster left behind would stand in the way of
        // the next.
        ED_FreeEdict(m);
    }
}

// At x 236 the box ends at 252, short of the pit. At x 244 it spans x 228..260 and y 284..316, so
// one corner hangs over the pit, whose floor is 24 down. At x 256 half the box rests on the
// 16-unit step and the other half has floor 16 below, which still counts.
TEST_F(MonsterStep, TheGroundTestWantsFloorWithinAStepUnderEveryCorner) {
    Level_Start(kProgram, kLanes);
    struct Case {
        float x, y;
        float on_ground;
    };
    // Wholly on the floor; one corner over the pit; the middle over the 16-unit step.
    for (Case c : {Case{236, 300, 1}, Case{244, 300, 0}, Case{256, 64, 1}}) {
        // Only the case at x 256 stands on the raised floor, so it starts 16 higher.
        edict_rec_t* m = Monster(c.x, c.y, c.x == 256 ? kStand + 16 : kStand, ENT_ON_GROUND);
        Level_ArgEntity(0, m);
        vm_run_t run = Level_CallBuiltin(40, 1);
        ASSERT_FALSE(run.aborted) << run.out;
        EXPECT_EQ(Level_ResultFloat(), c.on_ground) << c.x << " " << c.y;
        ED_FreeEdict(m);
    }
}

TEST_F(MonsterStep, AStepRunsTouchesAndTheCallerGoesOnAsItself) {
    Level_Start(kProgram, kLanes);
    // The trigger spans x 242..258 and already overlaps the monster, whose front is at 252. Both
    // were linked without touches, so the single touch counted below comes from the step itself.
    edict_rec_t* trigger = Level_Box(250, 64, 40, 8, SOLID_TOUCH_ONLY);
    trigger->v.touch_fn = Vm_Function("count_touch");
    edict_rec_t* m = Monster(236, 64, kStand, ENT_ON_GROUND);
    EXPECT_EQ(Step(m, 0, 8), 1);
    EXPECT_EQ(Vm_Global("touches").f, 1);
    // Nothing moves without footing or flight.
    edict_rec_t* floating = Monster(100, 448, 100, 0);
    EXPECT_EQ(Step(floating, 0, 8), 0);
    EXPECT_EQ(floating->v.position[0], 100);
}

using MonsterFly = MonsterTest;

// More than 40 above the enemy the flyer sinks by 8, less than 30 above it rises by 8, and in
// between it keeps its height. The correction is part of the same step as the 8 units forward.
TEST_F(MonsterFly, FlyersKeepThirtyToFortyAboveTheirEnemy) {
    Level_Start(kProgram, kLanes);
    struct Case {
        float above, dz;
    };
    for (Case c : {Case{45, -8}, Case{25, 8}, Case{35, 0}}) {
        edict_rec_t* flyer = Monster(100, 64, 150, ENT_FLIES);
        flyer->v.hostile_entity = EDICT_TO_PROG(Marker(100, 64, 150 - c.above));
        EXPECT_EQ(Step(flyer, 0, 8), 1) << c.above;
        EXPECT_EQ(flyer->v.position[0], 108) << c.above;
        EXPECT_EQ(flyer->v.position[2], 150 + c.dz) << c.above;
        ED_FreeEdict(flyer);
    }
}

TEST_F(MonsterFly, ABlockedCorrectionFallsBackToTheStraightMove) {
    Level_Start(kProgram, kLanes);
    // Low over the floor with the enemy far below: down is blocked, straight ahead is not.
    edict_rec_t* low = Monster(100, 64, kStand + 4, ENT_FLIES);
    // The enemy is 45 below, so the first try goes down 8, but only about 4 units are free under
    // the box. The second try drops the correction and keeps the height.
    low->v.hostile_entity = EDICT_TO_PROG(Marker(100, 64, kStand - 41));
    EXPECT_EQ(Step(low, 0, 8), 1);
    EXPECT_EQ(low->v.position[0], 108);
    EXPECT_EQ(low->v.position[2], kStand + 4);
    // Without an enemy a blocked move is not tried again.
    edict_rec_t* walled = Monster(1004, 192, 150, ENT_FLIES);
    EXPECT_EQ(Step(walled, 0, 8), 0);
    EXPECT_EQ(walled->v.position[0], 1004);
}

// The water ends at z 128 and the enemy is far above, so both swimmers want to rise 8. From 124
// that gives 132, out of the water, and the step fails outright, though a level move would have
// stayed in. From 100 it gives 108, which is accepted with the top of the box at 140: the box may
// stick out.
TEST_F(MonsterFly, SwimmersStayInTheWater) {
    Level_Start(kProgram, kLanes);
    struct Case {
        float z, result, z_after;
    };
    // Near the top the correction up would leave the water; deeper it is made.
    for (Case c : {Case{124, 0, 124}, Case{100, 1, 108}}) {
        edict_rec_t* swimmer = Monster(850, 64, c.z, ENT_SWIMS);
        swimmer->v.hostile_entity = EDICT_TO_PROG(Marker(850, 64, 300));
        EXPECT_EQ(Step(swimmer, 0, 8), c.result) << c.z;
        EXPECT_EQ(swimmer->v.position[0], c.result ? 858 : 850) << c.z;
        EXPECT_EQ(swimmer->v.position[2], c.z_after) << c.z;
        ED_FreeEdict(swimmer);
    }
}

TEST_F(MonsterFly, AnEnemyOrGoalThatNamesNoEdictIsARunError) {
    Level_Start(kProgram, kLanes);
    edict_rec_t* flyer = Monster(100, 64, 150, ENT_FLIES);
    // Entity references are byte offsets into the edict array, and 3 is not the start of an edict.
    flyer->v.hostile_entity = 3;
    pr_global_struct->self_entity = EDICT_TO_PROG(flyer);
    Vm_Global("step_yaw").f = 0;
    Vm_Global("step_distance").f = 8;
    // Called directly because Step expects a run that doesn't abort.
    vm_run_t run = Vm_Call("do_step");
    EXPECT_TRUE(run.aborted);
    EXPECT_NE(run.out.find("bad entity reference 3"), std::string::npos) << run.out;
    EXPECT_EQ(flyer->v.position[0], 100);

    // Back to the world, which means no enemy, so that only the goal is bad in the next call. That
    // goal is a whole edict size, but lies before the first edict.
    flyer->v.hostile_entity = 0;
    flyer->v.move_goal = -pr_edict_bytes;
    Level_ArgFloat(0, 10);
    run = Level_CallBuiltin(67, 1);
    EXPECT_TRUE(run.aborted);
    EXPECT_NE(run.out.find("bad entity reference " + std::to_string(-pr_edict_bytes)), std::string::npos) << run.out;
}

using MonsterChase = MonsterTest;

TEST_F(MonsterChase, AMonsterTurnsBeforeItStepsAlongAYaw) {
    Level_Start(kProgram, kLanes);
    struct Case {
        float yaw, target, yaw_after, dy;
    };
    // With 20 degrees a turn, 0 towards 90 gets to 20 and 90 towards 0 gets to 70; both are still
    // 70 off, so the monster stays put. From 80 the turn reaches 90 and the 8 units along y are
    // made.
    for (Case c : {Case{0, 90, 20, 0}, Case{90, 0, 70, 0}, Case{80, 90, 90, 8}}) {
        edict_rec_t* m = Monster(100, 64, kStand, ENT_ON_GROUND);
        m->v.angles[1] = c.yaw;
        int result = -1;
        vm_run_t run = Vm_InFrame([&] {
            pr_global_struct->self_entity = EDICT_TO_PROG(m);
            result = SV_StepTowardYaw(m, c.target, 8);
        });
        ASSERT_FALSE(run.aborted) << run.out;
        // The result is 1 even when only the turn happened: it says that the direction was not
        // blocked, not that the monster moved.
        EXPECT_EQ(result, 1) << c.yaw << " to " << c.target;
        // Angles keep 1/65536 of a turn.
        EXPECT_NEAR(m->v.angles[1], c.yaw_after, 0.01f) << c.yaw << " to " << c.target;
        EXPECT_NEAR(m->v.position[1], 64 + c.dy, 1e-4f) << c.yaw << " to " << c.target;
        ED_FreeEdict(m);
    }
}

// The boxes end at 116 and begin at 124, a gap of 8, so a distance of 10 counts as reached.
TEST_F(MonsterChase, NothingMovesWithinReachOrWithoutFooting) {
    Level_Start(kProgram, kLanes);
    edict_rec_t* m = Monster(100, 64, kStand, ENT_ON_GROUND);
    edict_rec_t* goal = Marker(140, 64, kStand);
    m->v.move_goal = m->v.hostile_entity = EDICT_TO_PROG(goal);
    pr_global_struct->self_entity = EDICT_TO_PROG(m);
    Level_ArgFloat(0, 10);
    // A marker value: on reaching the enemy the built-in returns without writing a result, while
    // the refusal for lack of footing further down writes 0.
    pr_global_struct->result[0] = 123;
    ASSERT_FALSE(Level_CallBuiltin(67, 1).aborted);
    EXPECT_EQ(m->v.position[0], 100);
    EXPECT_EQ(pr_global_struct->result[0], 123);

    m->v.state_flags = ENT_IS_MONSTER;
    goal->v.position[0] = 400;
    // Reach is judged by the linked boxes, so setting the position alone would leave the goal
    // within reach and hide the footing check.
    SV_RelinkEntity(goal, false);
    ASSERT_FALSE(Level_CallBuiltin(67, 1).aborted);
    EXPECT_EQ(m->v.position[0], 100);
    EXPECT_EQ(pr_global_struct->result[0], 0);
}

// At namespace scope, so the observer lambda can use it without a capture.
std::vector<float> tried_directions;

// The pocket leaves 4 units free to the north, east and south, so an 8-unit step fits only due
// west. The old direction is 0, which makes west, 180, the way back and the last to be tried.
TEST_F(MonsterChase, TheChaseTriesEveryOtherDirectionBeforeTurningBack) {
    Level_Start(kProgram, kPocket);
    edict_rec_t* m = Monster(300, 300, kStand, ENT_ON_GROUND);
    // Enough to finish any turn at once, so a direction fails only because the step is blocked.
    m->v.turn_rate = 360;
    edict_rec_t* goal = Marker(-100, -100, kStand);
    m->v.move_goal = m->v.hostile_entity = EDICT_TO_PROG(goal);
    tried_directions.clear();
    sv_chase_observer = [](float yaw) { tried_directions.push_back(yaw); };
    vm_run_t run = Vm_InFrame([m] {
        pr_global_struct->self_entity = EDICT_TO_PROG(m);
        pr_global_struct->args[0][0] = 8;
        // The order of directions depends on the random draws, so the seed is set right before the
        // call.
        COM_SeedRand(1);
        SV_MoveToGoalBuiltin();
    });
    // Cleared before the assertion, which leaves the test on failure and would otherwise keep the
    // observer in place for later tests.
    sv_chase_observer = nullptr;
    ASSERT_FALSE(run.aborted) << run.out;
    // The first draw chases at once; the second swaps the choices, the third walks down.
    EXPECT_EQ(tried_directions, (std::vector<float>{225, 270, 0, 315, 270, 225, 135, 90, 45, 0, 180}));
    EXPECT_EQ(m->v.position[0], 292);
    EXPECT_EQ(m->v.position[1], 300);
    EXPECT_EQ(m->v.position[2], kStand);
    EXPECT_EQ(m->v.angles[1], 180);
}

TEST_F(MonsterChase, WithNowhereToStepTheChaseKeepsItsOldDirectionAndFlagsTheFooting) {
    Level_Start(kProgram, kPocket);
    // Hanging in the pocket: no floor within a step below any direction.
    edict_rec_t* m = Monster(300, 300, 100, ENT_ON_GROUND);
    // Directions are multiples of 45, rounded down: 100 / 45 gives 2, so the old direction is 90,
    // and that is what remains when no step works.
    m->v.target_yaw = 100;
    edict_rec_t* goal = Marker(-100, -100, kStand);
    vm_run_t run = Vm_InFrame([m, goal] {
        pr_global_struct->self_entity = EDICT_TO_PROG(m);
        COM_SeedRand(1);
        // Called directly, without the built-in's own first draw or its try at the current
        // direction.
        SV_PickChaseDirection(m, goal, 8);
    });
    ASSERT_FALSE(run.aborted) << run.out;
    EXPECT_EQ(m->v.target_yaw, 90);
    EXPECT_EQ(Flags(m) & ENT_PARTIAL_GROUND, ENT_PARTIAL_GROUND);
    EXPECT_EQ(m->v.position[0], 300);
    EXPECT_EQ(m->v.position[2], 100);
}

} // namespace
