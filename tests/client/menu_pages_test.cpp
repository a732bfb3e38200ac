// The help, quit, server search and server list pages through their keys and draws: the page,
// where keys go, the queued command text, and what the render doubles were asked to draw.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "client/keys.h"
#include "client/menu.h"
#include "client/menu_game.h"
#include "client/menu_help.h"
#include "client/menu_lan.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "net/datagram.h"
#include "net/net.h"
#include "net/udp.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "tests/client/client_fixture.h"
#include "tests/support/engine.h"

namespace {
// Drives the menu pages from the outside: tests send keys or command text, let the page draw, and
// read back the page state, the pending command text and the trace of the render and sound
// doubles. The pages share global state, such as the current page, the key destination, the
// cursors and the server list, so SetUp puts it to known values and TearDown leaves the game
// without a menu. Keys act at once, while drawing is what plays the entry sound, sorts the server
// list and moves a search forward, so many tests must call M_Render before they check.
class MenuPagesTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        vid.width = 320;
        vid.height = 200;
        scr_con_current = 0;
        menu_state = MENU_STATE_NONE;
        key_dest = KEYDEST_GAME;
        menu_enter_sound = menu_skip_backdrop = 0;
        menu_failure_text[0] = 0;
        multiplayer_cursor = 0;
        net_cursor = NET_TRANSPORT_TCPIP;
        lan_cursor = -1;
        server_list_count = 0;
        search_running = 0;
    }
    void TearDown() override {
        menu_state = MENU_STATE_NONE;
        key_dest = KEYDEST_GAME;
        server_list_count = 0;
        ClientTest::TearDown();
    }

    // Codes below 128 are passed as the typed character as well; the others go with character 0,
    // so a page that reads characters sees nothing for them.
    static void Keys(const std::vector<int>& keys) {
        for (int key : keys) M_HandleKey(key, key < 128 ? key : 0, 1);
    }
    // Copies the queued command text without running it, which lets a test check a "connect"
    // without connecting.
    static std::string Pending() {
        char text[4096];
        Cbuf_CopyPending(text, sizeof(text));
        return text;
    }
    // The characters drawn on each row from x 0, as codes below 128 (the alternate set folded
    // in), trailing blanks dropped.
    std::map<int, std::string> Rows() const {
        // Cells are kept by y and then x, so the order of drawing does not matter and a later
        // character on the same cell replaces the earlier one.
        std::map<int, std::map<int, char>> cells;
        for (const std::string& e : Traced("Draw_CharAt ")) {
            int x = 0, y = 0, code = 0;
            if (std::sscanf(e.c_str(), "Draw_CharAt %d %d %d", &x, &y, &code) != 3) continue;
            cells[y][x] = static_cast<char>(code & 127);
        }
        std::map<int, std::string> rows;
        for (auto& [y, line] : cells) {
            std::string text;
            int next = 0;
            for (auto& [x, c] : line) {
                // Fills the gap before each character with one blank per 8 pixels, counted from x
                // 0: a row whose first character is at x 16 starts with two blanks. Expected
                // strings therefore include the left margin.
                for (; next < x; next += 8) text += ' ';
                text += c;
                next = x + 8;
            }
            // A row of blanks only becomes an empty string: find_last_not_of returns npos, and
            // adding 1 wraps it to a length of 0.
            rows[y] = text.substr(0, text.find_last_not_of(' ') + 1);
        }
        return rows;
    }
    static void SetEntry(int i, const char* title, const char* map, int players, int limit, const char* address) {
        server_entry_t& e = server_list[i];
        // Clears the whole entry first, so fields not set below hold nothing from an earlier test.
        e = server_entry_t{};
        Str_CopyBounded(e.host_title, title, sizeof(e.host_title));
        Str_CopyBounded(e.map_text, map, sizeof(e.map_text));
        Str_CopyBounded(e.address_text, address, sizeof(e.address_text));
        e.players = players;
        e.player_limit = limit;
    }
    // The server list page as a finished search opens it.
    static void OpenList(int count) {
        server_list_count = count;
        M_EnterPage(MENU_STATE_SERVER_LIST);
        server_cursor = 0;
        // Marks the list as unsorted, so the next M_Render sorts it. Entries must be in place
        // before that draw, and their indexes may change with it.
        server_list_sorted = 0;
    }
};

