// The client's state and frame: interpolation, dynamic lights, the entities of each frame, the
// connection with its signon replies, writing to the server, and the demo loop.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/input.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/mathlib.h"
#include "core/console.h"
#include "core/host.h"
#include "core/model.h"
#include "net/net.h"
#include "server/server.h"
#include "tests/client/client_fixture.h"
#include "tests/support/engine.h"
#include "tests/support/frame.h"
#include "tests/support/harness.h"
#include "tests/support/particle_pool.h"

namespace {

// Times in 1/64 steps stay exact in the f32 span and fraction.
constexpr double kStep = 1.0 / 64;

// Sets the clock values that CL_ComputeLerp works from. The latest message is fixed at 10 and the
// one before lies span_steps earlier, so the expected fraction is after_steps / span_steps: 2
// steps into a span of 4 gives 0.5.
class LerpTest : public ClientTest {
protected:
    // The fraction for a display time this many steps after msg_time[1], with the given span.
    float LerpAt(double after_steps, double span_steps = 4) {
        cl.msg_time[0] = 10.0;
        cl.msg_time[1] = 10.0 - span_steps * kStep;
        cl.display_time = cl.msg_time[1] + after_steps * kStep;
        // A value that no case produces, so a test can tell whether the call wrote cl.time.
        cl.time = 99;
        return CL_ComputeLerp();
    }
};

// A fraction slightly outside 0 to 1 is clamped and the clock left alone; further out, both clocks
// also move to the nearer message time. For example, 4.02 / 4 is 1.005 and changes nothing, while
// 4.08 / 4 is 1.02 and pulls display_time back to 10.
TEST_F(LerpTest, FractionAndClockJumps) {
    struct Case {
        const char* what;
        double after_steps; // in 1/64 s after msg_time[1], span 4 steps
        float fraction;
        double display_after; // display_time after the call, -1: unchanged
    } cases[] = {
        {"halfway", 2, 0.5f, -1},
        {"a little early", -0.02, 0.0f, -1},    // f -0.005
        {"too early", -0.08, 0.0f, 10.0 - 4 * kStep}, // f -0.02
        {"a little late", 4.02, 1.0f, -1},      // f 1.005
        {"too late", 4.08, 1.0f, 10.0},          // f 1.02
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float f = LerpAt(c.after_steps);
        // Computed in the same order of operations as in LerpAt, so the exact comparison below
        // holds without rounding differences.
        double display_before = 10.0 - 4 * kStep + c.after_steps * kStep;
        EXPECT_FLOAT_EQ(f, c.fraction);
        if (c.display_after < 0) {
            EXPECT_EQ(cl.display_time, display_before);
            EXPECT_EQ(cl.time, 99);
        } else {
            EXPECT_DOUBLE_EQ(cl.display_time, c.display_after);
            EXPECT_DOUBLE_EQ(cl.time, c.display_after);
        }
    }
}

TEST_F(LerpTest, NoInterpolationCases) {
    // Equal times, no interpolation asked, a local server: drawn at the latest message.
    EXPECT_EQ(LerpAt(2, 0), 1.0f);
    EXPECT_EQ(cl.display_time, 10.0);
    EXPECT_EQ(cl.time, 10.0);

    // The cvar and the server flag outlast this test, so each is put back as soon as its case has
    // run.
    Cvar_Set("cl_nolerp", "1");
    EXPECT_EQ(LerpAt(2), 1.0f);
    Cvar_Set("cl_nolerp", "0");
    EXPECT_EQ(cl.time, 10.0);

    server_level.running = 1;
    EXPECT_EQ(LerpAt(2), 1.0f);
    server_level.running = 0;

    // A gap of 0.25 s counts as 0.1 s.
    EXPECT_FLOAT_EQ(LerpAt(16 - 3.2, 16), 0.5f);
    // Sixteen steps are 0.25 s and 3.2 steps are 0.05 s, so the display time is 9.95. That is
    // halfway through the shortened span from 9.9 to 10, and the shortening is stored in
    // msg_time[1] itself.
    EXPECT_DOUBLE_EQ(cl.msg_time[1], 9.9);
}

TEST_F(ClientTest, DynamicLightSlots) {
    cl.time = 10;
    for (dyn_light_t& l : cl_dyn_lights) l.expire_time = 5; // all expired
    cl_dyn_lights[0].owner_key = 7;
    cl_dyn_lights[0].expire_time = 20;
    cl_dyn_lights[3].owner_key = 9;
    cl_dyn_lights[3].expire_time = 20;

    // Key 0 takes the first expired slot, never a live keyed one.
    EXPECT_EQ(CL_NewDynamicLight(0), &cl_dyn_lights[1]);
    // A key takes its own slot, live or not.
    EXPECT_EQ(CL_NewDynamicLight(9), &cl_dyn_lights[3]);
    EXPECT_EQ(cl_dyn_lights[3].owner_key, 9);
    // The slot is cleared as well as keyed: the expiry time of 20 set above is gone, and the
    // caller has to give the light a new one.
    EXPECT_EQ(cl_dyn_lights[3].expire_time, 0);

    // "Strictly below": a light expiring exactly now is still live; all live and no match: slot 0.
    for (dyn_light_t& l : cl_dyn_lights) l = dyn_light_t{{}, 10, 10, 0, 0, 1};
    EXPECT_EQ(CL_NewDynamicLight(5), &cl_dyn_lights[0]);
    // Slot 0 is taken over although its light is still live, and its key changes from 1 to 5.
    EXPECT_EQ(cl_dyn_lights[0].owner_key, 5);

    // Fading by the frame's time.
    cl_dyn_lights[2] = dyn_light_t{{}, 100, 20, 300, 0, 1};
    cl_dyn_lights[4] = dyn_light_t{{}, 10, 20, 300, 0, 1};
    // The frame lasts 0.25 s and the lights fade by 300 a second, so 75 comes off: a radius of 100
    // becomes 25, and a radius of 10 stops at 0 instead of going negative.
    cl.prev_time = 10 - 0.25;
    CL_FadeDynamicLights();
    EXPECT_EQ(cl_dyn_lights[2].radius, 25);
    EXPECT_EQ(cl_dyn_lights[4].radius, 0);
}

// Puts the client in a fully signed-on level with two messages 4 steps apart and the clock midway
// between them. At fraction 0.5 an interpolated entity stands at the average of its two history
// entries.
class FrameEntitiesTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // Stage 0 sends the server information without a signon message; the final stage is then
        // set by hand, so no replies are involved.
        EnterLevel(4, 0);
        cl_conn.signon = SIGNON_STAGES;
        cl.msg_time[1] = 1.0;
        cl.msg_time[0] = 1.0 + 4 * kStep;
        cl.time = cl.display_time = 1.0 + 2 * kStep; // f 0.5
        Doubles_ClearTrace();
    }
    // Places an entity as if the latest message had updated it. History entry 1 is the older place
    // and entry 0 the newer. The count is raised but not lowered, so slots can be filled in any
    // order.
    scene_entity_t* Moving(int number, const float from[3], const float to[3]) {
        scene_entity_t* e = &cl_entity_slots[number];
        if (cl.entity_count <= number) cl.entity_count = number + 1;
        // Index 2 is the second model name that EnterLevel sends, the player model; the map comes
        // before it.
        e->model = cl.precached_models[2];
        // Must equal the latest message time, or CL_UpdateEntities treats the entity as gone and
        // takes its model away.
        e->update_time = cl.msg_time[0];
        VectorCopy(from, e->origin_history[1]);
        VectorCopy(to, e->origin_history[0]);
        return e;
    }
    bool Listed(const scene_entity_t* e) const {
        for (int i = 0; i < cl_render_list.count; i++)
            if (cl_render_list.entities[i] == e) return true;
        return false;
    }
};

