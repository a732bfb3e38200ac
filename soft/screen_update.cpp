// The frame's screen update: view recomputation, back-tile clearing, the 3D view, the 2D layers
// in their fixed order and the present of only what changed; and the PCX screenshot.
#include "soft/screen_update.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
#include "core/sys/sys.h"
#include "core/zone.h"
#include "devices/capture.h"
#include "devices/sound.h"
#include "render/renderer.h"
#include "soft/video.h"
#include "soft/view_geometry.h"

// The entries are matched to the members of screen_update_io_t by position alone. Nearly all share
// one signature, so two swapped entries still compile and draw the wrong thing. DrawLayers and
// SCR_RefreshScreen call through the table without a null check, so each slot must be filled.
screen_update_io_t screen_update_io = {
    V_RenderScene,       V_ApplyPaletteShifts, VID_Present,         Capture_VideoFrame,  Sbar_Render,
    Sbar_DrawIntermission, Sbar_DrawFinale,    Draw_DarkenScreen,   SCR_DrawModalText,   SCR_DrawLoadingPlaque,
    SCR_DrawRamIcon,     SCR_DrawNetIcon,      SCR_DrawTurtleIcon,  SCR_DrawPausePlaque, SCR_DrawFrameRate,
    SCR_DrawSpeedMeter,  SCR_DrawCenterMessage, V_DrawVolumeBar,    SCR_DrawConsoleLayer, M_Render,
    Matrix_Draw,
};