TEST_F(MenuPagesTest, HelpPagesTurnBothWaysAndWrap) {
    Cbuf_AddText("help\n");
    Cbuf_RunText();
    EXPECT_EQ(menu_state, MENU_STATE_HELP);
    EXPECT_EQ(key_dest, KEYDEST_MENU);
    struct turn_t {
        int key, page;
    };
    // There are seven pages, 0 to 6. Down and Left go back, Up and Right go forward, so from page
    // 0 the keys lead to 6, 0, 6, 5, 6, 0 and 1.
    for (turn_t t : {turn_t{K_DOWNARROW, 6}, {K_UPARROW, 0}, {K_LEFTARROW, 6}, {K_LEFTARROW, 5}, {K_RIGHTARROW, 6},
                     {K_RIGHTARROW, 0}, {K_UPARROW, 1}}) {
        // Cleared before each key, so the check below proves that this very turn asked for the
        // sound.
        menu_enter_sound = 0;
        Keys({t.key});
        EXPECT_EQ(help_page, t.page) << t.key;
        EXPECT_EQ(menu_enter_sound, 1);
    }
    Doubles_ClearTrace();
    help_page = 3;
    M_Render();
    // Page 0 is drawn from text, so the picture number runs one behind the page: page 3 shows
    // help2.
    EXPECT_EQ(Traced("Draw_Pic"), std::vector<std::string>{"Draw_Pic 0 0 gfx/help2.lmp"});
    Keys({K_ESCAPE});
    EXPECT_EQ(menu_state, MENU_STATE_MAIN);
    // Entering again starts on the about page.
    menu_help();
    EXPECT_EQ(help_page, 0);
}

TEST_F(MenuPagesTest, TheAboutPageNamesTheVersionAndSpinsItsCursorsApart) {
    struct spin_t {
        double elapsed;
        const char* left;
        const char* right;
    };
    // The cursors have six pictures and change eight times a second. At 0.625 s the step is 5, so
    // the left one shows 5 + 1 = 6 while the right one, running backwards, shows 2; at 0.75 s step
    // 6 wraps to 0 and both show 1 again.
    for (spin_t s : {spin_t{0, "menudot1", "menudot1"}, {0.125, "menudot2", "menudot6"}, {0.625, "menudot6", "menudot2"},
                     {0.75, "menudot1", "menudot1"}}) {
        host_elapsed_time = s.elapsed;
        menu_help();
        Doubles_ClearTrace();
        M_Render();
        std::vector<std::string> pictures = Traced("Draw_TransPic");
        // Looks for one exact trace entry, position included, because the page draws many other
        // pictures whose order is of no interest here.
        auto drawn = [&](const std::string& text) {
            return std::find(pictures.begin(), pictures.end(), text) != pictures.end();
        };
        EXPECT_TRUE(drawn(std::string("Draw_TransPic 48 40 gfx/") + s.left + ".lmp")) << s.elapsed;
        EXPECT_TRUE(drawn(std::string("Draw_TransPic 248 40 gfx/") + s.right + ".lmp")) << s.elapsed;
        EXPECT_TRUE(drawn("Draw_TransPic 16 16 gfx/box_tl.lmp"));
    }
    // The trace is cleared on every pass, so these rows come from the last drawing alone.
    std::map<int, std::string> rows = Rows();
    EXPECT_EQ(rows[48], "    " "     Calyrix version 3.92");
    EXPECT_EQ(rows[136], "    " "<-- Previous            Next -->");
    for (int y : {72, 80, 96, 112, 120}) EXPECT_FALSE(rows[y].empty()) << y;
    // The version line is in the plain set, the page turn in the alternate one.
    EXPECT_EQ(Traced("Draw_CharAt 72 48 ")[0], "Draw_CharAt 72 48 67");
    // 188 is '<' (60) plus 128, the alternate set. Rows() folds that bit away, so only the raw
    // trace can show which set was used.
    EXPECT_EQ(Traced("Draw_CharAt 32 136 ")[0], "Draw_CharAt 32 136 188");
}

