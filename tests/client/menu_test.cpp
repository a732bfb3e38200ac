// The menus through their key operation: keys in, then the queued command text, the page and
// where keys go; drawing and sounds through the render and device doubles' trace.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/keys.h"
#include "client/menu.h"
#include "client/menu_game.h"
#include "client/menu_lan.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host.h"
#include "net/ipx.h"
#include "net/net.h"
#include "net/udp.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "server/server.h"
#include "tests/client/client_fixture.h"
#include "tests/support/engine.h"

namespace {
// Fixture for menu tests: the menus keep their state in globals, so SetUp puts the ones used here
// at known values, each test drives the pages with Keys and Type, and Pending shows which commands
// they queued. A test that changes a global not reset in SetUp has to put it back itself.
class MenuTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        vid.width = 320;
        vid.height = 200;
        scr_con_current = 0;
        menu_state = MENU_STATE_NONE;
        key_dest = KEYDEST_GAME;
        menu_enter_sound = menu_skip_backdrop = 0;
        main_cursor = singleplayer_cursor = load_cursor = multiplayer_cursor = 0;
        // The rows run 0 host name, 1 name, 3 and 4 colours, 5 accept; a test that presses Enter
        // right after menu_setup relies on starting at 5.
        setup_cursor = 5;
        setup_name[0] = 0;
        namemaker_text[0] = 0;
        namemaker_row = namemaker_column = 0;
        net_cursor = 0;
        // -1 is no row, so a later 1 or 2 can only come from the page choosing its own starting
        // row.
        lan_cursor = -1;
        lan_join_address[0] = 0;
        game_options_cursor = game_max_players = game_episode = game_level = 0;
        max_players_notice = 0;
        // The transport flags belong to the engine rather than to the menus, so they are kept here
        // and put back in TearDown. In between, TCP/IP alone counts as ready unless a test changes
        // that.
        saved_ipx = ipx_ready;
        saved_tcpip = tcpip_ready;
        ipx_ready = 0;
        tcpip_ready = 1;
        net_host_port = 26000;
        server_level.running = 0;
        server_persistent.player_slots = 1;
        // The game options page takes its player count from this limit, hence the "maxplayers 4"
        // expected further down.
        server_persistent.player_slots_limit = 4;
        cl.intermission = 0;
        // A test that reaches the modal question without preparing an answer gets "no".
        double_query_answer = false;
        Cvar_Set("_cl_name", "player");
        Cvar_Set("_cl_color", "0");
        Cvar_Set("hostname", "UNNAMED");
        // The option tests leave changed values in these variables, and a later test would
        // otherwise start from them.
        for (const char* name : {"coop", "teamplay", "skill", "fraglimit", "timelimit"}) Cvar_ResetToDefault(name);
    }
    void TearDown() override {
        ipx_ready = saved_ipx;
        tcpip_ready = saved_tcpip;
        menu_state = MENU_STATE_NONE;
        key_dest = KEYDEST_GAME;
        // Goes over every slot, so files are removed even when a test failed half way; for a slot
        // without a file std::remove only returns an error, which is ignored.
        for (int i = 0; i < SAVE_SLOT_COUNT; i++) std::remove(SlotPath(i).c_str());
        ClientTest::TearDown();
    }

    // The name has to match what the load and save commands use: slot 3 is "s3" in the queue and
    // s3.sav in the game directory.
    static std::string SlotPath(int slot) { return std::string(com_gamedir) + "/s" + std::to_string(slot) + ".sav"; }
    static void WriteSlot(int slot, const std::string& bytes) {
        // Binary mode writes the bytes exactly as given, without newline translation. A failed
        // ASSERT_NE leaves only this helper; the calling test carries on.
        FILE* f = std::fopen(SlotPath(slot).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // Keys with the character they type (the key itself for printable keys).
    static void Keys(const std::vector<int>& keys) {
        // A code below 128 is passed as its own character, while codes from 128 up pass 0 and so
        // give a text field nothing to add.
        for (int key : keys) M_HandleKey(key, key < 128 ? key : 0, 1);
    }
    static void Type(const std::string& text) {
        // Going through unsigned char keeps bytes above 127 positive; a signed char would turn
        // them into negative key codes.
        for (unsigned char c : text) M_HandleKey(c, c, 1);
    }
    // Copies the queued text without running it, so a test can compare it first and still execute
    // it afterwards with Cbuf_RunText.
    static std::string Pending() {
        char text[4096];
        Cbuf_CopyPending(text, sizeof(text));
        return text;
    }
    std::vector<std::string> Sounds() const { return Traced("S_LocalSound"); }

    int saved_ipx = 0, saved_tcpip = 0;
};

TEST_F(MenuTest, EscapeThenEnterTwiceStartsASinglePlayerGame) {
    togglemenu();
    EXPECT_EQ(menu_state, MENU_STATE_MAIN);
    EXPECT_EQ(key_dest, KEYDEST_MENU);
    Keys({K_ENTER});
    EXPECT_EQ(menu_state, MENU_STATE_SINGLEPLAYER);
    Keys({K_ENTER});
    EXPECT_EQ(Pending(), "maxplayers 1\nmap start\n");
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    // No server is running, so nothing would be lost and no question is asked.
    EXPECT_TRUE(Traced("SCR_ModalQuery").empty());
}

TEST_F(MenuTest, ANewGameOverALocalServerAsksFirst) {
    for (bool yes : {true, false}) {
        // The queue and the trace outlive a pass of the loop; without clearing, the second pass
        // would also count the first one's question and commands.
        Cbuf_Clear();
        Doubles_ClearTrace();
        server_level.running = 1;
        double_query_answer = yes;
        menu_singleplayer();
        Keys({K_ENTER});
        EXPECT_EQ(Traced("SCR_ModalQuery").size(), 1u);
        // Yes puts "disconnect" ahead of the new game's commands; no queues nothing and leaves the
        // keys with the menu.
        EXPECT_EQ(Pending(), yes ? "disconnect\nmaxplayers 1\nmap start\n" : "") << yes;
        EXPECT_EQ(key_dest, yes ? KEYDEST_GAME : KEYDEST_MENU) << yes;
    }
}

// Opening the main page parks the demo loop: demo_index becomes -1 and the old value, 2, is
// remembered. Escape brings it back. When disconnected, the demo in entry 2 is queued and the
// index moves on to 3; when connected, 2 is restored and nothing plays.
TEST_F(MenuTest, EscapeFromTheMainPageResumesTheDemoLoopOnlyWhenNothingIsConnected) {
    Str_CopyBounded(cl_conn.demo_names[2], "loop", sizeof(cl_conn.demo_names[2]));
    for (int connected : {0, 1}) {
        Cbuf_Clear();
        cl_conn.state = connected ? CONN_CONNECTED : CONN_DISCONNECTED;
        cl_conn.demo_index = 2;
        menu_main();
        EXPECT_EQ(cl_conn.demo_index, -1);
        Keys({K_ESCAPE});
        EXPECT_EQ(menu_state, MENU_STATE_NONE);
        EXPECT_EQ(Pending(), connected ? "" : "playdemo \"loop\"\n") << connected;
        EXPECT_EQ(cl_conn.demo_index, connected ? 2 : 3);
    }
    // SetUp in this class does not touch the demo fields, so the test clears what it set.
    cl_conn.demo_index = -1;
    cl_conn.demo_names[2][0] = 0;
}

TEST_F(MenuTest, LoadQueuesTheSlotOnlyWhenItsFileOpens) {
    WriteSlot(3, "5\nhello_world\n");
    menu_load();
    // Opening the page reads the slot files: the underscore in the stored comment shows as a
    // space, and a slot without a file gets the unused text.
    EXPECT_STREQ(save_slot_text[3], "hello world");
    EXPECT_STREQ(save_slot_text[2], "--- UNUSED SLOT ---");

    Keys({K_DOWNARROW, K_DOWNARROW});
    // Drops the sounds of the two cursor moves, so that only the sound of Enter is compared.
    Doubles_ClearTrace();
    Keys({K_ENTER});
    EXPECT_EQ(Pending(), "");
    EXPECT_EQ(Sounds(), std::vector<std::string>{"S_LocalSound misc/menu2.wav"});
    EXPECT_EQ(menu_state, MENU_STATE_LOAD);

    // The right arrow steps forward like the down arrow, from the empty slot 2 to slot 3, the one
    // with a file.
    Keys({K_RIGHTARROW, K_ENTER});
    EXPECT_EQ(Pending(), "load s3\n");
    EXPECT_EQ(Traced("SCR_StartLoadingPlaque").size(), 1u);
    EXPECT_EQ(key_dest, KEYDEST_GAME);

    // The cursor wraps both ways.
    menu_load();
    load_cursor = 0;
    Keys({K_UPARROW});
    // There are 12 slots, 0 to 11, so up from 0 lands on 11.
    EXPECT_EQ(load_cursor, 11);
    Keys({K_DOWNARROW});
    EXPECT_EQ(load_cursor, 0);
}

TEST_F(MenuTest, SaveOpensOnlyInARunningSinglePlayerGame) {
    struct save_case_t {
        int running, intermission, slots;
        bool opens;
    };
    // Each of the first three cases breaks one condition: no server, intermission, more than one
    // player slot. The case that opens the page must stay last, because the Enter after the loop
    // acts on the page it leaves open.
    for (save_case_t c : {save_case_t{0, 0, 1, false}, {1, 1, 1, false}, {1, 0, 4, false}, {1, 0, 1, true}}) {
        // Starting from another page makes a refusal visible as an unchanged state.
        menu_state = MENU_STATE_SINGLEPLAYER;
        server_level.running = c.running;
        cl.intermission = c.intermission;
        server_persistent.player_slots = c.slots;
        menu_save();
        EXPECT_EQ(menu_state, c.opens ? MENU_STATE_SAVE : MENU_STATE_SINGLEPLAYER) << c.running << c.intermission << c.slots;
    }
    Keys({K_ENTER});
    // Unlike loading, saving accepts a slot that has no file yet.
    EXPECT_EQ(Pending(), "save s0\n");
    EXPECT_EQ(menu_state, MENU_STATE_NONE);
}

// The text is the second blank-separated word of the file, after the leading number, with
// underscores turned into spaces. Extra blanks before it are skipped, CR LF ends it like LF, and
// bytes above 127 are kept. A file that stops before that word gives an empty text, and a
// 50-letter word is cut to 39.
TEST_F(MenuTest, SlotTextsComeFromTheCommentWord) {
    struct slot_case_t {
        std::string bytes, text;
    };
    std::string fifty(50, 'w');
    std::string high = "5\n\xe9t\xe9_\xff\n";
    for (const slot_case_t& c : {slot_case_t{"5\nhello_world\n", "hello world"},
                                 {"5\n" + fifty + "\n", std::string(39, 'w')},
                                 {"5\r\nabc_d\r\nmore\r\n", "abc d"},
                                 {high, "\xe9t\xe9 \xff"},
                                 {"5\n", ""},
                                 {"", ""},
                                 {"5\n   spaced_first  second\n", "spaced first"}}) {
        char text[SAVE_SLOT_TEXT_SIZE];
        // Filling the buffer first shows up a missing terminator: the comparison would run on into
        // the x's, also for the cases that expect an empty text.
        std::memset(text, 'x', sizeof(text));
        M_ReadSaveSlotText(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), text);
        EXPECT_EQ(std::string(text), c.text) << c.bytes;
    }
}

