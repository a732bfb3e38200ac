// The pages on the way into a network game after the transport: LAN setup (port, then start or
// join), the new-game options, the server search and the list of servers it found.
#pragma once

#include <cstdint>

constexpr int LAN_PORT_TEXT_LIMIT = 5;
constexpr int LAN_PORT_TEXT_SIZE = 6;
constexpr int LAN_JOIN_ADDRESS_LIMIT = 21;
constexpr int LAN_JOIN_ADDRESS_SIZE = 22;
constexpr int GAME_OPTIONS_ROWS = 9;

struct game_level_entry_t {
    const char* map_name;
    const char* title;
};

struct game_episode_entry_t {
    const char* title;
    int32_t first_level;
    int32_t level_count;
};

// -1 until the page is first entered; then 0 port, 1 OK or search, 2 join address.
extern int32_t lan_cursor;
extern int32_t lan_port;
extern char lan_port_text[LAN_PORT_TEXT_SIZE];
extern char lan_join_address[LAN_JOIN_ADDRESS_SIZE];
extern int32_t game_options_cursor;
extern int32_t game_max_players; // 0 until first taken from the server
extern int32_t game_episode;
extern int32_t game_level;
extern int32_t max_players_notice;
extern double max_players_notice_time;
// Whether the end of the current search has been seen, and when (host_elapsed_time).
extern int32_t search_end_noted;
extern double search_end_time;
extern int32_t server_cursor;
// The list is sorted once per visit.
extern int32_t server_list_sorted;

// The levels and episodes the new-game page offers.
extern const game_level_entry_t game_levels[];
extern const game_episode_entry_t game_episodes[];
extern const int32_t game_episode_count;

void M_EnterLanConfig();
void M_LanConfig_Draw();
void M_LanConfig_Key(int key, int character);
void M_EnterGameOptions();
void M_GameOptions_Draw();
void M_GameOptions_Key(int key, int character);
void M_AdjustGameOption(int direction);
// Starts a quiet search of the LAN (no local servers) on the search page.
void M_EnterSearch();
void M_Search_Draw();
void M_Search_Key(int key, int character);
void M_ServerList_Draw();
void M_ServerList_Key(int key, int character);
