// The video page: the pending vid_width, vid_height, vid_refreshrate and vid_fullscreen over the
// full-screen modes' sizes and rates, applied by "vid_test" or "vid_restart".
#include <cmath>

#include "client/keys.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "core/wad.h"
#include "devices/sound.h"
#include "gl/video.h"
#include "render/renderer.h"

// Lets the player step through sizes and refresh rates on a menu page, with the vid_ cvars
// themselves holding the pending choice. The lists in gl_video_menu only hold what can be picked,
// so a step finds the cvar's value in a list and writes its neighbour back. Sizes come from the
// mode table, which must be filled first. Rates belong to the pending size, so they are rebuilt
// after each size step and when the page opens. Nothing here changes the display directly: the
// last two rows queue console commands.
gl_video_menu_t gl_video_menu;

namespace {
gl_video_menu_t& P = gl_video_menu;
constexpr int kRows = 6;
constexpr int kRowY[kRows] = {48, 56, 64, 72, 88, 96};
constexpr int kMaxRates = 20;

// Converting a float beyond int's range is undefined, so the value is held to plus or minus 1e9
// first, and infinity or not-a-number gives 0. The fraction is cut off: 59.94 becomes 59.
int Whole(float value) { return std::isfinite(value) ? static_cast<int>(std::fmax(-1e9f, std::fmin(value, 1e9f))) : 0; }

void SetNumber(const char* name, int value) {
    char text[16];
    Str_FormatBounded(text, sizeof(text), "%i", value);
    Cvar_Set(name, text);
}

// While the selected mode's depth differs from the desktop's, for example 16 against 32,
// ToggleFullscreen does nothing and the page marks the row as locked.
bool DepthLocked() { return gl_video.table.selected_bits != gl_video.desktop_bits; }

void ToggleFullscreen() {
    if (!DepthLocked()) Cbuf_AddText("toggle vid_fullscreen\n");
}

// index + step with wrap-around over count entries.
int Stepped(int index, int step, int count) {
    // Passing an end lands on the opposite end, without carrying a remainder: of 5 entries, 4 + 1
    // gives 0 and 0 - 1 gives 4.
    index += step;
    if (index >= count) return 0;
    if (index < 0) return count - 1;
    return index;
}
} // namespace

void VID_BuildResolutionList() {
    P.resolution_count = 0;
    // Entry 0 is the windowed mode, so the scan starts at 1.
    for (int i = 1; i < gl_video.table.count; i++) {
        const gl_video_mode_rec_t& m = gl_video.table.modes[i];
        bool known = false;
        // Table entries that differ only in depth or rate fold into one size here.
        for (int j = 0; j < P.resolution_count && !known; j++)
            known = P.resolutions[j][0] == m.width && P.resolutions[j][1] == m.height;
        if (known || P.resolution_count >= GL_MAX_VIDEO_MODES) continue;
        P.resolutions[P.resolution_count][0] = m.width;
        P.resolutions[P.resolution_count][1] = m.height;
        P.resolution_count++;
    }
}

void VID_BuildRefreshList() {
    P.rate_count = 0;
    int width = Whole(vid_width.number), height = Whole(vid_height.number);
    // Stops once kMaxRates different rates are held; rates further down the table are not offered.
    for (int i = 1; i < gl_video.table.count && P.rate_count < kMaxRates; i++) {
        const gl_video_mode_rec_t& m = gl_video.table.modes[i];
        if (m.width != width || m.height != height) continue;
        bool known = false;
        for (int j = 0; j < P.rate_count && !known; j++) known = P.rates[j] == m.refresh_rate;
        if (!known) P.rates[P.rate_count++] = m.refresh_rate;
    }
    // A size without full-screen modes has no rates: the rate stays as it is.
    if (P.rate_count == 0) return;
    int rate = Whole(vid_refreshrate.number);
    for (int j = 0; j < P.rate_count; j++) {
        if (P.rates[j] == rate) return;
    }
    // The pending rate does not exist at this size, so the first one in table order replaces it.
    SetNumber("vid_refreshrate", P.rates[0]);
}

void VID_StepResolution(int step) {
    if (P.resolution_count == 0) return;
    int width = Whole(vid_width.number), height = Whole(vid_height.number);
    // Stays 0 when the pending size is not in the list, as a window's size may not be: the first
    // step in either direction then picks the first entry.
    int index = 0;
    for (int j = 0; j < P.resolution_count; j++) {
        if (P.resolutions[j][0] == width && P.resolutions[j][1] == height) {
            index = Stepped(j, step, P.resolution_count);
            break;
        }
    }
    SetNumber("vid_width", P.resolutions[index][0]);
    SetNumber("vid_height", P.resolutions[index][1]);
    // Must follow both writes, because the rate list is built from vid_width and vid_height.
    VID_BuildRefreshList();
}

