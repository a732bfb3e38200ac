/*
 * Takes the player from a chosen transport into a network game, as host or as guest. The LAN page
 * sets the port, then leads to the new-game options when Starting() holds, and otherwise to a
 * search or to a typed address. The search page does its polling while it is drawn, then moves on
 * to the server list or back to the LAN page. Games are started and joined by queueing console
 * commands, so they begin after the key function has returned. multiplayer_cursor and net_cursor
 * are read here to choose the wording and the path, but are not changed.
 */
#include "client/menu_lan.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "client/keys.h"
#include "client/menu.h"
#include "client/menu_game.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/host.h"
#include "core/wad.h"
#include "net/net.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "server/server.h"

int32_t lan_cursor = -1;
int32_t lan_port;
char lan_port_text[LAN_PORT_TEXT_SIZE];
char lan_join_address[LAN_JOIN_ADDRESS_SIZE];
int32_t game_options_cursor;
int32_t game_max_players;
int32_t game_episode;
int32_t game_level;
int32_t max_players_notice;
double max_players_notice_time;
int32_t search_end_noted;
double search_end_time;
int32_t server_cursor;
int32_t server_list_sorted;

// The sample game's levels, one episode for every game flag: the standard game's tables would
// name maps that do not exist here.
const game_level_entry_t game_levels[] = {
    {"start", "The Start"},
    {"arena", "The Arena"},
    {"pillars", "The Pillars"},
};
// The two numbers are the first index into game_levels and the count of levels from there, here
// entries 0 to 2. The range must stay inside that table, since CurrentLevel indexes it with
// first_level + game_level.
const game_episode_entry_t game_episodes[] = {
    {"Sample game", 0, 3},
};
const int32_t game_episode_count = sizeof(game_episodes) / sizeof(game_episodes[0]);

namespace {
constexpr int kLanRows = 3;
constexpr int kLanPortMaximum = 65535;
constexpr double kNoticeSeconds = 5;
constexpr double kNoServersSeconds = 3;
// The cursor's y for each options row. These must match the heights used in M_GameOptions_Draw and
// the row numbers in M_AdjustGameOption.
constexpr int kRowY[GAME_OPTIONS_ROWS] = {40, 56, 64, 72, 80, 88, 96, 112, 120};

bool Starting() { return multiplayer_cursor == 1; }

int32_t IntOf(float value) {
    // Converting a float outside the int32_t range is undefined in C++, so such values, and NaN,
    // become 0. The upper bound is exclusive because 2147483648 itself does not fit.
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return 0;
    return static_cast<int32_t>(value);
}

const game_level_entry_t& CurrentLevel() {
    const game_episode_entry_t& episode = game_episodes[game_episode];
    return game_levels[episode.first_level + game_level];
}

// Closes the menus for a connect; a failure brings the keys back to this page with its reason.
void ConnectFromMenu(const char* address) {
    // The page must be noted before M_CloseMenus, while menu_state still names it. Both the LAN
    // page and the server list connect through here, so either can be the one returned to.
    menu_return_state = menu_state;
    menu_return_on_error = 1;
    M_CloseMenus();
    std::string line = std::string("connect \"") + address + "\"\n";
    Cbuf_AddText(line.c_str());
}

void WritePortText() { std::snprintf(lan_port_text, sizeof(lan_port_text), "%u", static_cast<unsigned>(lan_port)); }

// A value stepped by `step` that leaves 0..maximum wraps to the other end.
void StepWrapped(const char* name, float current, int step, int maximum) {
    // With step 10 and maximum 100, 100 goes up to 110 and wraps to 0, while 0 goes down to -10
    // and wraps to 100. A value between the steps does not carry its excess over: 95 becomes 105
    // and then 0.
    int32_t value = IntOf(current) + step;
    if (value > maximum) value = 0;
    if (value < 0) value = maximum;
    Cvar_SetFloat(name, static_cast<float>(value));
}
} // namespace