TEST_F(MenuTest, SetupAcceptSendsNameAndColoursAndSetsTheHostName) {
    Cvar_Set("_cl_name", "abc");
    Cvar_Set("_cl_color", "77"); // 4 and 13
    menu_setup();
    // 77 is 4 * 16 + 13: the upper four bits hold the top colour, the lower four the bottom one.
    EXPECT_EQ(setup_top, 4);
    EXPECT_EQ(setup_bottom, 13);
    Keys({K_HOME});
    // "UNNAMED" has seven letters, so the last three backspaces hit an empty field and must do
    // nothing.
    for (int i = 0; i < 10; i++) Keys({K_BACKSPACE});
    Type("my \"host\"");
    Keys({K_END, K_ENTER});
    // Name and colours are sent although neither was changed here. The host name does not go
    // through the queue but straight into its variable, and unlike the player name it may hold
    // quotes.
    EXPECT_EQ(Pending(), "name \"abc\"\ncolor 4 13\n");
    EXPECT_STREQ(net_hostname.text, "my\"host\"") << "SPACE is no character here";
    EXPECT_EQ(menu_state, MENU_STATE_MULTIPLAYER);
}

TEST_F(MenuTest, SetupFieldsRefuseWhatWouldBreakTheLine) {
    menu_setup();
    setup_cursor = 1;
    // One backspace for each letter of "player", the name set in SetUp.
    Keys({K_BACKSPACE, K_BACKSPACE, K_BACKSPACE, K_BACKSPACE, K_BACKSPACE, K_BACKSPACE});
    EXPECT_STREQ(setup_name, "");
    // The name is queued between quotes, so a quote typed into it would end the argument early.
    Type("a\"b c");
    EXPECT_STREQ(setup_name, "abc") << "no quote, SPACE types nothing";
    Type("0123456789abcdef");
    // 3 letters plus 16 typed would make 19; the field stops taking characters at 15.
    EXPECT_EQ(std::strlen(setup_name), 15u);

    setup_cursor = 0;
    Type("0123456789abcdefghij");
    EXPECT_EQ(std::strlen(setup_hostname), 15u);

    // Colours wrap both ways; left and right do nothing on the text rows.
    setup_cursor = 3;
    setup_top = 13;
    Keys({K_RIGHTARROW});
    EXPECT_EQ(setup_top, 0);
    Keys({K_LEFTARROW});
    EXPECT_EQ(setup_top, 13);
    setup_cursor = 4;
    setup_bottom = 0;
    Keys({K_LEFTARROW});
    EXPECT_EQ(setup_bottom, 13);
    // On a colour row Enter steps the colour like the right arrow, 13 to 0 here, instead of
    // accepting the page.
    Keys({K_ENTER});
    EXPECT_EQ(setup_bottom, 0);
}

