// Demos: what "record" writes (from the start of a level and mid-game), what playback gives the
// parser, rewind, timedemo and the file's damage, over the in-memory connection of the fixture.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include "client/demo.h"
#include "client/parse.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/filesys.h"
#include "core/host.h"
#include "tests/client/client_fixture.h"
#include "tests/support/engine.h"
#include "tests/support/harness.h"
#include "tests/support/temp_dir.h"
#include "tools/lib/demo_file.h"
#include "tools/lib/pack.h"

namespace {

std::string GameFile(const std::string& name) { return std::string(com_gamedir) + "/" + name; }

tool::Bytes ReadBytes(const std::string& path) {
    std::string text = ReadFileBytes(path);
    return tool::Bytes(text.begin(), text.end());
}

void WriteBytes(const std::string& path, const tool::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs one console line and returns what it printed. Under the guard a host error ends the line
// and leaves its text in the result. The source lets a test run the same line as if a server had
// sent it.
std::string Typed(const std::string& line, cmd_source_t source = CMD_SOURCE_LOCAL) {
    TestEngine_BeginCapture();
    Harness_Guarded([&] { Cmd_RunString(line.c_str(), source); });
    return TestEngine_EndCapture();
}

// What the client knows after a block: entity places, stats, the first names and styles.
std::string ClientDump() {
    // Built as text, so the state after a live block and after the same block played back can be
    // compared as strings.
    std::ostringstream out;
    out << "signon " << cl_conn.signon << " view " << cl.view_ent_num << " level " << cl.level_name << "\n";
    for (int i = 1; i < cl.entity_count && i < 8; i++) {
        // The place from the latest message, not the drawn one, which would depend on the clock
        // and differ between live play and playback.
        const float* o = cl_entity_slots[i].origin_history[0];
        out << "e" << i << " " << o[0] << " " << o[1] << " " << o[2] << "\n";
    }
    for (int i = 0; i <= CSTAT_KILLED_MONSTERS; i++) out << cl.stats[i] << " ";
    // There is no score table before the server information has arrived, so the name is left empty
    // then.
    out << "\n" << cl_style_ramps[0].pattern << "|" << (cl.scores ? cl.scores[0].name : "") << "\n";
    return out.str();
}

// Compares two ways of feeding the client: Live sends a block through the socket and PlayBack
// reads blocks from a demo file. Both go through CL_GetMessage and then the parser, unlike the
// fixture's Parse, and take a ClientDump after a block.
class DemoTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        Cvar_Set("cl_demorewind", "0");
        // A fixed starting frame, from which the timedemo tests count.
        host_frame_number = 100;
    }
    void TearDown() override {
        // Recording and playback end before the base class closes the sockets, so no demo stream
        // stays open into the next test.
        if (cl_conn.recording) Typed("stop");
        CL_EndDemoPlayback();
        cl_conn.timedemo_active = 0;
        Cvar_Set("cl_demorewind", "0");
        ClientTest::TearDown();
    }

    // The block sent by the test's server end and taken by the client as its frame would
    // (CL_GetMessage, then the parser). The dump of what the client then knows.
    std::string Live(const Bytes& block) {
        // Takes what the client sent earlier, acknowledgements included, so the socket is free for
        // the reliable send below.
        while (NET_GetMessage(pair.b) > 0) {
        }
        sizebuf message{};
        std::vector<uint8_t> space(block.begin(), block.end());
        message.data = space.data();
        message.capacity = message.length = static_cast<int32_t>(space.size());
        EXPECT_EQ(NET_SendMessage(pair.b, &message), 1);
        return TakeOne(1);
    }
    // One message from CL_GetMessage through the parser; a long one comes in pieces, each
    // sent once the last was acknowledged.
    std::string TakeOne(int expected = 1) {
        std::string dump;
        int got = 0;
        // A result of 0 means that no whole message has come yet. The limit of 50 attempts makes a
        // message that does not complete fail the test instead of hanging it.
        for (int attempt = 0; attempt < 50 && got == 0; attempt++) {
            bool whole = Harness_Guarded([&] {
                got = CL_GetMessage();
                if (got != 1 && got != 2) return;
                CL_ParseServerMessage();
                // Taken inside the guard, so a block that ends in a host error leaves the dump
                // empty.
                dump = ClientDump();
            });
            EXPECT_TRUE(whole);
            while (NET_GetMessage(pair.b) > 0) {
            }
            // Once the acknowledgement has been read above, this call lets the server's end send
            // the next piece of a long message.
            NET_CanSendReliable(pair.b);
        }
        EXPECT_EQ(got, expected);
        return dump;
    }