void M_EnterLanConfig() {
    M_EnterPage(MENU_STATE_LAN_CONFIG);
    // The first visit starts on the join address when joining over TCP/IP, otherwise on the OK or
    // search row. Later visits keep the row last used.
    if (lan_cursor == -1) lan_cursor = (!Starting() && net_cursor == NET_TRANSPORT_TCPIP) ? 2 : 1;
    // The join address row does not exist when hosting, so a cursor left there by an earlier visit
    // moves to OK.
    if (Starting() && lan_cursor == 2) lan_cursor = 1;
    // Each entry starts again from net_host_port, so an edit that never reached it is dropped.
    lan_port = net_host_port;
    WritePortText();
    menu_return_on_error = 0;
    menu_failure_text[0] = 0;
}

void M_LanConfig_Draw() {
    M_DrawPictureTransparent(16, 4, Draw_CachePic("gfx/kplaque.lmp"));
    pic_header_t* title = Draw_CachePic("gfx/p_multi.lmp");
    // Centres the title on a 320 wide screen. The rest of the page is placed relative to bx and so
    // moves with the title's width.
    int bx = (320 - title->width) / 2;
    M_DrawPicture(bx, 4, title);

    char heading[64];
    std::snprintf(heading, sizeof(heading), "%s - %s", Starting() ? "New Game" : "Join Game",
                  net_cursor == NET_TRANSPORT_IPX ? "IPX" : "TCP/IP");
    M_PrintHighlight(bx, 32, heading);
    M_PrintHighlight(bx + 8, 52, "Address:");
    char address[NET_ADDRESS_TEXT_MAX];
    Str_CopyBounded(address, net_cursor == NET_TRANSPORT_IPX ? ipx_address_text : tcpip_address_text, sizeof(address));
    M_PrintHighlight(bx + 80, 52, address);
    M_PrintHighlight(bx + 8, 72, "Port");
    M_DrawFramedBox(bx + 72, 64, 6, 1);
    M_PrintHighlight(bx + 80, 72, lan_port_text);

    if (Starting()) {
        M_DrawFramedBox(bx + 8, 84, 2, 1);
        M_PrintHighlight(bx + 16, 92, "OK");
    } else {
        M_PrintHighlight(bx + 8, 92, "Search for local games...");
        M_PrintHighlight(bx + 8, 108, "Join game at:");
        M_DrawFramedBox(bx + 16, 116, 22, 1);
        M_PrintHighlight(bx + 24, 124, lan_join_address);
    }

    static const int kCursorY[kLanRows] = {72, 92, 124};
    // Keeps the table index valid even for the -1 that lan_cursor holds before the page is first
    // entered.
    int row = lan_cursor >= 0 && lan_cursor < kLanRows ? lan_cursor : 0;
    M_DrawChar(bx, kCursorY[row], M_BlinkingCursor());
    // Characters are 8 wide, so the text cursor stands just after the last one: five digits put it
    // at bx + 120.
    if (row == 0) M_DrawChar(bx + 80 + 8 * static_cast<int>(std::strlen(lan_port_text)), 72, M_TextCursor());
    if (row == 2) M_DrawChar(bx + 24 + 8 * static_cast<int>(std::strlen(lan_join_address)), 124, M_TextCursor());

    if (menu_failure_text[0]) {
        char reason[MENU_FAILURE_TEXT_SIZE];
        Str_CopyBounded(reason, menu_failure_text, sizeof(reason));
        M_PrintPlain(bx + 8, 148, reason);
    }
}

void M_LanConfig_Key(int key, int character) {
    switch (key) {
    case K_ESCAPE: M_EnterNetMenu(); break;
    case K_UPARROW:
    case K_DOWNARROW:
        M_SoundMove();
        lan_cursor = M_StepCursor(lan_cursor, key == K_UPARROW ? -1 : 1, kLanRows);
        break;
    case K_ENTER:
        // Enter does nothing on the port row. The other rows all go through M_ConfigureNet before
        // they lead to the options, the search or the connect.
        if (lan_cursor == 0) break;
        menu_enter_sound = 1;
        M_ConfigureNet();
        if (lan_cursor == 1) {
            if (Starting()) M_EnterGameOptions();
            else M_EnterSearch();
        } else {
            ConnectFromMenu(lan_join_address);
        }
        break;
    case K_BACKSPACE:
        if (lan_cursor == 0) M_Backspace(lan_port_text);
        if (lan_cursor == 2) M_Backspace(lan_join_address);
        break;
    default:
        if (lan_cursor == 2) M_TypeInto(lan_join_address, LAN_JOIN_ADDRESS_LIMIT, character);
        if (lan_cursor == 0 && character >= '0' && character <= '9')
            M_TypeInto(lan_port_text, LAN_PORT_TEXT_LIMIT, character);
        break;
    }

    // Steps over the missing join row when hosting: up from the port wraps to row 2 and ends on
    // OK, down from OK reaches row 2 and ends on the port.
    if (Starting() && lan_cursor == 2) lan_cursor = key == K_UPARROW ? 1 : 0;
    // The text is read back after every key, and a number out of range leaves lan_port alone.
    // Typing 9 after 6553 gives 65539, which is refused, and the text is rewritten as 6553.
    // Rewriting also drops leading zeros, so 07 becomes 7.
    int32_t port = Str_ToInt(lan_port_text);
    if (port >= 0 && port <= kLanPortMaximum) lan_port = port;
    WritePortText();
}

