/*
 * Produces each frame of the OpenGL program, from the view's layout through the 2D layers to the
 * buffer swap, and keeps the console's size in step with the drawing area. The refresh asks the
 * video layer for the drawing rectangle first, because the layout derives its fields of view from
 * it. Changes of size or field of view only set vid.recalc_view, and the next refresh does the
 * work. The console size variables call back into this code when they are set, so flags in
 * gl_screen tell its own writes from the user's. Screenshots are only requested by the command and
 * are taken at the end of a refresh.
 */
#include "gl/screen_update.h"

#include <GL/gl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "client/matrix.h"
#include "client/menu.h"
#include "client/sbar.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/host.h"
#include "devices/capture.h"
#include "gl/draw.h"
#include "gl/video.h"
#include "gl/view_blend.h"
#include "render/renderer.h"

// A width of 0 or less asks for the drawing area's own width; SCR_ConWidthChanged replaces it by a
// real number.
cvar_rec_t vid_conwidth = CVAR("vid_conwidth", "0", 1);
cvar_rec_t vid_conheight = CVAR("vid_conheight", "0", 1);
cvar_rec_t gl_triplebuffer = CVAR("gl_triplebuffer", "1", 1);
cvar_rec_t r_drawviewmodel = CVAR("r_drawviewmodel", "1", 1);
cvar_rec_t gl_ringalpha = CVAR("gl_ringalpha", "0.4", 1);
cvar_rec_t gl_clear = CVAR("gl_clear", "0");
cvar_rec_t gl_polyblend = CVAR("gl_polyblend", "1", 1);

// The refresh reaches its layers through this table, so an entry can be exchanged without touching
// the order of drawing. The initialisers are positional and must follow the order of the struct's
// members; swapping two of the same signature would still compile.
gl_screen_io_t gl_screen_io = {
    V_RenderScene,        VID_Present,        Capture_VideoFrame, Sbar_Render,          Sbar_DrawIntermission,
    Sbar_DrawFinale,      Draw_DarkenScreen,  SCR_DrawModalText,  SCR_DrawLoadingPlaque, SCR_DrawCrosshair,
    SCR_DrawRamIcon,      SCR_DrawNetIcon,    SCR_DrawTurtleIcon, SCR_DrawPausePlaque,  SCR_DrawFrameRate,
    SCR_DrawSpeedMeter,   SCR_DrawCenterMessage, V_DrawVolumeBar, SCR_DrawConsoleLayer, M_Render,
    Matrix_Draw,
};
gl_screen_state_t gl_screen;