    // A level as a server sends it: greeting and server information, baselines, names, styles
    // and stuffed text, then moving updates.
    std::vector<Bytes> LevelBlocks() {
        static const char* const models[] = {"maps/corridor.bsp", "progs/player.mdl"};
        static const char* const sounds[] = {"weapons/r_exp3.wav"};
        std::vector<Bytes> blocks;
        blocks.push_back(Block([&](sizebuf* o) {
            Proto_WriteGreeting(o);
            Proto_WriteServerInfo(o, 2, 0, "The Corridor", models, 2, sounds, 1);
            Proto_WriteSignonNum(o, 1);
        }));
        blocks.push_back(Block([&](sizebuf* o) {
            proto_entity_state_t s{};
            s.model = 2;
            Proto_WriteSpawnBaseline(o, 1, s);
            Proto_WriteSignonNum(o, 2);
        }));
        blocks.push_back(Block([&](sizebuf* o) {
            Proto_WriteUpdateName(o, 0, "walker");
            Proto_WriteUpdateFrags(o, 0, 3);
            Proto_WriteLightStyle(o, 0, "azm");
            Proto_WriteSetView(o, 1);
            Proto_WriteSignonNum(o, 3);
        }));
        // These become blocks 3 to 7. The first of them completes the signon, and block 4 is the
        // one with the stuffed text, which the tests refer to by that index.
        for (int i = 0; i < 5; i++) {
            blocks.push_back(Block([&](sizebuf* o) {
                if (i == 1) Proto_WriteStuffText(o, "coop 0\n");
                Proto_WriteTime(o, 1.0f + 0.1f * static_cast<float>(i));
                Proto_WriteUpdateStat(o, CSTAT_KILLED_MONSTERS, i);
                proto_entity_state_t s{};
                s.model = 2;
                // The entity moves by 16 a block, so x is 16 after block 3, 32 after block 4 and
                // 80 after the last.
                s.origin[0] = 16.0f * static_cast<float>(i + 1);
                s.origin[1] = -8.0f;
                Proto_WriteEntityUpdate(o, 1, EU_ORIGIN_X | EU_ORIGIN_Y, s);
            }));
        }
        return blocks;
    }

    // Plays the demo as a timedemo, one block a frame, dumping after each.
    std::vector<std::string> PlayBack(const std::string& name) {
        std::string out = Typed("timedemo " + name);
        EXPECT_EQ(cl_conn.playing_back, 1) << out;
        std::vector<std::string> dumps;
        for (int frame = 0; frame < 100 && cl_conn.playing_back; frame++) {
            // A timedemo hands out one block for each frame number, so without this step
            // CL_GetMessage would keep returning 0.
            host_frame_number++;
            std::string dump;
            Harness_Guarded([&] {
                if (CL_GetMessage() != 1) return;
                CL_ParseServerMessage();
                dump = ClientDump();
            });
            // A frame that read nothing or did not finish its parse has no dump and is left out of
            // the list.
            if (!dump.empty()) dumps.push_back(dump);
        }
        return dumps;
    }
};

TEST_F(DemoTest, ARecordingHoldsTheBlocksAsReceivedAndPlaysBackTheSame) {
    // Recording is refused while connected before stage 2. Being disconnected for the command
    // alone lets the file start with the very first block.
    cl_conn.state = CONN_DISCONNECTED;
    EXPECT_EQ(Typed("record t"), "recording to " + GameFile("t.dem") + ".\n");
    cl_conn.state = CONN_CONNECTED;
    std::vector<Bytes> blocks = LevelBlocks();
    std::vector<std::string> live;
    for (size_t i = 0; i < blocks.size(); i++) {
        // Each block carries the angles the player aims with when it arrives.
        cl.aim_angles[0] = 10;
        cl.aim_angles[1] = 20;
        cl.aim_angles[2] = -1.5f;
        live.push_back(Live(blocks[i]));
        // The live message keeps its stuffed text, and the client runs it as sent.
        if (i == 4) {
            EXPECT_EQ(Hex(Bytes(net_inbound.data, net_inbound.data + net_inbound.length)), Hex(blocks[i]));
        }
    }
    // The stuffed text waits in the command buffer, since nothing runs that buffer here, so it can
    // be read back unchanged.
    char pending[256];
    Cbuf_CopyPending(pending, sizeof(pending));
    EXPECT_NE(std::string(pending).find("coop 0\n"), std::string::npos) << pending;
    EXPECT_EQ(Typed("stop"), "Completed demo\n");
    EXPECT_EQ(cl_conn.recording, 0);

    tool::DemoFile demo = tool::ReadDemo(ReadBytes(GameFile("t.dem")));
    EXPECT_FALSE(demo.damaged);
    EXPECT_EQ(demo.track_line, "-1");
    // One block more than was sent, because "stop" adds a closing disconnect.
    ASSERT_EQ(demo.blocks.size(), blocks.size() + 1);
    for (size_t i = 0; i < blocks.size(); i++) {
        Bytes expected = blocks[i];
        if (i == 4) {
            // "coop 0" inside the leading stuffed text is stored as "cmd xs".
            std::string text(expected.begin(), expected.end());
            size_t at = text.find("coop 0");
            ASSERT_NE(at, std::string::npos);
            // Both texts are six characters long, so the swap does not change the length of the
            // block.
            std::memcpy(expected.data() + at, "cmd xs", 6);
        }
        EXPECT_EQ(Hex(demo.blocks[i].bytes), Hex(expected)) << "block " << i;
        // The angles are whole or half numbers, which a float holds exactly, so they can be
        // compared with ==.
        EXPECT_EQ(demo.blocks[i].angles, (std::array<float, 3>{10, 20, -1.5f}));
    }
    EXPECT_EQ(Hex(demo.blocks.back().bytes), "02"); // svc_disconnect ends it

    // Playback gives the parser the same state after every block; the last block disconnects.
    std::vector<std::string> played = PlayBack("t");
    ASSERT_GE(played.size(), live.size());
    for (size_t i = 0; i < live.size(); i++) EXPECT_EQ(played[i], live[i]) << "block " << i;
    EXPECT_EQ(cl_conn.playing_back, 0);
    EXPECT_EQ(cl_conn.demo_stream, nullptr);
}

