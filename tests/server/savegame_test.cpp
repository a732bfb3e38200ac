// Save games on the sample's start level: what "save" refuses, the file it writes, and "load"
// bringing back globals, edicts, light styles, the clock and the skill, or refusing a damaged
// header without touching the running game.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "client/client.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/savegame.h"
#include "server/progs.h"
#include "tests/server/host_command_fixture.h"

namespace {

// The text and size of open_memstream are dependable only after a flush or close, so the stream is
// closed before the copy. The buffer comes from malloc and is freed here once the string has its
// own copy.
std::string Dump(const std::function<void(FILE*)>& write) {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    write(f);
    std::fclose(f);
    std::string out(text, size);
    std::free(text);
    return out;
}

// Every saved global and every edict as the entity text writes them. The world boxes are left
// out: loading links every edict in use, which gives the never-linked ones (spawn spots) theirs.
std::string GameDump() {
    std::string text = Dump([](FILE* f) { ED_WriteGlobalsText(f); });
    for (int i = 0; i < server_level.num_edicts; i++) text += Dump([i](FILE* f) { ED_WriteEdict(f, EDICT_NUM(i)); });
    std::string out;
    // Each line keeps its newline. The walk needs the text to end in one, because the next line
    // starts at end + 1.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at + 1);
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (line.rfind("\"world_box_", 0) != 0) out += line;
        at = end + 1;
    }
    return out;
}

// The offset counts words in pr_global_block. A vector takes three words in a row, so callers
// index the result from 0 to 2. An unknown name is recorded as a test failure and gives null.
prog_word_t* Global(const char* name) {
    const progs_def_t* def = ED_GlobalDefByName(name);
    EXPECT_NE(def, nullptr) << name;
    return def ? &pr_global_block[def->offset] : nullptr;
}

