/*
 * Decides which menu page gets the screen and the keys, and holds the helpers that pages draw and
 * edit with. A command or togglemenu opens a page through M_EnterPage, which sets key_dest and
 * menu_state; from then on M_Render and M_HandleKey look up the page's two functions in PageOf.
 * menu_enter_sound and menu_skip_backdrop are requests that the next drawn frame carries out and
 * clears. Opening the main menu from outside also parks the demo loop, whose place is kept in
 * menu_saved_demo_index.
 */
#include "client/menu.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "client/keys.h"
#include "client/menu_game.h"
#include "client/menu_help.h"
#include "client/menu_lan.h"
#include "client/menu_settings.h"
#include "client/sbar.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/wad.h"
#include "devices/sound.h"
#include "net/net.h"
#include "render/renderer.h"
#include "render/screen.h"

int32_t menu_state;
int32_t menu_return_on_error;
int32_t menu_return_state;
char menu_failure_text[MENU_FAILURE_TEXT_SIZE];
int32_t menu_enter_sound;
int32_t menu_skip_backdrop;
int32_t menu_saved_demo_index;
uint8_t menu_player_translation[MENU_TRANSLATION_SIZE];
void (*menu_video_open_hook)();
void (*menu_video_draw_hook)();
void (*menu_video_key_hook)(int key);

namespace {
// Centres the 320 pixel wide menu layout: a 640 pixel screen shifts x by 160.
int MenuX(int x) { return x + ((vid.width - 320) >> 1); }

// Frame `scaled` of a clock running at host time, modulo `count`; 0 for times that are no number
// or out of range.
int TimeFrame(double scaled, int count) {
    // Written as a negated range test so that a NaN, which fails both comparisons, also gives 0.
    if (!(scaled >= 0 && scaled < 9.0e15)) return 0;
    // The remainder is taken before the cast, so a long-running clock cannot overflow the int:
    // 47.9 with 6 frames gives 47, then 5.
    return static_cast<int>(std::fmod(std::floor(scaled), count));
}

// Either pointer may be null, so callers test it before the call.
struct menu_page_t {
    void (*draw)();
    void (*key)(int key, int character);
};

// Pages not listed draw nothing and take no keys.
menu_page_t PageOf(int32_t state) {
    // A new page needs its line here, or it opens blank and ignores keys, Escape included. The
    // serial and modem states take the default.
    switch (state) {
    case MENU_STATE_MAIN: return {M_Main_Draw, M_Main_Key};
    case MENU_STATE_SINGLEPLAYER: return {M_SinglePlayer_Draw, M_SinglePlayer_Key};
    case MENU_STATE_LOAD: return {M_Load_Draw, M_Load_Key};
    case MENU_STATE_SAVE: return {M_Save_Draw, M_Save_Key};
    case MENU_STATE_MULTIPLAYER: return {M_MultiPlayer_Draw, M_MultiPlayer_Key};
    case MENU_STATE_SETUP: return {M_Setup_Draw, M_Setup_Key};
    case MENU_STATE_NET: return {M_Net_Draw, M_Net_Key};
    case MENU_STATE_OPTIONS: return {M_Options_Draw, M_Options_Key};
    case MENU_STATE_VIDEO: return {M_Video_Draw, M_Video_Key};
    case MENU_STATE_KEYS: return {M_Keys_Draw, M_Keys_Key};
    case MENU_STATE_LAN_CONFIG: return {M_LanConfig_Draw, M_LanConfig_Key};
    case MENU_STATE_GAME_OPTIONS: return {M_GameOptions_Draw, M_GameOptions_Key};
    case MENU_STATE_HELP: return {M_Help_Draw, M_Help_Key};
    case MENU_STATE_QUIT: return {M_Quit_Draw, M_Quit_Key};
    case MENU_STATE_SEARCH: return {M_Search_Draw, M_Search_Key};
    case MENU_STATE_SERVER_LIST: return {M_ServerList_Draw, M_ServerList_Key};
    case MENU_STATE_PREFERENCES: return {M_Preferences_Draw, M_Preferences_Key};
    case MENU_STATE_NAME_MAKER: return {M_NameMaker_Draw, M_NameMaker_Key};
    default: return {nullptr, nullptr};
    }
}
} // namespace

// With `sound` false a request already pending stays pending; it is not cancelled.
void M_EnterPage(int32_t state, bool sound) {
    key_dest = KEYDEST_MENU;
    menu_state = state;
    if (sound) menu_enter_sound = 1;
}

void M_CloseMenus() {
    menu_state = MENU_STATE_NONE;
    key_dest = KEYDEST_GAME;
    // The pages covered the bar.
    Sbar_MarkDirty();
}