TEST_F(FrameEntitiesTest, InterpolationTeleportsAndAngles) {
    const float start[3] = {0, 0, 0};
    const float near[3] = {50, 0, 0};
    const float far[3] = {150, 0, 0};
    scene_entity_t* walker = Moving(2, start, near);
    scene_entity_t* jumper = Moving(3, start, far);
    scene_entity_t* turner = Moving(4, start, start);
    turner->angle_history[1][1] = 350;
    turner->angle_history[0][1] = 10;
    scene_entity_t* gone = Moving(5, start, start);
    // Older than the latest message, which is how an entity that the server stopped sending looks.
    gone->update_time = 0.5;
    CL_UpdateEntities();
    // Halfway from 0 to 50 is 25. The jump of 150 counts as a teleport, so the next entity stands
    // at its new place without interpolation.
    EXPECT_EQ(walker->origin[0], 25);
    EXPECT_EQ(jumper->origin[0], 150);
    // The turn from 350 to 10 takes the short way across zero, 20 degrees, so halfway is 360. The
    // long way would give 180. The fmod lets both 0 and 360 pass.
    EXPECT_FLOAT_EQ(std::fmod(turner->angles[1], 360.0f), 0.0f);
    EXPECT_EQ(gone->model, nullptr);
    EXPECT_FALSE(Listed(gone));
    EXPECT_TRUE(Listed(walker));
}