TEST_F(MenuPagesTest, QuitFromTheGameClosesOnNoAndTheLastLineAsksForY) {
    for (int key : {int{'n'}, int{'N'}, int{K_ESCAPE}}) {
        key_dest = KEYDEST_GAME;
        menu_state = MENU_STATE_NONE;
        Cbuf_AddText("menu_quit\n");
        Cbuf_RunText();
        EXPECT_EQ(menu_state, MENU_STATE_QUIT);
        // The page was opened from the game, not over another page, which is why each of the three
        // keys leads back to the game and not to a menu.
        EXPECT_EQ(quit_over_menu, 0);
        Doubles_ClearTrace();
        M_Render();
        EXPECT_EQ(Traced("Draw_DarkenScreen").size(), 1u);
        EXPECT_EQ(Traced("S_LocalSound"), std::vector<std::string>{"S_LocalSound misc/menu2.wav"});
        Keys({key});
        EXPECT_EQ(menu_state, MENU_STATE_NONE) << key;
        EXPECT_EQ(key_dest, KEYDEST_GAME) << key;
    }
    std::map<int, std::string> rows = Rows();
    ASSERT_FALSE(rows.empty());
    // The map is ordered by y, so its last element is the lowest line drawn.
    EXPECT_NE(rows.rbegin()->second.find("Press y"), std::string::npos) << rows.rbegin()->second;
    for (auto& [y, text] : rows) {
        EXPECT_GE(y, 8);
        // The text has to stay between y 8 and y 192, which is 23 rows of 8 pixels below the first
        // one.
        EXPECT_LE(y + 8, 8 + 23 * 8) << text;
        // Row text is counted from x 0, so the limit is one margin cell plus 38 characters, ending
        // at pixel 312 of 320.
        EXPECT_LE(text.size(), 1u + 38u) << text;
    }
}

TEST_F(MenuPagesTest, QuitOverAPageDrawsItUnderTheBoxAndGoesBackThere) {
    menu_options();
    M_Render();
    menu_quit();
    EXPECT_EQ(quit_over_menu, 1);
    EXPECT_EQ(quit_previous_state, MENU_STATE_OPTIONS);
    // Asking again on the quit page changes nothing.
    menu_quit();
    // Had the second call stored the current page, the previous state would be the quit page
    // itself and 'n' could no longer lead back to the options.
    EXPECT_EQ(quit_previous_state, MENU_STATE_OPTIONS);

    Doubles_ClearTrace();
    M_Render();
    EXPECT_EQ(menu_state, MENU_STATE_QUIT);
    EXPECT_EQ(Traced("Draw_DarkenScreen").size(), 1u) << "one backdrop";
    // Keeps just the two telling pictures in the order they were drawn; the box has to come
    // second, or the options page would cover it.
    std::vector<std::string> order;
    for (const std::string& e : double_trace) {
        if (e.find("p_option.lmp") != std::string::npos || e.find("box_tl.lmp") != std::string::npos) order.push_back(e);
    }
    ASSERT_EQ(order.size(), 2u);
    EXPECT_NE(order[0].find("p_option.lmp"), std::string::npos) << "the options page first, the box over it";
    EXPECT_EQ(Traced("S_LocalSound").size(), 1u);

    // Keys that are no answer leave the question up, Enter included, so it cannot be confirmed by
    // accident.
    Keys({'x', K_ENTER});
    EXPECT_EQ(menu_state, MENU_STATE_QUIT);
    menu_enter_sound = 0;
    Keys({'n'});
    EXPECT_EQ(menu_state, MENU_STATE_OPTIONS);
    EXPECT_EQ(key_dest, KEYDEST_MENU);
    EXPECT_EQ(menu_enter_sound, 1);
}

