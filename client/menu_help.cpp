/*
 * Shows the about page and the help pictures, and asks before the program quits. Entering a page
 * sets its starting state; from then on a draw function paints it and a key function changes that
 * state. The quit page can lie over another menu page: menu_quit remembers that page, M_Quit_Draw
 * hands menu_state back to it for one M_Render call, and M_Quit_Key either returns to it or closes
 * the menus.
 */
#include "client/menu_help.h"

#include <cmath>
#include <cstdio>

#include "client/keys.h"
#include "client/menu.h"
#include "client/protocol.h"
#include "core/cmd.h"
#include "core/host.h"
#include "platform/events.h"
#include "render/renderer.h"

int32_t help_page;
int32_t quit_over_menu;
int32_t quit_previous_state;

namespace {
// Lines of the about box's text area; the rows between them stay blank.
struct about_line_t {
    int y;
    bool highlight;
    const char* text;
};
constexpr about_line_t kAboutLines[] = {
    {72, true, "  A networked first-person engine"},
    {80, false, "  with a game program of its own"},
    {96, true, "  Made by the Morvek team"},
    {112, true, "  The sample game's maps, models"},
    {120, false, "  and sounds come from its tools"},
};

// The quit box's text area is 38 x 23; the question sits in its middle.
constexpr const char* kQuitLines[] = {
    "      You are leaving the game.",
    "",
    "  Whatever is not saved is lost:",
    "  a level in progress, and its",
    "  kills and secrets.",
    "",
    "  Servers you host end for every",
    "  player connected to them.",
    "",
    "",
    "     Press y to exit, n to stay.",
};

// The spinners' frame, 0..5, turning eight times a second.
int SpinnerFrame() {
    // The negated test also catches NaN, which fails both comparisons. Below 9.0e15 a double still
    // holds whole numbers exactly, so the remainder is right. At 1.3 seconds scaled is 10.4, the
    // floor is 10 and the frame is 4.
    double scaled = host_elapsed_time * 8;
    if (!(scaled >= 0 && scaled < 9.0e15)) return 0;
    return static_cast<int>(std::fmod(std::floor(scaled), 6));
}

void DrawSpinner(int x, int frame) {
    char name[32];
    std::snprintf(name, sizeof(name), "gfx/menudot%i.lmp", frame);
    M_DrawPictureTransparent(x, 40, Draw_CachePic(name));
}

void DrawAbout() {
    M_DrawFramedBox(16, 16, 34, 16);
    char version[48];
    std::snprintf(version, sizeof(version), "     Calyrix version %4.2f        ", static_cast<double>(CALYRIX_SERVER_VERSION));
    M_PrintPlain(32, 48, version);
    for (const about_line_t& line : kAboutLines) {
        if (line.highlight) M_PrintHighlight(32, line.y, line.text);
        else M_PrintPlain(32, line.y, line.text);
    }
    M_PrintHighlight(32, 136, "<-- Previous            Next -->");
    int k = SpinnerFrame();
    DrawSpinner(48, k + 1);
    // The right spinner runs through the pictures backwards. Frame 0 shows picture 1 on both
    // sides, frame 1 shows 2 on the left and 6 on the right, frame 5 shows 6 and 2.
    DrawSpinner(248, k == 0 ? 1 : 7 - k);
}
} // namespace

void menu_help() {
    M_EnterPage(MENU_STATE_HELP);
    help_page = 0;
}

void M_Help_Draw() {
    // A page number out of range falls back to the about page. Pages 1 to 6 use the pictures
    // numbered 0 to 5.
    if (help_page <= 0 || help_page >= HELP_PAGE_COUNT) {
        DrawAbout();
        return;
    }
    char name[32];
    std::snprintf(name, sizeof(name), "gfx/help%i.lmp", help_page - 1);
    M_DrawPicture(0, 0, Draw_CachePic(name));
}

void M_Help_Key(int key, int) {
    switch (key) {
    case K_ESCAPE: menu_main(); break;
    case K_UPARROW:
    case K_RIGHTARROW:
        menu_enter_sound = 1;
        help_page = M_StepCursor(help_page, 1, HELP_PAGE_COUNT);
        break;
    case K_DOWNARROW:
    case K_LEFTARROW:
        menu_enter_sound = 1;
        help_page = M_StepCursor(help_page, -1, HELP_PAGE_COUNT);
        break;
    default: break;
    }
}

void menu_quit() {
    // A second request while the page is up would store the quit page as its own previous page,
    // and answering n would lead back to it.
    if (menu_state == MENU_STATE_QUIT) return;
    quit_over_menu = key_dest == KEYDEST_MENU;
    quit_previous_state = menu_state;
    M_EnterPage(MENU_STATE_QUIT);
}

// Without a display nobody can answer the page.
bool M_QuitMenuAvailable() { return !Events_NoUserDisplay(); }

void M_Quit_Draw() {
    if (quit_over_menu) {
        menu_skip_backdrop = 1;
        menu_state = quit_previous_state;
        M_Render();
        // The page under may move on by itself (a search ending opens the list or the LAN page).
        if (menu_state != MENU_STATE_NONE) quit_previous_state = menu_state;
        menu_state = MENU_STATE_QUIT;
    }
    M_DrawFramedBox(0, 0, 38, 23);
    // Centres the text by whole rows: 11 lines in 23 leave (23 - 11) / 2 = 6 rows above, so the
    // first line is at y 56.
    int y = 8 + 8 * ((23 - static_cast<int>(sizeof(kQuitLines) / sizeof(kQuitLines[0]))) / 2);
    for (const char* line : kQuitLines) {
        M_PrintHighlight(8, y, line);
        y += 8;
    }
}

void M_Quit_Key(int key, int) {
    switch (key) {
    case K_ESCAPE:
    case 'n':
    case 'N':
        if (quit_over_menu) {
            menu_state = quit_previous_state;
            menu_enter_sound = 1;
        } else {
            // The page was not opened over a menu, so there is none to go back to.
            M_CloseMenus();
        }
        break;
    case 'y':
    case 'Y':
        // With keys on the console "quit" asks nothing more.
        key_dest = KEYDEST_CONSOLE;
        Cmd_RunString("quit", CMD_SOURCE_LOCAL);
        break;
    default: break;
    }
}
