// Buttons, the move of each frame and the queue that sends it.
#include <string>
#include <tuple>
#include <vector>

#include "client/client.h"
#include "client/input.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "tests/client/client_fixture.h"
#include "tests/support/engine.h"
#include "tests/support/frame.h"
#include "tests/support/harness.h"

namespace {

// Plays button commands through the command parser, lets the client write its frame, and reads
// back the movement messages that went out. Input state lives in globals: key presses change the
// button records, reading a button's fraction uses up its presses, and a frame turns the result
// into a move that waits in a queue until its lag has passed. The fixture resets that state before
// each test, while a test that changes a speed or a pitch cvar puts it back itself. Most tests
// start with two moves already counted, because the first two of a level are not sent.
cvar_rec_t server_fullpitch = CVAR("cx_fullpitch", "0");

class InputTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // Cvars outlive a test, so the registration happens once per process, not once per test.
        static bool registered;
        if (!registered) {
            registered = true;
            Cvar_RegisterVariable(&server_fullpitch, nullptr);
        }
        cl_conn.signon = SIGNON_STAGES;
        // These globals keep their state from one test to the next; a test that presses another
        // button has to add it here.
        for (input_button_t* b : {&button_forward, &button_back, &button_jump, &button_moveup, &button_speed,
                                  &button_lookup, &button_lookdown, &button_attack}) {
            *b = input_button_t{};
        }
        // A move still waiting from a lagged test would otherwise turn up among the next test's
        // messages.
        move_queue = move_queue_t{};
        pending_impulse = 0;
        Cvar_Set("cx_lag", "0");
        Cbuf_Clear();
    }
    static void Run(const char* line) { Cmd_RunString(line, CMD_SOURCE_LOCAL); }
    // Moves sent since the last call.
    std::vector<Bytes> Moves() {
        // Other client messages share the connection, so payloads are picked by their first byte.
        std::vector<Bytes> moves;
        for (const Bytes& p : SentPayloads())
            if (!p.empty() && p[0] == clc_movement) moves.push_back(p);
        return moves;
    }
    // A failed ASSERT leaves only this function; the calling test goes on.
    void Frame() { ASSERT_TRUE(Harness_Guarded([] { CL_WriteToServer(); })); }
};