void VID_StepRefreshRate(int step) {
    if (P.rate_count == 0) return;
    int rate = Whole(vid_refreshrate.number);
    int index = 0;
    for (int j = 0; j < P.rate_count; j++) {
        if (P.rates[j] == rate) {
            index = Stepped(j, step, P.rate_count);
            break;
        }
    }
    SetNumber("vid_refreshrate", P.rates[index]);
}

void VID_OpenModesMenu() {
    key_dest = KEYDEST_MENU;
    menu_state = MENU_STATE_VIDEO;
    menu_enter_sound = 1;
    // The cvars are written before the rate list is built, since the list reads its size from
    // them.
    VID_WriteModeToCvars();
    VID_BuildRefreshList();
}

void VID_DrawModesMenu() {
    pic_header_t* plaque = Draw_CachePic("gfx/kplaque.lmp");
    M_DrawPictureTransparent(16, 4, plaque);
    pic_header_t* title = Draw_CachePic("gfx/p_option.lmp");
    M_DrawPicture((320 - title->width) / 2, 4, title);
    const char* heading = "Video Options";
    // Characters are 8 wide on a 320-wide page: 13 of them take 104, so the heading starts at 108.
    M_PrintPlain((320 - 8 * Str_Length(heading)) / 2, 32, heading);

    char text[64];
    M_PrintHighlight(16, kRowY[0], "            Video mode");
    Str_FormatBounded(text, sizeof(text), "%ix%i", Whole(vid_width.number), Whole(vid_height.number));
    M_PrintHighlight(216, kRowY[0], text);
    M_PrintHighlight(16, kRowY[1], "           Color depth");
    Str_FormatBounded(text, sizeof(text), "%i [locked]", gl_video.table.selected_bits);
    M_PrintHighlight(216, kRowY[1], text);
    M_PrintHighlight(16, kRowY[2], "          Refresh rate");
    Str_FormatBounded(text, sizeof(text), "%i Hz", Whole(vid_refreshrate.number));
    M_PrintHighlight(216, kRowY[2], text);
    M_PrintHighlight(16, kRowY[3], "            Fullscreen");
    const char* on_off = vid_fullscreen.number != 0 ? "on" : "off";
    if (DepthLocked()) {
        Str_FormatBounded(text, sizeof(text), "%s [locked]", on_off);
        M_PrintHighlight(216, kRowY[3], text);
    } else {
        M_PrintHighlight(216, kRowY[3], on_off);
    }
    M_PrintHighlight(16, kRowY[4], "          Test changes");
    M_PrintHighlight(16, kRowY[5], "         Apply changes");
    // The low bit flips every quarter of a second, switching the cursor between characters 12 and
    // 13.
    int blink = static_cast<int>(host_elapsed_time * 4) & 1;
    // The cursor indexes kRowY, so it must stay within 0 to kRows - 1; the wrap-around in
    // VID_ModesMenuKey keeps it there.
    M_DrawChar(200, kRowY[P.cursor], 12 + blink);
}

void VID_ModesMenuKey(int key) {
    switch (key) {
    case K_ESCAPE:
        VID_WriteModeToCvars();
        S_LocalSound("misc/menu1.wav");
        menu_options();
        return;
    case K_UPARROW:
        S_LocalSound("misc/menu1.wav");
        P.cursor = P.cursor == 0 ? kRows - 1 : P.cursor - 1;
        return;
    case K_DOWNARROW:
        S_LocalSound("misc/menu1.wav");
        P.cursor = P.cursor == kRows - 1 ? 0 : P.cursor + 1;
        return;
    case K_LEFTARROW:
    // The sound plays on every row, but only size, rate and fullscreen react to left and right.
    case K_RIGHTARROW: {
        int step = key == K_LEFTARROW ? -1 : 1;
        S_LocalSound("misc/menu3.wav");
        if (P.cursor == 0) VID_StepResolution(step);
        else if (P.cursor == 2) VID_StepRefreshRate(step);
        else if (P.cursor == 3) ToggleFullscreen();
        return;
    }
    // On the size and rate rows Enter acts as a step to the right. The depth row has no action.
    case K_ENTER:
        menu_enter_sound = 1;
        if (P.cursor == 0) VID_StepResolution(1);
        else if (P.cursor == 2) VID_StepRefreshRate(1);
        else if (P.cursor == 3) ToggleFullscreen();
        else if (P.cursor == 4) Cbuf_AddText("vid_test\n");
        else if (P.cursor == 5) Cbuf_AddText("vid_restart\n");
        return;
    default: return;
    }
}