TEST_F(FrameEntitiesTest, ViewEntityOnlyWithTheChaseCamera) {
    const float here[3] = {0, 0, 0};
    cl.view_ent_num = 1;
    scene_entity_t* self = Moving(1, here, here);
    CL_UpdateEntities();
    EXPECT_FALSE(Listed(self));
    Cvar_Set("chase_active", "1");
    CL_UpdateEntities();
    // Can be put back before the check, because Listed reads the list that the last update already
    // built.
    Cvar_Set("chase_active", "0");
    EXPECT_TRUE(Listed(self));
}

TEST_F(FrameEntitiesTest, RenderListHoldsAtMost256) {
    const float here[3] = {0, 0, 0};
    // All 300 entities are current and have a model, so they overfill the list; those beyond its
    // size are left out and the count stops there.
    for (int n = 1; n <= 300; n++) Moving(n, here, here);
    CL_UpdateEntities();
    EXPECT_EQ(cl_render_list.count, RENDER_LIST_SIZE);
}

TEST_F(FrameEntitiesTest, EffectsLightAndTrails) {
    const float from[3] = {0, 0, 0};
    const float to[3] = {32, 0, 0};
    scene_entity_t* gun = Moving(2, from, from);
    gun->effects = EFFECT_MUZZLE_FLASH;
    scene_entity_t* rocket = Moving(3, from, to);
    // A copy, because changing the flags of the precached model would change them for the other
    // entities that use it, the gun included.
    model_rec_t rocket_model = *cl.precached_models[2];
    // Two trail flags are set together to show that the rocket one wins.
    rocket_model.flags = MODEL_FLAG_ROCKET | MODEL_FLAG_GRENADE;
    rocket->model = &rocket_model;
    for (dyn_light_t& l : cl_dyn_lights) l = dyn_light_t{};
    UseParticlePool(PARTICLE_MIN_COUNT);
    CL_UpdateEntities();

    // The first matching flag only: the rocket's fire trail, one particle every 3 of the 16 units it
    // moved (halfway to its new place), and its light.
    const auto trail = ActiveParticles();
    // One particle at 0, 3, 6, 9, 12 and 15 units makes six; the next would be at 18, past the 16
    // units moved.
    EXPECT_EQ(trail.size(), 6u);
    for (const particle_rec_t* p : trail) EXPECT_EQ(p->kind, PARTICLE_FIRE);
    // A light is found by its owner_key, which is the number of the entity that made it: 2 for the
    // gun and 3 for the rocket.
    const dyn_light_t* flash = nullptr;
    const dyn_light_t* glow = nullptr;
    for (const dyn_light_t& l : cl_dyn_lights) {
        if (l.owner_key == 2) flash = &l;
        if (l.owner_key == 3) glow = &l;
    }
    ASSERT_NE(flash, nullptr);
    ASSERT_NE(glow, nullptr);
    EXPECT_GE(flash->radius, 200);
    EXPECT_LT(flash->radius, 232);
    EXPECT_EQ(flash->light_floor, 32);
    EXPECT_FLOAT_EQ(flash->origin[2], 16); // 16 up, then 18 along a level forward
    EXPECT_FLOAT_EQ(flash->origin[0], 18);
    EXPECT_EQ(glow->radius, 200);
    // The light sits at the interpolated place, 16, and not at the 32 of the latest message.
    EXPECT_FLOAT_EQ(glow->origin[0], 16);
}

