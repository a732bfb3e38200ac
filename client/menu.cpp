#include "client/menu.h"

#include "client/client.h"
#include "client/keys.h"
#include "core/cmd.h"
#include "core/console.h"
#include "devices/sound.h"
#include "render/renderer.h"
#include "render/screen.h"

int32_t menu_state;
int32_t menu_return_on_error;
int32_t menu_return_state;
char menu_failure_text[MENU_FAILURE_TEXT_SIZE];
int32_t menu_enter_sound;
void (*menu_video_open_hook)();
void (*menu_video_draw_hook)();
void (*menu_video_key_hook)(int key);

namespace {
int MenuX(int x) { return x + ((vid.width - 320) >> 1); }

void EnterPage(int32_t state) {
    key_dest = KEYDEST_MENU;
    menu_state = state;
    menu_enter_sound = 1;
}

void CloseMenus() {
    menu_state = MENU_STATE_NONE;
    key_dest = KEYDEST_GAME;
}
} // namespace

void menu_main() {}
// The options page is not built yet: the video page's Escape leaves the menus.
void menu_options() { CloseMenus(); }
void menu_video() {
    if (menu_video_open_hook) menu_video_open_hook();
    else EnterPage(MENU_STATE_VIDEO);
}

void M_SetupMenus() {
    Cmd_AddCommand("togglemenu", togglemenu);
    Cmd_AddCommand("menu_video", menu_video);
}

void menu_quit() {}
bool M_QuitMenuAvailable() { return false; }

void togglemenu() {
    menu_enter_sound = 1;
    if (key_dest == KEYDEST_MENU) {
        if (menu_state != MENU_STATE_MAIN) {
            menu_main();
            return;
        }
        CloseMenus();
        return;
    }
    if (key_dest == KEYDEST_CONSOLE) {
        toggleconsole();
        return;
    }
    menu_main();
}

void M_Render() {
    if (menu_state == MENU_STATE_NONE || key_dest != KEYDEST_MENU) return;

    scr_copy_everything = 1;
    if (scr_con_current != 0) {
        Draw_ConsoleBack(vid.height);
        VID_UnlockFrameBuffer();
        S_MixExtra();
        VID_LockFrameBuffer();
    } else {
        Draw_DarkenScreen();
    }
    scr_full_update = 0;

    if (menu_state == MENU_STATE_VIDEO && menu_video_draw_hook) menu_video_draw_hook();

    if (menu_enter_sound) {
        S_LocalSound("misc/menu2.wav");
        menu_enter_sound = 0;
    }
    VID_UnlockFrameBuffer();
    S_MixExtra();
    VID_LockFrameBuffer();
}

void M_HandleKey(int key, int, int) {
    if (menu_state == MENU_STATE_VIDEO) {
        if (menu_video_key_hook) menu_video_key_hook(key);
        return;
    }
    // Pages that are not built yet still let Escape out.
    if (key == K_ESCAPE) CloseMenus();
}

void M_DrawChar(int x, int y, int character) { Draw_CharAt(MenuX(x), y, character); }

void M_PrintHighlight(int x, int y, const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++, x += 8)
        Draw_CharAt(MenuX(x), y, *p + 128);
}

void M_PrintPlain(int x, int y, const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++, x += 8)
        Draw_CharAt(MenuX(x), y, *p);
}

void M_DrawPicture(int x, int y, pic_header_t* picture) { Draw_Pic(MenuX(x), y, picture); }

void M_DrawPictureTransparent(int x, int y, pic_header_t* picture) { Draw_TransPic(MenuX(x), y, picture); }
