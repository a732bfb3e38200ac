// Keys: names, where each event goes and what it runs, the bindings and their origin, the
// configuration lines, the console and chat editors and the demo keys.
#include <SDL2/SDL.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/console.h"
#include "platform/events.h"
#include "render/screen.h"
#include "tests/support/screen_fixture.h"

namespace {
// The tests feed made-up key events to the key handler and look at what it leaves behind: text
// waiting in the command buffer, the console's edit line, the chat text and the binding table.
// Press, Release, Tap and Type lead to Key_HandleKey; a binding or an entered line then waits in
// the command buffer, and a test that wants its effect calls Cbuf_RunText. All this state is
// global, so Fresh resets it before each test and before each row of the event table. The stub
// commands note their calls in said and quits.
std::string said;
int quits;
// Longer than the console's edit line, so completing it shows where the line is cut. At namespace
// scope the characters outlive each test, as the command registered under them does.
const std::string long_name(300, 'w');

// Keeps the argument text with its quotes, so the chat test can compare the exact line that ran.
void Say_f() { said = Cmd_ArgsLine(); }
void Quit_f() { quits++; }

std::string Pending() {
    // One byte more than the buffer holds, for the terminator of a full buffer.
    char text[CBUF_SIZE + 1];
    Cbuf_CopyPending(text, sizeof(text));
    return text;
}

class KeysTest : public ScreenTest {
protected:
    void SetUp() override {
        // Commands live on the hunk: registered before the fixture's mark, they stay.
        TestEngine_Init();
        // SetUp runs for each test while the commands and variables stay registered for the whole
        // run, so only the first pass may register them.
        static bool registered;
        if (!registered) {
            registered = true;
            Cmd_AddCommand("say", Say_f);
            Cmd_AddCommand("say_team", Say_f);
            Cmd_AddCommand("quit", Quit_f);
            // The completion test counts on these two being the last names Tab steps through:
            // alpha, then beta, then round to the first.
            Cmd_AddCommand("zzzalpha", Quit_f);
            Cmd_AddCommand("zzzbeta", Quit_f);
            Cmd_AddCommand(long_name.c_str(), Quit_f);
            Cvar_RegisterVariable(&cl_demospeed, nullptr);
            Cvar_RegisterVariable(&cl_demorewind, nullptr);
        }
        ScreenTest::SetUp();
        Fresh();
        // The demo key test changes both variables, so each test starts again at speed 1 without
        // rewind.
        Cvar_Set("cl_demospeed", "1");
        Cvar_Set("cl_demorewind", "0");
    }

    // Keys, lines and bindings as after start-up.
    static void Fresh() {
        said.clear();
        quits = 0;
        Cbuf_Clear();
        Key_ResetAll();
        // Left set, it would send typed keys to the console even with key_dest at the game.
        scr_console_forced_up = 0;
        // An empty command unbinds. The table entry may then be null or an empty string, so checks
        // for "unbound" have to accept both.
        for (int i = 0; i < KEY_CODE_COUNT; i++) Key_AssignCommand(i, "");
        // Index 0 holds the prompt, so typed text starts at index 1 and an empty line has its
        // cursor at 1.
        for (auto& line : console_lines) {
            line[0] = ']';
            line[1] = 0;
        }
        console_edit_slot = console_history_slot = 0;
        console_cursor = 1;
        chat_text[0] = 0;
        chat_length = 0;
        chat_to_team = 0;
    }