TEST_F(MenuPagesTest, TheMainPageHelpAndQuitItemsOpenTheirPages) {
    menu_main();
    main_cursor = 3;
    Keys({K_ENTER});
    EXPECT_EQ(menu_state, MENU_STATE_HELP);
    menu_main();
    main_cursor = 4;
    Keys({K_ENTER});
    EXPECT_EQ(menu_state, MENU_STATE_QUIT);
    EXPECT_EQ(quit_previous_state, MENU_STATE_MAIN);
    // SetUp does not reset the main page's cursor, so the test puts it back itself.
    main_cursor = 0;
}

TEST_F(MenuPagesTest, AServersQuitOnlyOpensThePage) {
    key_dest = KEYDEST_GAME;
    // The remote source makes the difference: text from the server may ask for the quit page, but
    // the program ends only if the player agrees.
    Cbuf_AddTextFrom("quit\n", CMD_SOURCE_REMOTE);
    Cbuf_RunText();
    EXPECT_EQ(menu_state, MENU_STATE_QUIT);
    EXPECT_EQ(key_dest, KEYDEST_MENU);
    // A second one while the page is up changes nothing; the player still decides.
    Cbuf_AddTextFrom("quit\n", CMD_SOURCE_REMOTE);
    Cbuf_RunText();
    // If the second request counted as one made over a menu, 'n' would return to a menu instead of
    // the game.
    EXPECT_EQ(quit_over_menu, 0);
    Keys({'n'});
    EXPECT_EQ(menu_state, MENU_STATE_NONE);
}

TEST_F(MenuPagesTest, ServerListSortsByTitleBytesAndShowsCountsOnlyWithALimit) {
    SetEntry(0, "b", "start", 1, 8, "10.0.0.2:26000");
    SetEntry(1, "B", "arena", 0, 4, "10.0.0.3:26000");
    SetEntry(2, "a", "start", 2, 0, "10.0.0.4:26000");
    // The hex escape stops at the x, which is no hex digit, so the title is the two bytes 0xC1 and
    // 'x'.
    SetEntry(3, "\xC1x", "arena", 3, 16, "10.0.0.5:26000");
    OpenList(4);
    M_Render();
    std::vector<std::string> titles;
    for (int i = 0; i < 4; i++) titles.emplace_back(server_list[i].host_title);
    // The order is by unsigned byte value: 'B' is 0x42, 'a' 0x61, 'b' 0x62, then 0xC1. Ignoring
    // case would put "a" first, and signed characters would put 0xC1 first.
    EXPECT_EQ(titles, (std::vector<std::string>{"B", "a", "b", "\xC1x"}));

    std::map<int, std::string> rows = Rows();
    // The first two cells belong to the cursor and its gap, so substr(2) starts at the title. An
    // entry whose limit is 0, like "a", ends after the map name.
    EXPECT_EQ(rows[32].substr(2), "B               arena            0/ 4");
    EXPECT_EQ(rows[40].substr(2), "a               start");
    EXPECT_EQ(rows[48].substr(2), "b               start            1/ 8");
    // The title's byte 0xC1 is drawn as it is: the alternate set folds it onto 'A'.
    EXPECT_EQ(rows[56].substr(2), "Ax              arena            3/16");
    EXPECT_EQ(Traced("Draw_CharAt 0 32 ").size(), 1u) << "the cursor on the first entry";

    // Sorted once per visit: an entry changed meanwhile keeps its place.
    Str_CopyBounded(server_list[0].host_title, "z", sizeof(server_list[0].host_title));
    M_Render();
    EXPECT_STREQ(server_list[0].host_title, "z");
}