namespace {
constexpr int kScreenshotNumbers = 10000;
constexpr char kShotFailed[] = "SCR_ScreenShot_f: Couldn't create a TGA file\n";

// Exactly one branch runs, and within it later calls paint over earlier ones, so the console, the
// menus and the matrix end up on top. The intermission screens need the keys to be in the game:
// with a menu or the console open the last branch draws instead. Expects the 2D mode to be set.
void DrawLayers() {
    gl_screen_io_t& io = gl_screen_io;
    if (scr_drawing_query) {
        io.sbar_render();
        io.darken_screen();
        io.modal_text();
        scr_copy_everything = 1;
    } else if (scr_drawing_loading_plaque) {
        io.loading_plaque();
        io.sbar_render();
    } else if (cl.intermission == INTERMISSION_SCORES && key_dest == KEYDEST_GAME) {
        io.sbar_intermission();
        io.volume_bar();
    } else if (cl.intermission == INTERMISSION_FINALE && key_dest == KEYDEST_GAME) {
        io.sbar_finale();
        io.center_message();
        io.volume_bar();
    } else {
        if (Cvar_ValueOf("crosshair") != 0) io.crosshair();
        io.ram_icon();
        io.net_icon();
        io.turtle_icon();
        io.pause_plaque();
        io.frame_rate();
        io.speed_meter();
        io.center_message();
        io.volume_bar();
        io.sbar_render();
        io.console_layer();
        io.menus();
        io.matrix();
    }
}

// A variable's number as an int, whatever it holds.
int WholeNumber(float value) { return std::isfinite(value) ? static_cast<int>(std::clamp(value, -1e9f, 1e9f)) : 0; }

// Whole numbers are written as such: the configuration file keeps "640", not "640.000000".
void SetWhole(const char* name, int value) {
    // Large enough for any int: the longest text has 11 characters and a terminator.
    char text[16];
    Str_FormatBounded(text, sizeof(text), "%i", value);
    Cvar_Set(name, text);
}

void SetConsoleBack(int width, int height) {
    Draw_SetConsoleBackSize(width, height);
    // The view's rectangle is computed from vid.width and vid.height, so a new console size needs
    // a new layout.
    vid.recalc_view = 1;
}

// Low byte first, as TGA stores its numbers: 640 is 0x0280 and becomes 80 02. Only the low 16 bits
// are kept.
void PutShort(uint8_t* at, int value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void TakeScreenshot() {
    // Cleared before the work, so a failed shot is reported once and not tried again on every
    // frame.
    gl_screen.screenshot_pending = false;
    int w = gl_screen.draw_width, h = gl_screen.draw_height;
    // A negative side would turn into a huge size_t, so it counts as 0 here; SCR_WriteScreenshot
    // then refuses the size.
    std::vector<uint8_t> pixels(size_t(std::max(w, 0)) * size_t(std::max(h, 0)) * 3);
    GL_ReadDrawingRectangle(pixels.data(), w, h);
    std::string name = SCR_WriteScreenshot(com_gamedir, pixels.data(), w, h);
    if (!name.empty()) Console_Print("Wrote %s\n", name.c_str());
}
} // namespace

// The zeroed rest matters: no colour map, no identification text, and a descriptor of 0, which in
// TGA means that rows run from the bottom up.
void SCR_TgaHeader(uint8_t* header, int width, int height) {
    std::memset(header, 0, TGA_HEADER_SIZE);
    header[2] = 2;               // uncompressed true colour
    PutShort(header + 12, width);
    PutShort(header + 14, height);
    header[16] = 24;             // bits per pixel
}

// Returns the bare file name, or an empty string after printing the failure. The pixels are
// written as they come, so the caller must supply what TGA expects: three bytes each in blue,
// green, red order, bottom row first, without padding.
std::string SCR_WriteScreenshot(const char* directory, const uint8_t* pixels, int width, int height) {
    char name[32];
    char path[COM_PATH_SIZE + 32];
    FILE* file = nullptr;
    for (int i = 0; i < kScreenshotNumbers; i++) {
        Str_FormatBounded(name, sizeof(name), "morvek%04i.tga", i);
        Str_FormatBounded(path, sizeof(path), "%s/%s", directory, name);
        // Created exclusively: a taken name is never written over.
        file = std::fopen(path, "wbx");
        // Only a taken name is worth another number; any other error, such as a missing directory,
        // would repeat 10000 times. When all numbers are taken, `file` is still null and the next
        // test reports it.
        if (file || errno != EEXIST) break;
    }
    if (!file || width <= 0 || height <= 0) {
        if (file) {
            // The file was created by the open above, so an unusable size must not leave it behind
            // empty.
            std::fclose(file);
            std::remove(path);
        }
        Console_Print("%s", kShotFailed);
        return "";
    }
    uint8_t header[TGA_HEADER_SIZE];
    SCR_TgaHeader(header, width, height);
    // Widened before multiplying, so large sizes do not overflow an int.
    size_t bytes = size_t(width) * size_t(height) * 3;
    bool written = std::fwrite(header, 1, sizeof(header), file) == sizeof(header) &&
                   std::fwrite(pixels, 1, bytes, file) == bytes;
    // Closed whether or not the writes succeeded. Buffered data may reach the disk only now, so a
    // full disk can show up here first.
    bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        // A cut file would pass for a screenshot.
        std::remove(path);
        Console_Print("%s", kShotFailed);
        return "";
    }
    return name;
}

void SCR_ScreenShot_f() {
    if (Cmd_FromRemote()) {
        Console_Print("screenshot can only be used from the local console\n");
        return;
    }
    // Taken by the next refresh before it presents: after the swap the back buffer is undefined.
    gl_screen.screenshot_pending = true;
}