// Runs the client's frame functions against the server end of a loopback connection. ConnectLocal
// must come first in tests that use Written or Deliver, since both work on the socket it accepts.
// The tests that skip it use the fixture's own pair.
class ConnectionTest : public ClientTest {
protected:
    KSocket* server = nullptr;

    // "connect local" and the server's end of it.
    void ConnectLocal() {
        TestEngine_BeginCapture();
        Cmd_RunString("connect local", CMD_SOURCE_LOCAL);
        connect_output = TestEngine_EndCapture();
        server = NET_AcceptNewConnection();
        ASSERT_NE(server, nullptr);
    }
    // What the client sends in this frame's write, as the server receives it.
    std::string Written() {
        EXPECT_TRUE(Harness_Guarded([] { CL_WriteToServer(); }));
        int got = NET_GetMessage(server);
        // The result code goes into the text, so a failed comparison shows whether nothing came
        // (0) or an unreliable message did (2).
        if (got != 1) return "(nothing, " + std::to_string(got) + ")";
        return Hex(net_inbound.data, net_inbound.length);
    }
    // A server message read by the client's frame.
    void Deliver(const Bytes& block) {
        sizebuf message{};
        std::vector<uint8_t> space(block.begin(), block.end());
        message.data = space.data();
        // Length and capacity are equal because the message is sent as it stands and nothing is
        // appended to it.
        message.capacity = message.length = static_cast<int32_t>(space.size());
        ASSERT_EQ(NET_SendMessage(server, &message), 1);
        TestEngine_BeginCapture();
        read_whole = Harness_Guarded([] { CL_ReadFromServer(); });
        read_output = TestEngine_EndCapture();
    }
    static std::string Command(const std::string& text) {
        Bytes b = Block([&](sizebuf* o) { Proto_WriteCommand(o, text.c_str()); });
        return Hex(b);
    }

    std::string connect_output, read_output;
    bool read_whole = true;
};

TEST_F(ConnectionTest, SignonRepliesOverTheLoopback) {
    // The CL_SignonReply lines looked for below are developer output, so they need this cvar on.
    Cvar_Set("developer", "1");
    ConnectLocal();
    EXPECT_NE(connect_output.find("Connected to Calyrix server"), std::string::npos) << connect_output;
    EXPECT_EQ(std::string(last_server_address), "local");
    EXPECT_EQ(cl_conn.state, CONN_CONNECTED);
    // Connecting leaves one byte queued. Taking it here keeps it from standing in front of the
    // prespawn command in the next write.
    EXPECT_EQ(Written(), "01");

    Deliver(Block([](sizebuf* o) { Proto_WriteSignonNum(o, 1); }));
    EXPECT_NE(read_output.find("CL_SignonReply: 1"), std::string::npos);
    EXPECT_EQ(Written(), Command("prespawn"));

    // A name of any length signs on, cut to what a server keeps.
    Cvar_Set("_cl_name", std::string(2000, 'n').c_str());
    Cvar_Set("_cl_color", "77");
    Deliver(Block([](sizebuf* o) { Proto_WriteSignonNum(o, 2); }));
    // The name is cut from 2000 characters to 31. The colour 77 is 4 * 16 + 13, so it is sent as
    // the two numbers 4 and 13.
    EXPECT_EQ(Written(), Command("name \"" + std::string(31, 'n') + "\"\n") + " " + Command("color 4 13\n") + " " +
                             Command("spawn "));
    Cvar_Set("_cl_name", "player");
    Cvar_Set("_cl_color", "0");

    Deliver(Block([](sizebuf* o) { Proto_WriteSignonNum(o, 3); }));
    EXPECT_EQ(Written(), Command("begin"));
    cl.msg_time[1] = 1;
    // The last stage has no signon message of its own: the first entity update after stage 3
    // completes it.
    Deliver(Block([](sizebuf* o) { Proto_WriteEntityUpdate(o, 1, 0, proto_entity_state_t{}); }));
    EXPECT_EQ(cl_conn.signon, SIGNON_STAGES);
    EXPECT_NE(read_output.find("CL_SignonReply: 4"), std::string::npos);
    Cvar_Set("developer", "0");

    // "disconnect" sends one disconnect byte, unreliably.
    Cmd_RunString("disconnect", CMD_SOURCE_LOCAL);
    EXPECT_EQ(NET_GetMessage(server), 2);
    EXPECT_EQ(Hex(net_inbound.data, net_inbound.length), "02");
    // Shows that nothing else was sent behind the disconnect byte.
    EXPECT_EQ(NET_GetMessage(server), 0);
    EXPECT_EQ(cl_conn.state, CONN_DISCONNECTED);
    EXPECT_EQ(cl_conn.connection, nullptr);
}