void M_EnterGameOptions() {
    M_EnterPage(MENU_STATE_GAME_OPTIONS);
    // A count chosen earlier is kept. Fewer than two players makes no network game, so a server
    // with a single slot leads to the limit being offered instead.
    if (game_max_players == 0) game_max_players = server_persistent.player_slots;
    if (game_max_players < 2) game_max_players = server_persistent.player_slots_limit;
}

void M_GameOptions_Draw() {
    M_DrawPlaqueAndTitle("gfx/p_multi.lmp");
    M_DrawFramedBox(152, 32, 10, 1);
    M_PrintHighlight(160, 40, "begin game");

    char value[64];
    M_PrintHighlight(0, 56, "      Max players");
    std::snprintf(value, sizeof(value), "%i", game_max_players);
    M_PrintHighlight(160, 56, value);

    M_PrintHighlight(0, 64, "        Game Type");
    M_PrintHighlight(160, 64, coop.number != 0 ? "Cooperative" : "Deathmatch");

    M_PrintHighlight(0, 72, "        Teamplay");
    static const char* const kTeamplay[] = {"Off", "No Friendly Fire", "Friendly Fire", "Tag", "Capture the Flag",
                                            "One Flag CTF", "Three Team CTF"};
    int32_t team = IntOf(teamplay.number);
    // Game types above 2 are shown only with harlune_game set; other values read as Off.
    // M_AdjustGameOption wraps at the same limits, and the two must change together.
    int team_limit = harlune_game ? 6 : 2;
    M_PrintHighlight(160, 72, kTeamplay[team >= 1 && team <= team_limit ? team : 0]);

    M_PrintHighlight(0, 80, "            Skill");
    static const char* const kSkills[] = {"Easy difficulty", "Normal difficulty", "Hard difficulty", "Nightmare difficulty"};
    int32_t level_of_skill = IntOf(skill.number);
    // Any value outside 0 to 2 is shown as Nightmare, not just 3.
    M_PrintHighlight(160, 80, kSkills[level_of_skill >= 0 && level_of_skill <= 2 ? level_of_skill : 3]);

    M_PrintHighlight(0, 88, "       Frag Limit");
    if (fraglimit.number != 0) std::snprintf(value, sizeof(value), "%i frags", IntOf(fraglimit.number));
    else std::snprintf(value, sizeof(value), "none");
    M_PrintHighlight(160, 88, value);

    M_PrintHighlight(0, 96, "       Time Limit");
    if (timelimit.number != 0) std::snprintf(value, sizeof(value), "%i minutes", IntOf(timelimit.number));
    else std::snprintf(value, sizeof(value), "none");
    M_PrintHighlight(160, 96, value);

    M_PrintHighlight(0, 112, "         Episode");
    M_PrintHighlight(160, 112, game_episodes[game_episode].title);
    M_PrintHighlight(0, 120, "           Level");
    M_PrintHighlight(160, 120, CurrentLevel().title);
    M_PrintHighlight(160, 128, CurrentLevel().map_name);

    M_DrawChar(144, kRowY[game_options_cursor], M_BlinkingCursor());

    if (max_players_notice) {
        // The notice has no timer of its own; the first draw at least five seconds after it was
        // raised takes it down.
        if (host_elapsed_time - max_players_notice_time >= kNoticeSeconds) {
            max_players_notice = 0;
        } else {
            static const char* const kNotice[4] = {"  More than 4 players   ", " requires using command ",
                                                   "line parameters; please ", "   see techinfo.txt.    "};
            M_DrawFramedBox(56, 138, 24, 4);
            for (int line = 0; line < 4; line++) M_PrintHighlight(64, 146 + 8 * line, kNotice[line]);
        }
    }
}