// Clamps the variables, then derives the status bar's height, the view rectangle and both fields
// of view, in that order since each uses the one before. In a 640 by 480 console, viewsize 50
// leaves 48 bar lines and gives a 320 by 240 view at x 160, y 96; viewsize 100 gives 640 by 432 at
// 0, 0.
void SCR_ComputeRefdef() {
    scr_full_update = 0;
    vid.recalc_view = 0;
    Sbar_MarkDirty();
    if (scr_viewsize.number < 30) Cvar_Set("viewsize", "30");
    if (scr_viewsize.number > 120) Cvar_Set("viewsize", "120");
    if (scr_fov.number < 10) Cvar_Set("fov", "10");
    if (scr_fov.number > 170) Cvar_Set("fov", "170");

    float viewsize = scr_viewsize.number;
    if (cl.intermission || viewsize >= 120) scr_sbar_lines = 0;
    else if (viewsize >= 110) scr_sbar_lines = 24;
    else scr_sbar_lines = 48;
    bool full = viewsize >= 100;
    float size = full ? 1.0f : viewsize / 100;
    // An intermission takes the whole console whatever the viewsize, with no lines left for the
    // bar.
    if (cl.intermission) {
        full = true;
        size = 1;
        scr_sbar_lines = 0;
    }
    int W = vid.width, H = vid.height, lines = scr_sbar_lines;
    int width = static_cast<int>(W * size);
    if (width < 96) {
        size = 96.0f / width;
        width = 96;
    }
    int height = std::min({static_cast<int>(H * size), H - lines, H});
    view_rect_t& r = r_viewdef.view_rect;
    r.width = width;
    r.height = height;
    r.x = (W - width) / 2;
    r.y = full ? 0 : (H - lines - height) / 2;

    float f = scr_fov.number;
    // Taken from the drawing area, not from the console, whose sides are rounded and may have
    // other proportions. The limit of 1.34 lets 4:3 (1.333) pass as a normal screen.
    float ratio = gl_screen.draw_height > 0 ? float(gl_screen.draw_width) / float(gl_screen.draw_height) : 1.0f;
    if (ratio <= 1.34f) {
        r_viewdef.horizontal_fov = f;
        r_viewdef.vertical_fov = SCR_ComputeFovY(f, float(width), float(height));
    } else {
        // The vertical field of a 4:3 view, the horizontal one widened.
        r_viewdef.vertical_fov = SCR_ComputeFovY(f, height * 4.0f / 3.0f, float(height));
        // Called with the view's sides exchanged, the same function leads back from the vertical
        // field to the horizontal one.
        r_viewdef.horizontal_fov = SCR_ComputeFovY(r_viewdef.vertical_fov, float(height), float(width));
    }
    scr_view_rect = r;
    scr_view_rect.next = nullptr;
    gl_screen.crosshair_rect = r;
}

// The side strips take the full height above the status bar, and the top and bottom ones only the
// view's width, so no tile is drawn twice. For a 320 by 240 view at 160, 96 in 640 by 480 with 48
// bar lines, the sides are 160 by 432 and the other two 320 by 96.
void SCR_FillViewBorders() {
    const view_rect_t& r = r_viewdef.view_rect;
    int W = vid.width, H = vid.height, L = scr_sbar_lines;
    if (r.x > 0) {
        Draw_BackTileRect(0, 0, r.x, H - L);
        Draw_BackTileRect(r.x + r.width, 0, W - r.x - r.width, H - L);
    }
    if (r.y > 0) {
        Draw_BackTileRect(r.x, 0, r.width, r.y);
        Draw_BackTileRect(r.x, r.y + r.height, r.width, H - r.height - r.y - L);
    }
}

void SCR_DrawCrosshair() {
    const view_rect_t& r = gl_screen.crosshair_rect;
    int x = r.x + r.width / 2 + WholeNumber(Cvar_ValueOf("cl_crossx"));
    int y = r.y + r.height / 2 + WholeNumber(Cvar_ValueOf("cl_crossy"));
    if (Cvar_ValueOf("cl_crosshaircentered") != 0) {
        // Half of the 8 by 8 character, so that its middle and not its corner lies on the point.
        x -= 4;
        y -= 4;
    }
    Draw_CharAt(x, y, '+');
}