TEST_F(ConnectionTest, StageTwoReplyWithDefaults) {
    ConnectLocal();
    // Takes the byte that connecting queued, so the next write holds just the signon replies.
    Written();
    // Both stages arrive in one message, so their replies gather in the outgoing buffer and leave
    // in a single write.
    Deliver(Block([](sizebuf* o) {
        Proto_WriteSignonNum(o, 1);
        Proto_WriteSignonNum(o, 2);
    }));
    // Each command is the byte 04, its text and a zero: prespawn, then the name "player", the
    // colours 0 0 and spawn. The name and color texts end in a line feed (0A) before the zero.
    EXPECT_EQ(Written(), "04 70 72 65 73 70 61 77 6E 00 04 6E 61 6D 65 20 22 70 6C 61 79 65 72 22 0A 00 04 63 6F 6C 6F 72 "
                         "20 30 20 30 0A 00 04 73 70 61 77 6E 20 00");
}

TEST_F(ConnectionTest, BusySocketKeepsTheMessageAndAFailedSendIsLost) {
    Cvar_Set("developer", "1");
    Proto_WriteCommand(&cl_conn.outgoing, "prespawn");
    // Makes the socket look busy, as it is while a reliable message awaits its acknowledgement.
    // The write must then leave the queue as it was for a later frame.
    pair.a->canSend = 0;
    TestEngine_BeginCapture();
    EXPECT_TRUE(Harness_Guarded([] { CL_WriteToServer(); }));
    EXPECT_NE(TestEngine_EndCapture().find("CL_WriteToServer: can't send"), std::string::npos);
    EXPECT_EQ(Outgoing(), Command("prespawn"));
    Cvar_Set("developer", "0");

    pair.a->canSend = 1;
    auto saved = lan_transports[MemLan::INDEX].send_datagram;
    // The table holds a plain function pointer, so the lambda may not capture anything. Returning
    // -1 stands for a failed send, and the real function is put back before the checks.
    lan_transports[MemLan::INDEX].send_datagram = [](int, const uint8_t*, int, const net_address_t*) { return -1; };
    TestEngine_BeginCapture();
    bool whole = Harness_Guarded([] { CL_WriteToServer(); });
    std::string out = TestEngine_EndCapture();
    lan_transports[MemLan::INDEX].send_datagram = saved;
    EXPECT_FALSE(whole);
    EXPECT_NE(out.find("Host_Error: CL_WriteToServer: lost server connection"), std::string::npos) << out;
    EXPECT_EQ(cl_conn.state, CONN_DISCONNECTED);
}

TEST_F(ConnectionTest, AnOverflowedMessageEndsTheConnection) {
    cl_conn.signon = 2;
    // The stage 2 reply includes the spawn arguments, and this many characters overfill the
    // outgoing buffer. CL_SignonReply itself raises no error; the overflow is reported by the next
    // CL_WriteToServer.
    std::string long_args(2047, 'a');
    Str_CopyBounded(cl_conn.spawn_args, long_args.c_str(), sizeof(cl_conn.spawn_args));
    CL_SignonReply();
    // Emptied so that a later signon in this process does not send the long arguments again.
    cl_conn.spawn_args[0] = 0;
    TestEngine_BeginCapture();
    EXPECT_FALSE(Harness_Guarded([] { CL_WriteToServer(); }));
    EXPECT_NE(TestEngine_EndCapture().find("Host_Error: CL_WriteToServer: message overflow"), std::string::npos);
    // The error path empties the buffer and clears the flag, so the overflow does not carry over
    // to the next connection.
    EXPECT_EQ(cl_conn.outgoing.length, 0);
    EXPECT_EQ(cl_conn.outgoing.overflowed, 0);
}