TEST_F(MenuPagesTest, ServerListKeysConnectMoveAndSearchAgain) {
    SetEntry(0, "alpha", "start", 1, 8, "10.0.0.2:26000");
    SetEntry(1, "beta", "arena", 0, 4, "10.0.0.3:26001");
    OpenList(2);
    // Drawing sorts the list, so the cursor positions below refer to the sorted entries.
    M_Render();
    Keys({K_UPARROW});
    EXPECT_EQ(server_cursor, 1) << "from the first to the last";
    Keys({K_RIGHTARROW});
    EXPECT_EQ(server_cursor, 0);
    Keys({K_LEFTARROW});
    EXPECT_EQ(server_cursor, 1);
    Doubles_ClearTrace();
    Keys({K_ENTER});
    // Enter only queues the command, with the address of the entry under the cursor, here the
    // second.
    EXPECT_EQ(Pending(), "connect \"10.0.0.3:26001\"\n");
    EXPECT_EQ(Traced("S_LocalSound"), std::vector<std::string>{"S_LocalSound misc/menu2.wav"});
    EXPECT_EQ(menu_return_state, MENU_STATE_SERVER_LIST);
    EXPECT_EQ(menu_return_on_error, 1);
    // Leaving through a connect drops the sorted mark, so coming back to this page sorts again.
    EXPECT_EQ(server_list_sorted, 0);
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    // SetUp does not touch this flag, and the queued connect must not be left for a later test to
    // run.
    menu_return_on_error = 0;
    Cbuf_Clear();

    OpenList(2);
    Keys({K_ESCAPE});
    EXPECT_EQ(menu_state, MENU_STATE_LAN_CONFIG);
}

// The list can empty under the page (an "slist" run meanwhile); the cursor never points past it.
TEST_F(MenuPagesTest, AnEmptiedListTakesNoEnterOrArrows) {
    SetEntry(0, "alpha", "start", 1, 8, "10.0.0.2:26000");
    SetEntry(1, "beta", "arena", 0, 4, "10.0.0.3:26001");
    SetEntry(2, "gamma", "arena", 0, 4, "10.0.0.4:26001");
    OpenList(3);
    // The cursor is left on the third entry while the count falls to 0, so every key below meets a
    // cursor beyond the end of the list.
    server_cursor = 2;
    server_list_count = 0;
    Doubles_ClearTrace();
    M_Render();
    Keys({K_UPARROW, K_DOWNARROW, K_LEFTARROW, K_RIGHTARROW, K_ENTER});
    EXPECT_EQ(Pending(), "");
    EXPECT_EQ(menu_state, MENU_STATE_SERVER_LIST);
    EXPECT_TRUE(Traced("Draw_CharAt").empty());
    // Without entries there is nowhere to move, so the arrows do not even play the cursor sound.
    EXPECT_TRUE(Traced("S_LocalSound misc/menu1").empty());

    // Shrunk to one entry under a cursor on the third: the cursor comes back onto it.
    server_list_count = 1;
    Keys({K_ENTER});
    EXPECT_EQ(Pending(), "connect \"10.0.0.2:26000\"\n");
    menu_return_on_error = 0;
}

