// What the server makes of a client's messages: the commands it may run, its moves, and the
// messages that get it dropped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "client/protocol.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/host_cmd.h"
#include "core/mathlib.h"
#include "core/msg.h"
#include "server/client_input.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/server/level_fixture.h"
#include "tests/server/server_fixture.h"
#include "tests/server/vm_fixture.h"

namespace {

// Every line the recording commands ran, with whether it came from a client.
std::vector<std::string> ran;
void Record_f() {
    std::string line = Cmd_ArgValue(0);
    for (int i = 1; i < Cmd_ArgCount(); i++) line += std::string(" ") + Cmd_ArgValue(i);
    if (cmd_source == CMD_SOURCE_CLIENT) line += " (client)";
    ran.push_back(line);
}

// Recording commands under allowed and refused names: registered below every level once, and
// each test's recorders put in place of whatever handler the name had (other tests register the
// host's own "say" and "restart") and taken out again after it.
const char* const RECORDED_NAMES[] = {"say", "sayx", "say_rand0", "restart", "kickall", "say_delay"};
xcommand_t replaced[std::size(RECORDED_NAMES)];

void AddRecordingCommands() {
    static bool done;
    if (!done) {
        done = true;
        Vm_ReleaseLevel();
        // The host's commands first, so that the names they own keep their handlers for later tests
        // whichever test runs first.
        if (!Cmd_IsCommand("status")) Host_RegisterCommands();
        for (const char* name : RECORDED_NAMES)
            if (!Cmd_IsCommand(name)) Cmd_AddCommand(name, Record_f);
        Vm_ReleaseAll(Hunk_GetLowUsed());
    }
    for (size_t i = 0; i < std::size(RECORDED_NAMES); i++) replaced[i] = Cmd_SetHandler(RECORDED_NAMES[i], Record_f);
}

void RemoveRecordingCommands() {
    for (size_t i = 0; i < std::size(RECORDED_NAMES); i++) Cmd_SetHandler(RECORDED_NAMES[i], replaced[i]);
}

Bytes Move(float time, float pitch, bool wide) {
    uint8_t bytes[32];
    sizebuf out{};
    out.data = bytes;
    out.capacity = sizeof(bytes);
    const float angles[3] = {pitch, 90, 0};
    Proto_WriteMove(&out, time, angles, 100, 0, 0, 0, 0, wide);
    return Bytes(bytes, bytes + out.length);
}

class ServerInput : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        AddRecordingCommands();
        ran.clear();
        StartGame(4);
        Map("start");
    }
    void TearDown() override {
        RemoveRecordingCommands();
        ServerTest::TearDown();
    }
    TestClient& SignedOn() {
        TestClient& client = NewClient();
        EXPECT_TRUE(Connect(client));
        EXPECT_TRUE(FramesUntilSignedOn()) << client.error;
        return client;
    }
    // The frame's output while the client's message is read.
    std::string Read() {
        Cvar_Set("developer", "1");
        server_run_t run = Frame();
        Cvar_Set("developer", "0");
        return run.out;
    }
};

TEST_F(ServerInput, OnlyAllowedCommandsRunAndOnlyTheCommandNamed) {
    TestClient& client = SignedOn();
    for (const char* text : {"say hi", "SAY hi", "sayx", "say_rand0", "restart", "kickall", "say_delay 5", "map none",
                             "say hi\nrestart", "  \"say\" quoted"})
        client.Command(text);
    client.Poll();
    std::string out = Read();
    EXPECT_EQ(ran, (std::vector<std::string>{"say hi (client)", "SAY hi (client)", "say hi (client)",
                                             "say quoted (client)"}));
    for (const char* refused : {"sayx", "say_rand0", "restart", "kickall", "say_delay 5", "map none"})
        EXPECT_NE(out.find(std::string("tester tried to ") + refused + "\n"), std::string::npos) << refused << out;
    EXPECT_TRUE(server_level.running);
    EXPECT_EQ(std::string(server_level.map_base_name), "start");
}