void M_AdjustGameOption(int direction) {
    switch (game_options_cursor) {
    case 1:
        game_max_players += direction;
        // The notice appears only when a step would pass the limit, not on reaching it.
        if (game_max_players > server_persistent.player_slots_limit) {
            game_max_players = server_persistent.player_slots_limit;
            max_players_notice = 1;
            max_players_notice_time = host_elapsed_time;
        }
        // Checked last, so the minimum of 2 wins even over a lower limit.
        if (game_max_players < 2) game_max_players = 2;
        break;
    // With two choices the direction does not matter, so either arrow toggles.
    case 2: Cvar_SetFloat("coop", coop.number != 0 ? 0.0f : 1.0f); break;
    case 3: StepWrapped("teamplay", teamplay.number, direction, harlune_game ? 6 : 2); break;
    case 4: StepWrapped("skill", skill.number, direction, 3); break;
    case 5: StepWrapped("fraglimit", fraglimit.number, 10 * direction, 100); break;
    case 6: StepWrapped("timelimit", timelimit.number, 5 * direction, 60); break;
    case 7:
        game_episode = M_StepCursor(game_episode, direction, game_episode_count);
        // The old level index may not exist in the new episode, so the choice returns to its first
        // level.
        game_level = 0;
        break;
    case 8: game_level = M_StepCursor(game_level, direction, game_episodes[game_episode].level_count); break;
    default: break;
    }
}

void M_GameOptions_Key(int key, int) {
    switch (key) {
    case K_ESCAPE: M_EnterNetMenu(); return;
    case K_UPARROW:
    case K_DOWNARROW:
        M_SoundMove();
        game_options_cursor = M_StepCursor(game_options_cursor, key == K_UPARROW ? -1 : 1, GAME_OPTIONS_ROWS);
        return;
    case K_LEFTARROW:
    case K_RIGHTARROW:
        if (game_options_cursor == 0) return;
        M_SoundChange();
        M_AdjustGameOption(key == K_LEFTARROW ? -1 : 1);
        return;
    case K_ENTER: {
        M_SoundEnter();
        // On an option row Enter acts as the right arrow; only the top row starts the game.
        if (game_options_cursor != 0) {
            M_AdjustGameOption(1);
            return;
        }
        // The queue keeps this order: a running game is ended first, and the player count is given
        // before the map command starts the new one.
        if (server_level.running) Cbuf_AddText("disconnect\n");
        Cbuf_AddText("listen 0\n");
        char line[64];
        std::snprintf(line, sizeof(line), "maxplayers %u\n", static_cast<unsigned>(game_max_players));
        Cbuf_AddText(line);
        // The plaque goes up at once, while the queued commands still wait to be run.
        SCR_StartLoadingPlaque();
        std::snprintf(line, sizeof(line), "map %s\n", CurrentLevel().map_name);
        Cbuf_AddText(line);
        return;
    }
    default: return;
    }
}

void M_EnterSearch() {
    M_EnterPage(MENU_STATE_SEARCH, false);
    search_quiet = 1;
    search_local_too = 0;
    // Cleared so that the wait on the search page is timed from the end of this search and not of
    // an earlier one.
    search_end_noted = 0;
    NET_SlistStart_f();
}

void M_Search_Draw() {
    M_DrawPlaqueAndTitle("gfx/p_multi.lmp", false);
    M_DrawFramedBox(108, 32, 12, 1);
    M_PrintHighlight(116, 40, "Searching...");

    // Drawing drives the search: each frame runs the poll tasks until search_running drops.
    if (search_running) {
        NET_RunPollTasks();
        return;
    }
    // The time is taken once, on the first frame that finds the search over. Taking it on every
    // frame would keep the three second wait below from ever ending.
    if (!search_end_noted) {
        search_end_noted = 1;
        search_end_time = host_elapsed_time;
    }
    // The list page has no enter function, so its state is set up here: cursor at the top, no old
    // failure text, and a sort due on the first draw.
    if (server_list_count > 0) {
        M_EnterPage(MENU_STATE_SERVER_LIST);
        server_cursor = 0;
        menu_return_on_error = 0;
        menu_failure_text[0] = 0;
        server_list_sorted = 0;
        return;
    }
    M_PrintPlain(72, 64, "No Morvek servers found");
    if (host_elapsed_time - search_end_time >= kNoServersSeconds) M_EnterLanConfig();
}

