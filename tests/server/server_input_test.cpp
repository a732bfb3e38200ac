// What the server makes of a client's messages: the commands it may run, its moves, and the
// messages that get it dropped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "client/protocol.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/msg.h"
#include "server/client_input.h"
#include "server/progs.h"
#include "server/server.h"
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

// Recording commands under allowed and refused names, below every level.
void AddRecordingCommands() {
    static bool done;
    if (done) return;
    done = true;
    Vm_ReleaseLevel();
    for (const char* name : {"say", "sayx", "say_rand0", "restart", "kickall", "say_delay"})
        if (!Cmd_IsCommand(name)) Cmd_AddCommand(name, Record_f);
    Vm_ReleaseAll(Hunk_GetLowUsed());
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
    float level = static_cast<float>(server_level.level_time);
    struct {
        float time;
        float sample;
    } cases[] = {{level - 0.25f, 0.25f}, {nan, 0}, {inf, 0}, {-2e6f, 0}, {level + 0.5f, -0.5f}};
    int count = Slot(0).ping_count;
    for (auto& c : cases) {
        client.SendUnreliable(Move(c.time, 0, true));
        Read();
        EXPECT_FLOAT_EQ(Slot(0).ping_samples[count % 16], c.sample) << c.time;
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
