// Traffic recording and playback: the file layout, a recorded net-layer session replayed call
// for call, the playback clock, every refusal, and the file cut at every offset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/common.h"
#include "core/host.h"
#include "core/msg.h"
#include "net/datagram.h"
#include "net/net.h"
#include "net/vcr.h"
#include "tests/net/net_fixture.h"
#include "tests/support/engine.h"
#include "tests/support/temp_dir.h"

namespace {

// A session of NET_ calls is recorded over an in-memory network, then the same calls are made
// against the file and both logs are compared. RecordSession yields the file's bytes, and
// StartPlaybackOf and PlaySession take such bytes, whole, cut or made up by hand from FileHeader
// and Record. The fatal hook throws a VcrStop, so a test can read the stop text and go on.
// Arguments, the transport table and the net flags are global, so Reset has to come between one
// run and the next.
struct VcrStop {
    std::string text;
};
// The throw leaves the call that stopped at once, so nothing behind the stop runs.
[[noreturn]] void ThrowStop(const char* text) { throw VcrStop{text}; }

KSocket* pending_accept;
// The socket is handed out once; a second accept finds null, which Session logs as "accept none".
KSocket* TakePending() {
    KSocket* s = pending_accept;
    pending_accept = nullptr;
    return s;
}

void PutLong(Bytes& out, int32_t value) {
    // Low byte first, so 10 becomes 0A 00 00 00. The cast to unsigned keeps the shift well defined
    // for negative values.
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

// The layout is the magic, the argument count, then for each argument its length with the NUL, its
// text and the NUL. "-playback" alone gives 4 + 4 + 4 + 10 = 22 bytes.
Bytes FileHeader(const std::vector<std::string>& args, uint32_t magic = VCR_MAGIC) {
    Bytes out;
    PutLong(out, static_cast<int32_t>(magic));
    PutLong(out, static_cast<int32_t>(args.size()));
    for (const auto& a : args) {
        PutLong(out, static_cast<int32_t>(a.size()) + 1);
        out.insert(out.end(), a.begin(), a.end());
        out.push_back(0);
    }
    return out;
}

// The head is 16 bytes: the time as a raw double, the op and the identity. The body depends on the
// op.
Bytes Record(double time, int32_t op, int32_t identity, const Bytes& body) {
    Bytes out(8);
    std::memcpy(out.data(), &time, 8);
    PutLong(out, op);
    PutLong(out, identity);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Long(int32_t value) {
    Bytes out;
    PutLong(out, value);
    return out;
}

class VcrTest : public ::testing::Test {
protected:
    void SetUp() override {
        NetTest_Init();
        FakeClock::Install();
        MemLan::Install();
        // The table is saved after the in-memory network is installed, so Reset brings that
        // network back and not the transports from before it.
        std::memcpy(saved_transports, net_transports, sizeof(saved_transports));
        saved_count = net_transport_count;
        saved_args.assign(com_argv, com_argv + com_argc);
        char cwd[4096];
        saved_cwd = getcwd(cwd, sizeof(cwd)) ? cwd : ".";
        // VCR_FILE_NAME is used as a relative path, so the working directory decides where the
        // recording goes, and each test gets its own.
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        VCR_SetFatalHook(ThrowStop);
        SZ_Create(&message, NET_MESSAGE_CAPACITY);
    }
    void TearDown() override {
        Reset();
        VCR_SetFatalHook(nullptr);
        if (chdir(saved_cwd.c_str()) != 0) ADD_FAILURE() << "chdir back";
        FakeClock::Uninstall();
    }

    // Back to the live network between runs.
    void Reset() {
        // Whatever the reset prints is captured and dropped, which keeps it out of the test's
        // output.
        TestEngine_BeginCapture();
        VCR_ResetState();
        TestEngine_EndCapture();
        net_recording = 0;
        NetTest_CloseAll();
        // Recording changes slot 1, and playback changes slot 0 and the count, so the whole table
        // is put back.
        std::memcpy(net_transports, saved_transports, sizeof(saved_transports));
        net_transport_count = saved_count;
        COM_SetupArgs(static_cast<int>(saved_args.size()), saved_args.data());
        net_listening = 0;
        pending_accept = nullptr;
    }

    void CommandLine(std::vector<std::string> args) {
        // The texts are stored before their pointers are taken, since the pointers lead into these
        // strings. Both are members, so the pointers in params stay valid after the call returns.
        arg_texts = std::move(args);
        arg_pointers.clear();
        for (auto& a : arg_texts) arg_pointers.push_back(a.data());
        params = host_params_t{};
        params.arg_count = static_cast<int>(arg_pointers.size());
        params.arg_values = arg_pointers.data();
        Host_VcrCommandLine(&params);
    }

    void StartRecording() {
        CommandLine({"/games/winmorvek", "-record"});
        net_recording = 1;
        net_listening = 1;
        // Accepts on this slot now return the socket a test has put in pending_accept.
        net_transports[1].take_new_connection = TakePending;
    }

    // Runs the playback start-up; the stop text when it stops.
    std::string StartPlaybackOf(const Bytes& file) {
        dir.Write(VCR_FILE_NAME, std::string(file.begin(), file.end()));
        try {
            CommandLine({"/games/winmorvek", "-playback"});
            // Only slot 0 is left in use, so the session's calls reach the playback and not the
            // in-memory network.
            net_transport_count = 1;
            net_transports[0].ready = 1;
            net_transports[0].startup = VCR_StartPlayback;
            VCR_StartPlayback();
        } catch (const VcrStop& stop) {
            return stop.text;
        }
        return "";
    }

    void Fill(const std::string& text) {
        SZ_Reset(&message);
        // The length leaves out the NUL, so "hello" travels as 5 bytes, and Inbound goes by the
        // length as well.
        SZ_Append(&message, text.data(), static_cast<int>(text.size()));
    }
    std::string Inbound() const { return std::string(net_inbound.data, net_inbound.data + net_inbound.length); }

    // The server side of one connection: accepts, both receive kinds, sends, can-sends and a
    // time-out. While recording, the peer acts through the datagram driver directly, so only
    // the server's calls are recorded. Each result goes into `log` as it comes.
    void Session(bool recording) {
        // In playback the pair stays empty: there is no peer, and what it once sent has to come
        // from the file. The server's calls and game times must be the same in both modes, or the
        // playback stops with a mismatch.
        DatagramPair pair;
        if (recording) {
            pair = PairDatagram();
            pending_accept = pair.a;
        }
        host_game_time = 1.0;
        KSocket* s = NET_AcceptNewConnection();
        log.push_back(std::string("accept ") + (s ? s->address_text : "none"));
        KSocket* none = NET_AcceptNewConnection();
        log.push_back(std::string("accept ") + (none ? none->address_text : "none"));

        host_game_time = 1.05;
        if (recording) {
            net_clock = FakeClock::now;
            Fill("hello");
            Datagram_SendReliable(pair.b, &message);
        }
        int r = NET_GetMessage(s);
        log.push_back("receive " + std::to_string(r) + " " + Inbound());
        if (recording) {
            Fill("ab");
            Datagram_SendUnreliable(pair.b, &message);
        }
        r = NET_GetMessage(s);
        log.push_back("receive " + std::to_string(r) + " " + Inbound());
        // The peer has sent nothing more, so this records a receive without a message.
        log.push_back("receive " + std::to_string(NET_GetMessage(s)));

        host_game_time = 1.1;
        log.push_back("can " + std::to_string(NET_CanSendReliable(s)));
        Fill("world");
        log.push_back("send " + std::to_string(NET_SendMessage(s, &message)));
        // The peer never reads, so no acknowledgement of "world" can have come when this second
        // question is asked.
        log.push_back("can " + std::to_string(NET_CanSendReliable(s)));
        Fill("u");
        log.push_back("unreliable " + std::to_string(NET_SendUnreliable(s, &message)));

        host_game_time = 1.15;
        // More than five minutes pass on the fake clock, and the next receive gives -1. In
        // playback the clock is not moved, and the -1 comes from the record.
        if (recording) FakeClock::Advance(301.0);
        log.push_back("receive " + std::to_string(NET_GetMessage(s)));
        NET_CloseKSocket(s);
    }

    Bytes RecordSession() {
        StartRecording();
        Session(true);
        // Reset ends the recording before the file is read back. The log is kept, and tests copy
        // it before a playback clears it.
        Reset();
        std::string bytes = dir.Read(VCR_FILE_NAME);
        return Bytes(bytes.begin(), bytes.end());
    }

    // Plays `file` back through the session; the stop text.
    std::string PlaySession(const Bytes& file) {
        log.clear();
        std::string stop = StartPlaybackOf(file);
        if (!stop.empty()) return stop;
        try {
            Session(false);
            // No call was recorded at 1.2, so this accept asks for more than the file holds.
            host_game_time = 1.2;
            NET_AcceptNewConnection();
        } catch (const VcrStop& s) {
            return s.text;
        }
        return "";
    }

    TempDir dir;
    std::string saved_cwd;
    net_transport_t saved_transports[NET_TRANSPORT_SLOTS];
    int saved_count = 0;
    std::vector<char*> saved_args;
    std::vector<std::string> arg_texts;
    std::vector<char*> arg_pointers;
    host_params_t params{};
    sizebuf message{};
    std::vector<std::string> log;
};

TEST_F(VcrTest, RecordAloneWritesOnlyTheCommandLine) {
    // The program's own name is not written, so two arguments here leave one in the file.
    CommandLine({"/games/winmorvek", "-record"});
    TestEngine_BeginCapture();
    VCR_Close();
    EXPECT_EQ(TestEngine_EndCapture(), "Closing vcrfile.\n");
    // magic "1RCV", one argument of 10 bytes: "-playback" in place of "-record".
    std::string file = dir.Read(VCR_FILE_NAME);
    EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(file.data()), static_cast<int>(file.size())),
              "31 52 43 56 01 00 00 00 0A 00 00 00 2D 70 6C 61 79 62 61 63 6B 00");
    struct stat info;
    ASSERT_EQ(stat(VCR_FILE_NAME, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(VcrTest, ExistingFileIsNarrowedToOwnerOnly) {
    dir.Write(VCR_FILE_NAME, "old");
    // A mode given when a file is opened applies only to a new file, so one that is already there
    // with 0644 has to be narrowed separately.
    chmod(VCR_FILE_NAME, 0644);
    CommandLine({"/games/winmorvek", "-dedicated", "-record", "+map", "e1m1"});
    VCR_Close();
    struct stat info;
    ASSERT_EQ(stat(VCR_FILE_NAME, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string file = dir.Read(VCR_FILE_NAME);
    Bytes expected = FileHeader({"-dedicated", "-playback", "+map", "e1m1"});
    EXPECT_EQ(Bytes(file.begin(), file.end()), expected);
}

TEST_F(VcrTest, RecordingThatCannotBeCreatedIsFatal) {
    ASSERT_EQ(mkdir(VCR_FILE_NAME, 0700), 0); // a directory in the file's place
    // This failure ends the process with code 1 and not through the fatal hook, so it needs a
    // death test.
    EXPECT_EXIT(CommandLine({"/games/winmorvek", "-record"}), testing::ExitedWithCode(1),
                "Couldn't create morvek.vcr");
}

TEST_F(VcrTest, SessionReplaysCallForCall) {
    Bytes file = RecordSession();
    std::vector<std::string> recorded = log;
    // Two accepts, three receives, a can-send, a send, another can-send, an unreliable send and
    // the receive that times out.
    ASSERT_EQ(recorded.size(), 10u);
    EXPECT_EQ(recorded[0], "accept 10.0.0.2:6000");
    EXPECT_EQ(recorded[2], "receive 1 hello");
    EXPECT_EQ(recorded[3], "receive 2 ab");
    EXPECT_EQ(recorded[9], "receive -1");

    EXPECT_EQ(PlaySession(file), "=== END OF PLAYBACK===\n");
    EXPECT_EQ(log, recorded);
    // The program name and the "-playback" that was stored in the file.
    EXPECT_EQ(com_argc, 2);
    EXPECT_TRUE(COM_FindArg("-playback"));
}

TEST_F(VcrTest, PlaybackClockFollowsTheRecords) {
    Bytes file = RecordSession();
    ASSERT_EQ(StartPlaybackOf(file), "");
    double head = 0, next = 0;
    ASSERT_TRUE(VCR_HeadTime(&head));
    ASSERT_TRUE(VCR_NextLaterTime(&next));
    EXPECT_EQ(head, 1.0);
    // Two accepts were recorded at 1.0, so the next later time passes over the equal one and gives
    // 1.05.
    EXPECT_EQ(next, 1.05);
    host_game_time = 1.0;
    NET_AcceptNewConnection();
    NET_AcceptNewConnection();
    ASSERT_TRUE(VCR_HeadTime(&head));
    ASSERT_TRUE(VCR_NextLaterTime(&next));
    EXPECT_EQ(head, 1.05);
    EXPECT_EQ(next, 1.1);
}

TEST_F(VcrTest, HostFramesRunOnTheRecordedClock) {
    Bytes file = RecordSession();
    ASSERT_EQ(StartPlaybackOf(file), "");
    host_game_time = 0;
    // No wait however little time passed; the step is the gap to the next recorded time.
    EXPECT_EQ(Host_PaceFrame(0.0), 1);
    EXPECT_EQ(host_game_time, 1.0);
    EXPECT_NEAR(host_frame_delta, 0.05, 1e-12);
    // Both records at 1.0 must be used up before the head moves to 1.05; the following step is
    // then 1.1 - 1.05.
    NET_AcceptNewConnection();
    NET_AcceptNewConnection();
    EXPECT_EQ(Host_PaceFrame(0.0), 1);
    EXPECT_EQ(host_game_time, 1.05);
    EXPECT_NEAR(host_frame_delta, 0.05, 1e-12);
}

TEST_F(VcrTest, CallsThatDifferStopThePlayback) {
    Bytes file = RecordSession();
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so the cases work on
        // globals alone.
        void (*calls)();
    } cases[] = {
        {"time", [] {
             host_game_time = 1.5;
             NET_AcceptNewConnection();
         }},
        {"op", [] {
             host_game_time = 1.0;
             KSocket* s = NET_AcceptNewConnection();
             // The recording has a second accept here, so a receive at the right time is still the
             // wrong call.
             NET_GetMessage(s);
         }},
        {"identity", [] {
             host_game_time = 1.0;
             NET_AcceptNewConnection();
             NET_AcceptNewConnection();
             host_game_time = 1.05;
             net_driver_level = 0;
             KSocket* t = NET_TakeKSocket();
             // Time and op agree with the record at 1.05, which leaves the identity as the only
             // difference.
             t->vcr_identity = 999999;
             NET_GetMessage(t);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(StartPlaybackOf(file), "");
        std::string stop;
        try {
            c.calls();
        } catch (const VcrStop& s) {
            stop = s.text;
        }
        EXPECT_EQ(stop, "VCR missmatch");
        Reset();
    }
}

TEST_F(VcrTest, RefusedFilesAndCommandLines) {
    Bytes good = FileHeader({"-playback"});
    // The explicit length of 6 keeps the text behind the NUL; without it the string would end at
    // "-pl".
    Bytes nul_inside = FileHeader({std::string("-pl\0ay", 6)});
    Bytes no_final_nul = good;
    no_final_nul.back() = 'x';
    Bytes zero_length = Long(static_cast<int32_t>(VCR_MAGIC));
    PutLong(zero_length, 1);
    PutLong(zero_length, 0);
    // The stated length is 100, but only two bytes follow.
    Bytes too_long = Long(static_cast<int32_t>(VCR_MAGIC));
    PutLong(too_long, 1);
    PutLong(too_long, 100);
    too_long.insert(too_long.end(), {'a', 0});
    std::vector<std::string> fifty(50, "-x");
    Bytes address_without_nul(64, 'a');
    Bytes receive_long = Long(1);
    // The receive result is fine, and the length is one more than the largest message.
    PutLong(receive_long, NET_MESSAGE_CAPACITY + 1);

    // The header in front is good, so the stop can only come from the record behind it.
    auto with = [&](const Bytes& record) {
        Bytes f = good;
        f.insert(f.end(), record.begin(), record.end());
        return f;
    };
    struct Case {
        const char* name;
        Bytes file;
        const char* stop;
    } cases[] = {
        {"magic", FileHeader({"-playback"}, 0x12345678), "Invalid signature in vcr file\n"},
        {"short magic", Bytes{0x31, 0x52}, "Invalid signature in vcr file\n"},
        {"no arguments", FileHeader({}), "Bad vcr file\n"},
        {"fifty arguments", FileHeader(fifty), "Bad vcr file\n"},
        {"length 0", zero_length, "Bad vcr file\n"},
        {"length past the end", too_long, "Bad vcr file\n"},
        {"NUL inside", nul_inside, "Bad vcr file\n"},
        {"no final NUL", no_final_nul, "Bad vcr file\n"},
        {"op 7", with(Record(1.0, 7, 0, {})), "VCR_ReadNext: bad op"},
        {"op 0", with(Record(1.0, 0, 0, {})), "VCR_ReadNext: bad op"},
        {"receive result 3", with(Record(1.0, 2, 1, Long(3))), "Bad vcr file\n"},
        {"send result 2", with(Record(1.0, 3, 1, Long(2))), "Bad vcr file\n"},
        {"can-send result -1", with(Record(1.0, 4, 1, Long(-1))), "Bad vcr file\n"},
        {"message too long", with(Record(1.0, 2, 1, receive_long)), "Bad vcr file\n"},
        {"address not terminated", with(Record(1.0, 1, 1, address_without_nul)), "Bad vcr file\n"},
        {"no records", good, "=== END OF PLAYBACK===\n"},
        {"head cut", with(Bytes(10, 0)), "=== END OF PLAYBACK===\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No net call is made here, so a bad first record must be found while the playback starts
        // up.
        EXPECT_EQ(StartPlaybackOf(c.file), c.stop);
        Reset();
    }
}

TEST_F(VcrTest, PlaybackTakesNoOtherArgumentsAndNeedsTheFile) {
    std::string stop;
    try {
        CommandLine({"/games/winmorvek", "-playback", "-dedicated"});
    } catch (const VcrStop& s) {
        stop = s.text;
    }
    // There is no file at this point either, so the arguments are checked before the file is
    // looked for.
    EXPECT_EQ(stop, "No other parameters allowed with -playback\n");
    stop.clear();
    try {
        CommandLine({"/games/winmorvek", "-playback"});
    } catch (const VcrStop& s) {
        stop = s.text;
    }
    EXPECT_EQ(stop, "playback file not found\n");
}

TEST_F(VcrTest, FileCutAtEveryOffsetEndsCleanly) {
    Bytes file = RecordSession();
    // PlaySession clears the log, so the recorded one is copied first.
    std::vector<std::string> recorded = log;
    size_t header = FileHeader({"-playback"}).size();
    for (size_t cut = 0; cut < file.size(); cut++) {
        SCOPED_TRACE(cut);
        std::string stop = PlaySession(Bytes(file.begin(), file.begin() + static_cast<long>(cut)));
        // Bytes 0 to 3 are the magic and the header ends at 22. A cut at exactly 22 leaves a good
        // header without records, which already counts as the end of playback.
        if (cut < 4)
            EXPECT_EQ(stop, "Invalid signature in vcr file\n");
        else if (cut < header)
            EXPECT_EQ(stop, "Bad vcr file\n");
        else
            EXPECT_EQ(stop, "=== END OF PLAYBACK===\n");
        // The log may be shorter than the recorded one but never longer, and its lines must match
        // from the start, so a record cut in half may not yield a result. The assertion also keeps
        // the index below within recorded.
        ASSERT_LE(log.size(), recorded.size());
        for (size_t i = 0; i < log.size(); i++) EXPECT_EQ(log[i], recorded[i]);
        Reset();
    }
}

} // namespace