void menu_main() {
    // Coming back from a subpage the keys are already with the menu and demo_index is already -1;
    // saving it again would lose the loop's place. M_Main_Key puts the index back on Escape.
    if (key_dest != KEYDEST_MENU) {
        menu_saved_demo_index = cl_conn.demo_index;
        cl_conn.demo_index = -1;
    }
    M_EnterPage(MENU_STATE_MAIN);
}


// Pages without a command here, such as the network page, are reached through the keys of another
// page.
void M_SetupMenus() {
    Cmd_AddCommand("togglemenu", togglemenu);
    Cmd_AddCommand("menu_main", menu_main);
    Cmd_AddCommand("menu_singleplayer", menu_singleplayer);
    Cmd_AddCommand("menu_load", menu_load);
    Cmd_AddCommand("menu_save", menu_save);
    Cmd_AddCommand("menu_multiplayer", menu_multiplayer);
    Cmd_AddCommand("menu_setup", menu_setup);
    Cmd_AddCommand("menu_namemaker", menu_namemaker);
    Cmd_AddCommand("menu_options", menu_options);
    Cmd_AddCommand("menu_keys", menu_keys);
    Cmd_AddCommand("menu_preferences", menu_preferences);
    Cmd_AddCommand("menu_video", menu_video);
    Cmd_AddCommand("help", menu_help);
    Cmd_AddCommand("menu_quit", menu_quit);
}

// One key walks outwards: a subpage goes to the main page, the main page closes the menus, the
// console is toggled, and from the game the main page opens.
void togglemenu() {
    menu_enter_sound = 1;
    if (key_dest == KEYDEST_MENU) {
        if (menu_state != MENU_STATE_MAIN) {
            menu_main();
            return;
        }
        M_CloseMenus();
        return;
    }
    if (key_dest == KEYDEST_CONSOLE) {
        toggleconsole();
        return;
    }
    menu_main();
}

void M_Render() {
    // Leaves both request flags untouched, so they wait for the next frame in which a page is
    // really drawn.
    if (menu_state == MENU_STATE_NONE || key_dest != KEYDEST_MENU) return;

    if (menu_skip_backdrop) {
        menu_skip_backdrop = 0;
    } else {
        scr_copy_everything = 1;
        // With part of the console showing, its background is stretched over the full height
        // instead of darkening the game view.
        if (scr_con_current != 0) {
            Draw_ConsoleBack(vid.height);
            VID_UnlockFrameBuffer();
            S_MixExtra();
            VID_LockFrameBuffer();
        } else {
            Draw_DarkenScreen();
        }
        scr_full_update = 0;
    }

    // Comes after the backdrop, which would otherwise cover the page.
    if (menu_page_t page = PageOf(menu_state); page.draw) page.draw();

    if (menu_enter_sound) {
        S_LocalSound("misc/menu2.wav");
        menu_enter_sound = 0;
    }
    // The lock is given up while sound is mixed and taken again before returning, so the caller
    // still holds it.
    VID_UnlockFrameBuffer();
    S_MixExtra();
    VID_LockFrameBuffer();
}

// The third argument is ignored, so each call counts as a key press for the page.
void M_HandleKey(int key, int character, int) {
    if (menu_page_t page = PageOf(menu_state); page.key) page.key(key, character);
}

void M_DrawChar(int x, int y, int character) { Draw_CharAt(MenuX(x), y, character); }

void M_PrintHighlight(int x, int y, const char* text) {
    // Read as unsigned bytes, so codes above 127 do not turn negative; adding 128 wraps at 256,
    // and 200 becomes 72.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++, x += 8)
        Draw_CharAt(MenuX(x), y, static_cast<uint8_t>(*p + 128));
}

void M_PrintPlain(int x, int y, const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++, x += 8)
        Draw_CharAt(MenuX(x), y, *p);
}

void M_DrawPicture(int x, int y, pic_header_t* picture) { Draw_Pic(MenuX(x), y, picture); }

void M_DrawPictureTransparent(int x, int y, pic_header_t* picture) { Draw_TransPic(MenuX(x), y, picture); }

// Uses the colour table as it stands, so M_BuildPlayerTranslation has to run first.
void M_DrawTranslatedPicture(int x, int y, pic_header_t* picture) {
    Draw_TransPicRemap(MenuX(x), y, picture, menu_player_translation);
}

// Starts from a table that changes nothing, then redirects entries 16 to 31 to the top colour and
// 96 to 111 to the bottom one. A top of 64 maps 16..31 to 64..79; a top of 208 maps them to 223
// down to 208.
void M_BuildPlayerTranslation(int top, int bottom) {
    for (int i = 0; i < MENU_TRANSLATION_SIZE; i++) menu_player_translation[i] = static_cast<uint8_t>(i);
    auto row = [](int first_entry, int colour) {
        for (int j = 0; j < 16; j++) {
            // Rows above 127 run backwards in the palette.
            int value = colour < 128 ? colour + j : colour + 15 - j;
            menu_player_translation[first_entry + j] = static_cast<uint8_t>(value);
        }
    };
    row(16, top);
    row(96, bottom);
}

