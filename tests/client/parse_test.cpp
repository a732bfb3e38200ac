// The server message parser: each message kind applied, refused values, cut messages and the
// server information with its precaches.
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "client/menu.h"
#include "client/parse.h"
#include "client/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/host.h"
#include "core/model.h"
#include "render/renderer.h"
#include "tests/client/client_fixture.h"
#include "tests/support/engine.h"

namespace {

using Writer = std::function<void(sizebuf*)>;

// Tests start inside a level with four player slots and sign-on complete, so messages that need a
// level or a slot can be sent at once. Each test writes a block, mostly with the protocol writers,
// parses it, and compares the globals and the calls recorded by the test doubles.
class ParseTest : public ClientTest {
protected:
    // The trace is cleared last, so Traced reports just the calls made after the setup.
    void SetUp() override {
        ClientTest::SetUp();
        EnterLevel(4, 0);
        cl_conn.signon = SIGNON_STAGES;
        Doubles_ClearTrace();
    }

    // The text the host error printed, or "" when the parse finished.
    std::string ErrorOf(const Bytes& block) {
        parse_run_t run = Parse(block);
        if (run.whole) return "";
        size_t at = run.out.find("Host_Error: ");
        // A stop without a host error returns the whole output, so a failing comparison shows what
        // was printed instead.
        if (at == std::string::npos) return "(no host error) " + run.out;
        size_t end = run.out.find('\n', at);
        return run.out.substr(at + 12, end - at - 12);
    }