// With its quote kept, the name argument would end after the a, and the text after the semicolon
// would be read as a command setting cl_upspeed to 1. The page drops the quote when it takes the
// name from the variable. The remaining "ab;cl_upspeed 1" is exactly 15 characters, a full field.
TEST_F(MenuTest, ANameWithAQuoteFromTheVariableStaysOneArgument) {
    Cvar_Set("cl_upspeed", "200");
    Cvar_Set("_cl_name", "a\"b;cl_upspeed 1");
    menu_setup();
    Keys({K_ENTER});
    EXPECT_EQ(Pending(), "name \"ab;cl_upspeed 1\"\ncolor 0 0\n");
    // Runs the queue for real: cl_upspeed still at 200 shows that the whole name was parsed as one
    // argument.
    Cbuf_RunText();
    EXPECT_EQ(cl_upspeed.number, 200) << "what follows the ';' ran";
    EXPECT_STREQ(_cl_name.text, "ab;cl_upspeed 1");
}

TEST_F(MenuTest, TheNameMakerAddsCellsButNotTheLineBreakers) {
    menu_setup();
    setup_name[0] = 0;
    menu_namemaker();
    namemaker_text[0] = 0;
    // A cell's number is its character code, laid out 16 to a row: 200 is row 12, column 8 and 65
    // is row 4, column 1. The null, line feed, carriage return and quote (0, 10, 13, 34) add
    // nothing, so only 200 and 65 arrive.
    for (int cell : {0, 10, 13, 34, 200, 65}) {
        namemaker_row = cell / 16;
        namemaker_column = cell % 16;
        Keys({K_ENTER});
    }
    // The literal is split because a hex escape takes every hex digit that follows; joined up, the
    // A would become part of \xc8.
    EXPECT_STREQ(namemaker_text, "\xc8"
                                 "A");
    // Typing obeys the same rules as the grid: the quote is dropped, which puts b at index 2, and
    // 2 + 16 characters stop at 15.
    Type("\"bcdefghijklmnopq");
    EXPECT_EQ(std::strlen(namemaker_text), 15u);
    EXPECT_EQ(namemaker_text[2], 'b');

    // Rows wrap over the OK row; OK copies the name into the setup page.
    namemaker_row = 0;
    Keys({K_UPARROW});
    // Rows 0 to 15 hold the cells and row 16 is OK, so up from the top row reaches OK.
    EXPECT_EQ(namemaker_row, 16);
    Keys({K_ENTER});
    EXPECT_EQ(menu_state, MENU_STATE_SETUP);
    EXPECT_STREQ(setup_name, namemaker_text);
}