// A search over the in-memory LAN (no other LAN driver ready): answers read while the page is
// drawn, the list opened when it ends; without answers the note, then the LAN page after 3 s.
class MenuSearchTest : public MenuPagesTest {
protected:
    void SetUp() override {
        MenuPagesTest::SetUp();
        MemLan::Install(true);
        // Switches off every transport before the in-memory one, so a search cannot send on a real
        // network or pick up its answers. The old flags are kept for TearDown.
        for (int i = 0; i < MemLan::INDEX; i++) {
            saved_ready[i] = lan_transports[i].ready;
            lan_transports[i].ready = 0;
        }
        control = MemLan::Open(9, 40000);
        saved_control = lan_transports[MemLan::INDEX].control_socket;
        lan_transports[MemLan::INDEX].control_socket = control;
    }
    void TearDown() override {
        for (int i = 0; i < MemLan::INDEX; i++) lan_transports[i].ready = saved_ready[i];
        lan_transports[MemLan::INDEX].control_socket = saved_control;
        search_running = search_quiet = 0;
        // The search started from the LAN page sets this to 0, so it is put back to 1 for the
        // tests that follow.
        search_local_too = 1;
        MemLan::Uninstall();
        MenuPagesTest::TearDown();
    }
    void Answer(int host, const std::string& name, const std::string& map, Bytes counts) {
        // Builds an answer as it arrives from the network: four header bytes, the answer code,
        // then address, name and map, each ended by a zero byte, and last the count bytes. Leaving
        // the counts empty gives an answer that is cut short.
        Bytes d = {0x80, 0x00, 0x00, 0x00, CTL_SERVER_ANSWER};
        auto text = [&](const std::string& t) {
            d.insert(d.end(), t.begin(), t.end());
            d.push_back(0);
        };
        text("10.0.0." + std::to_string(host) + ":26000");
        text(name);
        text(map);
        d.insert(d.end(), counts.begin(), counts.end());
        // The total length goes into bytes 2 and 3, high byte first, and can only be filled in at
        // the end. For "box" on "arena" it is 5 + 15 + 4 + 6 + 3 = 33, so the bytes are 0 and 33.
        d[2] = static_cast<uint8_t>(d.size() >> 8);
        d[3] = static_cast<uint8_t>(d.size());
        MemLan::Inject(control, d, MemLan::AddressOf(host, 26000));
    }
    // Draws the page every 50 ms of both clocks until it is no longer the search page.
    void DrawWhileSearching(double seconds) {
        // The time limit ends the loop even if the search never does, so a stuck search shows up
        // as a failed check and not as a hang.
        for (double t = 0; t < seconds && menu_state == MENU_STATE_SEARCH; t += 0.05) {
            M_Render();
            FakeClock::Advance(0.05);
            host_elapsed_time += 0.05;
        }
    }
    int saved_ready[LAN_TRANSPORT_SLOTS] = {};
    int saved_control = -1;
    int control = -1;
};

TEST_F(MenuSearchTest, TheSearchListsWholeAnswersAndSkipsCutOnes) {
    M_EnterLanConfig();
    lan_cursor = 1;
    Keys({K_ENTER});
    EXPECT_EQ(menu_state, MENU_STATE_SEARCH);
    EXPECT_EQ(search_quiet, 1);
    EXPECT_EQ(search_local_too, 0);
    EXPECT_EQ(search_running, 1);
    // Entering the search itself asks for no sound.
    menu_enter_sound = 0;
    M_EnterSearch();
    EXPECT_EQ(menu_enter_sound, 0);

    // Three kinds of answer: a whole one with 0 of 4 players, one without its counts, which must
    // be skipped, and one with limit 0, which is listed but shown without counts.
    Answer(2, "box", "arena", {0, 4, 3});
    Answer(3, "cut", "start", {});
    Answer(4, "open", "start", {1, 0, 3});
    Doubles_ClearTrace();
    TestEngine_BeginCapture();
    DrawWhileSearching(3);
    EXPECT_EQ(TestEngine_EndCapture(), "") << "a quiet search prints nothing";
    EXPECT_EQ(menu_state, MENU_STATE_SERVER_LIST);
    // The list's opening sound (the search page has none of its own).
    EXPECT_EQ(Traced("S_LocalSound"), std::vector<std::string>{"S_LocalSound misc/menu2.wav"});
    ASSERT_EQ(server_list_count, 2);
    Doubles_ClearTrace();
    M_Render();
    std::map<int, std::string> rows = Rows();
    EXPECT_EQ(rows[32].substr(2), "box             arena            0/ 4");
    EXPECT_EQ(rows[40].substr(2), "open            start");

    // SPACE searches again.
    Keys({K_SPACE});
    EXPECT_EQ(menu_state, MENU_STATE_SEARCH);
    EXPECT_EQ(search_running, 1);
    // The old results are dropped as soon as the new search starts, so entries are not listed
    // twice.
    EXPECT_EQ(server_list_count, 0);
    DrawWhileSearching(3);
}