TEST_F(DemoTest, RecordingMidGameWritesTheCapturedSignonThenPlayersAndStyles) {
    std::vector<Bytes> blocks = LevelBlocks();
    // Blocks 0 to 3 take the client to the final stage, so the recording below starts in the
    // middle of a game.
    for (int i = 0; i < 4; i++) Live(blocks[static_cast<size_t>(i)]);
    ASSERT_EQ(cl_conn.signon, 4);
    // No message ever named this player. Setting the fields directly shows that "record" writes
    // players from the client's present state and not from captured messages.
    Str_CopyBounded(cl.scores[1].name, "second", sizeof(cl.scores[1].name));
    cl.scores[1].colors = 0x4C;

    EXPECT_EQ(Typed("record mid"), "recording to " + GameFile("mid.dem") + ".\n");
    Live(blocks[4]);
    Typed("stop");
    tool::DemoFile demo = tool::ReadDemo(ReadBytes(GameFile("mid.dem")));
    // Two captured stages, one block of players and styles, the one live block and the closing
    // disconnect.
    ASSERT_EQ(demo.blocks.size(), 5u);

    // Stage 0 with the demo's line in place of the server's version: the same length, the
    // byte after it (0x06) untouched.
    Bytes stage0 = blocks[0];
    std::string text(stage0.begin(), stage0.end());
    size_t mark = text.find(CALYRIX_SERVER_MARK);
    ASSERT_NE(mark, std::string::npos);
    // The literal is split because the D of "Demo" would otherwise be read as another digit of the
    // \x8F escape. The copy is 27 bytes, without the terminator, so the byte after the mark stays.
    std::memcpy(stage0.data() + mark, "Calyrix \x8F" "Demo\x8F Version 3.92", 27);
    EXPECT_EQ(stage0[mark + 27], 0x06);
    EXPECT_EQ(Hex(demo.blocks[0].bytes), Hex(stage0));
    EXPECT_EQ(Hex(demo.blocks[1].bytes), Hex(blocks[1]));
    Bytes players = Block([&](sizebuf* o) {
        Proto_WriteUpdateName(o, 0, "walker");
        Proto_WriteUpdateFrags(o, 0, 3);
        Proto_WriteUpdateColors(o, 0, 0);
        Proto_WriteUpdateName(o, 1, "second");
        Proto_WriteUpdateFrags(o, 1, 0);
        Proto_WriteUpdateColors(o, 1, 0x4C);
        // Styles that were not set are written too, as empty strings, so the block covers the
        // whole table.
        for (int i = 0; i < MAX_LIGHT_STYLES; i++) Proto_WriteLightStyle(o, i, i == 0 ? "azm" : "");
        Proto_WriteSetView(o, 1);
        Proto_WriteSignonNum(o, 3);
    });
    EXPECT_EQ(Hex(demo.blocks[2].bytes), Hex(players));
    // The sizes alone are compared, because the stuffed text in this block is stored in its
    // swapped form of the same length.
    EXPECT_EQ(demo.blocks[3].bytes.size(), blocks[4].size());

    // And it plays from its start to the same state.
    std::vector<std::string> played = PlayBack("mid");
    ASSERT_GE(played.size(), 4u);
    // Block 4 is the fourth in this file, and it puts the entity at 16 * 2 = 32.
    EXPECT_NE(played[3].find("e1 32 -8 0"), std::string::npos) << played[3];
    EXPECT_NE(played[3].find("azm|walker"), std::string::npos) << played[3];
}