TEST_F(MenuTest, TheNetworkPageLandsOnAReadyTransport) {
    // Only TCP/IP: the page opens on it and UPARROW stays there.
    menu_multiplayer();
    Keys({K_ENTER});
    EXPECT_EQ(menu_state, MENU_STATE_NET);
    EXPECT_EQ(net_cursor, NET_TRANSPORT_TCPIP);
    Keys({K_UPARROW});
    EXPECT_EQ(net_cursor, NET_TRANSPORT_TCPIP);

    ipx_ready = 1;
    // The page does not have to be reopened: readiness is looked up when the cursor moves, so IPX
    // can be reached at once.
    Keys({K_UPARROW});
    EXPECT_EQ(net_cursor, NET_TRANSPORT_IPX);

    // Nothing ready: the multiplayer page does not open the network page, and an Escape back
    // from the LAN page lands on the multiplayer page instead of looping.
    ipx_ready = tcpip_ready = 0;
    menu_multiplayer();
    Keys({K_ENTER});
    EXPECT_EQ(menu_state, MENU_STATE_MULTIPLAYER);
    M_EnterNetMenu();
    EXPECT_EQ(menu_state, MENU_STATE_MULTIPLAYER);
}

TEST_F(MenuTest, StartingANetworkGameQueuesTheListenServer) {
    menu_multiplayer();
    // Down moves from joining to starting a game, the first Enter opens the network page and the
    // second picks TCP/IP. The LAN page then opens on row 1, its OK.
    Keys({K_DOWNARROW, K_ENTER, K_ENTER});
    EXPECT_EQ(menu_state, MENU_STATE_LAN_CONFIG);
    EXPECT_EQ(lan_cursor, 1);
    Keys({K_ENTER});
    EXPECT_EQ(menu_state, MENU_STATE_GAME_OPTIONS);
    EXPECT_EQ(game_max_players, 4);
    Keys({K_ENTER});
    EXPECT_EQ(Pending(), "stopdemo\nlisten 0\nmaxplayers 4\nmap start\n");
    EXPECT_EQ(Traced("SCR_StartLoadingPlaque").size(), 1u);
}