// Puts each test on a running one-player game whose program has a saved global of each of four
// types, with a player signed on. The helpers read and write save files directly in the game
// directory, so tests can check or damage what the commands use.
class SaveGameTest : public HostCommandTest {
protected:
    void SetUp() override {
        HostCommandTest::SetUp();
        // The program is added before the game starts, so the level runs with the four sg_ globals
        // that Global() looks up.
        AddFile("progs.dat", Server_SampleProgram({}, "saved global sg_text string\n"
                                                      "saved global sg_number float\n"
                                                      "saved global sg_who entity\n"
                                                      "saved global sg_place vector\n"));
        // One slot is a precondition for saving: with player_slots at 2 the command refuses.
        StartGame(1);
        ASSERT_FALSE(Map("start").aborted);
        SignedOn("player");
        Frames(3);
    }
    void TearDown() override {
        // cl outlives the test, so an intermission set by a case must not reach the next one.
        cl.intermission = 0;
        HostCommandTest::TearDown();
    }
    std::string SavePath(const std::string& name) { return std::string(com_gamedir) + "/" + name; }
    // Binary mode keeps the bytes as they are on disk. A file that can't be opened reads as an
    // empty string.
    std::string FileText(const std::string& name) {
        std::ifstream in(SavePath(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Binary mode keeps carriage returns and newlines exactly as given, and truncation lets the
    // cases of a loop reuse one name. The stream closes on return, so the text is on disk before a
    // load reads it.
    void WriteText(const std::string& name, const std::string& text) {
        std::ofstream out(SavePath(name), std::ios::binary | std::ios::trunc);
        out << text;
    }
};

// The comment is 39 characters: 22 for the title, "kills:", two counts padded to three places
// around a slash, then underscores. Longer titles are cut at 22, and blanks, tabs and newlines
// become underscores. Counts of four digits widen their fields and eat into the tail: 1000/2000
// leaves two underscores instead of four.
TEST(SaveComment, TitleKillsAndNoBlanks) {
    struct {
        const char* title;
        int killed, total;
        const char* comment;
    } cases[] = {
        {"Sample", 3, 12, "Sample________________kills:__3/_12____"},
        {"A Title Of Thirty Characters!!", 0, 100, "A_Title_Of_Thirty_Char"
                                                   "kills:__0/100____"},
        {"two\nlines\tand tab", 7, 7, "two_lines_and_tab_____kills:__7/__7____"},
        {"", 1000, 2000, "______________________kills:1000/2000__"},
    };
    for (const auto& c : cases) {
        char out[SAVEGAME_COMMENT_LENGTH + 1];
        Host_MakeSaveComment(out, c.title, c.killed, c.total);
        EXPECT_EQ(std::string(out), c.comment) << c.title;
        EXPECT_EQ(std::strlen(out), 39u);
    }
}

TEST(SaveBlocks, ABraceInsideQuotesDoesNotEndTheBlock) {
    // The cursor moves past each block, and white space before an opening brace belongs to the
    // block that follows. That is why the second block begins with a newline.
    std::string text = "{\n\"netname\" \"a}b\"\n}\n{\n}\n  ";
    size_t at = 0;
    std::string block;
    ASSERT_TRUE(Host_CollectSaveBlock(text, &at, &block));
    EXPECT_EQ(block, "{\n\"netname\" \"a}b\"\n}");
    ASSERT_TRUE(Host_CollectSaveBlock(text, &at, &block));
    EXPECT_EQ(block, "\n{\n}");
    // With no brace left the call still succeeds and hands back the remaining text, so success
    // alone doesn't mean that an entity was found.
    ASSERT_TRUE(Host_CollectSaveBlock(text, &at, &block));
    EXPECT_EQ(block, "\n  ");
    // With its two braces this block is SAVEGAME_BLOCK_MAX + 2 characters long, and the collector
    // must give up on it.
    std::string huge = "{" + std::string(SAVEGAME_BLOCK_MAX, ' ') + "}";
    at = 0;
    EXPECT_FALSE(Host_CollectSaveBlock(huge, &at, &block));
}

TEST_F(SaveGameTest, RefusalsPrintAndWriteNothing) {
    // Each case spoils one condition, by the source, the arguments or the arrange step, and names
    // the complete output expected.
    struct {
        std::string line;
        cmd_source_t source;
        std::function<void()> arrange;
        std::string printed;
    } cases[] = {
        {"save s1", CMD_SOURCE_REMOTE, {}, "save can only be used from the local console\n"},
        {"save s1", CMD_SOURCE_CLIENT, {}, "save can only be used from the local console\n"},
        {"save s1", CMD_SOURCE_LOCAL, [] { server_level.running = 0; }, "Not playing a local game.\n"},
        {"save s1", CMD_SOURCE_LOCAL, [] { cl.intermission = 1; }, "Can't save in intermission.\n"},
        {"save s1", CMD_SOURCE_LOCAL, [] { server_persistent.player_slots = 2; }, "Can't save multiplayer games.\n"},
        {"save", CMD_SOURCE_LOCAL, {}, "save <savename> : save a game\n"},
        {"save a b", CMD_SOURCE_LOCAL, {}, "save <savename> : save a game\n"},
        {"save ../s1", CMD_SOURCE_LOCAL, {}, "Relative pathnames are not allowed.\n"},
        {"save /s1", CMD_SOURCE_LOCAL, {}, "Refusing unsafe path /s1\n"},
        {"save s1", CMD_SOURCE_LOCAL, [] { server_persistent.client_slots[0].player_edict->v.hit_points = 0; },
         "Can't savegame with a dead player\n"},
    };
    for (const auto& c : cases) {
        // Taken before the arrange step, because the dead player case sets the health to 0 and the
        // loop has to put it back.
        float health = Slot(0).player_edict->v.hit_points;
        // Calling an empty std::function throws, so cases without a step are skipped.
        if (c.arrange) c.arrange();
        std::string out = Server_InFrame([&] { Cmd_RunString(c.line.c_str(), c.source); }).out;
        EXPECT_EQ(out, c.printed) << c.line;
        // What the cases may have changed is put back by hand, so that a refusal can't come from
        // the case before it.
        server_level.running = 1;
        cl.intermission = 0;
        server_persistent.player_slots = 1;
        Slot(0).player_edict->v.hit_points = health;
        EXPECT_FALSE(std::filesystem::exists(SavePath("s1.sav"))) << c.line;
    }
    EXPECT_EQ(Typed("load"), "load <savename> : load a game\n");
    EXPECT_EQ(Typed("load ../s1"), "Relative pathnames are not allowed.\n");
    EXPECT_NE(Typed("load gone").find("ERROR: couldn't open.\n"), std::string::npos);
}

TEST_F(SaveGameTest, NamesTakeSavUnlessTheyHaveAnExtension) {
    // A bare name gets .sav, while x.dat stays as typed. Either file starts with the format
    // version, 5, on a line of its own.
    EXPECT_EQ(Typed("save x"), "Saving game to " + SavePath("x.sav") + "...\ndone.\n");
    EXPECT_EQ(Typed("save x.dat"), "Saving game to " + SavePath("x.dat") + "...\ndone.\n");
    EXPECT_EQ(FileText("x.dat").substr(0, 2), "5\n");
}

TEST_F(SaveGameTest, ARoundTripBringsBackTheWholeGame) {
    edict_rec_t* player = Slot(0).player_edict;
    // The brace would end a block if quotes were ignored, and the quotes and backslash test the
    // escaping of the entity text.
    Global("sg_text")->i = PR_SetEngineString("a } brace and a \"quote\" \\ back");
    // The numbers in this test are exact in binary and short in decimal, so they can be compared
    // for equality after passing through text.
    Global("sg_number")->f = 12.5f;
    Global("sg_who")->i = EDICT_TO_PROG(player);
    prog_word_t* place = Global("sg_place");
    place[0].f = 1.5f;
    place[1].f = -2.25f;
    place[2].f = 1e6f;
    player->v.player_name = PR_SetEngineString("pl}ayer");
    server_level.light_patterns[5] = "a b";
    // A style without a pattern has to survive the save too, and comes back as "m".
    server_level.light_patterns[6] = nullptr;
    for (int i = 0; i < 16; i++) Slot(0).saved_parms[i] = static_cast<float>(i) * 1.25f;
    Cvar_Set("skill", "2");
    double time = server_level.level_time;
    int edicts = server_level.num_edicts;
    // Taken after all the edits and before the save, so it is the state the load must reproduce.
    std::string before = GameDump();

    EXPECT_EQ(Typed("save s0"), "Saving game to " + SavePath("s0.sav") + "...\ndone.\n");
    std::string file = FileText("s0.sav");
    EXPECT_EQ(file.substr(0, 2), "5\n");
    EXPECT_NE(file.find("\na b\n"), std::string::npos);

    Frames(5); // the game goes on, then goes back
    // Neither the 2 set earlier nor this 0 may survive: the load has to put back the skill of the
    // saved level, 1.
    Cvar_Set("skill", "0");
    std::string out = Typed("load s0");
    EXPECT_NE(out.find("Loading game from " + SavePath("s0.sav") + "...\n"), std::string::npos) << out;
    ASSERT_TRUE(server_level.running);
    EXPECT_EQ(server_level.is_paused, 1);
    EXPECT_EQ(server_level.from_saved_game, 1);
    EXPECT_EQ(server_level.num_edicts, edicts);
    // The clock passes through decimal text, so a tiny difference is allowed.
    EXPECT_NEAR(server_level.level_time, time, 1e-6);
    EXPECT_EQ(level_skill, 1); // the running level's skill ("skill 2" was only set)
    EXPECT_EQ(Cvar_ValueOf("skill"), 1);
    EXPECT_STREQ(server_level.light_patterns[5], "a b");
    EXPECT_STREQ(server_level.light_patterns[6], "m");
    for (int i = 0; i < 16; i++) EXPECT_EQ(Slot(0).saved_parms[i], static_cast<float>(i) * 1.25f);

    // Everything as it was (a quote was written as an apostrophe already).
    std::string after = GameDump();
    EXPECT_EQ(after, before);
    EXPECT_NE(after.find("a } brace and a 'quote' \\\\ back"), std::string::npos);
    EXPECT_NE(after.find("pl}ayer"), std::string::npos);
    EXPECT_EQ(Global("sg_number")->f, 12.5f);
    // Entity references are compared by edict number, not by their raw value.
    EXPECT_EQ(PR_EntityNumberOf(Global("sg_who")->i), NUM_FOR_EDICT(player));
    // Looked up again, so the test doesn't rely on a pointer taken before the load.
    place = Global("sg_place");
    EXPECT_EQ(place[1].f, -2.25f);
    EXPECT_EQ(place[2].f, 1e6f);

    // The pause lasts until the player spawns again.
    double paused_at = server_level.level_time;
    Frames(3);
    EXPECT_EQ(server_level.level_time, paused_at);
    // The loaded game waits for a player, so a new client has to connect and go through signon
    // before the clock moves again.
    TestClient& again = NewClient("player");
    ASSERT_TRUE(Connect(again));
    ASSERT_TRUE(FramesUntilSignedOn());
    EXPECT_EQ(server_level.is_paused, 0);
    Frames(3);
    EXPECT_GT(server_level.level_time, paused_at);
}

TEST_F(SaveGameTest, SkillLinesAndCrLfFiles) {
    ASSERT_NE(Typed("save s0").find("done."), std::string::npos);
    std::string file = FileText("s0.sav");
    // Line 19 is the skill.
    size_t at = 0;
    for (int line = 1; line < 19; line++) at = file.find('\n', at) + 1;
    size_t end = file.find('\n', at);
    struct {
        const char* skill;
        // The skill is read as a number and not simply truncated: 0.95 gives 1, where truncation
        // would give 0.
        float loaded;
    } cases[] = {{"2.000000", 2}, {"0.95", 1}, {"3", 3}};
    for (const auto& c : cases) {
        // end is the position of the old line's newline, so the replacement keeps its line break.
        std::string edited = file.substr(0, at) + c.skill + file.substr(end);
        WriteText("edited.sav", edited);
        Typed("load edited");
        EXPECT_EQ(Cvar_ValueOf("skill"), c.loaded) << c.skill;
    }
    // Text a server stuffed may load a game (it writes nothing).
    Server_InFrame([] { Cmd_RunString("load edited", CMD_SOURCE_REMOTE); });
    EXPECT_EQ(server_level.from_saved_game, 1);
    EXPECT_EQ(Cvar_ValueOf("skill"), 3);

    std::string crlf;
    // Every newline gains a carriage return. The header and the blocks must still parse, as if the
    // file had been through a text-mode editor.
    for (char ch : file) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    WriteText("crlf.sav", crlf);
    std::string out = Typed("load crlf");
    EXPECT_EQ(out.find("damaged"), std::string::npos) << out;
    EXPECT_TRUE(server_level.running);
    EXPECT_EQ(server_level.from_saved_game, 1);
}

TEST_F(SaveGameTest, AnOldVersionOrADamagedHeaderKeepsTheGame) {
    ASSERT_NE(Typed("save s0").find("done."), std::string::npos);
    std::string file = FileText("s0.sav");
    auto lines_from = [&](int first) {
        size_t at = 0;
        for (int line = 1; line < first; line++) at = file.find('\n', at) + 1;
        return at;
    };
    std::string map_line_start = file.substr(0, lines_from(20));
    std::string after_map = file.substr(lines_from(21));
    struct {
        std::string text;
        std::string printed;
    } cases[] = {
        {"4" + file.substr(1), "Savegame is version 4, not 5\n"},
        {"", "is damaged"},
        {"five\n", "is damaged"},
        {file.substr(0, lines_from(10)), "is damaged"},
        {file.substr(0, lines_from(3)) + "x\n" + file.substr(lines_from(4)), "is damaged"},
        {map_line_start + "\n" + after_map, "is damaged"},
        {map_line_start + "../start\n" + after_map, "is damaged"},
        {map_line_start + std::string(64, 'm') + "\n" + after_map, "is damaged"},
        {file.substr(0, lines_from(60)), "is damaged"},
    };
    // Differs from the skill in the file, so a load that set the skill before finishing its checks
    // would be noticed.
    Cvar_Set("skill", "3");
    double time = server_level.level_time;
    for (const auto& c : cases) {
        WriteText("bad.sav", c.text);
        std::string out = Typed("load bad");
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        // Together these checks show that the level, its clock, the skill and the connected player
        // are left alone by a refused load.
        EXPECT_TRUE(server_level.running);
        EXPECT_EQ(server_level.from_saved_game, 0);
        EXPECT_EQ(server_level.level_time, time);
        EXPECT_EQ(Cvar_ValueOf("skill"), 3);
        EXPECT_EQ(Slot(0).slot_taken, 1);
    }
}

TEST_F(SaveGameTest, AFailedWriteKeepsTheOldSave) {
    ASSERT_NE(Typed("save s0").find("done."), std::string::npos);
    std::string old = FileText("s0.sav");
    // Makes the new save differ from the old one, so an overwrite would show in the comparison
    // below.
    Global("sg_number")->f = 99;
    // The size limit can't be lifted easily once set, so it is applied in a child process. The
    // child shares the disk with the parent, which then looks at the files.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process when a file passes the limit. Ignored, the write
        // fails with an error that save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{512, 512};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string out = Typed("save s0");
        bool refused = out.find("ERROR: couldn't write " + SavePath("s0.sav") + ", the old save is kept.\n") !=
                           std::string::npos &&
                       out.find("done.") == std::string::npos;
        // _exit skips the exit handlers and doesn't flush stdio buffers copied from the parent.
        // The result travels back as the exit status.
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The status is meaningful only after a normal exit, so a child that was killed counts as a
    // failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(FileText("s0.sav"), old);
    // A failed save must not leave its partial file behind either.
    EXPECT_FALSE(std::filesystem::exists(SavePath("s0.sav.tmp")));
}

} // namespace