    // Without a character of its own the key number doubles as the character; the last argument is
    // 1 for down and 0 for up.
    static void Press(int key, int character = 0) { Key_HandleKey(key, character ? character : key, 1); }
    static void Release(int key) { Key_HandleKey(key, key, 0); }
    // The release matters: without it a second press of the same key would count as a held key
    // repeating.
    static void Tap(int key) {
        Press(key);
        Release(key);
    }
    static void Type(const std::string& text) {
        // Where char is signed, a byte such as 0xE9 would become a negative key number, and the
        // handler ignores those.
        for (char c : text) Tap(static_cast<unsigned char>(c));
    }
    static std::string EditText() { return console_lines[console_edit_slot] + 1; }
};

TEST_F(KeysTest, EveryNumberHasANameThatFindsItAgain) {
    EXPECT_STREQ(Key_NameOfKey(-1), "<KEY NOT FOUND>");
    EXPECT_STREQ(Key_NameOfKey(246), "<UNKNOWN KEYNUM>");
    EXPECT_STREQ(Key_NameOfKey(130), "SCRLCK");
    EXPECT_STREQ(Key_NameOfKey(32), "SPACE");
    EXPECT_STREQ(Key_NameOfKey(34), "\"");
    EXPECT_STREQ(Key_NameOfKey(167), "NUMLOCK");
    EXPECT_STREQ(Key_NameOfKey(243), "AUX32");
    for (int n = 0; n < KEY_CODE_COUNT; n++) {
        std::string name = Key_NameOfKey(n);
        // Upper-case letters cannot make the round trip, because the lookup ignores case: "A"
        // finds 'a' (97), not 65. Numbers without a name have nothing to look up.
        if (name == "<UNKNOWN KEYNUM>" || (n >= 'A' && n <= 'Z')) continue;
        EXPECT_EQ(Key_NumberOfName(name.c_str()), n) << name;
    }
    // The lookup ignores case and knows second names: SCROLLOCK finds 130, whose own name is
    // SCRLCK. A single byte names itself, so "\xE9" gives 233, while an empty or unknown name
    // gives -1.
    struct Lookup {
        const char* name;
        int number;
    } lookups[] = {{"sPaCe", 32}, {"A", 'a'}, {"kp_home", 171}, {"SCROLLOCK", 130}, {"kp_numlck", 167},
                   {"", -1},      {"nonsense", -1}, {"\xE9", 0xE9}};
    for (const Lookup& l : lookups) EXPECT_EQ(Key_NumberOfName(l.name), l.number) << l.name;
    EXPECT_EQ(Key_NumberOfName(nullptr), -1);
}

TEST_F(KeysTest, EventsRunTheirBindingOrGoWhereKeysGo) {
    struct Case {
        const char* what;
        int dest;
        bool forced_up;
        // A '+' command gets its key number added, 32 for space, and the release sends the
        // matching '-' command. In the shifted row '1' goes down as 49 and comes up with shift
        // held, so both "-one 49" and "-bang 33" are sent; with only one of them a button could
        // stay down when shift changes between press and release.
        std::vector<std::pair<int, int>> events; // key, down
        bool shift;
        std::string buffer;
        std::string edit;
    } cases[] = {
        {"a button binding names its key", KEYDEST_GAME, false, {{' ', 1}, {' ', 0}}, false,
         "+attack 32\n-attack 32\n", ""},
        {"a held key runs once", KEYDEST_GAME, false, {{'x', 1}, {'x', 1}, {'x', 1}}, false, "echo x\n", ""},
        {"a shifted release lets go of both buttons", KEYDEST_GAME, false, {{'1', 1}, {K_SHIFT, 1}, {'1', 0}}, false,
         "+one 49\n-one 49\n-bang 33\n", ""},
        {"the console takes typing", KEYDEST_CONSOLE, false, {{'x', 1}, {'x', 0}, {K_F1, 1}}, false, "echo f1\n",
         "x"},
        {"a held BACKSPACE repeats in the console", KEYDEST_CONSOLE, false,
         {{'a', 1}, {'a', 0}, {'b', 1}, {'b', 0}, {K_BACKSPACE, 1}, {K_BACKSPACE, 1}}, false, "", ""},
        {"the forced console takes typing in the game", KEYDEST_GAME, true, {{'x', 1}}, false, "", "x"},
        {"shifted typing", KEYDEST_CONSOLE, false, {{K_SHIFT, 1}, {'1', 1}, {'q', 1}}, false, "", "!Q"},
        {"the menu runs F keys and gets the rest", KEYDEST_MENU, false, {{K_F1, 1}, {'x', 1}}, false, "echo f1\n",
         ""},
        {"keys outside the table are nothing", KEYDEST_GAME, false, {{300, 1}, {-1, 1}, {256, 0}}, false, "", ""},
    };
    for (const Case& c : cases) {
        Fresh();
        Key_AssignCommand(' ', "+attack");
        Key_AssignCommand('x', "echo x");
        Key_AssignCommand('1', "+one");
        Key_AssignCommand('!', "+bang");
        Key_AssignCommand(K_F1, "echo f1");
        key_dest = c.dest;
        scr_console_forced_up = c.forced_up;
        for (auto [key, down] : c.events) Key_HandleKey(key, key, down);
        EXPECT_EQ(Pending(), c.buffer) << c.what;
        // The cursor counts the prompt, so cursor - 1 is the number of typed characters: for "!Q"
        // it stands at 3 and two characters are compared.
        EXPECT_EQ(EditText().substr(0, static_cast<size_t>(console_cursor - 1)), c.edit) << c.what;
    }
}

TEST_F(KeysTest, AnEventTakenByTheQueryIsRecordedAndSwallowed) {
    Key_AssignCommand('y', "echo yes");
    key_dest = KEYDEST_GAME;
    // With -1 the next key press is taken as an answer: its number goes to last_key_pressed and
    // its binding does not run.
    key_grab_count = -1;
    Press('y');
    EXPECT_EQ(last_key_pressed, 'y');
    EXPECT_EQ(Pending(), "");
    // The release makes the following press a new one and not a repeat of the press already taken.
    Release('y');
    Press('y');
    EXPECT_EQ(Pending(), "echo yes\n") << "only the one event was taken";
}

TEST_F(KeysTest, AnUnboundExtraMouseButtonSaysHowToBindIt) {
    key_dest = KEYDEST_GAME;
    // The second press has no release before it, so it is a repeat and adds no second hint. MOUSE1
    // is unbound too but stays silent, as the hint is for the extra buttons.
    std::string out = Printed([] {
        Press(K_MOUSE5);
        Press(K_MOUSE5);
        Release(K_MOUSE5);
        Tap(K_MOUSE1);
    });
    EXPECT_EQ(out, "MOUSE5 is unbound, hit F4 to set.\n");
    Key_AssignCommand(K_MOUSE5, "+attack");
    EXPECT_EQ(Printed([] { Press(K_MOUSE5); }), "");
}

TEST_F(KeysTest, SavedBindingsReadBackToTheSameTable) {
    // The awkward cases together: a key that is itself a quote and so is saved as QUOTE, the ';'
    // key, keys known by name only, and a command with quotes inside.
    const std::vector<std::pair<int, std::string>> bindings = {
        {'"', "say quote"}, {';', "echo semi"}, {130, "echo scroll"}, {'a', "+forward"}, {K_MWHEELUP, "impulse 7"},
        {'b', "say \"x\""}};
    for (const auto& [key, text] : bindings) Key_AssignCommand(key, text.c_str());
    FILE* f = std::tmpfile();
    Key_SaveBindings(f);
    // After the writing the file position is the size of the text, so it has to be read before
    // rewind sets it back to 0.
    std::string saved(static_cast<size_t>(std::ftell(f)), 0);
    std::rewind(f);
    ASSERT_EQ(std::fread(saved.data(), 1, saved.size(), f), saved.size());
    std::fclose(f);
    EXPECT_NE(saved.find("bind \"QUOTE\" \"say quote\"\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("bind \"SCRLCK\" \"echo scroll\"\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("bind \"b\" \"say 'x'\"\n"), std::string::npos) << "a quote stays inside its quotes";
    // A reverse search from position 0 can match only at the very start, so the heading must come
    // first in the text.
    EXPECT_EQ(saved.rfind("\n// Key bindings\n\n", 0), 0u);

    // With the table emptied, whatever is bound afterwards must come from the saved text.
    for (int i = 0; i < KEY_CODE_COUNT; i++) Key_AssignCommand(i, "");
    Cbuf_AddText(saved.c_str());
    Cbuf_RunText();
    for (const auto& [key, text] : bindings) {
        // This command does not come back as it was: its inner double quotes were saved as single
        // ones.
        std::string expect = key == 'b' ? "say 'x'" : text;
        ASSERT_NE(key_bound_commands[key], nullptr) << key;
        EXPECT_EQ(std::string(key_bound_commands[key]), expect) << key;
    }
    // The loop above would miss extra bindings; the count shows that six went out and exactly six
    // came back.
    int bound = 0;
    for (char* b : key_bound_commands) bound += b && b[0];
    EXPECT_EQ(bound, static_cast<int>(bindings.size()));
}

TEST_F(KeysTest, ABindingAServerStuffedRunsAsTheServersAndIsNotSaved) {
    Key_AssignCommand('k', "echo mine");
    // The binding keeps the origin of the text that made it. A local key press therefore still
    // runs condump as the server's command, and it is refused.
    Cbuf_AddTextFrom("bind k \"condump x\"\n", CMD_SOURCE_REMOTE);
    Cbuf_RunText();
    EXPECT_STREQ(key_bound_commands[int{'k'}], "condump x");
    key_dest = KEYDEST_GAME;
    std::string out = Printed([] {
        Tap('k');
        Cbuf_RunText();
    });
    EXPECT_NE(out.find("condump can only be used from the local console"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(std::string(com_gamedir) + "/condump.txt"));

    // The key j has no local command to fall back on, so nothing is saved for it. The key k had
    // one before the server's bind, and the saved text holds that "echo mine".
    Cbuf_AddTextFrom("unbind j\nbind j \"+jump\"\n", CMD_SOURCE_REMOTE);
    Cbuf_RunText();
    FILE* f = std::tmpfile();
    Key_SaveBindings(f);
    std::string saved(static_cast<size_t>(std::ftell(f)), 0);
    std::rewind(f);
    ASSERT_EQ(std::fread(saved.data(), 1, saved.size(), f), saved.size());
    std::fclose(f);
    EXPECT_NE(saved.find("bind \"k\" \"echo mine\"\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("condump"), std::string::npos);
    EXPECT_EQ(saved.find("jump"), std::string::npos);

    // Its button release goes in from the server's side too.
    scr_console_forced_up = 0;
    Tap('j');
    EXPECT_EQ(Pending(), "+jump 106\n-jump 106\n");
    Cbuf_Clear();
    Cbuf_AddText("bind k \"echo mine again\"\n");
    Cbuf_RunText();
    EXPECT_NE(Printed([] {
                  scr_console_forced_up = 0;
                  Tap('k');
                  Cbuf_RunText();
              }).find("mine again"),
              std::string::npos)
        << "bound locally again, it is local";
}

class UnbindallTest : public KeysTest {
protected:
    void SetUp() override {
        KeysTest::SetUp();
        // The answer to the unbindall question is read from SDL's event queue, and starting the
        // video subsystem starts the event system with it.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        // The queue is emptied while SDL's events are still up, so no stroke is left for a later
        // test, and the base fixture comes down last.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        KeysTest::TearDown();
    }
};

TEST_F(UnbindallTest, IsGuardedWhileConnectedUnlessAMenuIsUp) {
    struct Case {
        // These values matter only while connected with no menu up: "0" clears at once, "1"
        // refuses with a message and "2" asks first.
        const char* protect;
        bool connected, menu;
        // SDL_SCANCODE_UNKNOWN means that no key is queued. When the question is asked and gets no
        // answer, the bindings stay, as they do after N.
        SDL_Scancode answer;
        bool cleared;
        const char* printed;
    } cases[] = {
        {"2", false, false, SDL_SCANCODE_UNKNOWN, true, ""},
        {"0", true, false, SDL_SCANCODE_UNKNOWN, true, ""},
        {"1", true, false, SDL_SCANCODE_UNKNOWN, false, "unbindall keys command entered and denied by cl_bindprotect.\n"},
        {"1", true, true, SDL_SCANCODE_UNKNOWN, true, ""},
        {"2", true, false, SDL_SCANCODE_Y, true, ""},
        {"2", true, false, SDL_SCANCODE_N, false, ""},
        {"2", true, false, SDL_SCANCODE_UNKNOWN, false, ""},
        {"2", true, true, SDL_SCANCODE_UNKNOWN, true, ""},
    };
    for (const Case& c : cases) {
        Key_AssignCommand('a', "echo a");
        Cvar_Set("cl_bindprotect", c.protect);
        cl_conn.state = c.connected ? CONN_CONNECTED : CONN_DISCONNECTED;
        key_dest = c.menu ? KEYDEST_MENU : KEYDEST_CONSOLE;
        if (c.answer != SDL_SCANCODE_UNKNOWN) {
            for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
                SDL_Event e{};
                e.type = type;
                e.key.keysym.scancode = c.answer;
                SDL_PushEvent(&e);
            }
        }
        // A server's text asks the same question.
        std::string out = RunCommand("unbindall", CMD_SOURCE_REMOTE);
        std::string what = std::string(c.protect) + (c.connected ? " connected" : "") + (c.menu ? " menu" : "");
        EXPECT_EQ(key_bound_commands[int{'a'}] == nullptr || !key_bound_commands[int{'a'}][0], c.cleared) << what;
        if (c.printed[0]) {
            EXPECT_NE(out.find(c.printed), std::string::npos) << what << out;
        }
        // A row may leave events unread, such as the key-up after Y, and they must not reach the
        // next row's question.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        cl_conn.state = CONN_DISCONNECTED;
    }
}

TEST_F(KeysTest, EnterRunsTheLineAndTheHistoryWalksBackAndForth) {
    key_dest = KEYDEST_CONSOLE;
    Tap(K_UPARROW);
    EXPECT_EQ(EditText(), "") << "a fresh console has no history";
    EXPECT_EQ(console_cursor, 1);
    Type("echo one");
    Tap(K_ENTER);
    EXPECT_EQ(Pending(), "echo one\n");
    // Enter moves the edit line from slot 0 to slot 1 and leaves the entered text behind in slot
    // 0, where the Up key finds it.
    EXPECT_EQ(console_edit_slot, 1);
    EXPECT_EQ(console_cursor, 1);
    EXPECT_EQ(ConsoleLines(1).back(), "]echo one");
    Type("echo two");
    Tap(K_KP_ENTER);
    Tap(K_UPARROW);
    EXPECT_EQ(EditText(), "echo two");
    // The entered lines lie in slots 0 and 1 and the edit line is now slot 2, so Up goes to 1 and
    // then 0, and Down goes to 1 and then back to 2.
    Tap(K_UPARROW);
    EXPECT_EQ(EditText(), "echo one");
    Tap(K_DOWNARROW);
    EXPECT_EQ(EditText(), "echo two");
    Tap(K_DOWNARROW);
    EXPECT_EQ(std::string(console_lines[console_edit_slot]), "]") << "back at the edit line: the prompt only";
    EXPECT_EQ(console_cursor, 1);
}

TEST_F(KeysTest, TabCompletesTheFirstWordAndStepsThroughTheNames) {
    key_dest = KEYDEST_CONSOLE;
    Type("zzza");
    Tap(K_TAB);
    EXPECT_EQ(EditText(), "zzzalpha ");
    // A further Tab goes to the next name in order, even though zzzbeta does not begin with the
    // "zzza" that was typed.
    Tap(K_TAB);
    EXPECT_EQ(EditText(), "zzzbeta ");
    Tap(K_TAB);
    EXPECT_EQ(EditText(), std::string(Cmd_CompleteName("", true)) + " ") << "after the last name, the first";
    // More strokes than a line can hold characters; those left over find only the prompt, which
    // stays.
    for (int i = 0; i < 300; i++) Tap(K_BACKSPACE);
    Type("echo x");
    Tap(K_TAB);
    EXPECT_EQ(EditText(), "echo x") << "no completion past the first word";

    for (int i = 0; i < 300; i++) Tap(K_BACKSPACE);
    // This completes to the 300-letter name, which is cut: the prompt takes index 0 and 254
    // letters fill 1 to 254, so the cursor stops at 255 with no room for the usual space.
    Type("wwww");
    Tap(K_TAB);
    EXPECT_EQ(console_cursor, 255);
    EXPECT_EQ(EditText(), std::string(254, 'w'));
}

TEST_F(KeysTest, CtrlTypesGlyphsAltTheHighSetAndPasteStopsAtTheLimit) {
    key_dest = KEYDEST_CONSOLE;
    // While Ctrl is down '0' types glyph 0x12 and 'y' 0x88, but 'z' has no glyph and stays itself.
    // Alt adds 0x80, so 'a' (0x61) becomes 0xE1.
    Press(K_CTRL);
    Type("0y");
    Tap('z');
    Release(K_CTRL);
    Press(K_ALT);
    Tap('a');
    Release(K_ALT);
    EXPECT_EQ(EditText(), std::string("\x12\x88z\xE1"));

    for (int i = 0; i < 10; i++) Tap(K_BACKSPACE);
    Type(std::string(199, 'p'));
    ASSERT_EQ(console_cursor, 200);
    // With the cursor at 200 and the limit at 255, only 55 of the 300 pasted characters fit.
    Events_SetClipboardProvider([] { return std::string(300, 'c'); });
    // The paste takes the state of Ctrl from this provider, so 'v' pastes without a Ctrl key event
    // before it.
    Events_SetCtrlProvider([] { return true; });
    Tap('v');
    EXPECT_EQ(console_cursor, 255);
    EXPECT_EQ(EditText(), std::string(199, 'p') + std::string(55, 'c'));
    Events_SetClipboardProvider([] { return std::string("one\ntwo"); });
    for (int i = 0; i < 300; i++) Tap(K_BACKSPACE);
    Tap('v');
    EXPECT_EQ(EditText(), "one") << "a paste stops at the line's end";
}

TEST_F(KeysTest, ChatStopsAtItsLengthAndRunsAsOneCommand) {
    struct Case {
        int team;
        size_t limit;
    } cases[] = {{0, 44}, {1, 42}};
    for (const Case& c : cases) {
        key_dest = KEYDEST_CHAT;
        chat_to_team = c.team;
        Type(std::string(50, 'm'));
        EXPECT_EQ(std::string(chat_text), std::string(c.limit, 'm'));
        Tap(K_BACKSPACE);
        EXPECT_EQ(std::string(chat_text).size(), c.limit - 1);
        // Escape also empties the chat text, so the next row starts from nothing.
        Tap(K_ESCAPE);
        EXPECT_EQ(key_dest, KEYDEST_GAME);
        EXPECT_EQ(chat_text[0], 0);
    }
    key_dest = KEYDEST_CHAT;
    chat_to_team = 1;
    Type("abc");
    Events_SetClipboardProvider([] { return std::string(100, 'p'); });
    Events_SetCtrlProvider([] { return true; });
    // Three typed letters leave 42 - 3 = 39 places on a team line.
    Tap('v');
    EXPECT_EQ(std::string(chat_text), "abc" + std::string(39, 'p')) << "a paste stops at the team limit";
    Events_SetCtrlProvider(nullptr);
    Tap(K_ESCAPE);

    key_dest = KEYDEST_CHAT;
    chat_to_team = 0;
    // Split at its semicolons, this text would run quit. The chat puts its own quotes around it
    // and it must still run as one command, so quits stays 0 and say receives all of it.
    Type("a\";quit;\"");
    Tap(K_ENTER);
    Cbuf_RunText();
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(said, "\"a\";quit;\"\"");
    EXPECT_EQ(key_dest, KEYDEST_GAME);
}

TEST_F(KeysTest, DemoKeysSwitchSpeedAndRewind) {
    cl_conn.playing_back = 1;
    key_dest = KEYDEST_GAME;
    // A first press of either key sets speed 5, and Page Down also sets rewind. The last two steps
    // mix the keys: Page Up during a rewind returns to speed 1 and no rewind and does not start a
    // fast forward.
    struct Step {
        int key;
        float speed, rewind;
    } steps[] = {{K_PGUP, 5, 0}, {K_PGUP, 1, 0}, {K_PGDN, 5, 1}, {K_PGDN, 1, 0}, {K_PGDN, 5, 1}, {K_PGUP, 1, 0}};
    for (const Step& s : steps) {
        Tap(s.key);
        EXPECT_EQ(cl_demospeed.number, s.speed);
        EXPECT_EQ(cl_demorewind.number, s.rewind);
    }
    // The menu sound serves as the sign that the menu opened; '=' must leave it at 0 during
    // playback.
    menu_enter_sound = 0;
    Tap('=');
    EXPECT_EQ(menu_enter_sound, 0);
    Tap('a');
    EXPECT_EQ(menu_enter_sound, 1) << "other keys open the menu";
    // Fresh does not reset the playback flag, so it is cleared here for the tests that follow.
    cl_conn.playing_back = 0;
}

TEST_F(KeysTest, TheKeymapVariableSwitchesTheInternationalKeyboard) {
    in_keymap.number = 0; // registered by the input start-up
    // Assigning the number directly notifies nobody, so the change handler is called by hand.
    std::string out = Printed(Key_KeymapChanged);
    EXPECT_EQ(Key_InternationalActive(), 0);
    EXPECT_NE(out.find("International Keyboard is OFF\n"), std::string::npos);
}
} // namespace