TEST_F(MenuSearchTest, NoAnswersShowTheNoteForThreeSecondsThenTheLanPage) {
    M_EnterSearch();
    DrawWhileSearching(1.4);
    EXPECT_EQ(menu_state, MENU_STATE_SEARCH);
    EXPECT_EQ(search_running, 1);
    while (search_running) DrawWhileSearching(0.05);
    // The note's time runs from the end of the search, not from its start, so the moment is taken
    // once search_running has fallen to 0.
    double ended = host_elapsed_time;
    Doubles_ClearTrace();
    DrawWhileSearching(2.9);
    EXPECT_EQ(menu_state, MENU_STATE_SEARCH);
    EXPECT_EQ(Rows()[64], std::string(72 / 8, ' ') + "No Morvek servers found");
    DrawWhileSearching(0.3);
    EXPECT_EQ(menu_state, MENU_STATE_LAN_CONFIG);
    // Drawing happens every 50 ms, so the page change is seen up to a step or so after 3 s; the
    // tolerance allows for that.
    EXPECT_NEAR(host_elapsed_time - ended, 3.05, 0.06);
}

// The typed port is the one listened on and searched: both ports as "port" sets them.
TEST_F(MenuPagesTest, ConfiguringTheNetworkSetsBothPortsAndTheBroadcastFollows) {
    int saved_host = net_host_port, saved_listen = net_listen_port;
    // A port that is free on this machine is used in place of a fixed one, so the test does not
    // clash with a running program.
    int port = NetTest_FreeLoopbackPort();
    int receiver = WINS_CreateSocket(port);
    ASSERT_NE(receiver, -1);
    lan_port = port;
    M_ConfigureNet();
    EXPECT_EQ(net_host_port, port);
    EXPECT_EQ(net_listen_port, port);

    ASSERT_NE(udp_control_socket, -1);
    WINS_SetBroadcastTarget(0x7F000001u);
    const uint8_t hello[] = {'h', 'i'};
    ASSERT_EQ(WINS_SendBroadcast(udp_control_socket, hello, 2), 2);
    uint8_t got[8];
    net_address_t from;
    int length = 0;
    // The packet may not be there at the first read, so reading is tried up to 200 times with a
    // short sleep between.
    for (int tries = 0; tries < 200 && length <= 0; tries++) {
        length = WINS_ReceiveFrom(receiver, got, sizeof(got), &from);
        if (length <= 0) Sys_Nap();
    }
    EXPECT_EQ(length, 2) << "the broadcast went to the typed port";
    WINS_DestroySocket(receiver);

    // These are the values just outside the range 1..65534. A refused port has to leave both ports
    // as they were, not just one of them.
    for (int bad : {0, 65535}) {
        lan_port = bad;
        TestEngine_BeginCapture();
        M_ConfigureNet();
        EXPECT_EQ(TestEngine_EndCapture(), "Bad value, must be between 1 and 65534\n") << bad;
        EXPECT_EQ(net_host_port, port);
        EXPECT_EQ(net_listen_port, port);
    }
    Cbuf_Clear();
    // The broadcast target and both ports are globals that SetUp does not reset, so the test gives
    // them back: 0xFFFFFFFF is 255.255.255.255.
    WINS_SetBroadcastTarget(0xFFFFFFFFu);
    net_host_port = saved_host;
    net_listen_port = saved_listen;
}
} // namespace