TEST_F(ServerInput, APlainClientsPitchIsHeldWithinTheLimitsAndItsViewFollows) {
    TestClient& client = SignedOn();
    Slot(0).connection->client_kind = CLIENT_KIND_PLAIN;
    client.socket->client_kind = CLIENT_KIND_PLAIN;
    size_t before = client.received.size();
    client.SendUnreliable(Move(1, 85, false));
    Read();
    Frames(2);
    EXPECT_EQ(Slot(0).player_edict->v.look_angles[0], 80);
    EXPECT_EQ(Slot(0).last_move.forward, 100);
    int setangles = 0;
    for (size_t i = before; i < client.received.size(); i++)
        for (const auto& m : client.received[i].messages)
            if (m.code == svc_setangle && client.received[i].reliable) {
                setangles++;
                EXPECT_NEAR(m.numbers[0], 80, 1.5);
            }
    EXPECT_EQ(setangles, 1);

    client.SendUnreliable(Move(1, -75, false));
    Read();
    EXPECT_EQ(Slot(0).player_edict->v.look_angles[0], -70);
    client.SendUnreliable(Move(1, 12.7f, false));
    Read();
    EXPECT_NEAR(Slot(0).player_edict->v.look_angles[0], 11.25f, 1e-4); // one byte: 360/256 steps
}

TEST_F(ServerInput, AClientOfThisProgramsKindSendsWideAngles) {
    TestClient& client = SignedOn();
    ASSERT_EQ(Slot(0).connection->client_kind, CLIENT_KIND_CALYRIX);
    client.SendUnreliable(Move(1, 12.7f, true));
    Read();
    // Whole degrees in 65536ths of a turn, not the 11.25 of one byte.
    EXPECT_NEAR(Slot(0).player_edict->v.look_angles[0], 12.0f, 0.006);
    EXPECT_NEAR(Slot(0).player_edict->v.look_angles[1], 90.0f, 0.006);
}

TEST_F(ServerInput, PingSamplesAreTheLevelTimeMinusTheClientsAndNothingWild) {
    TestClient& client = SignedOn();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A time of 0 stands for an offset from the level time the frame reads the move at.
    struct {
        float offset;
        float time;
        float sample;
    } cases[] = {{-0.25f, 0, 0.25f}, {0, nan, 0}, {0, inf, 0}, {0, -2e6f, 0}, {0.5f, 0, -0.5f}};
    int count = Slot(0).ping_count;
    for (auto& c : cases) {
        float time = c.time != 0 ? c.time : static_cast<float>(server_level.level_time) + c.offset;
        client.SendUnreliable(Move(time, 0, true));
        Read();
        EXPECT_NEAR(Slot(0).ping_samples[count % 16], c.sample, 1e-5) << c.time;
        EXPECT_EQ(Slot(0).ping_count, ++count);
    }
}

TEST_F(ServerInput, BrokenMessagesDropTheClient) {
    struct {
        Bytes message;
        const char* line;
    } cases[] = {
        {Bytes{clc_movement, 0, 0, 0x80, 0x3F, 1, 2}, "SV_ReadClientMessage: badread\n"},
        {Bytes{9}, "SV_ReadClientMessage: unknown command char\n"},
        {Bytes{clc_keepalive, clc_disconnect}, "Client tester removed\n"},
    };
    for (auto& c : cases) {
        clients.clear();
        TestClient& client = SignedOn();
        ASSERT_TRUE(Slot(0).slot_taken);
        float look = Slot(0).player_edict->v.look_angles[0];
        client.SendUnreliable(c.message);
        std::string out = Read();
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_FALSE(Slot(0).slot_taken);
        EXPECT_EQ(Slot(0).player_edict->v.look_angles[0], look); // a cut move changed nothing
    }
}

} // namespace