void SCR_ApplyConsoleSize() {
    // Clearing the low three bits rounds down to a multiple of 8: 1366 becomes 1360.
    vid.width = WholeNumber(vid_width.number) & ~7;
    vid.height = WholeNumber(vid_height.number) & ~7;
    gl_screen.applying = true;
    // The height must be set before the width. Setting the width runs SCR_ConWidthChanged, which
    // while `applying` copies both variables into vid; with the old height still in its variable,
    // vid.height would be overwritten by it and the height's comparison would then find nothing to
    // change.
    if (vid_conheight.number != vid.height) SetWhole("vid_conheight", vid.height);
    if (vid_conwidth.number != vid.width) SetWhole("vid_conwidth", vid.width);
    gl_screen.applying = false;
    SetConsoleBack(vid.width, vid.height);
}

// Fits the wanted width between 320 and the drawing area's width and derives the height from the
// area's proportions. For a 1366 by 768 area, 645 becomes 640, and the height 359 is rounded down
// to 352. While `applying`, a write comes from this code and is only copied.
void SCR_ConWidthChanged() {
    if (gl_screen.suppressed) return;
    if (gl_screen.applying) {
        vid.width = WholeNumber(vid_conwidth.number);
        vid.height = WholeNumber(vid_conheight.number);
        return;
    }
    int draw_w = gl_screen.draw_width > 0 ? gl_screen.draw_width : gl_video.draw_width;
    int draw_h = gl_screen.draw_height > 0 ? gl_screen.draw_height : gl_video.draw_height;
    if (draw_w <= 0 || draw_h <= 0) return;
    int w = vid_conwidth.number > 0 ? WholeNumber(vid_conwidth.number) : draw_w;
    w = std::min(std::max(w, 320), draw_w);
    int width = w & ~7;
    // Multiplies before dividing to keep the precision, in 64 bits to avoid overflow.
    int height = static_cast<int>(int64_t{draw_h} * width / draw_w) & ~7;
    bool finished = width == vid.width && WholeNumber(vid_conwidth.number) == width;
    // Stored before the variable is set: the nested call that SetWhole causes then finds the width
    // already in place, counts as finished and does not set it again.
    vid.width = width;
    vid.height = height;
    // Otherwise the variable's own change finishes the work; when it already held the number
    // there is no change, and the work is finished here.
    if (!finished) SetWhole("vid_conwidth", width);
    if (WholeNumber(vid_conheight.number) != height) {
        // Makes the height's callback take the number as it is, instead of limiting it and laying
        // out the console a second time.
        gl_screen.applying = true;
        SetWhole("vid_conheight", height);
        gl_screen.applying = false;
    }
    vid.height = height;
    SetConsoleBack(vid.width, vid.height);
}

void SCR_ConHeightChanged() {
    if (gl_screen.suppressed) return;
    if (gl_screen.applying) {
        vid.height = WholeNumber(vid_conheight.number);
        return;
    }
    int draw_h = gl_screen.draw_height > 0 ? gl_screen.draw_height : gl_video.draw_height;
    // The lower limit wins: with a drawing area below 200 lines the height is still 200. Unlike
    // the width, this is not rounded to 8 and leaves the other side alone.
    int height = std::min(std::max(WholeNumber(vid_conheight.number), 200), std::max(draw_h, 200));
    if (height != vid.height || WholeNumber(vid_conheight.number) != height) {
        vid.height = height;
        gl_screen.applying = true;
        SetWhole("vid_conheight", height);
        gl_screen.applying = false;
    }
    SetConsoleBack(vid.width, vid.height);
}

void SCR_FovChanged() {
    if (scr_fov.number == 90 && default_fov.number != 0) {
        // Runs this callback again with the new number, which ends there unless it is 90; setting
        // 90 over 90 is no change.
        Cvar_SetFloat("fov", default_fov.number);
        Console_Print("fov set to default_fov %s\n", default_fov.text);
    }
}

void SCR_DefaultFovChanged() {
    // 0 is outside the range too and becomes 90. The nested call sees 90 and stops.
    if (default_fov.number < 10 || default_fov.number > 140) Cvar_Set("default_fov", "90");
}