TEST_F(DemoTest, CapturedGreetingsFromOtherServersAndOverlongStages) {
    // A server of another kind: the client's own two lines are appended.
    uint8_t buffer[DEMO_MAX_MESSAGE];
    Bytes other = Block([](sizebuf* o) {
        Proto_WritePrint(o, "hello\n");
        Proto_WritePrint(o, "Other Server 1.0\n");
    });
    std::memcpy(buffer, other.data(), other.size());
    // The buffer is changed in place and the new length returned. It grows here, because two print
    // messages are added behind the captured ones.
    int length = CL_PatchCapturedGreeting(buffer, static_cast<int>(other.size()), DEMO_MAX_MESSAGE);
    std::string line2 = std::string("\x02\n   \x04") + "Calyrix \x8F" "Demo\x8F Version 3.92" + "\x06\n   \x07" +
                        std::string(28, '\x08') + "\x09\n\n\x1D" + std::string(35, '\x1E') + "\x1F\n\n";
    Bytes expected = other;
    Bytes greeting = Block([&](sizebuf* o) {
        Proto_WritePrint(o, Proto_GreetingLine(0));
        Proto_WritePrint(o, line2.c_str());
    });
    expected.insert(expected.end(), greeting.begin(), greeting.end());
    EXPECT_EQ(Hex(Bytes(buffer, buffer + length)), Hex(expected));
    // Makes sure that the appended second line really differs from the one a server sends.
    EXPECT_NE(line2, Proto_GreetingLine(1));

    // Not when both would not fit; the mark only counts inside the captured bytes.
    EXPECT_EQ(CL_PatchCapturedGreeting(buffer, static_cast<int>(other.size()), length - 1),
              static_cast<int>(other.size()));
    // Writes a zero and 26 characters, 27 bytes in all, but the call below is told of 26. The last
    // character of the version lies outside the captured length, so the text must not be matched,
    // and there is no room to append either.
    std::memcpy(buffer, "\0Calyrix Server Version 3.9", 27);
    EXPECT_EQ(CL_PatchCapturedGreeting(buffer, 26, 26), 26);
    EXPECT_EQ(std::memcmp(buffer, "\0Calyrix Server", 15), 0);

    // A stage of 8100 bytes is not kept: the mid-game recording's first block is empty.
    Live(Block([](sizebuf* o) {
        static const char* const models[] = {"maps/corridor.bsp"};
        Proto_WriteServerInfo(o, 1, 0, "Big", models, 1, nullptr, 0);
        for (int i = 0; i < 8000; i++) Proto_WriteNop(o);
        Proto_WriteSignonNum(o, 1);
    }));
    // A small stage after the overlong one, to show that capturing goes on for the stages that
    // follow.
    Live(Block([](sizebuf* o) { Proto_WriteSignonNum(o, 2); }));
    Typed("record big");
    Typed("stop");
    tool::DemoFile demo = tool::ReadDemo(ReadBytes(GameFile("big.dem")));
    ASSERT_GE(demo.blocks.size(), 2u);
    // The dropped stage still takes its place as a block of length 0, so stage 2 remains the
    // second block.
    EXPECT_EQ(demo.blocks[0].length, 0);
    // The signon message type followed by stage number 2, just as it was sent.
    EXPECT_EQ(Hex(demo.blocks[1].bytes), "19 02");
}

// The swap walks the stuffed messages at the start of a block and stops at the first of another
// type, so a print in front leaves the text behind it alone. The last argument picks the
// direction: 1 puts "cmd xs" in for "coop 0", and 0 puts it back.
TEST_F(DemoTest, StuffedTextSwapsOnlyInTheLeadingStuffedMessages) {
    struct {
        Bytes in;
        std::string out;
    } cases[] = {
        {Block([](sizebuf* o) { Proto_WriteStuffText(o, "coop 0\n"); }), "cmd xs\n"},
        {Block([](sizebuf* o) { Proto_WriteStuffText(o, "ccoop 0;coop 0"); }), "ccmd xs;cmd xs"},
        {Block([](sizebuf* o) {
             Proto_WriteStuffText(o, "x");
             Proto_WriteStuffText(o, "coop 0");
         }),
         "x|cmd xs"},
        {Block([](sizebuf* o) {
             Proto_WritePrint(o, "coop 0");
             Proto_WriteStuffText(o, "coop 0");
         }),
         "coop 0|coop 0"},
        {Block([](sizebuf* o) { Proto_WriteStuffText(o, "coop 0"); }), "cmd xs"},
    };
    for (auto& c : cases) {
        Bytes bytes = c.in;
        CL_SwapDemoStuffText(bytes.data(), static_cast<int>(bytes.size()), 1);
        std::string texts;
        // Starts behind the first type byte. At a zero with more bytes after it, the loop adds a
        // bar and steps over the type byte of the next message.
        for (size_t i = 1; i < bytes.size(); i++) {
            if (bytes[i] == 0) {
                if (i + 1 < bytes.size()) texts += "|", i++;
                continue;
            }
            texts += static_cast<char>(bytes[i]);
        }
        EXPECT_EQ(texts, c.out);
        CL_SwapDemoStuffText(bytes.data(), static_cast<int>(bytes.size()), 0);
        // Swapping back must give the original bytes, including for the case that was not changed
        // at all.
        EXPECT_EQ(Hex(bytes), Hex(c.in));
    }
    // A string without its terminator ends at the message's end.
    Bytes cut = {svc_stufftext, 'c', 'o', 'o', 'p', ' ', '0'};
    // A length of 5 covers the type byte and "coop". The match would need the two bytes beyond it,
    // so the text stays as it is.
    CL_SwapDemoStuffText(cut.data(), 5, 1);
    EXPECT_EQ(std::string(cut.begin() + 1, cut.end()), "coop 0");
}