namespace {

// A floor that ends in a deep pit at x = 256, stairs rising 8 units every 12 from x = 130, and a
// ramp of half-unit steps further north.
std::string MoveWorld() {
    std::string text = R"(
{
"spawn_class" "world"
box -16 -16 -116 528 528 -100 floor
box -16 -16 400 528 528 416 ceiling
box -16 -16 -100 0 528 400 stone
box 512 -16 -100 528 528 400 stone
box 0 -16 -100 512 0 400 stone
box 0 512 -100 512 528 400 stone
box 0 0 -16 256 512 0 floor
)";
    for (int i = 0; i < 8; i++) {
        int x = 130 + 12 * i;
        text += "box " + std::to_string(x) + " 0 0 " + std::to_string(x + 12) + " 100 " + std::to_string(8 * (i + 1)) +
                " stone\n";
        char ramp[128];
        std::snprintf(ramp, sizeof(ramp), "box %d 300 0 %d 400 %.1f stone\n", x, x + 12, 0.5 * (i + 1));
        text += ramp;
    }
    return text + "}\n";
}

class PlayerMove : public testing::Test {
protected:
    void SetUp() override {
        Level_Start("function idle()\nend\n", MoveWorld(), 1);
        server_level.phase = LEVEL_ACTIVE;
        slot = &server_persistent.client_slots[0];
        player = EDICT_NUM(1);
        current_client = slot;
        current_player = player;
        ED_ZeroFields(player);
        Place(100, 50, 24);
        const float low[3] = {-16, -16, -24}, high[3] = {16, 16, 32};
        VectorCopy(low, player->v.box_min);
        VectorCopy(high, player->v.box_max);
        player->v.eye_offset[2] = 22;
        player->v.hit_points = 100;
        player->v.motion_kind = MOVETYPE_PLAYER;
        player->v.solid_kind = SOLID_SLIDING_BOX;
        host_frame_delta = 0.05;
        saved = {sv_friction.number, edgefriction.number, sv_stopspeed.number, sv_maxspeed.number,
                 sv_accelerate.number, sv_idealpitchscale.number};
        sv_friction.number = 4;
        edgefriction.number = 2;
        sv_stopspeed.number = 100;
        sv_maxspeed.number = 320;
        sv_accelerate.number = 10;
        sv_idealpitchscale.number = 0.8f;
    }
    void TearDown() override {
        sv_friction.number = saved[0];
        edgefriction.number = saved[1];
        sv_stopspeed.number = saved[2];
        sv_maxspeed.number = saved[3];
        sv_accelerate.number = saved[4];
        sv_idealpitchscale.number = saved[5];
    }
    void Place(float x, float y, float z) {
        player->v.position[0] = x;
        player->v.position[1] = y;
        player->v.position[2] = z;
        SV_RelinkEntity(player, false);
    }
    void Velocity(float x, float y, float z) {
        player->v.linear_velocity[0] = x;
        player->v.linear_velocity[1] = y;
        player->v.linear_velocity[2] = z;
    }
    void Think(float forward = 0, float side = 0, float up = 0) {
        slot->last_move = move_cmd_t{};
        slot->last_move.forward = forward;
        slot->last_move.side = side;
        slot->last_move.up = up;
        SV_PlayerThink();
    }
    client_slot_t* slot = nullptr;
    edict_rec_t* player = nullptr;
    std::vector<float> saved;
};

TEST_F(PlayerMove, FrictionDoublesAtALedge) {
    player->v.state_flags = ENT_ON_GROUND;
    struct {
        float x;
        float speed_after;
    } cases[] = {{200, 160}, {245, 120}}; // 200 - 0.05 x 200 x 4, and x 8 over the pit
    for (auto& c : cases) {
        Place(c.x, 250, 24);
        Velocity(200, 0, 0);
        SV_PlayerFriction();
        EXPECT_FLOAT_EQ(player->v.linear_velocity[0], c.speed_after) << c.x;
    }
    // Slow players stop as fast as the stop speed says.
    Place(200, 250, 24);
    Velocity(50, 0, 0);
    SV_PlayerFriction();
    EXPECT_FLOAT_EQ(player->v.linear_velocity[0], 30); // 50 - 0.05 x 100 x 4
}

TEST_F(PlayerMove, InTheAirOnlyThirtyUnitsASecondAreWished) {
    Place(200, 250, 200);
    Velocity(300, 0, 0);
    Think(320); // along the motion: already faster than the target
    EXPECT_FLOAT_EQ(player->v.linear_velocity[0], 300);
    EXPECT_FLOAT_EQ(player->v.linear_velocity[1], 0);
    Think(0, 320); // sideways: it steers, by at most the target
    EXPECT_FLOAT_EQ(player->v.linear_velocity[0], 300);
    EXPECT_FLOAT_EQ(player->v.linear_velocity[1], -30);
}

TEST_F(PlayerMove, OnTheGroundTheWishSpeedIsReachedInSteps) {
    player->v.state_flags = ENT_ON_GROUND;
    Place(200, 250, 24);
    Think(400); // held to the top speed
    EXPECT_FLOAT_EQ(player->v.linear_velocity[0], 160); // 10 x 0.05 x 320
    EXPECT_FLOAT_EQ(VectorNorm(slot->wish_direction), 1);
}

TEST_F(PlayerMove, StandingStillInWaterSinks) {
    player->v.immersion_level = 2;
    Think();
    EXPECT_FLOAT_EQ(player->v.linear_velocity[2], -21); // 0.7 x 60 wished, 10 x 42 x 0.05 a frame
    EXPECT_FLOAT_EQ(player->v.linear_velocity[0], 0);
    // A ghost in water flies instead.
    player->v.motion_kind = MOVETYPE_GHOST;
    Think(0, 0, 100);
    EXPECT_FLOAT_EQ(player->v.linear_velocity[2], 100);
}

TEST_F(PlayerMove, ADeadPlayersKickDecaysAndNothingElseMoves) {
    player->v.hit_points = 0;
    player->v.view_kick[0] = 6;
    player->v.view_kick[2] = 8;
    Velocity(10, 0, 0);
    Think(320);
    EXPECT_FLOAT_EQ(VectorNorm(player->v.view_kick), 9.5f); // 10 less 10 a second
    EXPECT_FLOAT_EQ(player->v.view_kick[0] / player->v.view_kick[2], 0.75f);
    EXPECT_FLOAT_EQ(player->v.linear_velocity[0], 10);
    for (int i = 0; i < 40; i++) Think();
    EXPECT_EQ(VectorNorm(player->v.view_kick), 0);
}

TEST_F(PlayerMove, TheBodyLooksAThirdOfTheAimAndLeansWithSidewaysSpeed) {
    player->v.look_angles[0] = 30;
    player->v.look_angles[1] = 45;
    player->v.view_kick[0] = 3;
    float saved_angle = cl_rollangle.number, saved_speed = cl_rollspeed.number;
    cl_rollangle.number = 2;
    cl_rollspeed.number = 200;
    Velocity(0, 0, 0);
    Think();
    EXPECT_FLOAT_EQ(player->v.angles[0], -(30 + 2.5f) * 0.33333334f);
    EXPECT_FLOAT_EQ(player->v.angles[1], 45);
    // Moving right at half the roll speed: 4 x half the roll angle.
    player->v.angles[0] = player->v.angles[1] = 0;
    player->v.force_view_angles = 1;
    Velocity(0, -100, 0);
    Think();
    EXPECT_FLOAT_EQ(player->v.angles[2], 4 * 1.0f);
    EXPECT_FLOAT_EQ(player->v.angles[1], 0); // forced angles are the program's
    cl_rollangle.number = saved_angle;
    cl_rollspeed.number = saved_speed;
}

TEST_F(PlayerMove, AWaterJumpCarriesOnUntilItsTimeAndNoOneWalksBackIntoATeleporter) {
    player->v.state_flags = ENT_WATER_JUMP;
    player->v.immersion_level = 1;
    player->v.move_direction[0] = 50;
    player->v.move_direction[1] = -20;
    player->v.teleport_until = static_cast<float>(server_level.level_time) + 1;
    Velocity(0, 0, 200);
    Think(320);
    EXPECT_EQ(player->v.state_flags, ENT_WATER_JUMP);
    EXPECT_EQ(player->v.linear_velocity[0], 50);
    EXPECT_EQ(player->v.linear_velocity[1], -20);
    EXPECT_EQ(player->v.linear_velocity[2], 200);
    player->v.teleport_until = static_cast<float>(server_level.level_time) - 1;
    Think();
    EXPECT_EQ(player->v.state_flags, 0);
    EXPECT_EQ(player->v.teleport_until, 0);

    // Just out of a teleporter, backwards is no way to go.
    player->v.state_flags = ENT_ON_GROUND;
    player->v.immersion_level = 0;
    player->v.teleport_until = static_cast<float>(server_level.level_time) + 1;
    Velocity(0, 0, 0);
    Think(-320);
    EXPECT_EQ(player->v.linear_velocity[0], 0);
    Think(320);
    EXPECT_GT(player->v.linear_velocity[0], 0);
}

TEST_F(PlayerMove, TheIdealPitchFollowsASteadySlopeAhead) {
    player->v.state_flags = ENT_ON_GROUND;
    player->v.eye_offset[2] = 60; // the probes start above the top stair
    player->v.ideal_view_pitch = 99;
    Place(100, 50, 24);
    SV_UpdateIdealPitch(player);
    EXPECT_FLOAT_EQ(player->v.ideal_view_pitch, -6.4f);
    // Half a unit a probe truncates to level ground.
    player->v.ideal_view_pitch = 99;
    Place(100, 350, 24);
    SV_UpdateIdealPitch(player);
    EXPECT_EQ(player->v.ideal_view_pitch, 0);
    // Off the ground nothing changes.
    player->v.state_flags = 0;
    player->v.ideal_view_pitch = 5;
    Place(100, 50, 24);
    SV_UpdateIdealPitch(player);
    EXPECT_EQ(player->v.ideal_view_pitch, 5);
}

} // namespace