TEST_F(InputTest, ButtonFractions) {
    struct Case {
        const char* what;
        std::vector<const char*> lines;
        float first, second; // this frame, then the next one
    } cases[] = {
        {"tapped", {"+forward 10", "-forward 10"}, 0.25f, 0.0f},
        {"held", {}, 1.0f, 1.0f},
        {"went down", {"+forward 10"}, 0.5f, 1.0f},
        {"released", {"-forward 10"}, 0.0f, 0.0f},
        {"down, up, down", {"+forward 10", "-forward 10", "+forward 10"}, 0.75f, 1.0f},
        {"typed at the console", {"+forward"}, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        button_forward = input_button_t{};
        // Both cases need a press from an earlier frame. Reading the fraction once uses up that
        // press and leaves the key simply down.
        if (std::string(c.what) == "held" || std::string(c.what) == "released") {
            Run("+forward 10");
            CL_ButtonFraction(&button_forward);
        }
        for (const char* line : c.lines) Run(line);
        EXPECT_EQ(CL_ButtonFraction(&button_forward), c.first);
        // The first read clears the edges, so the second sees only whether the button is still
        // down: a tap gives 0.25, then 0.
        EXPECT_EQ(CL_ButtonFraction(&button_forward), c.second);
    }
    // A typed press holds until a typed release, whatever keys came between.
    Run("+forward 11");
    // The last case left a typed press in the button, which is why it isn't reset here: key 11
    // comes and goes while the typed press still holds.
    Run("-forward 11");
    EXPECT_TRUE(button_forward.state & BUTTON_HELD);
    Run("-forward");
    EXPECT_FALSE(button_forward.state & BUTTON_HELD);

    button_forward = input_button_t{};
    Run("+forward 1");
    Run("+forward 2");
    TestEngine_BeginCapture();
    Run("+forward 3");
    EXPECT_EQ(TestEngine_EndCapture(), "Three keys down for a button!\n");
    // Key 3 was refused, not stored, so releasing keys 1 and 2 is enough to free the button.
    Run("-forward 1");
    EXPECT_TRUE(button_forward.state & BUTTON_HELD);
    Run("-forward 2");
    EXPECT_FALSE(button_forward.state & BUTTON_HELD);
}

TEST_F(InputTest, MoveMessages) {
    cl.moves_sent = 2;
    cl.msg_time[0] = 12.5;
    struct Case {
        // The fraction of a degree is dropped before scaling: 10.7 becomes 10, and 10 x 65536 /
        // 360 gives 1820, or 071C, sent low byte first. In one byte, 10 x 256 / 360 gives 7.
        float angle;
        std::string wide, narrow;
    } cases[] = {{10.7f, "1C 07", "07"}, {359.9f, "49 FF", "FF"}, {0, "00 00", "00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        cl.aim_angles[0] = cl.aim_angles[1] = cl.aim_angles[2] = 0;
        cl.aim_angles[1] = c.angle;
        for (int kind : {CLIENT_KIND_CALYRIX, CLIENT_KIND_PLAIN}) {
            pair.a->client_kind = static_cast<uint8_t>(kind);
            Frame();
            std::vector<Bytes> moves = Moves();
            ASSERT_EQ(moves.size(), 1u);
            bool wide = kind == CLIENT_KIND_CALYRIX;
            ASSERT_EQ(moves[0].size(), wide ? 19u : 16u);
            // Yaw follows the type byte, four bytes of time and the pitch, which takes two bytes
            // in the wide form and one in the narrow: offset 7 or 6.
            std::string yaw = Hex(moves[0].data() + (wide ? 7 : 6), wide ? 2 : 1);
            EXPECT_EQ(yaw, wide ? c.wide : c.narrow);
            // The time is the latest server time.
            EXPECT_EQ(Hex(moves[0].data() + 1, 4), "00 00 48 41");
        }
    }
}

TEST_F(InputTest, SpeedsAttackJumpAndImpulse) {
    cl.moves_sent = 2;
    pair.a->client_kind = CLIENT_KIND_PLAIN;
    Cvar_Set("cl_forwardspeed", "20000");
    Run("+speed 1");
    Run("+forward 2");
    Run("+attack 3");
    Run("-attack 3");
    Run("+jump 4");
    Run("impulse 300");
    Frame();
    std::vector<Bytes> moves = Moves();
    ASSERT_EQ(moves.size(), 1u);
    // forward (0.5 x 20000 x 2), side, up, buttons (attack pressed and released, jump held), impulse.
    EXPECT_EQ(Hex(moves[0].data() + 8, 8), "20 4E 00 00 00 00 03 2C");
    Frame();
    moves = Moves();
    ASSERT_EQ(moves.size(), 1u);
    // Forward is now held for the whole frame, so 40000 is clamped to 32767. The attack tap and
    // the impulse went out with the previous move and don't repeat.
    EXPECT_EQ(Hex(moves[0].data() + 8, 8), "FF 7F 00 00 00 00 02 00");
    Cvar_Set("cl_forwardspeed", "200");
}

TEST_F(InputTest, FirstTwoMovesOfALevelAreDropped) {
    cl.moves_sent = 0;
    // Dropped moves still count, so three frames leave the counter at 3 with one message sent.
    for (int i = 0; i < 3; i++) Frame();
    EXPECT_EQ(Moves().size(), 1u);
    EXPECT_EQ(cl.moves_sent, 3);
}

TEST_F(InputTest, LaggedMovesLeaveWhenDue) {
    cl.moves_sent = 2;
    Cvar_Set("cx_lag", "100");
    host_elapsed_time = 1000;
    Frame();
    EXPECT_TRUE(Moves().empty());
    host_elapsed_time = 1000.05;
    // Called directly, this only sends queued moves that are due and adds none; 50 of the 100
    // milliseconds have passed.
    CL_SendMove();
    EXPECT_TRUE(Moves().empty());
    // Exactly the start plus the lag: a move is due at that moment, not just after it.
    host_elapsed_time = 1000 + 100 * 0.001;
    CL_SendMove();
    EXPECT_EQ(Moves().size(), 1u);
}

TEST_F(InputTest, AFullQueueLosesItsOldestAndSendsEachOnce) {
    cl.moves_sent = 2;
    Cvar_Set("cx_lag", "400");
    for (int i = 1; i <= 40; i++) {
        host_elapsed_time = 1000 + i * 0.001;
        // The impulse is the last byte of a move, so it serves as a serial number.
        pending_impulse = i;
        Frame();
    }
    EXPECT_TRUE(Moves().empty());
    host_elapsed_time = 1001;
    // The newest move was due at 1000.44, so the first call empties the queue and the second must
    // find nothing to resend.
    CL_SendMove();
    CL_SendMove();
    std::vector<Bytes> moves = Moves();
    ASSERT_EQ(moves.size(), 32u);
    // Of 40 moves the queue keeps 32; 1 to 8 were overwritten, leaving 9 to 40 in order.
    for (int i = 0; i < 32; i++) EXPECT_EQ(moves[static_cast<size_t>(i)].back(), 9 + i);
}

TEST_F(InputTest, BestWeapon) {
    cl.items = (1 << 4) | (1 << 5) | (1 << 6); // weapons 6, 7 and 8
    cl.stats[CSTAT_ROCKETS] = 5;
    cl.stats[CSTAT_CELLS] = 0;
    // Weapon 8 is owned but has no cells, so the choice falls to 7, which has rockets.
    Run("bestweapon 8 7 6");
    EXPECT_EQ(pending_impulse, 7);
    pending_impulse = 0;
    // With no usable weapon in the list, the pending impulse stays as it was.
    Run("bestweapon 9 0 8");
    EXPECT_EQ(pending_impulse, 0);
    Run("bestweapon 8 1");
    EXPECT_EQ(pending_impulse, 1);
}

TEST_F(InputTest, JumpSwimsUpUnderWater) {
    // With this set, a living player's jump key in water presses the move-up button instead of
    // jump.
    Cvar_Set("cx_moveup", "1");
    struct Case {
        const char* what;
        int health, in_water;
        input_button_t* held;
    } cases[] = {
        {"under water", 100, 1, &button_moveup},
        {"dead", 0, 1, &button_jump},
        {"on land", 100, 0, &button_jump},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        button_jump = button_moveup = input_button_t{};
        cl.stats[CSTAT_HEALTH] = c.health;
        cl.in_water = c.in_water;
        Run("+jump 32");
        EXPECT_TRUE(c.held->state & BUTTON_HELD);
        EXPECT_EQ((&button_jump == c.held ? button_moveup : button_jump).state, 0);
        // The release finds the button the press took, wherever the player is now.
        cl.in_water = 0;
        Run("-jump 32");
        EXPECT_FALSE(button_jump.state & BUTTON_HELD);
        EXPECT_FALSE(button_moveup.state & BUTTON_HELD);
    }
    Cvar_Set("cx_moveup", "0");
}

TEST_F(InputTest, PitchLimits) {
    // A one-second frame makes each turn large enough to run into the limits within a few calls.
    host_frame_delta = 1;
    for (auto [full, low, high] : {std::tuple{"0", -70.0f, 80.0f}, std::tuple{"1", -90.0f, 90.0f}}) {
        SCOPED_TRACE(full);
        Cvar_Set("cx_fullpitch", full);
        cl.aim_angles[0] = 0;
        Run("+lookdown 5");
        CL_TurnFromKeys();
        CL_TurnFromKeys();
        EXPECT_EQ(cl.aim_angles[0], high);
        Run("-lookdown 5");
        Run("+lookup 6");
        // Looking down raises the pitch, so this climbs from the high limit through the full range
        // to the low one, and takes one more turn than the way down from 0.
        for (int i = 0; i < 3; i++) CL_TurnFromKeys();
        EXPECT_EQ(cl.aim_angles[0], low);
        Run("-lookup 6");
    }
    Cvar_Set("cx_fullpitch", "0");
    host_frame_delta = 0.05;
}

} // namespace