TEST_F(DemoTest, TrackLines) {
    // The limit is how many bytes may be read, so "12" with a limit of 1 gives 1. A minus sign
    // counts wherever it stands and the digits keep adding up, which makes "1-2" into -12. Numbers
    // too large stop at INT32_MAX or its negative, and an empty line gives 0.
    struct {
        std::string text;
        int64_t limit;
        int32_t track;
    } cases[] = {
        {"-1\n", 100, -1},
        {"-3\n", 100, -3},
        {"1-2\n", 100, -12},
        {"7\n", 100, 7},
        {"7", 100, 7},
        {std::string(40, '9') + "\n", 100, INT32_MAX},
        {"-" + std::string(40, '9'), 100, -INT32_MAX},
        {"12\n", 1, 1},
        {"\n", 100, 0},
    };
    for (const auto& c : cases) {
        FILE* f = tmpfile();
        std::fwrite(c.text.data(), 1, c.text.size(), f);
        // Besides going back to the start, this is the repositioning that C requires between
        // writing to a stream and reading from it.
        std::rewind(f);
        EXPECT_EQ(CL_ReadDemoTrack(f, c.limit), c.track) << c.text;
        std::fclose(f);
    }
}

TEST_F(DemoTest, BadBlockLengthsEndThePlaybackWithAHostError) {
    struct {
        int32_t length;
        std::string error;
    } cases[] = {
        {8001, "Host_Error: Demo message > MAX_MSGLEN\n"},
        {-1, "Host_Error: Demo message has bad length -1\n"},
        {INT32_MIN, "Host_Error: Demo message has bad length -2147483648\n"},
    };
    for (const auto& c : cases) {
        tool::DemoBlock block;
        // Just the length field is set and no bytes follow, so the error has to come from checking
        // the length before the block is read.
        block.length = c.length;
        WriteBytes(GameFile("bad.dem"), tool::BuildDemo("-1", {block}));
        Typed("playdemo bad");
        // Starting playback reads the track line but no block, so the bad length shows up at the
        // first CL_GetMessage.
        ASSERT_EQ(cl_conn.playing_back, 1);
        TestEngine_BeginCapture();
        bool whole = Harness_Guarded([] { CL_GetMessage(); });
        std::string out = TestEngine_EndCapture();
        EXPECT_FALSE(whole);
        EXPECT_NE(out.find(c.error), std::string::npos) << out;
        EXPECT_EQ(cl_conn.playing_back, 0);
        EXPECT_EQ(cl_conn.state, CONN_DISCONNECTED);
        // The error also closes the file and ends playback, so the next case starts from a clean
        // state.
        EXPECT_EQ(cl_conn.demo_stream, nullptr);
    }
}