void R_RegisterScreenVariables() {
    Cvar_RegisterVariable(&vid_conwidth, SCR_ConWidthChanged);
    Cvar_RegisterVariable(&vid_conheight, SCR_ConHeightChanged);
    Cvar_RegisterVariable(&gl_triplebuffer, nullptr);
}

// A function that returns a callback: these two variables are registered elsewhere, and whoever
// does so asks here for the function to attach. Null means the variable has none.
void (*R_ScreenVariableCallback(const cvar_rec_t* variable))() {
    if (variable == &scr_fov) return SCR_FovChanged;
    if (variable == &default_fov) return SCR_DefaultFovChanged;
    return nullptr;
}

// The order is fixed by what each step needs: the drawing rectangle, the layout, the 3D view, then
// the 2D mode for blend, borders and layers. The early returns leave the previous picture on the
// screen.
void SCR_RefreshScreen() {
    vid.page_count = 2 + WholeNumber(gl_triplebuffer.number);
    scr_copy_everything = 0;
    scr_copy_top = 0;
    if (scr_disabled_for_loading) {
        // While a load runs, nothing is drawn. Past the timeout the load counts as failed and this
        // same call goes on to draw.
        if (host_elapsed_time - scr_disabled_time <= SCR_LOADING_TIMEOUT) return;
        scr_disabled_for_loading = 0;
        Console_Print("load failed.\n");
    }
    if (cl_conn.state == CONN_DEDICATED || !scr_initialized || !console_state.initialized || !gl_video.usable) return;

    VID_BeginFrame(&gl_screen.draw_x, &gl_screen.draw_y, &gl_screen.draw_width, &gl_screen.draw_height);
    // A number that SCR_ComputeRefdef clamps differs from the one remembered here, so the next
    // frame computes the layout once more.
    if (scr_fov.number != gl_screen.old_fov || scr_viewsize.number != gl_screen.old_viewsize) {
        gl_screen.old_fov = scr_fov.number;
        gl_screen.old_viewsize = scr_viewsize.number;
        vid.recalc_view = 1;
    }
    if (vid.recalc_view) SCR_ComputeRefdef();

    SCR_PositionConsole();
    gl_screen_io.render_scene();
    // Without a view the blend still follows the shifts (and the contents colour goes).
    if (cl_conn.state != CONN_CONNECTED || scr_console_forced_up) V_ComputeBlendColor();
    GL_Enter2DMode();
    if (gl_video.gamma_allowed) R_DrawViewBlend();
    SCR_FillViewBorders();
    DrawLayers();
    if (gl_video.gamma_allowed) {
        R_BoostContrast();
        V_BuildHardwareGammaRamp();
    } else {
        V_ApplyBlendShifts();
    }
    // After every layer and the contrast pass, so the shot holds the finished frame. The video
    // capture follows for the same reason, also ahead of the swap.
    if (gl_screen.screenshot_pending) TakeScreenshot();
    gl_screen_io.capture_frame();
    gl_screen_io.present(nullptr);
}

void SCR_TileClearAroundConsole() {}
void SCR_BeforeModalQuery() {}
// Draws a complete frame at once instead of waiting for the main loop's next one.
void SCR_AfterModalQuery() { SCR_RefreshScreen(); }

void R_RenderView() {
    V_ComputeBlendColor();
    glViewport(0, 0, gl_video.draw_width, gl_video.draw_height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The counterpart of the test in SCR_RefreshScreen: without gamma control the blend is drawn
    // here under a perspective projection, otherwise there in 2D, so a frame does not get it
    // twice.
    if (!gl_video.gamma_allowed) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-1, 1, -1, 1, 4, 4096);
        glMatrixMode(GL_MODELVIEW);
        R_DrawViewBlend();
    }
}

void R_RegisterViewVariables() {
    for (cvar_rec_t* v : {&gl_hwblend, &gl_gamma, &gl_contrast}) Cvar_RegisterVariable(v, nullptr);
    // Both programs' view has it; until the shared view set-up registers it, this one does.
    if (!Cvar_Lookup(gl_cshiftpercent.name)) Cvar_RegisterVariable(&gl_cshiftpercent, nullptr);
}

// Gives exactly 0 or 1, also for negative or fractional settings.
int R_SbarRedrawsEveryFrame() { return gl_clear.number != 0 ? 1 : 0; }