TEST_F(ConnectionTest, FailedConnectHintsAtThePort) {
    // The hint names port 26000, so it is expected with 27000 and must be absent when 26000 is
    // already in use.
    for (int port : {27000, 26000}) {
        SCOPED_TRACE(port);
        int saved = net_listen_port;
        net_listen_port = port;
        TestEngine_BeginCapture();
        // Names under .invalid are reserved and do not resolve, so the failure does not depend on
        // the network.
        bool whole = Harness_Guarded([] { CL_EstablishConnection("nonexistent.invalid"); });
        std::string out = TestEngine_EndCapture();
        net_listen_port = saved;
        EXPECT_FALSE(whole);
        EXPECT_NE(out.find("\nsyntax: connect server:port (port is optional)\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Try using port 26000") != std::string::npos, port != 26000) << out;
        EXPECT_NE(out.find("Host_Error: connect failed"), std::string::npos);
    }
}

TEST_F(ConnectionTest, ConnectDuringDemoPlaybackDoesNothing) {
    cl_conn.state = CONN_CONNECTED;
    cl_conn.playing_back = 1;
    KSocket* before = cl_conn.connection;
    CL_EstablishConnection("local");
    // The same pointer shows that the old connection was neither closed nor replaced.
    EXPECT_EQ(cl_conn.connection, before);
    cl_conn.playing_back = 0;
}

TEST_F(ClientTest, DemoLoop) {
    std::memset(cl_conn.demo_names, 0, sizeof(cl_conn.demo_names));
    Str_CopyBounded(cl_conn.demo_names[0], "a", DEMO_NAME_SIZE);
    Str_CopyBounded(cl_conn.demo_names[1], "b", DEMO_NAME_SIZE);
    cl_conn.demo_index = 0;
    std::vector<std::string> lines;
    // Two names and three calls: the index passes 0 and 1, meets the empty third slot, wraps to 0
    // and queues "a" again.
    for (int i = 0; i < 3; i++) {
        Cbuf_Clear();
        CL_PlayNextDemo();
        char text[64];
        Cbuf_CopyPending(text, sizeof(text));
        lines.push_back(text);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"playdemo \"a\"\n", "playdemo \"b\"\n", "playdemo \"a\"\n"}));
    EXPECT_EQ(Traced("SCR_StartLoadingPlaque").size(), 3u);

    // Index 32 wraps before the table is read.
    for (int i = 0; i < DEMO_LIST_SLOTS; i++) Str_CopyBounded(cl_conn.demo_names[i], "d", DEMO_NAME_SIZE);
    cl_conn.demo_index = DEMO_LIST_SLOTS;
    Cbuf_Clear();
    CL_PlayNextDemo();
    // After the wrap, slot 0 is played and the index moves on to 1.
    EXPECT_EQ(cl_conn.demo_index, 1);

    std::memset(cl_conn.demo_names, 0, sizeof(cl_conn.demo_names));
    cl_conn.demo_index = 0;
    Cbuf_Clear();
    TestEngine_BeginCapture();
    CL_PlayNextDemo();
    EXPECT_EQ(TestEngine_EndCapture(), "No demos listed with startdemos\n");
    // With no name in slot 0 there is nothing to wrap to, so the loop is switched off with -1 and
    // no command is queued.
    EXPECT_EQ(cl_conn.demo_index, -1);
    EXPECT_EQ(Cbuf_PendingLength(), 0);
}