    // Everything a message may change.
    static std::vector<uint8_t> State() {
        // Two snapshots can be compared within one run only: they hold raw bytes, pointers
        // included. The score and team arrays are added separately, because the bytes of cl do not
        // take in what its pointers lead to.
        std::vector<uint8_t> s;
        // A null pointer adds nothing, so a snapshot can also be taken while an array does not
        // exist.
        auto add = [&s](const void* p, size_t n) {
            if (p) s.insert(s.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        };
        add(&cl, sizeof(cl));
        add(cl_entity_slots, sizeof(cl_entity_slots));
        add(cl_static_slots, sizeof(cl_static_slots));
        add(cl_style_ramps, sizeof(cl_style_ramps));
        add(&view_smooth_until, sizeof(view_smooth_until));
        add(cl.scores, sizeof(player_score_t) * static_cast<size_t>(cl.maxclients));
        add(cl.team_tallies, sizeof(team_tally_t) * TEAM_SLOTS);
        // Queued command text counts by its length, which is enough to notice text added by a
        // refused stufftext message.
        int pending = Cbuf_PendingLength();
        add(&pending, sizeof(pending));
        return s;
    }
};

const float kOrigin[3] = {100.5f, -20.25f, 64};

TEST_F(ParseTest, NopOnlyAndEmptyBlocksChangeNothing) {
    std::vector<uint8_t> before = State();
    EXPECT_TRUE(Parse({}).whole);
    EXPECT_TRUE(Parse(Block([](sizebuf* o) { Proto_WriteNop(o); })).whole);
    EXPECT_EQ(State(), before);
    EXPECT_EQ(cl_conn.state, CONN_CONNECTED);
}

TEST_F(ParseTest, RefusedMessagesEndTheConnectionWithTheirText) {
    // Several rows sit on the first value past a limit: player slots run from 0 to 3 here, so slot
    // 4 is refused. Entity number 0xFFFF is read as a signed 16-bit value, hence the -1 in its
    // error. Sound entity 2001 is refused, while SmallMessagesLandInTheirFields plays a sound for
    // 2000.
    struct Case {
        const char* what;
        Writer write;
        std::string error;
    } cases[] = {
        {"code 0", [](sizebuf* o) { Msg_PutByte(o, 0); }, "CL_ParseServerMessage: Illegible server message"},
        {"code 21", [](sizebuf* o) { Msg_PutByte(o, 21); }, "CL_ParseServerMessage: Illegible server message"},
        {"code 35", [](sizebuf* o) { Msg_PutByte(o, 35); }, "CL_ParseServerMessage: Illegible server message"},
        {"protocol 14", [](sizebuf* o) { Proto_WriteVersion(o, 14); },
         "CL_ParseServerMessage: Server is protocol 14 instead of 15"},
        {"stat 32", [](sizebuf* o) { Proto_WriteUpdateStat(o, 32, 1); }, "svc_updatestat: 32 is invalid"},
        {"style 64", [](sizebuf* o) { Proto_WriteLightStyle(o, 64, "m"); }, "svc_lightstyle > MAX_LIGHTSTYLES"},
        {"name slot 4", [](sizebuf* o) { Proto_WriteUpdateName(o, 4, "x"); },
         "CL_ParseServerMessage: svc_updatename > MAX_SCOREBOARD"},
        {"frags slot 4", [](sizebuf* o) { Proto_WriteUpdateFrags(o, 4, 1); },
         "CL_ParseServerMessage: svc_updatefrags > MAX_SCOREBOARD"},
        {"colours slot 255", [](sizebuf* o) { Proto_WriteUpdateColors(o, 255, 1); },
         "CL_ParseServerMessage: svc_updatecolors > MAX_SCOREBOARD"},
        {"colour map maxclients + 1",
         [](sizebuf* o) {
             proto_entity_state_t s{};
             // Colour maps count from 1, with 0 for the default one, so 4 belongs to the last
             // player and 5 is the first value refused.
             s.colormap = 5;
             Proto_WriteEntityUpdate(o, 1, EU_COLORMAP, s);
         },
         "i >= cl.maxclients"},
        {"setview 2000", [](sizebuf* o) { Proto_WriteSetView(o, 2000); }, "CL_ParseServerMessage: bad svc_setview 2000"},
        {"setview -1", [](sizebuf* o) { Proto_WriteSetView(o, -1); }, "CL_ParseServerMessage: bad svc_setview -1"},
        {"temp entity 14", [](sizebuf* o) { Proto_WriteTempPoint(o, 14, kOrigin); }, "CL_ParseTEnt: bad type"},
        {"baseline 2000",
         [](sizebuf* o) { Proto_WriteSpawnBaseline(o, 2000, proto_entity_state_t{}); },
         "CL_EntityNum: 2000 is an invalid number"},
        {"entity -1 (a wide number above 32767)",
         [](sizebuf* o) { Proto_WriteEntityUpdate(o, 0xFFFF, 0, proto_entity_state_t{}); },
         "CL_EntityNum: -1 is an invalid number"},
        {"sound entity 2001", [](sizebuf* o) { Proto_WriteSound(o, 2001, 0, 1, 255, 1, kOrigin); },
         "CL_ParseStartSoundPacket: ent = 2001"},
        {"non-finite time",
         [](sizebuf* o) {
             // The bit pattern 0x7F800000 is positive infinity as a 32-bit float. It is refused
             // with the same text as a cut message.
             Msg_PutByte(o, svc_time);
             Msg_PutLong(o, 0x7F800000);
         },
         "CL_ParseServerMessage: Bad server message"},
        {"signon 4 at 4", [](sizebuf* o) { Proto_WriteSignonNum(o, 4); }, "Received signon 4 when at 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before left the client disconnected, so state and stage are set again. The last
        // row relies on this stage being 4, as it expects an equal stage to be refused.
        cl_conn.state = CONN_CONNECTED;
        cl_conn.signon = SIGNON_STAGES;
        EXPECT_EQ(ErrorOf(Block(c.write)), c.error);
        // The process goes on, disconnected.
        EXPECT_EQ(cl_conn.state, CONN_DISCONNECTED);
        EXPECT_EQ(cl_conn.connection, nullptr);
    }
}

TEST_F(ParseTest, SignonStagesMustGrow) {
    // An equal stage is refused before the last stage too: 2 after 2 is an error.
    cl_conn.signon = 2;
    EXPECT_EQ(ErrorOf(Block([](sizebuf* o) { Proto_WriteSignonNum(o, 2); })), "Received signon 2 when at 2");
}

TEST_F(ParseTest, FirstEntityUpdateAtStageThreeSignsOnBeforeItApplies) {
    cl_conn.signon = 3;
    // Entry 0 is the time of the newest message and entry 1 that of the one before. The entity
    // takes entry 0 as its update time, 2.0 below.
    cl.msg_time[1] = 1.9;
    cl.msg_time[0] = 2.0;
    proto_entity_state_t s{};
    s.origin[0] = 300;
    ASSERT_TRUE(Parse(Block([&](sizebuf* o) { Proto_WriteEntityUpdate(o, 1, EU_ORIGIN_X, s); })).whole);
    // The same message that moves the stage from 3 to 4 still sets the entity's origin, so
    // finishing the sign-on does not swallow the update.
    EXPECT_EQ(cl_conn.signon, SIGNON_STAGES);
    EXPECT_EQ(Traced("SCR_StopLoadingPlaque").size(), 1u);
    EXPECT_EQ(cl_entity_slots[1].origin[0], 300);
    EXPECT_EQ(cl_entity_slots[1].update_time, 2.0);
}

TEST_F(ParseTest, WideEntityNumberAndPauseAndCounters) {
    // The last two bytes are the entity number, low byte first: 00 01 is 256, too big for a single
    // byte. The entity count becomes 257, one past that number, and an entity without a colour map
    // of its own gets the default one.
    ASSERT_TRUE(Parse(Unhex("81 40 00 01")).whole);
    EXPECT_EQ(cl.entity_count, 257);
    EXPECT_EQ(cl_entity_slots[256].colormap, vid.colormap);

    ASSERT_TRUE(Parse(Block([](sizebuf* o) { Proto_WriteSetPause(o, true); })).whole);
    EXPECT_EQ(cl.paused, 1);
    ASSERT_TRUE(Parse(Block([](sizebuf* o) { Proto_WriteSetPause(o, false); })).whole);
    EXPECT_EQ(cl.paused, 0);
    // The trace keeps the order of the calls: pausing and resuming reach the CD player once each,
    // and the mouse toggle gets the new pause state.
    EXPECT_EQ(Traced("CDAudio_"), (std::vector<std::string>{"CDAudio_PauseTrack", "CDAudio_ResumeTrack"}));
    EXPECT_EQ(Traced("VID_ToggleWindowedMouse"),
              (std::vector<std::string>{"VID_ToggleWindowedMouse 1", "VID_ToggleWindowedMouse 0"}));

    cl.stats[CSTAT_KILLED_MONSTERS] = 5;
    ASSERT_TRUE(Parse(Block([](sizebuf* o) { Proto_WriteKilledMonster(o); })).whole);
    EXPECT_EQ(cl.stats[CSTAT_KILLED_MONSTERS], 6);
    // Rewinding a demo counts down.
    cl_conn.playing_back = 1;
    Cvar_Set("cl_demorewind", "1");
    // With playback and rewind both on, the counters go down: kills from 6 to 5 and secrets from 0
    // to -1, as there is no floor at 0.
    ASSERT_TRUE(Parse(Block([](sizebuf* o) {
                    Proto_WriteKilledMonster(o);
                    Proto_WriteFoundSecret(o);
                })).whole);
    // The rewind cvar and the playback flag are shared with later tests, so both are put back
    // before the checks.
    Cvar_Set("cl_demorewind", "0");
    cl_conn.playing_back = 0;
    EXPECT_EQ(cl.stats[CSTAT_KILLED_MONSTERS], 5);
    EXPECT_EQ(cl.stats[CSTAT_FOUND_SECRETS], -1);
}

TEST_F(ParseTest, CdTrackPlaysTheForcedTrackWhileRecording) {
    ASSERT_TRUE(Parse(Block([](sizebuf* o) { Proto_WriteCdTrack(o, 4, 4); })).whole);
    cl_conn.recording = 1;
    // While recording, this track is played in place of the one sent, yet cl.cd_track keeps the
    // server's 5. Before recording, the server's own track 4 plays.
    cl_conn.header_track = 7;
    ASSERT_TRUE(Parse(Block([](sizebuf* o) { Proto_WriteCdTrack(o, 5, 5); })).whole);
    cl_conn.recording = 0;
    EXPECT_EQ(Traced("CDAudio_PlayTrack"),
              (std::vector<std::string>{"CDAudio_PlayTrack 4 1", "CDAudio_PlayTrack 7 1"}));
    EXPECT_EQ(cl.cd_track, 5);
}

TEST_F(ParseTest, SmallMessagesLandInTheirFields) {
    static const float angles[3] = {10, 20, 30};
    // The messages share one block, so one read with a wrong length would throw off those after
    // it. Order matters for the two times: the second, 3.55, moves the first into msg_time[1].
    ASSERT_TRUE(Parse(Block([](sizebuf* o) {
                    Proto_WriteUpdateStat(o, CSTAT_TOTAL_MONSTERS, 12);
                    Proto_WriteSetView(o, 1);
                    Proto_WriteTime(o, 3.5f);
                    Proto_WriteTime(o, 3.55f);
                    Proto_WriteLightStyle(o, 5, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnop");
                    Proto_WriteUpdateName(o, 2, "a name longer than thirty-one characters");
                    Proto_WriteUpdateFrags(o, 2, -3);
                    Proto_WriteStopSound(o, 1999, 7);
                    Proto_WriteSound(o, 2000, 3, 1, 128, 0.5f, kOrigin);
                    Proto_WriteSpawnStaticSound(o, kOrigin, 1, 200, 2.0f);
                    Proto_WriteCenterPrint(o, "hello");
                    Proto_WriteIntermission(o);
                    Proto_WriteSetAngle(o, angles);
                })).whole);
    EXPECT_EQ(cl.stats[CSTAT_TOTAL_MONSTERS], 12);
    EXPECT_EQ(cl.view_ent_num, 1);
    EXPECT_EQ(cl.msg_time[0], 3.55f);
    EXPECT_EQ(cl.msg_time[1], 3.5f);
    // The style sent has 68 characters, of which 63 are kept.
    EXPECT_EQ(cl_style_ramps[5].length, 63);
    // The name is cut to its first 31 characters.
    EXPECT_EQ(std::string(cl.scores[2].name), "a name longer than thirty-one c");
    EXPECT_EQ(cl.scores[2].frags, -3);
    // Volume 128 is divided by 255, giving 0.501961, and sound number 1 is turned into its file
    // name. The static sound keeps its volume as the raw 200, and its attenuation of 2.0 arrives
    // in units of 1/64, as 128.
    EXPECT_EQ(Traced("S_"), (std::vector<std::string>{"S_StopEntitySound 1999 7", "S_PlaySound 2000 3 0.501961 0.500000 weapons/r_exp3.wav",
                                                      "S_AddStaticSound 200.000000 128.000000"}));
    EXPECT_EQ(Traced("SCR_SetCenterMessage"), (std::vector<std::string>{"SCR_SetCenterMessage hello"}));
    EXPECT_EQ(cl.intermission, INTERMISSION_SCORES);
    EXPECT_EQ(cl.level_end_time, 3);
    // An angle travels as one byte: 20 degrees is 14.2 steps of 360/256, kept as 14, and 14 *
    // 1.40625 = 19.6875.
    EXPECT_FLOAT_EQ(cl.aim_angles[1], 19.6875f);
}

TEST_F(ParseTest, SetAngleStampsTheViewSmoothing) {
    static const float angles[3] = {0, 90, 0};
    Bytes block = Block([](sizebuf* o) { Proto_WriteSetAngle(o, angles); });
    const double H = 100;
    // The first stamp lands 0.3 behind the clock. After that each message adds 0.4 to the stamp
    // while the clock moves by 0.1, which gives 99.7, 100.1 and 100.5.
    double expected[] = {H - 0.3, H + 0.1, H + 0.5};
    for (int i = 0; i < 3; i++) {
        host_game_time = H + 0.1 * i;
        ASSERT_TRUE(Parse(block).whole);
        EXPECT_NEAR(view_smooth_until, expected[i], 1e-9) << i;
    }
}

TEST_F(ParseTest, StuffedTextKeepsItsRemoteOrigin) {
    Cvar_Set("rcon_password", "secret");
    // Parsing just queues this line. The refusal comes when the buffer runs, so the mark of a
    // remote origin has to travel with the queued text.
    ASSERT_TRUE(Parse(Block([](sizebuf* o) { Proto_WriteStuffText(o, "rcon_password x\n"); })).whole);
    TestEngine_BeginCapture();
    Cbuf_RunText();
    std::string out = TestEngine_EndCapture();
    EXPECT_EQ(std::string(Cvar_StringOf("rcon_password")), "secret");
    EXPECT_NE(out.find("can only be used from the local console"), std::string::npos) << out;
    Cvar_Set("rcon_password", "");
}

TEST_F(ParseTest, SellScreenRunsHelpAsRemoteText) {
    // It runs now, from the server: the about page opens.
    key_dest = KEYDEST_GAME;
    menu_state = MENU_STATE_NONE;
    parse_run_t run = Parse(Block([](sizebuf* o) { Proto_WriteSellScreen(o); }));
    EXPECT_TRUE(run.whole);
    EXPECT_EQ(menu_state, MENU_STATE_HELP);
    EXPECT_EQ(key_dest, KEYDEST_MENU);
    // Menu state and key focus are globals, put back for the tests that follow.
    menu_state = MENU_STATE_NONE;
    key_dest = KEYDEST_GAME;
}

// Every message kind cut at every offset inside it: the parse ends with a host error and leaves
// the client state as it was.
TEST_F(ParseTest, CutMessagesApplyNothing) {
    static const float angles[3] = {1, 2, 3};
    // Each field differs from zero, so even a writer that drops default values has to put it on
    // the wire, where its bytes can be cut.
    proto_entity_state_t full{{1.5f, -2.0f, 300.0f}, {90.0f, 180.0f, 359.9f}, 2, 1, 1, 2, 3};
    proto_client_data_t data{};
    // Nonzero fields give the client data message its optional parts, so that cuts fall inside
    // those as well.
    data.view_height = 30;
    data.ideal_pitch = 5;
    data.punch_angle[0] = 1;
    data.velocity[2] = 320;
    data.items = 0x1234;
    data.weapon_frame = 3;
    data.armor = 100;
    data.weapon_model = 2;
    data.health = 75;
    data.ammo = 20;
    static const char* const models[] = {"maps/corridor.bsp", "progs/player.mdl"};
    static const char* const sounds[] = {"weapons/r_exp3.wav"};
    // The stufftext row puts one of the program's own messages before a command, so a cut there
    // must leave both the team tallies and the command buffer untouched.
    struct Kind {
        const char* name;
        Writer write;
    } kinds[] = {
        {"updatestat", [](sizebuf* o) { Proto_WriteUpdateStat(o, 3, 1000); }},
        {"version", [](sizebuf* o) { Proto_WriteVersion(o, GAME_PROTOCOL); }},
        {"setview", [](sizebuf* o) { Proto_WriteSetView(o, 1); }},
        {"sound", [](sizebuf* o) { Proto_WriteSound(o, 1, 2, 1, 100, 0.5f, kOrigin); }},
        {"time", [](sizebuf* o) { Proto_WriteTime(o, 9.0f); }},
        {"print", [](sizebuf* o) { Proto_WritePrint(o, "printed\n"); }},
        {"stufftext", [](sizebuf* o) { Proto_WriteStuffText(o, "\001\002\022\024echo x\n"); }},
        {"setangle", [](sizebuf* o) { Proto_WriteSetAngle(o, angles); }},
        {"serverinfo", [](sizebuf* o) { Proto_WriteServerInfo(o, 2, 1, "T", models, 2, sounds, 1); }},
        {"lightstyle", [](sizebuf* o) { Proto_WriteLightStyle(o, 3, "azaz"); }},
        {"updatename", [](sizebuf* o) { Proto_WriteUpdateName(o, 1, "bob"); }},
        {"updatefrags", [](sizebuf* o) { Proto_WriteUpdateFrags(o, 1, 12); }},
        {"clientdata", [&](sizebuf* o) { Proto_WriteClientData(o, data); }},
        {"stopsound", [](sizebuf* o) { Proto_WriteStopSound(o, 3, 1); }},
        {"updatecolors", [](sizebuf* o) { Proto_WriteUpdateColors(o, 1, 0x4F); }},
        {"particle", [](sizebuf* o) { Proto_WriteParticle(o, kOrigin, angles, 20, 73); }},
        {"damage", [](sizebuf* o) { Proto_WriteDamage(o, 5, 10, kOrigin); }},
        {"spawnstatic", [&](sizebuf* o) { Proto_WriteSpawnStatic(o, full); }},
        {"spawnbaseline", [&](sizebuf* o) { Proto_WriteSpawnBaseline(o, 300, full); }},
        {"temp point", [](sizebuf* o) { Proto_WriteTempPoint(o, TEV_EXPLOSION, kOrigin); }},
        {"temp beam", [](sizebuf* o) { Proto_WriteTempBeam(o, TEV_BOLT_BEAM, 1, kOrigin, angles); }},
        {"temp colour explosion", [](sizebuf* o) { Proto_WriteTempColorExplosion(o, kOrigin, 10, 4); }},
        {"setpause", [](sizebuf* o) { Proto_WriteSetPause(o, true); }},
        {"signonnum", [](sizebuf* o) { Proto_WriteSignonNum(o, 3); }},
        {"centerprint", [](sizebuf* o) { Proto_WriteCenterPrint(o, "centre"); }},
        {"spawnstaticsound", [](sizebuf* o) { Proto_WriteSpawnStaticSound(o, kOrigin, 1, 255, 1.0f); }},
        {"finale", [](sizebuf* o) { Proto_WriteFinale(o, "the end"); }},
        {"cdtrack", [](sizebuf* o) { Proto_WriteCdTrack(o, 2, 2); }},
        {"cutscene", [](sizebuf* o) { Proto_WriteCutscene(o, "scene"); }},
        {"entity update",
         [&](sizebuf* o) {
             // With these flags set each of the named fields is sent, and the number 300 needs the
             // wide form, so cuts fall inside each of them.
             int all = EU_ORIGIN_X | EU_ORIGIN_Y | EU_ORIGIN_Z | EU_YAW | EU_SNAP | EU_FRAME | EU_PITCH | EU_ROLL |
                       EU_MODEL | EU_COLORMAP | EU_SKIN | EU_EFFECTS;
             Proto_WriteEntityUpdate(o, 300, all, full);
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Bytes whole = Block(kind.write);
        // A cut at 0 would give an empty block, which is valid, and a cut at the full size the
        // whole message. Offsets 1 to size - 1 remain.
        for (size_t cut = 1; cut < whole.size(); cut++) {
            SCOPED_TRACE(cut);
            cl_conn.state = CONN_CONNECTED;
            // Stage 2 makes the uncut signonnum 3 a valid step up, so its cuts fail for their
            // length alone. It also lies below stage 3, at which an entity update would finish the
            // sign-on.
            cl_conn.signon = 2;
            Doubles_ClearTrace();
            // Taken after the resets and anew for each cut, so a comparison covers just the one
            // parse that follows.
            std::vector<uint8_t> before = State();
            EXPECT_EQ(ErrorOf(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut))),
                      "CL_ParseServerMessage: Bad server message");
            EXPECT_TRUE(State() == before);
            // These two calls are accepted alongside the host error. Another one, such as a sound
            // played or a centre message set, would mean that part of the cut message took effect.
            for (const auto& t : double_trace) {
                EXPECT_TRUE(t == "SCR_StopLoadingPlaque" || t == "S_SilenceAll") << t;
            }
        }
    }
}

TEST_F(ParseTest, EntityUpdatesTakeTheBaselineAndSnapWhenNew) {
    proto_entity_state_t base{{10, 20, 30}, {0, 90, 0}, 2, 1, 0, 1, 0};
    // An entity counts as present in the previous message when its last update time equals
    // msg_time[1]. Entity 5 has had no update yet, so the first one below treats it as new.
    cl.msg_time[1] = 0.9;
    cl.msg_time[0] = 1.0;
    ASSERT_TRUE(Parse(Block([&](sizebuf* o) { Proto_WriteSpawnBaseline(o, 5, base); })).whole);

    // Absent before: no bits at all still renews it, at the baseline, snapped.
    ASSERT_TRUE(Parse(Block([&](sizebuf* o) { Proto_WriteEntityUpdate(o, 5, 0, base); })).whole);
    scene_entity_t& e = cl_entity_slots[5];
    EXPECT_EQ(e.model, cl.precached_models[2]);
    EXPECT_EQ(e.frame, 1);
    EXPECT_EQ(e.skin, 1);
    EXPECT_EQ(e.snap, 1);
    EXPECT_EQ(e.origin[2], 30);
    // Snapping writes the same place into both history entries, so there is no old position to
    // move from.
    EXPECT_EQ(e.origin_history[1][2], 30);
    EXPECT_EQ(e.angles[1], 90);
    EXPECT_EQ(e.colormap, vid.colormap);

    // In the previous message: history moves, no snap unless asked.
    e.snap = 0;
    // The last update came at 1.0, so the entity now counts as present and its history shifts: the
    // old 10 goes to entry 1 and the new 40 to entry 0.
    cl.msg_time[1] = 1.0;
    cl.msg_time[0] = 1.1;
    proto_entity_state_t moved = base;
    moved.origin[0] = 40;
    moved.colormap = 2;
    ASSERT_TRUE(Parse(Block([&](sizebuf* o) { Proto_WriteEntityUpdate(o, 5, EU_ORIGIN_X | EU_COLORMAP, moved); })).whole);
    EXPECT_EQ(e.snap, 0);
    EXPECT_EQ(e.origin_history[0][0], 40);
    EXPECT_EQ(e.origin_history[1][0], 10);
    // Colour map 2 selects the table of scores[1]: the number sent is one above the slot.
    EXPECT_EQ(e.colormap, cl.scores[1].translation[0]);

    // Both times move on together, so that this update again follows directly on the one before
    // and the snap can come from its flag alone.
    cl.msg_time[1] = 1.1;
    cl.msg_time[0] = 1.2;
    ASSERT_TRUE(Parse(Block([&](sizebuf* o) { Proto_WriteEntityUpdate(o, 5, EU_SNAP, moved); })).whole);
    EXPECT_EQ(e.snap, 1);
    EXPECT_EQ(e.origin_history[0][0], 10); // back to the baseline: its bit is absent
    EXPECT_EQ(e.colormap, vid.colormap);

    // A model number no name was sent for gives no model.
    moved.model = 200;
    cl.msg_time[1] = 1.2;
    cl.msg_time[0] = 1.3;
    ASSERT_TRUE(Parse(Block([&](sizebuf* o) { Proto_WriteEntityUpdate(o, 5, EU_MODEL, moved); })).whole);
    EXPECT_EQ(e.model, nullptr);
}

TEST_F(ParseTest, StaticEntitiesWithoutAModelAreNotLinked) {
    proto_entity_state_t s{{1, 2, 3}, {0, 0, 0}, 2, 0, 0, 0, 0};
    // Both spawns are in one block. The lambda changes s between them, so the second asks for
    // model number 9, which gives no model here.
    ASSERT_TRUE(Parse(Block([&](sizebuf* o) {
                    Proto_WriteSpawnStatic(o, s);
                    s.model = 9;
                    Proto_WriteSpawnStatic(o, s);
                })).whole);
    // The entity without a model still takes a slot in the table; it just goes without the
    // linking, which is traced once for the two.
    EXPECT_EQ(cl.static_count, 2);
    EXPECT_EQ(cl_static_slots[0].model, cl.precached_models[2]);
    EXPECT_EQ(cl_static_slots[1].model, nullptr);
    EXPECT_EQ(Traced("R_LinkEntityFragments").size(), 1u);

    // Raising the count fills the table without spawning anything. The next spawn must be refused
    // rather than written past the end.
    cl.static_count = STATIC_ENTITY_SLOTS;
    EXPECT_EQ(ErrorOf(Block([&](sizebuf* o) { Proto_WriteSpawnStatic(o, s); })), "Too many static entities");
}

TEST_F(ParseTest, ClientData) {
    // When health falls from 100 to 0, the place of the view entity is kept as the death location.
    // The 77 makes that copy visible.
    cl.view_ent_num = 1;
    cl_entity_slots[1].origin[0] = 77;
    cl.time = 4.0;
    cl.stats[CSTAT_HEALTH] = 100;
    cl.items = 1;
    // No bits at all: the defaults, with the view height 22.
    ASSERT_TRUE(Parse(Unhex("0F 00 00 03 00 00 00 00 00 00 00 00 00 00 00")).whole);
    // After the code and two zero flag bytes come the items, low byte first (03 00 00 00). The
    // zeros that follow include the health.
    EXPECT_EQ(cl.view_height, 22);
    EXPECT_EQ(cl.items, 3);
    // Items go from 1 to 3, so bit 1 is new and gets the current time, 4.0. Bit 0 was held before
    // and keeps its old time.
    EXPECT_EQ(cl.item_pickup_times[1], 4.0f);
    EXPECT_EQ(cl.item_pickup_times[0], 0.0f);
    EXPECT_EQ(cl.stats[CSTAT_HEALTH], 0);
    EXPECT_EQ(cl.death_location[0], 77);
    EXPECT_EQ(cl.on_ground, 0);

    proto_client_data_t d{};
    d.view_height = 30;
    d.velocity[0] = -160;
    d.on_ground = true;
    d.health = 50;
    d.active_weapon = 3;
    ASSERT_TRUE(Parse(Block([&](sizebuf* o) { Proto_WriteClientData(o, d); })).whole);
    EXPECT_EQ(cl.view_height, 30);
    EXPECT_EQ(cl.velocity_history[0][0], -160);
    EXPECT_EQ(cl.on_ground, 1);
    EXPECT_EQ(cl.stats[CSTAT_ACTIVE_WEAPON], 3);

    // The expansion games send the bit's number.
    standard_game = 0;
    // The number 3 becomes 1 << 3 = 8, and 31 becomes the sign bit. A shift by 40 would go past
    // the 32 bits of an int, which C++ leaves undefined, so that number has to give 0. In the
    // standard game above, the 3 was kept as sent.
    for (auto [sent, stat] : {std::pair{3, 8}, std::pair{31, static_cast<int>(0x80000000u)}, std::pair{40, 0}}) {
        d.active_weapon = sent;
        ASSERT_TRUE(Parse(Block([&](sizebuf* o) { Proto_WriteClientData(o, d); })).whole);
        EXPECT_EQ(cl.stats[CSTAT_ACTIVE_WEAPON], stat) << sent;
    }
    // The flag is a global that changes how later client data is read, so it goes back to 1.
    standard_game = 1;
}

TEST_F(ParseTest, ColourTranslation) {
    const uint8_t* map = ClientTest_Colormap();
    // The high four bits of the colours pick the shirt and the low four the pants, each as a run
    // of 16 entries: 0x12 gives the runs at 16 and 32. The runs at 128 and 240 are read backwards,
    // so for 0x8F the shirt starts with entry 143 and ends with 128.
    struct Case {
        int colors;
        int shirt_first, pants_first; // the source entries of rows 16 and 96
        bool shirt_reversed, pants_reversed;
    } cases[] = {
        {0x00, 0, 0, false, false},
        {0x12, 16, 32, false, false},
        {0x8F, 128, 240, true, true},
        {0xF0, 240, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colors);
        ASSERT_TRUE(Parse(Block([&](sizebuf* o) { Proto_WriteUpdateColors(o, 3, c.colors); })).whole);
        const auto& t = cl.scores[3].translation;
        // Three sample rows: the column mapping must be the same in each row, with just the row
        // offset of 256 entries changing.
        for (int row : {0, 17, 63}) {
            for (int j = 0; j < 16; j++) {
                int shirt = c.shirt_first + (c.shirt_reversed ? 15 - j : j);
                int pants = c.pants_first + (c.pants_reversed ? 15 - j : j);
                ASSERT_EQ(t[row][16 + j], map[row * 256 + shirt]) << row << " " << j;
                ASSERT_EQ(t[row][96 + j], map[row * 256 + pants]) << row << " " << j;
            }
            // Entries outside the shirt and pants runs stay as in the source map. Entry 15 is the
            // neighbour just before the shirt run, where an off-by-one would show.
            EXPECT_EQ(t[row][15], map[row * 256 + 15]);
            EXPECT_EQ(t[row][200], map[row * 256 + 200]);
        }
    }
    // Each of the four colour messages translates the skin once.
    EXPECT_EQ(Traced("R_TranslateSkin").size(), 4u);
}

// Does not call EnterLevel, because here the serverinfo message has to build the level itself.
class ServerInfoTest : public ClientTest {
protected:
    // The parse ended in the host error of exactly this text ("" for any host error).
    ::testing::AssertionResult EndsWith(const Bytes& block, const std::string& error) {
        parse_run_t run = Parse(block);
        if (run.whole) return ::testing::AssertionFailure() << "the parse finished";
        // The texts passed in for a named error end with a newline, so a match also fixes where
        // the message stops.
        if (run.out.find("Host_Error: " + error) == std::string::npos)
            return ::testing::AssertionFailure() << run.out;
        return ::testing::AssertionSuccess();
    }
    // Writes the message field by field, which leaves player count and names wholly to the test,
    // bad ones included. Each list closes with a zero byte, which reads as an empty name. A name's
    // place in its list, counted from 1, is its precache number.
    static Bytes Info(int maxclients, const std::vector<std::string>& models, const std::vector<std::string>& sounds) {
        return Block([&](sizebuf* o) {
            Msg_PutByte(o, svc_serverinfo);
            Msg_PutLong(o, GAME_PROTOCOL);
            Msg_PutByte(o, maxclients);
            Msg_PutByte(o, 0);
            Msg_PutString(o, "Title");
            for (const auto& m : models) Msg_PutString(o, m.c_str());
            Msg_PutByte(o, 0);
            for (const auto& s : sounds) Msg_PutString(o, s.c_str());
            Msg_PutByte(o, 0);
        });
    }
};

TEST_F(ServerInfoTest, GoldenBlockLoadsTheLevel) {
    // Code 0B, then the protocol as four bytes, low byte first (0F 00 00 00 is 15), then 4
    // players, game type 1 and the title with its closing zero.
    Bytes golden = Unhex("0B 0F 00 00 00 04 01 54 68 65 20 43 6F 72 72 69 64 6F 72 00") ;
    // Each name is copied with its terminator (strlen + 1). The two empty strings therefore add
    // the single zero bytes that end the model list and the sound list.
    for (const char* s : {"maps/corridor.bsp", "progs/player.mdl", "", "weapons/r_exp3.wav", ""}) {
        golden.insert(golden.end(), s, s + std::strlen(s) + 1);
    }
    parse_run_t run = Parse(golden);
    ASSERT_TRUE(run.whole) << run.out;
    EXPECT_NE(run.out.find("The Corridor\n"), std::string::npos);
    EXPECT_EQ(cl.maxclients, 4);
    EXPECT_EQ(cl.game_type, 1);
    EXPECT_EQ(std::string(cl.level_name), "The Corridor");
    ASSERT_NE(cl.world, nullptr);
    // The first model named is the map, and it also becomes the model of entity 0.
    EXPECT_EQ(std::string(cl.world->name), "maps/corridor.bsp");
    EXPECT_EQ(cl_entity_slots[0].model, cl.world);
    ASSERT_NE(cl.precached_models[2], nullptr);
    EXPECT_EQ(cl.precached_models[2]->kind, MODEL_ALIAS);
    // The cvar gets the map's path without its folder and extension.
    EXPECT_EQ(std::string(Cvar_StringOf("host_mapname")), "corridor");
    EXPECT_EQ(Traced("S_RegisterSfx weapons"), (std::vector<std::string>{"S_RegisterSfx weapons/r_exp3.wav"}));
    EXPECT_EQ(Traced("R_StartMap").size(), 1u);
    EXPECT_EQ(vid.recalc_view, 1);
    ASSERT_NE(cl.scores, nullptr);
    ASSERT_NE(cl.team_tallies, nullptr);
}

TEST_F(ServerInfoTest, RefusalsDisconnectAndLoadNothing) {
    // These names take the precache numbers 1 to 255, the most the parser accepts. Repeating one
    // model is allowed, but the first name has to be a map.
    std::vector<std::string> many(255, "progs/player.mdl");
    many[0] = "maps/corridor.bsp";
    ASSERT_TRUE(Parse(Info(1, many, {})).whole) << "255 names are taken";

    std::vector<std::string> too_many = many;
    too_many.push_back("progs/player.mdl");
    std::string long_name(64, 'a');
    // Names with a parent folder, a leading slash or a drive letter are reported as not found,
    // while the 64-character name gets an error of its own. The wad is the first name in its list,
    // so it is sent in the place of the map; that row accepts any host error.
    struct Case {
        const char* what;
        Bytes block;
        std::string error;
    } cases[] = {
        {"256 models", Info(1, too_many, {}), "Server sent too many model precaches\n"},
        {"maxclients 0", Info(0, {"maps/corridor.bsp"}, {}), "Bad maxclients (0) from server\n"},
        {"maxclients 17", Info(17, {"maps/corridor.bsp"}, {}), "Bad maxclients (17) from server\n"},
        {"parent path", Info(1, {"maps/corridor.bsp", "../x.mdl"}, {}), "Model ../x.mdl not found\n"},
        {"absolute path", Info(1, {"maps/corridor.bsp", "/x"}, {}), "Model /x not found\n"},
        {"drive path", Info(1, {"maps/corridor.bsp", "c:x"}, {}), "Model c:x not found\n"},
        {"64 characters", Info(1, {"maps/corridor.bsp", long_name}, {}), "Bad precache name " + long_name + "\n"},
        {"a wad as a model", Info(1, {"gfx.wad"}, {}), ""},
        {"no models", Info(1, {}, {}), "Server sent no map model\n"},
        {"a model as the map", Info(1, {"progs/player.mdl"}, {}), "Model progs/player.mdl is not a map\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each refusal leaves the client disconnected, so the next case needs a new connection.
        Reconnect();
        EXPECT_TRUE(EndsWith(c.block, c.error));
        EXPECT_EQ(cl_conn.state, CONN_DISCONNECTED);
        // This holds even where the first name was a good map, as in the path rows: a later bad
        // name must not leave the world set.
        EXPECT_EQ(cl.world, nullptr);
    }
}

} // namespace