// Drawn in three parts: left edge, middle columns, right edge. Middle pieces are 16 pixels, or two
// characters, wide, so an odd width is rounded up: 15 takes 8 columns, as 16 does.
void M_DrawFramedBox(int x, int y, int width, int lines) {
    int cy = y;
    M_DrawPictureTransparent(x, cy, Draw_CachePic("gfx/box_tl.lmp"));
    pic_header_t* piece = Draw_CachePic("gfx/box_ml.lmp");
    for (int k = 0; k < lines; k++) {
        cy += 8;
        M_DrawPictureTransparent(x, cy, piece);
    }
    M_DrawPictureTransparent(x, cy + 8, Draw_CachePic("gfx/box_bl.lmp"));

    int cx = x + 8;
    for (int column = 0; column < (width + 1) / 2; column++, cx += 16) {
        cy = y;
        M_DrawPictureTransparent(cx, cy, Draw_CachePic("gfx/box_tm.lmp"));
        piece = Draw_CachePic("gfx/box_mm.lmp");
        for (int k = 0; k < lines; k++) {
            cy += 8;
            // The second line switches the piece and later lines keep it; the next column starts
            // again with the first piece.
            if (k == 1) piece = Draw_CachePic("gfx/box_mm2.lmp");
            M_DrawPictureTransparent(cx, cy, piece);
        }
        M_DrawPictureTransparent(cx, cy + 8, Draw_CachePic("gfx/box_bm.lmp"));
    }

    cy = y;
    M_DrawPictureTransparent(cx, cy, Draw_CachePic("gfx/box_tr.lmp"));
    piece = Draw_CachePic("gfx/box_mr.lmp");
    for (int k = 0; k < lines; k++) {
        cy += 8;
        M_DrawPictureTransparent(cx, cy, piece);
    }
    M_DrawPictureTransparent(cx, cy + 8, Draw_CachePic("gfx/box_br.lmp"));
}

void M_DrawPlaqueAndTitle(const char* title, bool plaque) {
    if (plaque) M_DrawPictureTransparent(16, 4, Draw_CachePic("gfx/kplaque.lmp"));
    pic_header_t* pic = Draw_CachePic(title);
    // A title 96 pixels wide starts at x 112.
    M_DrawPicture((320 - pic->width) / 2, 4, pic);
}

void M_DrawMenuDot(int x, int y) {
    char name[32];
    // Ten frames a second through pictures 1 to 6.
    std::snprintf(name, sizeof(name), "gfx/menudot%i.lmp", TimeFrame(host_elapsed_time * 10, 6) + 1);
    M_DrawPictureTransparent(x, y, Draw_CachePic(name));
}

// Changes four times a second between the two characters.
int M_BlinkingCursor() { return 12 + TimeFrame(host_elapsed_time * 4, 2); }
int M_TextCursor() { return 10 + TimeFrame(host_elapsed_time * 4, 2); }

void M_ConfigureNet() {
    Cbuf_AddText("stopdemo\n");
    // As "port" sets them: listening, name resolution and the search all use the listen port.
    if (net_cursor == 2 || net_cursor == 3) Cmd_RunString(COM_FormatTemp("port %d", lan_port), CMD_SOURCE_LOCAL);
}

int32_t M_StepCursor(int32_t cursor, int delta, int count) {
    cursor += delta;
    // A step past one end lands on the other end, however large `delta` is; nothing is carried
    // over.
    if (cursor < 0) cursor = count - 1;
    if (cursor >= count) cursor = 0;
    return cursor;
}

bool M_BreaksCommandLine(int character) {
    return character == 0 || character == '\n' || character == '\r' || character == '"';
}

// The field needs `limit` + 1 bytes, as the terminator moves one place on. Characters that do not
// fit or are not accepted are dropped silently.
void M_TypeInto(char* field, int limit, int character, bool quotes_allowed) {
    if (character < 32 || character > 127 || (character == '"' && !quotes_allowed)) return;
    size_t length = std::strlen(field);
    if (static_cast<int>(length) >= limit) return;
    field[length] = static_cast<char>(character);
    field[length + 1] = 0;
}

void M_Backspace(char* field) {
    // An empty field stays as it is.
    size_t length = std::strlen(field);
    if (length) field[length - 1] = 0;
}

void M_SoundMove() { S_LocalSound("misc/menu1.wav"); }
void M_SoundEnter() { S_LocalSound("misc/menu2.wav"); }
void M_SoundChange() { S_LocalSound("misc/menu3.wav"); }