TEST_F(MenuTest, TheLevelRowCyclesEverySampleLevelIntoTheStartedMap) {
    M_EnterGameOptions();
    // Steps the level on row 8, then goes down past the last row to row 0, where Enter starts the
    // game. The chosen level carries over from call to call, which is why the expected maps form a
    // sequence.
    auto start_with = [&](int key) {
        Cbuf_Clear();
        game_options_cursor = 8;
        Keys({key, K_DOWNARROW, K_ENTER});
        std::string queued = Pending();
        // Keeps only the map command from the end of the queue. If none was queued, rfind returns
        // npos and substr throws, which fails the test.
        return queued.substr(queued.rfind("map "));
    };
    // Right through the episode and round to its first level; left from the first is the last.
    for (const char* map : {"arena", "pillars", "start"})
        EXPECT_EQ(start_with(K_RIGHTARROW), std::string("map ") + map + "\n") << "stepping right to " << map;
    EXPECT_EQ(start_with(K_LEFTARROW), "map pillars\n");
}

TEST_F(MenuTest, JoiningByAddressConnectsAndComesBackOnFailure) {
    multiplayer_cursor = 0;
    net_cursor = NET_TRANSPORT_TCPIP;
    M_EnterLanConfig();
    // When joining, the LAN page opens on the address row, 2, instead of on OK.
    EXPECT_EQ(lan_cursor, 2);
    // The quote is dropped because the address is queued between quotes as the argument of
    // connect.
    Type("127.0.0.1:2600\"1");
    EXPECT_STREQ(lan_join_address, "127.0.0.1:26001");
    Type("0123456789");
    // 21 characters fit the longest dotted address with a port: 15 + 1 + 5.
    EXPECT_EQ(std::strlen(lan_join_address), 21u);
    lan_join_address[15] = 0;
    Keys({K_ENTER});
    EXPECT_EQ(Pending(), "stopdemo\nconnect \"127.0.0.1:26001\"\n");
    // These two let a failed connection bring the player back to the LAN page, so they must be set
    // by the time connect runs.
    EXPECT_EQ(menu_return_on_error, 1);
    EXPECT_EQ(menu_return_state, MENU_STATE_LAN_CONFIG);
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    // SetUp does not reset this flag, so it is cleared here for the tests that follow.
    menu_return_on_error = 0;
}

