// The menu framework.
#pragma once

#include <cstdint>

struct pic_header_t;

constexpr int MENU_FAILURE_TEXT_SIZE = 32;

enum : int32_t {
    MENU_STATE_NONE = 0,
    MENU_STATE_MAIN = 1,
    MENU_STATE_OPTIONS = 8,
    MENU_STATE_VIDEO = 9,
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
// The video-mode page's draw and key operations, installed by the video layer.
// The video page's entry (null: the page opens as it is), draw and key operations.
extern void (*menu_video_open_hook)();
extern void (*menu_video_draw_hook)();
extern void (*menu_video_key_hook)(int key);

// Opens the main menu page.
void menu_main();
void menu_options();
void menu_video();

void M_SetupMenus();
// Opens the quit page.
void menu_quit();
// The "togglemenu" command, also what Escape runs from the game and the console.
void togglemenu();
// Draws the current page; called by the screen update after the console layer.
void M_Render();
void M_HandleKey(int key, int character, int down);

// Drawing in menu coordinates: x is offset by (screen width - 320) / 2.
void M_DrawChar(int x, int y, int character);
// Each character with 128 added (the alternate character set), 8 pixels apart.
void M_PrintHighlight(int x, int y, const char* text);
void M_PrintPlain(int x, int y, const char* text);
void M_DrawPicture(int x, int y, pic_header_t* picture);
void M_DrawPictureTransparent(int x, int y, pic_header_t* picture);
// Whether the quit page can ask the player to confirm; until it can, "quit" quits at once.
bool M_QuitMenuAvailable();