// Keys are ignored, Escape included; the page leaves by itself through M_Search_Draw.
void M_Search_Key(int, int) {}

namespace {
// The entries the page may show: the list can shrink under it (an "slist" run meanwhile).
int ServerCount() {
    // Clamped to 0..SERVER_LIST_MAX so that loops and the cursor stay inside server_list.
    if (server_list_count < 0) return 0;
    return server_list_count < SERVER_LIST_MAX ? server_list_count : SERVER_LIST_MAX;
}

void KeepCursorOnAnEntry(int count) {
    // The order matters for an empty list: a count of 0 first gives -1, which the second test
    // raises to 0. Callers that go on to read an entry rule out a count of 0 beforehand.
    if (server_cursor >= count) server_cursor = count - 1;
    if (server_cursor < 0) server_cursor = 0;
}

// By title, bytes compared as unsigned (strcmp's order): each place takes the least title of
// the entries from there on, swapped whole.
void SortServerList(int count) {
    // Titles c, b, a become b, c, a, then a, c, b in the first pass, and a, b, c in the second.
    for (int i = 0; i < count; i++) {
        for (int j = i + 1; j < count; j++) {
            if (std::strcmp(server_list[j].host_title, server_list[i].host_title) < 0) {
                server_entry_t kept = server_list[i];
                server_list[i] = server_list[j];
                server_list[j] = kept;
            }
        }
    }
}
} // namespace

void M_ServerList_Draw() {
    int count = ServerCount();
    // Sorting before anything is drawn makes server_cursor, which indexes server_list directly,
    // agree with the rows on screen.
    if (!server_list_sorted) {
        if (count >= 2) SortServerList(count);
        server_list_sorted = 1;
    }
    M_DrawPlaqueAndTitle("gfx/p_multi.lmp", false);
    char line[64];
    for (int i = 0; i < count; i++) {
        const server_entry_t& entry = server_list[i];
        // A player limit of 0 leaves the counts out. Titles and maps are padded or cut to 15
        // characters, which keeps the columns aligned.
        if (entry.player_limit != 0)
            std::snprintf(line, sizeof(line), "%-15.15s %-15.15s %2u/%2u", entry.host_title, entry.map_text,
                          static_cast<unsigned>(entry.players), static_cast<unsigned>(entry.player_limit));
        else
            std::snprintf(line, sizeof(line), "%-15.15s %-15.15s", entry.host_title, entry.map_text);
        M_PrintHighlight(16, 32 + 8 * i, line);
    }
    if (count > 0) {
        KeepCursorOnAnEntry(count);
        M_DrawChar(0, 32 + 8 * server_cursor, M_BlinkingCursor());
    }
    if (menu_failure_text[0]) {
        char reason[MENU_FAILURE_TEXT_SIZE];
        Str_CopyBounded(reason, menu_failure_text, sizeof(reason));
        M_PrintPlain(16, 148, reason);
    }
}

void M_ServerList_Key(int key, int) {
    int count = ServerCount();
    switch (key) {
    case K_ESCAPE: M_EnterLanConfig(); return;
    case K_SPACE: M_EnterSearch(); return;
    case K_ENTER: {
        if (count == 0) return;
        KeepCursorOnAnEntry(count);
        M_SoundEnter();
        // A failed connect can come back to this page without passing the search, so the next draw
        // is made to sort again.
        server_list_sorted = 0;
        char address[sizeof(server_list[0].address_text)];
        Str_CopyBounded(address, server_list[server_cursor].address_text, sizeof(address));
        ConnectFromMenu(address);
        return;
    }
    case K_UPARROW:
    case K_LEFTARROW:
    case K_DOWNARROW:
    case K_RIGHTARROW:
        if (count == 0) return;
        M_SoundMove();
        KeepCursorOnAnEntry(count);
        server_cursor = M_StepCursor(server_cursor, key == K_UPARROW || key == K_LEFTARROW ? -1 : 1, count);
        return;
    default: return;
    }
}
