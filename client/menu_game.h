// The pages that lead from the main menu into a game: main, single player, load and save,
// multiplayer, player setup, the name maker and the network transport page.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int SAVE_SLOT_COUNT = 12;
constexpr int SAVE_SLOT_TEXT_SIZE = 40; // 39 characters shown
constexpr int SAVE_SLOT_WORD_LIMIT = 79;
constexpr int SETUP_TEXT_LIMIT = 15;     // typed characters
constexpr int SETUP_TEXT_SIZE = 17;      // copies from variables keep up to 16
constexpr int NET_TRANSPORT_IPX = 2;
constexpr int NET_TRANSPORT_TCPIP = 3;

extern int32_t main_cursor;
extern int32_t singleplayer_cursor;
extern int32_t load_cursor;
extern char save_slot_text[SAVE_SLOT_COUNT][SAVE_SLOT_TEXT_SIZE];
extern int32_t save_slot_loadable[SAVE_SLOT_COUNT];
// 0 join a game, 1 start a new game, 2 setup.
extern int32_t multiplayer_cursor;
extern int32_t setup_cursor;
extern char setup_hostname[SETUP_TEXT_SIZE];
extern char setup_name[SETUP_TEXT_SIZE];
extern int32_t setup_top;
extern int32_t setup_bottom;
extern char namemaker_text[SETUP_TEXT_SIZE];
extern int32_t namemaker_row; // 16 is the OK button
extern int32_t namemaker_column;
// 2 IPX, 3 TCP/IP; 0 and 1 are serial transports, never offered.
extern int32_t net_cursor;
extern int32_t net_item_count;

void menu_singleplayer();
void menu_load();
void menu_save();
void menu_multiplayer();
void menu_setup();
void menu_namemaker();
void M_EnterNetMenu();

void M_ScanSaveSlots();
// The shown text of a save file's first bytes: the comment word of its second line, '_' shown as
// blanks, cut to 39 characters.
void M_ReadSaveSlotText(const uint8_t* bytes, size_t length, char text[SAVE_SLOT_TEXT_SIZE]);

void M_Main_Draw();
void M_Main_Key(int key, int character);
void M_SinglePlayer_Draw();
void M_SinglePlayer_Key(int key, int character);
void M_Load_Draw();
void M_Load_Key(int key, int character);
void M_Save_Draw();
void M_Save_Key(int key, int character);
void M_MultiPlayer_Draw();
void M_MultiPlayer_Key(int key, int character);
void M_Setup_Draw();
void M_Setup_Key(int key, int character);
void M_NameMaker_Draw();
void M_NameMaker_Key(int key, int character);
void M_Net_Draw();
void M_Net_Key(int key, int character);
