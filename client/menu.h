// The menu framework: the page state, the shared menu variables, drawing in menu coordinates,
// the menu commands and the Escape entry.
#pragma once

#include <cstdint>

struct pic_header_t;

constexpr int MENU_FAILURE_TEXT_SIZE = 32;
constexpr int MENU_TRANSLATION_SIZE = 256;

enum : int32_t {
    MENU_STATE_NONE = 0,
    MENU_STATE_MAIN = 1,
    MENU_STATE_SINGLEPLAYER = 2,
    MENU_STATE_LOAD = 3,
    MENU_STATE_SAVE = 4,
    MENU_STATE_MULTIPLAYER = 5,
    MENU_STATE_SETUP = 6,
    MENU_STATE_NET = 7,
    MENU_STATE_OPTIONS = 8,
    MENU_STATE_VIDEO = 9,
    MENU_STATE_KEYS = 10,
    MENU_STATE_HELP = 11,
    MENU_STATE_QUIT = 12,
    MENU_STATE_SERIAL_CONFIG = 13,
    MENU_STATE_MODEM_CONFIG = 14,
    MENU_STATE_LAN_CONFIG = 15,
    MENU_STATE_GAME_OPTIONS = 16,
    MENU_STATE_SEARCH = 17,
    MENU_STATE_SERVER_LIST = 18,
    MENU_STATE_PREFERENCES = 19,
    MENU_STATE_NAME_MAKER = 20,
};

// The menu page shown.
extern int32_t menu_state;
// Set by the pages that issue a "connect": a failed connect gives the keys back to the menu at
// menu_return_state and leaves its reason in menu_failure_text.
extern int32_t menu_return_on_error;
extern int32_t menu_return_state;
extern char menu_failure_text[MENU_FAILURE_TEXT_SIZE];
// The next M_Render plays the page-open sound.
extern int32_t menu_enter_sound;
// The next M_Render draws no backdrop (the quit page draws the page under it).
extern int32_t menu_skip_backdrop;
// The demo loop's place, kept while the main menu pauses it.
extern int32_t menu_saved_demo_index;
// The setup page's player picture colours.
extern uint8_t menu_player_translation[MENU_TRANSLATION_SIZE];
// The video page's entry (null: the page opens as it is), draw and key operations, installed by
// the video layer; none is called before it is installed.
extern void (*menu_video_open_hook)();
extern void (*menu_video_draw_hook)();
extern void (*menu_video_key_hook)(int key);

// Opens the main menu page.
void menu_main();
// The options page's entry, also where the video layer's mode page returns on Escape.
void menu_options();
// The video page: the video layer's entry hook when it installed one.
void menu_video();

void M_SetupMenus();
// Opens the quit page.
void menu_quit();
// The "togglemenu" command, also what Escape runs from the game and the console.
void togglemenu();
// Draws the current page; called by the screen update after the console layer.
void M_Render();
void M_HandleKey(int key, int character, int down);

// Every page entry: keys to the menu, the page's state and (unless `sound` is false) the
// page-open sound.
void M_EnterPage(int32_t state, bool sound = true);
// Closes the menus: no page, keys to the game.
void M_CloseMenus();

// Drawing in menu coordinates: x is offset by (screen width - 320) / 2.
void M_DrawChar(int x, int y, int character);
// Each character with 128 added (the alternate character set), 8 pixels apart.
void M_PrintHighlight(int x, int y, const char* text);
void M_PrintPlain(int x, int y, const char* text);
void M_DrawPicture(int x, int y, pic_header_t* picture);
void M_DrawPictureTransparent(int x, int y, pic_header_t* picture);
void M_DrawTranslatedPicture(int x, int y, pic_header_t* picture);
// top and bottom are colour rows times 16.
void M_BuildPlayerTranslation(int top, int bottom);
// A framed box whose text area of `width` characters and `lines` lines starts at (x + 8, y + 8).
void M_DrawFramedBox(int x, int y, int width, int lines);
// "gfx/kplaque.lmp" at (16, 4) and the page title centred at y 4.
void M_DrawPlaqueAndTitle(const char* title, bool plaque = true);
// The animated menu-dot cursor beside a picture list.
void M_DrawMenuDot(int x, int y);
// The blinking cursor character (12 or 13) and the text cursor (10 or 11).
int M_BlinkingCursor();
int M_TextCursor();
// Before a game is started or joined from the menus.
void M_ConfigureNet();
// A cursor moved by `delta` over 0..count-1 with wrap.
int32_t M_StepCursor(int32_t cursor, int delta, int count);
// Bytes that would end or break out of a quoted command argument (0, line ends, '"').
bool M_BreaksCommandLine(int character);
// Appends a typed character 32..127 to a text field of at most `limit` characters; fields that end
// up inside a quoted command argument take no '"'.
void M_TypeInto(char* field, int limit, int character, bool quotes_allowed = false);
void M_Backspace(char* field);
// Menu sounds: cursor moved, page opened or entry confirmed, value changed.
void M_SoundMove();
void M_SoundEnter();
void M_SoundChange();

// Whether the quit page can ask the player to confirm: not without a display (SDL's "dummy" or
// "offscreen" video), where a local "quit" quits at once.
bool M_QuitMenuAvailable();