TEST_F(DemoTest, AFileCutAnywhereEndsPlaybackQuietly) {
    Bytes message = Block([](sizebuf* o) { Proto_WriteSignonNum(o, 1); });
    tool::DemoBlock block;
    block.length = static_cast<int32_t>(message.size());
    block.bytes = message;
    tool::Bytes whole = tool::BuildDemo("-1", {block, block});
    // Tries each prefix of a file with two blocks, from the empty file up to one byte short of the
    // whole.
    for (size_t cut = 0; cut < whole.size(); cut++) {
        WriteBytes(GameFile("cut.dem"), tool::Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
        Typed("playdemo cut");
        int blocks = 0;
        // Four reads are more than the two blocks need, so playback has had the chance to meet the
        // end of the file.
        for (int i = 0; i < 4 && cl_conn.playing_back; i++) {
            bool ok = Harness_Guarded([&] {
                if (CL_GetMessage() == 1) blocks++;
            });
            EXPECT_TRUE(ok) << cut;
        }
        EXPECT_EQ(cl_conn.playing_back, 0) << cut;
        // The track line takes 3 bytes, and a block has 16 bytes before its message. With a
        // message of 2 bytes the first block is complete from 21 bytes on. The second would need
        // all 39, which no cut reaches.
        EXPECT_EQ(blocks, cut >= 3 + 16 + message.size() ? 1 : 0) << cut;
    }
}

TEST_F(DemoTest, ADemoInAPackEndsWithItsEntry) {
    tool::DemoBlock block;
    Bytes message = Block([](sizebuf* o) { Proto_WriteNop(o); });
    block.length = static_cast<int32_t>(message.size());
    block.bytes = message;
    TempDir dir;
    std::string pack_path = dir / "pak9.pak";
    // The two demos are entries of the same pack. If playback read past the end of the first
    // entry, it could go on into the second demo and count more than one block.
    tool::Bytes pack = tool::BuildPack({{"first.dem", tool::BuildDemo("5", {block})},
                                        {"second.dem", tool::BuildDemo("-1", {block, block, block})}});
    WriteBytes(pack_path, pack);
    pack_rec_t* mounted = COM_OpenPackFile(pack_path.c_str());
    ASSERT_NE(mounted, nullptr);
    // Put in front of the search path, so the name is looked up in this pack before the game
    // directory.
    search_path_t node{nullptr, mounted, com_searchpaths};
    com_searchpaths = &node;
    Typed("playdemo first");
    // The track line of first.dem, which shows that the demo came from the pack.
    EXPECT_EQ(cl_conn.header_track, 5);
    int blocks = 0;
    for (int i = 0; i < 5 && cl_conn.playing_back; i++)
        Harness_Guarded([&] { blocks += CL_GetMessage() == 1; });
    // The node is a local variable, so it has to leave the global list before this function
    // returns.
    com_searchpaths = node.next;
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(cl_conn.playing_back, 0);
}

TEST_F(DemoTest, RecordNamesAndRefusals) {
    cl_conn.state = CONN_DISCONNECTED;
    // The .dem ending is added unless the name already has it in either case, so "y.DEM" stays and
    // "x.cfg" becomes "x.cfg.dem". The refused names print one message, and no recording starts.
    struct {
        std::string line;
        std::string file; // "" when nothing may be written
        std::string printed;
    } cases[] = {
        {"record x", "x.dem", ""},
        {"record y.DEM", "y.DEM", ""},
        {"record x.cfg", "x.cfg.dem", ""},
        {"record ../x", "", "Relative pathnames are not allowed.\n"},
        {"record /tmp/x", "", "Refusing unsafe path /tmp/x\n"},
        {"record a:b", "", "Refusing unsafe path a:b\n"},
        {"record \"a\tb\"", "", "Refusing unsafe path a\tb\n"},
        {"record", "", "record <demoname> [<map> [cd track]]\n"},
        {"record a b c d", "", "record <demoname> [<map> [cd track]]\n"},
    };
    for (const auto& c : cases) {
        std::string out = Typed(c.line);
        if (c.file.empty()) {
            EXPECT_EQ(out, c.printed) << c.line;
            EXPECT_EQ(cl_conn.recording, 0) << c.line;
        } else {
            EXPECT_EQ(out, "recording to " + GameFile(c.file) + ".\n") << c.line;
            Typed("stop");
            // Without a track argument the file begins with the line -1.
            EXPECT_EQ(ReadFileBytes(GameFile(c.file)).substr(0, 3), "-1\n") << c.line;
        }
    }
    EXPECT_EQ(Typed("stop"), "Not recording a demo\n");

    // A server may start a recording, never over a script.
    std::string script = GameFile("x.cfg");
    // The script's content lets the check below show that it was left alone; the recording goes to
    // x.cfg.dem beside it.
    WriteBytes(script, {'b', 'i', 'n', 'd'});
    Typed("record x.cfg", CMD_SOURCE_REMOTE);
    Typed("stop");
    EXPECT_EQ(ReadFileBytes(script), "bind");
    EXPECT_EQ(ReadFileBytes(GameFile("x.cfg.dem")).substr(0, 3), "-1\n");

    // A CD track is forced; connected before stage 2 there is nothing to record yet.
    EXPECT_EQ(Typed("record cd start 7").find("Forcing CD track to 7\n"), 0u);
    Typed("stop");
    EXPECT_EQ(ReadFileBytes(GameFile("cd.dem")).substr(0, 2), "7\n");
    cl_conn.state = CONN_CONNECTED;
    cl_conn.signon = 1;
    EXPECT_EQ(Typed("record early"), "Can't record - try again when connected\n");
    EXPECT_EQ(cl_conn.recording, 0);
}

TEST_F(DemoTest, AFailedWriteStopsTheRecording) {
    cl_conn.state = CONN_DISCONNECTED;
    std::string path = GameFile("full.dem");
    // Clears away a file left under this name, because symlink fails when the path already exists.
    unlink(path.c_str());
    // On Linux, /dev/full opens normally but fails writes with a disk-full error. The recording
    // therefore starts and then breaks at writing, which is the path under test.
    ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
    std::string out = Typed("record full");
    // The link is removed before the checks, so it does not stay in the game directory whatever
    // their outcome.
    unlink(path.c_str());
    EXPECT_NE(out.find("ERROR: couldn't write " + path + ", recording stopped.\n"), std::string::npos) << out;
    EXPECT_EQ(cl_conn.recording, 0);
    EXPECT_EQ(cl_conn.demo_stream, nullptr);
    // The failed recording is fully ended: a later "stop" finds nothing to stop.
    EXPECT_EQ(Typed("stop"), "Not recording a demo\n");
}

TEST_F(DemoTest, PlaydemoNames) {
    tool::Bytes demo = tool::BuildDemo("-1", {});
    TempDir outside;
    WriteBytes(outside / "far.dem", demo);
    WriteBytes(GameFile("near.dem"), demo);
    // The same absolute path plays when typed locally and is refused when a server sends it. The
    // name of 256 characters is reported without the .dem ending that the shorter names get.
    struct {
        std::string line;
        cmd_source_t source;
        bool plays;
        std::string printed;
    } cases[] = {
        {"playdemo near", CMD_SOURCE_LOCAL, true, "Playing demo from near.dem\n"},
        {"playdemo " + outside.path() + "/far", CMD_SOURCE_LOCAL, true, "Playing demo from far.dem\n"},
        {"playdemo " + outside.path() + "/far", CMD_SOURCE_REMOTE, false, "ERROR: couldn't open "},
        {"playdemo ../zu1/near", CMD_SOURCE_LOCAL, false, "ERROR: couldn't open ../zu1/near.dem\n"},
        {"playdemo gone", CMD_SOURCE_LOCAL, false, "ERROR: couldn't open gone.dem\n"},
        {"playdemo " + std::string(256, 'n'), CMD_SOURCE_LOCAL, false, "ERROR: couldn't open " + std::string(256, 'n') + "\n"},
        {"playdemo", CMD_SOURCE_LOCAL, false, "play <demoname> : plays a demo\n"},
    };
    for (const auto& c : cases) {
        // A value other than -1, so the check below can see that a failed "playdemo" ends the demo
        // loop.
        cl_conn.demo_index = 3;
        std::string out = Typed(c.line, c.source);
        EXPECT_NE(out.find(c.printed), std::string::npos) << c.line << ": " << out;
        EXPECT_EQ(cl_conn.playing_back, c.plays ? 1 : 0) << c.line;
        if (!c.plays && c.line != "playdemo") {
            EXPECT_EQ(cl_conn.demo_index, -1) << c.line;
        }
        // Ends what the case started, so that playing_back in the next case reflects that case's
        // own command.
        CL_EndDemoPlayback();
    }
    Cvar_Set("cl_demorewind", "1");
    // Rewind has to be off when playback starts. This refusal ends the demo loop as well, like a
    // file that cannot be opened.
    EXPECT_EQ(Typed("playdemo near"), "ERROR: rewind is on\n");
    EXPECT_EQ(cl_conn.playing_back, 0);
    EXPECT_EQ(cl_conn.demo_index, -1);
}

// Works with demos whose blocks carry their own number as the time, so the value from Read tells
// which block was taken. Read does not run the parser, so the signon stage does not advance by
// itself and Start sets it.
class TimedemoTest : public DemoTest {
protected:
    // A demo of `count` signed-on blocks, each a svc_time of its number (after one block that
    // signs on).
    void WriteNumbered(int count) {
        std::vector<tool::DemoBlock> blocks;
        auto add = [&](const Bytes& message) {
            tool::DemoBlock b;
            b.length = static_cast<int32_t>(message.size());
            b.bytes = message;
            blocks.push_back(b);
        };
        add(Block([](sizebuf* o) { Proto_WriteSignonNum(o, 1); }));
        for (int i = 1; i <= count; i++) add(Block([&](sizebuf* o) { Proto_WriteTime(o, static_cast<float>(i)); }));
        WriteBytes(GameFile("n.dem"), tool::BuildDemo("-1", blocks));
    }
    // The time of the block read now, 0 for none.
    int Read() {
        int got = 0;
        Harness_Guarded([&] {
            if (CL_GetMessage() != 1) return;
            // A time message is one type byte and a four-byte float; other blocks, such as the
            // signon one, count as 0.
            if (net_inbound.length == 5 && net_inbound.data[0] == svc_time) {
                float t;
                // Copied because the float begins at offset 1 and need not be aligned.
                std::memcpy(&t, net_inbound.data + 1, 4);
                got = static_cast<int>(t);
            }
        });
        return got;
    }
    void Start() {
        Typed("timedemo n");
        ASSERT_EQ(cl_conn.playing_back, 1);
        EXPECT_EQ(Read(), 0); // the signon block, before stage 4
        // Set after the signon block has been read, so that block is not counted among the paced
        // ones. From here on, CL_GetMessage gives one block a frame.
        cl_conn.signon = SIGNON_STAGES;
    }
};

TEST_F(TimedemoTest, OneBlockAFrameTimedFromTheSecond) {
    WriteNumbered(3);
    host_elapsed_time = 50;
    Start();
    EXPECT_EQ(Read(), 1);
    EXPECT_EQ(Read(), 0); // the same frame
    host_frame_number++;
    host_elapsed_time = 51;
    EXPECT_EQ(Read(), 2);
    // The clock starts with the second numbered block, so the time spent before it, from 50 to 51,
    // is left out of the result.
    EXPECT_EQ(cl_conn.timedemo_start_time, 51);
    host_frame_number++;
    host_elapsed_time = 53;
    EXPECT_EQ(Read(), 3);
    host_frame_number++;
    host_elapsed_time = 55;
    TestEngine_BeginCapture();
    EXPECT_EQ(Read(), 0);
    // Three frames have passed since the start and the first is not counted, which leaves 2. The
    // time runs from 51 to 55, so 2 frames in 4 seconds make 0.5 fps.
    EXPECT_EQ(TestEngine_EndCapture(), "2 frames   4.0 seconds   0.5 fps\n");
    EXPECT_EQ(cl_conn.timedemo_active, 0);
    EXPECT_EQ(cl_conn.playing_back, 0);
}

TEST_F(TimedemoTest, EndingInItsStartFrameCountsOneSecond) {
    WriteNumbered(0);
    Typed("timedemo n");
    TestEngine_BeginCapture();
    EXPECT_EQ(Read(), 0); // the signon block
    // Meets the end of the file in the frame in which the timedemo began.
    Read();
    // No frame has passed and one is taken off, which gives -1. The time is taken as 1 second, so
    // the rate is -1.0.
    EXPECT_EQ(TestEngine_EndCapture(), "-1 frames   1.0 seconds  -1.0 fps\n");

    EXPECT_NE(Typed("timedemo missing").find("ERROR: couldn't open missing.dem\n"), std::string::npos);
    // A file that does not open must not leave the timedemo mode switched on.
    EXPECT_EQ(cl_conn.timedemo_active, 0);
    EXPECT_EQ(Typed("timedemo"), "timedemo <demoname> : gets demo speeds\n");
}

TEST_F(TimedemoTest, RewindWalksBackToTheFirstPushedBlockAndWaits) {
    WriteNumbered(7);
    Start();
    std::vector<int> forward, back;
    // The frame number advances in the loop header, because a timedemo gives no second block
    // within a frame.
    for (int i = 0; i < 5; i++, host_frame_number++) forward.push_back(Read());
    EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4, 5}));
    // One entry for each numbered block read; the signon block, read before the final stage, is
    // not among them.
    EXPECT_EQ(CL_DemoRewindDepth(), 5);
    Cvar_Set("cl_demorewind", "1");
    // Each read takes the block at the current place, then goes back to the last one pushed.
    for (int i = 0; i < 7; i++, host_frame_number++) back.push_back(Read());
    // Block 6 comes first because the file already stands there. The reads then go back as far as
    // 2, and the place rests at block 1, which is held while rewind is on, hence the two zeros.
    EXPECT_EQ(back, (std::vector<int>{6, 5, 4, 3, 2, 0, 0}));
    Cvar_Set("cl_demorewind", "0");
    // With rewind off the held block is read, and playback goes forward from it.
    EXPECT_EQ(Read(), 1);
    host_frame_number++;
    EXPECT_EQ(Read(), 2);
    CL_EndDemoPlayback();
    EXPECT_EQ(CL_DemoRewindDepth(), 0);
}