TEST_F(MenuTest, ThePortFieldTakesOnlyPortsThatExist) {
    multiplayer_cursor = 1;
    net_cursor = NET_TRANSPORT_TCPIP;
    M_EnterLanConfig();
    EXPECT_STREQ(lan_port_text, "26000");
    // Starting: DOWN from OK goes to the port, UP from the port back to OK.
    Keys({K_DOWNARROW});
    EXPECT_EQ(lan_cursor, 0);
    Keys({K_UPARROW});
    EXPECT_EQ(lan_cursor, 1);
    Keys({K_UPARROW});
    EXPECT_EQ(lan_cursor, 0);

    // The field shows a number, so erasing goes 2600, 260, 26, 2 and then 0 rather than empty, and
    // another backspace leaves it at 0.
    for (int i = 0; i < 5; i++) Keys({K_BACKSPACE});
    EXPECT_STREQ(lan_port_text, "0");
    EXPECT_EQ(lan_port, 0);
    Keys({K_BACKSPACE});
    // The x is ignored and the digits build 7, 70, 700, 7000; the last 0 would make 70000, above
    // the highest port 65535, and is refused.
    Type("7x0000");
    EXPECT_STREQ(lan_port_text, "7000");
    EXPECT_EQ(lan_port, 7000);
    // Up returns from the port row to OK, where Enter hands the port over to net_host_port.
    Keys({K_UPARROW, K_ENTER});
    EXPECT_EQ(net_host_port, 7000);
}

TEST_F(MenuTest, GameOptionsWrapAtTheirLimits) {
    M_EnterGameOptions();
    struct option_case_t {
        int row;
        const char* variable;
        const char* before;
        int direction;
        float after;
    };
    // Each row starts at one end of its range and steps past it, except coop, which just switches
    // from 0 to 1. The fraglimit wraps between 0 and 100, the timelimit between 0 and 60, skill
    // from 3 to 0 and teamplay from 0 to 2.
    for (option_case_t c : {option_case_t{5, "fraglimit", "100", 1, 0}, {5, "fraglimit", "0", -1, 100},
                            {6, "timelimit", "0", -1, 60}, {6, "timelimit", "60", 1, 0},
                            {4, "skill", "3", 1, 0}, {3, "teamplay", "0", -1, 2}, {2, "coop", "0", 1, 1}}) {
        Cvar_Set(c.variable, c.before);
        game_options_cursor = c.row;
        M_AdjustGameOption(c.direction);
        EXPECT_EQ(Cvar_ValueOf(c.variable), c.after) << c.variable << " " << c.before;
    }

    game_options_cursor = 8;
    game_level = game_episodes[0].level_count - 1;
    M_AdjustGameOption(1);
    EXPECT_EQ(game_level, 0) << "the last level + 1 is the first";
    // Stepping the episode comes back to 0 here, and the level must return to 0 as well, since a
    // level index only has meaning within its own episode.
    game_level = 1;
    game_options_cursor = 7;
    M_AdjustGameOption(1);
    EXPECT_EQ(game_episode, 0);
    EXPECT_EQ(game_level, 0);

    // More players than slots holds at the limit and raises the notice.
    game_options_cursor = 1;
    game_max_players = 4;
    M_AdjustGameOption(1);
    EXPECT_EQ(game_max_players, 4);
    EXPECT_EQ(max_players_notice, 1);
    // 2 is the lower limit; the count stays there and does not wrap round to the upper one.
    game_max_players = 2;
    M_AdjustGameOption(-1);
    EXPECT_EQ(game_max_players, 2);
}

