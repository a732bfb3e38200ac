// Every page the menus have so far, drawn by the software 2D drawers from the sample game into a
// frame with a guard band: each picture a page names is in the sample's pack (a missing one is
// fatal), and nothing is written outside the frame, at 320 x 200 and at 640 x 480.
#include <cstring>

#include "client/keys.h"
#include "client/menu.h"
#include "client/menu_game.h"
#include "client/menu_help.h"
#include "client/menu_lan.h"
#include "core/common.h"
#include "core/host.h"
#include "net/net.h"
#include "net/udp.h"
#include "render/screen.h"
#include "tests/support/screen_fixture.h"

namespace {
using MenuFrameTest = ScreenTest;

TEST_F(MenuFrameTest, EveryPageDrawsInsideTheFrame) {
    struct frame_size_t {
        int width, height;
    };
    host_elapsed_time = 12.3;
    tcpip_ready = 1;
    // Fields at their longest.
    Str_CopyBounded(setup_hostname, "123456789012345", sizeof(setup_hostname));
    Str_CopyBounded(setup_name, "\xff\xfe\x80zzzzzzzzzzzz", sizeof(setup_name));
    Str_CopyBounded(namemaker_text, "nnnnnnnnnnnnnnn", sizeof(namemaker_text));
    Str_CopyBounded(lan_join_address, "123456789012345678901", sizeof(lan_join_address));
    Str_CopyBounded(menu_failure_text, "0123456789012345678901234567890", sizeof(menu_failure_text));
    for (int i = 0; i < SAVE_SLOT_COUNT; i++) std::memset(save_slot_text[i], 'w', SAVE_SLOT_TEXT_SIZE - 1);
    setup_top = 13;
    setup_bottom = 12;
    max_players_notice = 1;
    max_players_notice_time = host_elapsed_time;
    for (frame_size_t size : {frame_size_t{320, 200}, frame_size_t{640, 480}}) {
        for (int state : {1, 2, 3, 4, 5, 6, 7, 15, 16, 20}) {
            for (int cursor : {0, 2}) {
                UseFrame(size.width, size.height);
                main_cursor = singleplayer_cursor = multiplayer_cursor = cursor;
                load_cursor = cursor ? 11 : 0;
                setup_cursor = cursor ? 5 : 0;
                namemaker_row = cursor ? 16 : 15;
                namemaker_column = 15;
                net_cursor = cursor ? NET_TRANSPORT_TCPIP : NET_TRANSPORT_IPX;
                lan_cursor = cursor;
                game_options_cursor = cursor ? 8 : 0;
                key_dest = KEYDEST_MENU;
                menu_state = state;
                scr_con_current = cursor ? 0 : static_cast<float>(size.height / 2);
                M_Render();
                EXPECT_TRUE(GuardIntact()) << state << " at " << size.width;
            }
        }
    }
    menu_state = MENU_STATE_NONE;
    key_dest = KEYDEST_GAME;
    tcpip_ready = 0;
}
// The help pages, the quit page over a page and over the game, the search page and a full server
// list whose texts are at their longest: a three-digit count runs past the page's right edge at
// 320, where the clip cuts it.
TEST_F(MenuFrameTest, HelpQuitSearchAndListDrawInsideTheFrame) {
    host_elapsed_time = 12.3;
    for (int i = 0; i < SERVER_LIST_MAX; i++) {
        server_entry_t& e = server_list[i];
        e = server_entry_t{};
        std::memset(e.host_title, 'h', sizeof(e.host_title) - 1);
        std::memset(e.map_text, 'm', sizeof(e.map_text) - 1);
        e.players = 255;
        e.player_limit = 255;
    }
    Str_CopyBounded(menu_failure_text, "0123456789012345678901234567890", sizeof(menu_failure_text));
    for (int width : {320, 640}) {
        for (int page = 0; page < HELP_PAGE_COUNT; page++) {
            UseFrame(width, width * 3 / 4 < 200 ? 200 : width * 3 / 4);
            menu_help();
            help_page = page;
            M_Render();
            EXPECT_TRUE(GuardIntact()) << "help " << page << " at " << width;
        }
        for (int over : {0, 1}) {
            UseFrame(width, width == 320 ? 200 : 480);
            key_dest = over ? KEYDEST_MENU : KEYDEST_GAME;
            menu_state = over ? MENU_STATE_LAN_CONFIG : MENU_STATE_NONE;
            menu_quit();
            M_Render();
            EXPECT_TRUE(GuardIntact()) << "quit " << over << " at " << width;
        }
        for (int state : {MENU_STATE_SEARCH, MENU_STATE_SERVER_LIST}) {
            UseFrame(width, width == 320 ? 200 : 480);
            key_dest = KEYDEST_MENU;
            menu_state = state;
            server_list_count = SERVER_LIST_MAX;
            server_cursor = SERVER_LIST_MAX - 1;
            search_running = 0;
            search_end_noted = 0;
            M_Render();
            EXPECT_TRUE(GuardIntact()) << state << " at " << width;
        }
    }
    server_list_count = 0;
    menu_failure_text[0] = 0;
    menu_state = MENU_STATE_NONE;
    key_dest = KEYDEST_GAME;
}
} // namespace