TEST_F(DemoTest, BlocksWaitForTheirTimeForwardAndBackward) {
    tool::DemoBlock b;
    Bytes message = Block([](sizebuf* o) { Proto_WriteNop(o); });
    b.length = static_cast<int32_t>(message.size());
    b.bytes = message;
    WriteBytes(GameFile("w.dem"), tool::BuildDemo("-1", {b, b, b}));
    Typed("playdemo w");
    // Blocks wait for the clock once the signon is complete, so the stage is set by hand here.
    cl_conn.signon = SIGNON_STAGES;
    // The parser is not run in this test, so this message time stays at 10 for all the reads
    // below.
    cl.msg_time[0] = 10;
    cl.display_time = 10;
    // Equal times are not enough: going forward, the display time must be past the latest message,
    // as 10.01 is.
    EXPECT_EQ(CL_GetMessage(), 0);
    cl.display_time = 10.01;
    EXPECT_EQ(CL_GetMessage(), 1);
    Cvar_Set("cl_demorewind", "1");
    // Going backward the comparison turns round: 10.01 is not below 10, so nothing is read until
    // the display time falls to 9.9.
    EXPECT_EQ(CL_GetMessage(), 0);
    cl.display_time = 9.9;
    EXPECT_EQ(CL_GetMessage(), 1);
}

} // namespace