namespace {
constexpr int kPcxHeaderSize = 128;
// The top two bits mark a run and the low six hold its length, so 0xC1 is a run of one.
constexpr int kPcxRunMarker = 0xC1;
constexpr int kPcxLiteralLimit = 0xC0;
constexpr int kPcxPaletteMarker = 12;
constexpr int kScreenshotNumbers = 10000;
// On a 200-row screen a short message starts at about row 70.
constexpr float kCentreRowFraction = 0.35f;

// The view settings at the last check.
float old_viewsize = -1;
// Starting at -1, outside the 10 to 170 that SCR_ComputeRefdef enforces, makes the first check see
// a change for a field of view in that range.
float old_fov = -1;
float old_lcd_x = -1;

// Stores the low 16 bits, low byte first, whatever the host's byte order: 319 becomes 3F 01.
void PutShort(uint8_t* at, int value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Runs one branch, the first that matches, and within it later calls draw over earlier ones. The
// intermission screens need the keys to be in the game; with the console or a menu open the last
// branch runs instead, so those layers still appear.
void DrawLayers() {
    screen_update_io_t& io = screen_update_io;
    if (scr_drawing_query) {
        io.sbar_render();
        io.darken_screen();
        io.modal_text();
        // SCR_RefreshScreen picks the rectangle to present after this returns, so setting the flag
        // here still widens it to the whole frame.
        scr_copy_everything = 1;
    } else if (scr_drawing_loading_plaque) {
        io.loading_plaque();
        io.sbar_render();
    } else if (cl.intermission == INTERMISSION_SCORES && key_dest == KEYDEST_GAME) {
        io.sbar_intermission();
    } else if (cl.intermission == INTERMISSION_FINALE && key_dest == KEYDEST_GAME) {
        io.sbar_finale();
        io.center_message();
    } else if (cl.intermission == INTERMISSION_CUTSCENE && key_dest == KEYDEST_GAME) {
        io.center_message();
    } else {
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
} // namespace

void SCR_ComputeRefdef() {
    // Restarting the count makes the refresh that called this tile and present the whole frame,
    // since it tests the count afterwards.
    scr_full_update = 0;
    vid.recalc_view = 0;
    Sbar_MarkDirty();

    if (scr_viewsize.number < 30) Cvar_Set("viewsize", "30");
    if (scr_viewsize.number > 120) Cvar_Set("viewsize", "120");
    if (scr_fov.number < 10) Cvar_Set("fov", "10");
    if (scr_fov.number > 170) Cvar_Set("fov", "170");
    r_viewdef.horizontal_fov = scr_fov.number;

    // A view size of 100 leaves 48 rows for the status bar, 110 leaves 24, and 120 or an
    // intermission leaves none.
    if (cl.intermission || scr_viewsize.number >= 120) scr_sbar_lines = 0;
    else if (scr_viewsize.number >= 110) scr_sbar_lines = 24;
    else scr_sbar_lines = 48;

    view_rect_t full{0, 0, vid.width, vid.height, nullptr};
    scr_view_rect = R_ComputeViewRect(full, scr_sbar_lines);
    // From the view it gives now: the rectangle of the last computation may not exist yet.
    r_viewdef.vertical_fov = SCR_ComputeFovY(r_viewdef.horizontal_fov, static_cast<float>(scr_view_rect.width),
                                             static_cast<float>(scr_view_rect.height));
    // The console may have been positioned for a taller screen.
    scr_con_current = std::min(scr_con_current, static_cast<float>(vid.height));
    // Takes the same full rectangle and bar height as R_ComputeViewRect above, so that both work
    // from the same input.
    R_UpdateViewGeometry(full, scr_sbar_lines, vid.aspect);
}

void SCR_EraseCenterMessage() {
    // The test comes before the increment, so a count starting at 0 with two pages erases on three
    // refreshes before the line count is dropped.
    if (scr_center_erase_count++ > vid.page_count) {
        scr_center_erase_lines = 0;
        return;
    }
    int y = scr_center_lines > 4 ? 48 : static_cast<int>(kCentreRowFraction * vid.height);
    // Eight rows per line, cut at the bottom of the screen: from row 48 of 200, 30 lines ask for
    // 240 rows and get 152. The 64-bit product keeps a huge line count from overflowing.
    int height = static_cast<int>(std::min<int64_t>(int64_t{8} * scr_center_erase_lines, std::max(0, vid.height - y)));
    scr_copy_top = 1;
    if (height > 0) Draw_BackTileRect(0, y, vid.width, height);
}

void SCR_TileClearAroundConsole() {
    // Each clear is repeated for page_count calls so that each page gets it. The notify counter
    // advances only once the console clear is finished, and the notify height is dropped after
    // both.
    if (scr_console_clear_count++ < vid.page_count) {
        scr_copy_top = 1;
        int top = static_cast<int>(scr_con_current);
        Draw_BackTileRect(0, top, vid.width, vid.height - top);
        Sbar_MarkDirty();
    } else if (scr_notify_clear_count++ < vid.page_count) {
        scr_copy_top = 1;
        Draw_BackTileRect(0, 0, vid.width, console_state.notify_height);
    } else {
        console_state.notify_height = 0;
    }
}

void SCR_BeforeModalQuery() { scr_full_update = 0; }

void SCR_AfterModalQuery() {
    scr_full_update = 0;
    SCR_RefreshScreen();
}

void SCR_ForceFullRefresh() {
    scr_full_update = 0;
    SCR_RefreshScreen();
}

// Draws and presents one frame: view set-up, background, 3D scene, 2D layers, palette, present,
// capture. The early returns leave the screen as it was.
void SCR_RefreshScreen() {
    if (sys_skip_next_refresh || vid_layer.suspended) return;

    scr_copy_everything = 0;
    scr_copy_top = 0;
    if (scr_disabled_for_loading) {
        // Refreshes stay off while a load runs, but only up to the timeout; after that the flag is
        // dropped and this call goes on to draw.
        if (host_elapsed_time - scr_disabled_time <= SCR_LOADING_TIMEOUT) return;
        scr_disabled_for_loading = 0;
        Console_Print("load failed.\n");
    }

    if (cl_conn.state == CONN_DEDICATED || !scr_initialized || !console_state.initialized) return;
    if (vid.width <= 0 || vid.height <= 0) return;

    if (scr_viewsize.number != old_viewsize || scr_fov.number != old_fov || lcd_x.number != old_lcd_x) {
        old_viewsize = scr_viewsize.number;
        old_fov = scr_fov.number;
        old_lcd_x = lcd_x.number;
        vid.recalc_view = 1;
    }
    // Must come before any drawing, because it may reset scr_full_update and move the view
    // rectangle used below.
    if (vid.recalc_view) SCR_ComputeRefdef();

    D_BeginBufferAccess();
    // With two pages, the two refreshes after a reset tile the background, so neither page keeps
    // old pixels around the view.
    if (scr_full_update++ < vid.page_count) {
        scr_copy_everything = 1;
        Draw_BackTileRect(0, 0, vid.width, vid.height);
        Sbar_MarkDirty();
    }

    SCR_PositionConsole();
    SCR_EraseCenterMessage();
    // Buffer access is closed around the scene, which runs under the frame buffer lock instead,
    // and reopened for the 2D layers. Keep the pairs matched and unnested.
    D_EndBufferAccess();
    VID_LockFrameBuffer();
    screen_update_io.render_scene();
    VID_UnlockFrameBuffer();
    D_BeginBufferAccess();

    DrawLayers();

    D_EndBufferAccess();
    screen_update_io.apply_palette_shifts();

    view_rect_t rect;
    // The widest request wins. With 200 rows and a 48-row bar, the middle case presents the top
    // 152 rows.
    if (scr_copy_everything) {
        rect = {0, 0, vid.width, vid.height, nullptr};
    } else if (scr_copy_top) {
        rect = {0, 0, vid.width, vid.height - scr_sbar_lines, nullptr};
    } else {
        rect = scr_view_rect;
        // The rectangle is a copy, so ending the list here leaves scr_view_rect untouched.
        rect.next = nullptr;
    }
    screen_update_io.present(&rect);
    screen_update_io.capture_frame();
    // A refresh may take long (each console print redraws while the program starts or loads):
    // the mixer catches up, so that a sound started next does not start in the past.
    S_MixExtra();
}

pcx_result_t SCR_WritePCX(FILE* file, const uint8_t* pixels, int width, int height, int row_bytes,
                          const uint8_t* palette) {
    // Worst case is two bytes per pixel; the extra 1000 covers the 128-byte header, the marker and
    // the 768 palette bytes. The sum is 64-bit so that an oversized frame fails the limit below
    // instead of wrapping.
    int64_t size = int64_t{width} * height * 2 + 1000;
    auto* out = width > 0 && height > 0 && size <= 0x7FFFFFFF
                    ? static_cast<uint8_t*>(Hunk_AllocTemp(static_cast<int>(size)))
                    : nullptr;
    if (!out) {
        Console_Print("SCR_ScreenShot_f: not enough memory\n");
        return PCX_NO_MEMORY;
    }
    std::memset(out, 0, kPcxHeaderSize);
    out[0] = 10; // manufacturer
    out[1] = 5;  // version
    out[2] = 1;  // run-length encoding
    out[3] = 8;  // bits per pixel
    PutShort(out + 4, 0);            // x minimum
    PutShort(out + 6, 0);            // y minimum
    // The maxima are inclusive: a width of 320 is stored as 319.
    PutShort(out + 8, width - 1);    // x maximum
    PutShort(out + 10, height - 1);  // y maximum
    PutShort(out + 12, width);       // horizontal resolution
    PutShort(out + 14, height);      // vertical resolution
    out[65] = 1;                     // colour planes
    PutShort(out + 66, width);       // bytes per line
    PutShort(out + 68, 2);           // palette kind

    int64_t at = kPcxHeaderSize;
    for (int y = 0; y < height; y++) {
        // Rows are row_bytes apart, which may exceed the width; the padding is not written.
        const uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * row_bytes;
        for (int x = 0; x < width; x++) {
            // No longer runs are formed: a value that looks like a run count gets a run of one.
            if (row[x] >= kPcxLiteralLimit) out[at++] = kPcxRunMarker;
            // A pixel of 0x20 is stored as is, while 0xC5 becomes C1 C5.
            out[at++] = row[x];
        }
    }
    // Readers look for this marker 769 bytes before the end of the file, so nothing may follow the
    // palette.
    out[at++] = kPcxPaletteMarker;
    std::memcpy(out + at, palette, 768);
    at += 768;

    bool written = std::fwrite(out, 1, static_cast<size_t>(at), file) == static_cast<size_t>(at);
    Hunk_GetHighUsed(); // releases the temporary block
    return written ? PCX_WRITTEN : PCX_WRITE_FAILED;
}

void SCR_ScreenShot_f() {
    // Writes a file: only the local user may.
    if (Cmd_FromRemote()) {
        Console_Print("screenshot can only be used from the local console\n");
        return;
    }
    char name[32];
    char path[COM_PATH_SIZE + 32];
    FILE* file = nullptr;
    for (int i = 0; i < kScreenshotNumbers; i++) {
        Str_FormatBounded(name, sizeof(name), "morvek%04i.pcx", i);
        Str_FormatBounded(path, sizeof(path), "%s/%s", com_gamedir, name);
        // Created exclusively: a name that is taken is never written over.
        file = std::fopen(path, "wbx");
        // Only a taken name moves on to the next number. Another error, such as a missing
        // directory, would repeat for each number, so the search stops with file still null.
        if (file || errno != EEXIST) break;
    }
    if (!file) {
        Console_Print("SCR_ScreenShot_f: Couldn't create a PCX file\n");
        return;
    }

    D_BeginBufferAccess();
    // Without a frame buffer the result counts as a failed write, so the empty file just created
    // is removed below.
    pcx_result_t result = vid.buffer ? SCR_WritePCX(file, vid.buffer, vid.width, vid.height, vid.row_stride,
                                                    vid_layer.saved_palette)
                                     : PCX_WRITE_FAILED;
    D_EndBufferAccess();
    // Buffered bytes may reach the disk only on closing, so a failed close also counts as a failed
    // write.
    bool closed = std::fclose(file) == 0;
    if (result != PCX_WRITTEN || !closed) {
        // A partial file would look like a screenshot.
        std::remove(path);
        if (result != PCX_NO_MEMORY) Console_Print("SCR_ScreenShot_f: Couldn't create a PCX file\n");
        return;
    }
    Console_Print("Wrote %s\n", name);
}