// A submenu goes back to the main page and only the main page closes the menu. Leaving the console
// returns to the game when connected; when disconnected there is no game to return to, so the main
// page opens.
TEST_F(MenuTest, TogglemenuFollowsWhereKeysGo) {
    struct toggle_case_t {
        int key_dest, state, connection;
        int state_after, key_dest_after;
    };
    for (toggle_case_t c : {toggle_case_t{KEYDEST_GAME, MENU_STATE_NONE, CONN_CONNECTED, MENU_STATE_MAIN, KEYDEST_MENU},
                            {KEYDEST_MENU, MENU_STATE_MAIN, CONN_CONNECTED, MENU_STATE_NONE, KEYDEST_GAME},
                            {KEYDEST_MENU, MENU_STATE_SETUP, CONN_CONNECTED, MENU_STATE_MAIN, KEYDEST_MENU},
                            {KEYDEST_CONSOLE, MENU_STATE_NONE, CONN_CONNECTED, MENU_STATE_NONE, KEYDEST_GAME},
                            {KEYDEST_CONSOLE, MENU_STATE_NONE, CONN_DISCONNECTED, MENU_STATE_MAIN, KEYDEST_MENU}}) {
        key_dest = c.key_dest;
        menu_state = c.state;
        cl_conn.state = c.connection;
        togglemenu();
        EXPECT_EQ(menu_state, c.state_after) << c.key_dest << " " << c.state << " " << c.connection;
        EXPECT_EQ(key_dest, c.key_dest_after) << c.key_dest << " " << c.state << " " << c.connection;
    }
}

TEST_F(MenuTest, TheBackdropAndTheOpenSoundComeOncePerEntry) {
    menu_main();
    Doubles_ClearTrace();
    // The first render uses up the pending open sound, so the second is silent, while the
    // darkening is drawn in both.
    M_Render();
    M_Render();
    EXPECT_EQ(Sounds(), std::vector<std::string>{"S_LocalSound misc/menu2.wav"});
    EXPECT_EQ(Traced("Draw_DarkenScreen").size(), 2u);
    EXPECT_TRUE(Traced("Draw_ConsoleBack").empty());

    Doubles_ClearTrace();
    // With the console partly down, its background is drawn at the full screen height of 200, not
    // at the current 100, and takes the place of the darkening.
    scr_con_current = 100;
    M_Render();
    EXPECT_EQ(Traced("Draw_ConsoleBack"), std::vector<std::string>{"Draw_ConsoleBack 200"});
    EXPECT_TRUE(Traced("Draw_DarkenScreen").empty());

    Doubles_ClearTrace();
    // The flag suppresses the background for one render and is cleared by it. The console is still
    // at 100, so without the flag the background would be drawn again.
    menu_skip_backdrop = 1;
    M_Render();
    EXPECT_TRUE(Traced("Draw_ConsoleBack").empty());
    EXPECT_EQ(menu_skip_backdrop, 0);
}

