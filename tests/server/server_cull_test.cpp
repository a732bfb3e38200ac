// Player culling: the traces from a viewer's eye to another player's box, the hull walker they
// use, and what the snapshot leaves out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "client/protocol.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "server/client_messages.h"
#include "server/cull.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/core/model_fixture.h"
#include "tests/server/level_fixture.h"
#include "tests/support/engine.h"
#include "tests/support/test_client.h"

namespace {

// A long hall split by a wall higher than an eye (both halves see each other over it), and a
// full-height crate in the east half.
const char* const kHall = R"(
{
"spawn_class" "world"
box -16 -16 -16 1040 528 0 floor
box -16 -16 256 1040 528 272 ceiling
box -16 -16 0 0 528 256 stone
box 1024 -16 0 1040 528 256 stone
box 0 -16 0 1024 0 256 stone
box 0 512 0 1024 528 256 stone
box 496 0 0 528 512 100 stone
box 700 100 0 740 262 256 metal
}
)";

// The two players start on opposite sides of the wall at x 496 to 528, both at y 100, so it stands
// between them until a test moves one. Tests then ask the trace directly or read the snapshot back
// through Sent.
class Cull : public testing::Test {
protected:
    void SetUp() override {
        Level_Start("function idle()\nend\n", kHall, 2);
        viewer = Player(1, 100, 100);
        other = Player(2, 900, 100);
        server_level.phase = LEVEL_ACTIVE;
        sv_cullplayers_trace.number = 1;
        sv_cullplayers_notify.number = 0;
    }
    void TearDown() override {
        // These are globals that outlive the test, so whatever a test left in them must not reach
        // the next one.
        sv_cullplayers_trace.number = 1;
        sv_cullplayers_notify.number = 0;
    }
    static edict_rec_t* Player(int n, float x, float y) {
        edict_rec_t* e = EDICT_NUM(n);
        ED_ZeroFields(e);
        e->v.position[0] = x;
        e->v.position[1] = y;
        // With a box bottom of -24 this puts the feet on the floor at 0, and the eye at 24 + 22 =
        // 46, well under the wall's top of 100.
        e->v.position[2] = 24;
        const float low[3] = {-16, -16, -24}, high[3] = {16, 16, 32};
        VectorCopy(low, e->v.box_min);
        VectorCopy(high, e->v.box_max);
        e->v.eye_offset[2] = 22;
        e->v.model_number = 1;
        e->v.model_path = PR_SetEngineString("maps/test.bsp");
        SV_RelinkEntity(e, false);
        return e;
    }
    static void MoveTo(edict_rec_t* e, float x, float y) {
        e->v.position[0] = x;
        e->v.position[1] = y;
        SV_RelinkEntity(e, false);
    }
    // Whether the viewer's snapshot holds the other player, and what culling printed.
    bool Sent(std::string* printed = nullptr) {
        uint8_t bytes[SERVER_DATAGRAM_MAX];
        sizebuf out{};
        out.data = bytes;
        out.capacity = sizeof(bytes);
        vm_run_t run = Vm_InFrame([&] { SV_WriteEntityUpdates(viewer, &out); });
        if (printed) *printed = run.out;
        std::vector<ServerMessage> messages;
        std::string error;
        EXPECT_TRUE(DecodeServerMessages(bytes, static_cast<size_t>(out.length), &messages, &error)) << error;
        // Number 2 is the other player's entity, as SetUp made him. A message that fails to decode
        // is reported above, and the search still runs over whatever was decoded.
        for (const ServerMessage& m : messages)
            if (m.code == EU_MARK && m.numbers[0] == 2) return true;
        return false;
    }
    edict_rec_t* viewer = nullptr;
    edict_rec_t* other = nullptr;
};

// The eye is at 46 and the other's box reaches up to 24 + 32 = 56, so a straight line between them
// stays below the wall's top of 100 and must cross it.
TEST_F(Cull, APlayerBehindAWallIsLeftOut) {
    EXPECT_EQ(SV_PlayerHiddenByTrace(viewer, other), 1);
    EXPECT_FALSE(Sent());
    // On the same side he is seen.
    MoveTo(other, 400, 450);
    EXPECT_EQ(SV_PlayerHiddenByTrace(viewer, other), 0);
    EXPECT_TRUE(Sent());
}

// The crate covers y 100 to 262 and the other's box y 240 to 272. A line from the eye to the near
// north corner (844, 272) is at about y 264 when it reaches the crate at x 700, so it slips past.
// At y 180 the box spans 164 to 196, all of it behind the crate.
TEST_F(Cull, OneCornerPastTheCrateIsEnough) {
    // Straight east of the viewer, the crate hides his middle and his south corners.
    MoveTo(viewer, 560, 256);
    MoveTo(other, 860, 256);
    trace_result_t trace;
    const float eye[3] = {560, 256, 46}, point[3] = {0, 0, 0};
    EXPECT_NE(SV_CullTraceHull(server_level.map_model, 0, eye, other->v.position, point, point, &trace), 0);
    EXPECT_EQ(SV_PlayerHiddenByTrace(viewer, other), 0);
    EXPECT_TRUE(Sent());
    // Further south every corner is behind it.
    MoveTo(other, 860, 180);
    MoveTo(viewer, 560, 180);
    EXPECT_EQ(SV_PlayerHiddenByTrace(viewer, other), 1);
}