TEST_F(ClientTest, SavedFovAndSensitivityAndViewPosition) {
    TestEngine_BeginCapture();
    // Has to come before the first save, because the refusal depends on nothing having been saved
    // in this process.
    Cmd_RunString("restoresensitivity", CMD_SOURCE_LOCAL);
    EXPECT_EQ(TestEngine_EndCapture(), "RestoreSensitivity: No saved SENSITIVITY to restore\n");
    Cvar_Set("sensitivity", "7");
    Cmd_RunString("savesensitivity", CMD_SOURCE_LOCAL);
    Cvar_Set("sensitivity", "2");
    Cmd_RunString("restoresensitivity", CMD_SOURCE_LOCAL);
    // The 7 from the save comes back, not the 2 set after it.
    EXPECT_EQ(sensitivity.number, 7);
    Cvar_Set("sensitivity", "3");

    cl.view_ent_num = 1;
    cl_entity_slots[1].origin[0] = -10.9f;
    cl_entity_slots[1].origin[2] = 24.5f;
    cl.aim_angles[1] = 359.9f;
    TestEngine_BeginCapture();
    Cmd_RunString("viewpos", CMD_SOURCE_LOCAL);
    // The values are cut toward zero, not rounded: -10.9 prints as -10, 24.5 as 24 and 359.9 as
    // 359.
    EXPECT_EQ(TestEngine_EndCapture(), "You are at xyz = -10 0 24   angles: 0 359 0\n");
}

// Covers the keep-alive exchange that happens inside the parsing of server information. FromServer
// has to run before Parse, so that its messages are already waiting on the socket when the client
// loads the level.
class KeepAliveTest : public ClientTest {
protected:
    void FromServer(const Bytes& bytes, bool reliable) {
        sizebuf message{};
        std::vector<uint8_t> space(bytes.begin(), bytes.end());
        message.data = space.data();
        message.capacity = message.length = static_cast<int32_t>(space.size());
        ASSERT_EQ(reliable ? NET_SendMessage(pair.b, &message) : NET_SendUnreliable(pair.b, &message), 1);
    }
    // Server information followed by more messages, which shows whether parsing picks up the rest
    // of the block after the load.
    static Bytes InfoThen(const std::function<void(sizebuf*)>& after) {
        static const char* const models[] = {"maps/corridor.bsp", "progs/player.mdl"};
        return Block([&](sizebuf* o) {
            Proto_WriteServerInfo(o, 2, 0, "K", models, 2, nullptr, 0);
            after(o);
        });
    }
};

TEST_F(KeepAliveTest, WaitingServerNopsAreTakenAndTheBlockResumes) {
    // Past the client's own keep-alive period.
    FakeClock::Advance(10);
    FromServer({svc_nop}, false);
    FromServer({svc_nop}, false);
    parse_run_t run = Parse(InfoThen([](sizebuf* o) {
        Proto_WriteSignonNum(o, 1);
        Proto_WritePrint(o, "after the load\n");
    }));
    ASSERT_TRUE(run.whole) << run.out;
    EXPECT_NE(run.out.find("<-- server to client keepalive\n<-- server to client keepalive\n"), std::string::npos);
    EXPECT_NE(run.out.find("--> client to server keepalive\n"), std::string::npos);
    // Messages from the socket arrive in net_inbound too, the buffer being parsed, so this text
    // appears just when the block was put back after they were read.
    EXPECT_NE(run.out.find("after the load\n"), std::string::npos);
    EXPECT_EQ(cl_conn.signon, 1);
    std::vector<Bytes> sent = SentPayloads();
    ASSERT_FALSE(sent.empty());
    // The keep-alive goes out during the load, so it is the first payload on the socket.
    EXPECT_EQ(sent[0], Bytes{clc_keepalive});
}

TEST_F(KeepAliveTest, OtherMessagesWhileLoadingAreRefused) {
    FromServer(Block([](sizebuf* o) { Proto_WritePrint(o, "early\n"); }), true);
    parse_run_t run = Parse(InfoThen([](sizebuf*) {}));
    EXPECT_FALSE(run.whole);
    EXPECT_NE(run.out.find("Host_Error: CL_KeepaliveMessage: received a message"), std::string::npos) << run.out;

    // The host error dropped the connection, so the second case needs a new pair. It differs in
    // being unreliable: that kind is accepted during the load when it is a nop, and a time message
    // is not.
    Reconnect();
    FromServer(Block([](sizebuf* o) { Proto_WriteTime(o, 1); }), false);
    run = Parse(InfoThen([](sizebuf*) {}));
    EXPECT_NE(run.out.find("Host_Error: CL_KeepaliveMessage: datagram wasn't a nop"), std::string::npos) << run.out;
}

} // namespace