TEST_F(MenuTest, FramedBoxPiecesAndPlaces) {
    struct box_case_t {
        int screen_width, width, lines;
        std::vector<std::string> trace;
    };
    // Pieces are drawn column by column, each from top to bottom, and the comparison includes that
    // order. Side columns are 8 wide and middle ones 16, so a width of 3 takes two middle columns,
    // at 169 and 185, and the right edge sits at 201. On a 640 screen x is shifted by (640 - 320)
    // / 2 = 160. The second line uses box_mm2 in the middle.
    const box_case_t cases[] = {
        {320, 1, 1,
         {"Draw_TransPic 1 1 gfx/box_tl.lmp", "Draw_TransPic 1 9 gfx/box_ml.lmp", "Draw_TransPic 1 17 gfx/box_bl.lmp",
          "Draw_TransPic 9 1 gfx/box_tm.lmp", "Draw_TransPic 9 9 gfx/box_mm.lmp", "Draw_TransPic 9 17 gfx/box_bm.lmp",
          "Draw_TransPic 25 1 gfx/box_tr.lmp", "Draw_TransPic 25 9 gfx/box_mr.lmp", "Draw_TransPic 25 17 gfx/box_br.lmp"}},
        {640, 3, 2,
         {"Draw_TransPic 161 1 gfx/box_tl.lmp", "Draw_TransPic 161 9 gfx/box_ml.lmp",
          "Draw_TransPic 161 17 gfx/box_ml.lmp", "Draw_TransPic 161 25 gfx/box_bl.lmp",
          "Draw_TransPic 169 1 gfx/box_tm.lmp", "Draw_TransPic 169 9 gfx/box_mm.lmp",
          "Draw_TransPic 169 17 gfx/box_mm2.lmp", "Draw_TransPic 169 25 gfx/box_bm.lmp",
          "Draw_TransPic 185 1 gfx/box_tm.lmp", "Draw_TransPic 185 9 gfx/box_mm.lmp",
          "Draw_TransPic 185 17 gfx/box_mm2.lmp", "Draw_TransPic 185 25 gfx/box_bm.lmp",
          "Draw_TransPic 201 1 gfx/box_tr.lmp", "Draw_TransPic 201 9 gfx/box_mr.lmp",
          "Draw_TransPic 201 17 gfx/box_mr.lmp", "Draw_TransPic 201 25 gfx/box_br.lmp"}},
    };
    for (const box_case_t& c : cases) {
        vid.width = c.screen_width;
        Doubles_ClearTrace();
        M_DrawFramedBox(1, 1, c.width, c.lines);
        EXPECT_EQ(double_trace, c.trace) << c.screen_width;
    }
}

TEST_F(MenuTest, PlayerTranslationRunsHighRowsBackwards) {
    // The range starting at 144 is filled backwards, entry 16 getting 159 and entry 31 getting
    // 144, while the one at 32 runs forwards from entry 96.
    M_BuildPlayerTranslation(144, 32);
    for (int j = 0; j < 16; j++) {
        EXPECT_EQ(menu_player_translation[16 + j], 159 - j);
        EXPECT_EQ(menu_player_translation[96 + j], 32 + j);
    }
    // The neighbours of the first range, 15 and 32, and the last entry must still map to
    // themselves.
    EXPECT_EQ(menu_player_translation[15], 15);
    EXPECT_EQ(menu_player_translation[32], 32);
    EXPECT_EQ(menu_player_translation[255], 255);
}

// Every page draws and takes keys at both widths without asking for a picture it has no name for.
TEST_F(MenuTest, EveryPageDraws) {
    for (int width : {320, 640}) {
        vid.width = width;
        // The pages are listed by number, so a new one is covered only once its state is added
        // here.
        for (int state : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 15, 16, 17, 18, 19, 20}) {
            key_dest = KEYDEST_MENU;
            menu_state = state;
            Doubles_ClearTrace();
            M_Render();
            EXPECT_TRUE(Traced("Draw_TransPic").size() + Traced("Draw_Pic").size() + Traced("Draw_CharAt").size() > 0)
                << state;
            for (const std::string& e : double_trace) EXPECT_EQ(e.find("(null)"), std::string::npos) << e;
        }
    }
}
} // namespace