// The halves see each other over the wall, so without traces the hidden player is still sent. Once
// traces are back he is left out, and the notify variable prints one line for each verdict.
TEST_F(Cull, WithoutTracesOnlyTheVisibilityRowsDecide) {
    sv_cullplayers_trace.number = 0;
    EXPECT_TRUE(Sent());
    sv_cullplayers_trace.number = 1;
    sv_cullplayers_notify.number = 1;
    std::string printed;
    EXPECT_FALSE(Sent(&printed));
    EXPECT_EQ(printed, "Not visible\n");
    MoveTo(other, 200, 100);
    EXPECT_TRUE(Sent(&printed));
    EXPECT_EQ(printed, "Visible\n");
}

TEST_F(Cull, TheTraceOfABoxReportsWhereItStopped) {
    const float start[3] = {100, 100, 24}, end[3] = {900, 100, 24};
    const float low[3] = {-16, -16, -24}, high[3] = {16, 16, 32};
    trace_result_t trace;
    EXPECT_NE(SV_CullTraceHull(server_level.map_model, 0, start, end, low, high, &trace), 0);
    EXPECT_LT(trace.completed_fraction, 1);
    // Hull 1 is grown by the player box: it stops a box-width before the wall.
    EXPECT_NEAR(trace.end_position[0], 496 - 16, 0.1);
    EXPECT_EQ(trace.end_position[1], 100);
    // The wall stops the box at x 480, so a move to 400 is never touched: the result is 0 and the
    // fraction stays 1.
    const float open_end[3] = {400, 100, 24};
    EXPECT_EQ(SV_CullTraceHull(server_level.map_model, 0, start, open_end, low, high, &trace), 0);
    EXPECT_EQ(trace.completed_fraction, 1);
    EXPECT_EQ(trace.end_position[0], 400);
}

// One plane through x = 0: empty in front, solid behind.
struct OnePlaneHull {
    world_plane_t plane{};
    hull_node_t node{};
    collision_hull_t hull{};
    // The hull points at this object's own node and plane, so it must not outlive the object, and
    // a copy would still point into the first one.
    OnePlaneHull() {
        plane.normal[0] = 1;
        plane.axis = 0;
        node.plane_index = 0;
        node.children[0] = CONT_EMPTY;
        node.children[1] = CONT_SOLID;
        hull.nodes = &node;
        hull.planes = &plane;
        hull.root_node = 0;
        // Node 0 is both root and last, which makes every other node number out of range.
        hull.last_node = 0;
    }
};

// -0.0 compares equal to 0 although its sign bit is set, so the two functions put the same point
// on different sides. A point really below 0, such as -0.01, is solid for the checked one.
TEST(CullHull, NegativeZeroLiesInFrontForTheCullWalkerOnly) {
    OnePlaneHull h;
    const float on_plane[3] = {-0.0f, 5, 5};
    EXPECT_EQ(SV_HullPointContents(&h.hull, 0, on_plane), CONT_EMPTY);
    EXPECT_EQ(SV_HullPointContentsUnchecked(&h.hull, 0, on_plane), CONT_SOLID);
    const float behind[3] = {-0.01f, 5, 5};
    EXPECT_EQ(SV_HullPointContents(&h.hull, 0, behind), CONT_SOLID);
    // The exit happens in a child process, so the test goes on after it.
    EXPECT_EXIT(SV_HullPointContents(&h.hull, 3, on_plane), testing::ExitedWithCode(1),
                FatalLine("SV_HullPointContents: bad node number"));
    trace_result_t trace{};
    const float a[3] = {10, 0, 0}, b[3] = {-10, 0, 0};
    EXPECT_EXIT(K1BSP_RecursiveHullCheck(&h.hull, 1, 0, 1, a, b, &trace), testing::ExitedWithCode(1),
                FatalLine("K1BSP_RecursiveHullCheck: bad node number"));
}

TEST(CullHull, TheCullWalkerStopsOnThePlaneLikeTheWorldOne) {
    OnePlaneHull h;
    const float a[3] = {10, 0, 0}, b[3] = {-10, 0, 0};
    trace_result_t cull{}, world{};
    cull.completed_fraction = world.completed_fraction = 1;
    cull.fully_solid = world.fully_solid = 1;
    EXPECT_FALSE(K1BSP_RecursiveHullCheck(&h.hull, 0, 0, 1, a, b, &cull));
    EXPECT_FALSE(SV_RecursiveHullCheck(&h.hull, 0, 0, 1, a, b, &world));
    EXPECT_FLOAT_EQ(cull.completed_fraction, world.completed_fraction);
    // The plane is crossed halfway, at x = 0, but the trace ends DIST_EPSILON short of it, on the
    // empty side.
    EXPECT_NEAR(cull.end_position[0], DIST_EPSILON, 1e-4);
    EXPECT_EQ(cull.hit_plane.surface_normal[0], 1);
}

TEST(CullHull, BackingUpPastTheStartIsReported) {
    // Solid on both sides of the plane: the crossing can never be backed out of.
    OnePlaneHull h;
    h.node.children[0] = CONT_SOLID;
    h.node.children[1] = CONT_SOLID;
    const float a[3] = {10, 0, 0}, b[3] = {-10, 0, 0};
    trace_result_t trace{};
    trace.completed_fraction = 1;
    TestEngine_Init();
    if (!Cvar_Lookup("developer")) Cvar_RegisterVariable(&developer, nullptr);
    developer.number = 1;
    TestEngine_BeginCapture();
    K1BSP_RecursiveHullCheck(&h.hull, 0, 0, 1, a, b, &trace);
    SV_RecursiveHullCheck(&h.hull, 0, 0, 1, a, b, &trace);
    std::string out = TestEngine_EndCapture();
    developer.number = 0;
    // Two walks ran and one line is expected, so a report from both would fail as well.
    EXPECT_EQ(out, "backup past 0\n");
}

} // namespace
