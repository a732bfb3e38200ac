/*
 * Draws the overlays both renderers share over the scene (centred messages, status icons,
 * frame-rate and speed readouts, plaques, the console) and holds the state they depend on.
 * SCR_Setup comes first, since it registers the variables and loads the icon pictures the draw
 * functions use. SCR_PositionConsole moves scr_con_current towards its target, and
 * SCR_DrawConsoleLayer then draws the console at that height. The loading plaque and the modal
 * query each raise a flag, call the renderer's SCR_RefreshScreen once and lower the flag again, so
 * their draw functions depend on that state. Centre messages and query text share
 * SCR_DrawCenteredLines.
 */
#include "render/screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "client/client.h"
#include "client/keys.h"
#include "client/sbar.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "core/wad.h"
#include "devices/capture.h"
#include "devices/sound.h"
#include "platform/events.h"
#include "render/renderer.h"

int32_t scr_disabled_for_loading;
double scr_disabled_time;
int32_t scr_console_forced_up;
int32_t scr_copy_everything;
int32_t scr_copy_top;
int32_t scr_full_update;
int32_t scr_console_clear_count;
int32_t scr_notify_clear_count;
int32_t scr_center_erase_count;
int32_t scr_center_erase_lines;
// Console heights in pixel rows: where the console is heading and where it stands now. Zero is
// fully hidden.
float scr_con_target;
float scr_con_current;
int32_t scr_drawing_loading_plaque;
int32_t scr_drawing_query;
// Borrowed from the caller of SCR_ModalQuery, not copied.
const char* scr_query_text = "";
view_rect_t scr_view_rect;
int32_t scr_sbar_lines;
int32_t scr_initialized;

char scr_center_text[SCR_CENTER_TEXT_SIZE];
double scr_center_start;
float scr_center_time_left;
int32_t scr_center_lines;

cvar_rec_t default_fov = CVAR("default_fov", "0", 1, 7);
cvar_rec_t scr_fov = CVAR("fov", "90", 1, 6);
cvar_rec_t scr_viewsize = CVAR("viewsize", "100", 1);
cvar_rec_t scr_conspeed = CVAR("scr_conspeed", "99999", 1);
cvar_rec_t scr_showram = CVAR("showram", "1");
cvar_rec_t scr_showturtle = CVAR("showturtle", "0");
cvar_rec_t scr_showpause = CVAR("showpause", "1");
cvar_rec_t scr_centertime = CVAR("scr_centertime", "2");
cvar_rec_t scr_printspeed = CVAR("scr_printspeed", "8");
cvar_rec_t cx_drawfps = CVAR("cx_drawfps", "0", 1);
cvar_rec_t show_speed = CVAR("show_speed", "0");

namespace {
constexpr int kStatusLinesFull = 48;
constexpr double kNetIconDelay = 0.3;
constexpr double kTurtleFrameTime = 0.1;
constexpr double kSpeedInterval = 0.1;
constexpr int kTopLinesRow = 48;
constexpr float kCentreRowFraction = 0.35f;

pic_header_t* scr_ram;
pic_header_t* scr_net;
pic_header_t* scr_turtle;

int turtle_count;
double fps_last_time;
int fps_last_frame;
int fps_value;
double speed_last_time;
// Negative until a first interval has been measured, which keeps the meter blank.
int speed_shown = -1;
float speed_max;

// Steps the view size by 10 through the variable; no range is enforced here. recalc_view marks the
// view geometry as out of date.
void SizeUp_f() {
    Cvar_SetFloat("viewsize", scr_viewsize.number + 10);
    vid.recalc_view = 1;
}

void SizeDown_f() {
    Cvar_SetFloat("viewsize", scr_viewsize.number - 10);
    vid.recalc_view = 1;
}

// Up to four lines start at 35% of the height (row 358 of 1024); longer texts start at the fixed
// row 48 to leave more room below.
int CentreFirstRow(int lines) { return lines > 4 ? kTopLinesRow : static_cast<int>(kCentreRowFraction * vid.height); }

// Counts newlines plus one, so an empty text is one line and "a\nb" is two. Wrapping of long lines
// is not counted.
int LineCount(const char* text) {
    int lines = 1;
    for (const char* p = text; *p; p++) lines += *p == '\n';
    return lines;
}

bool InGame() { return cl.world && cl_conn.signon == SIGNON_STAGES; }
} // namespace

// Draws a single row, 8 pixels per character, with no wrapping or newline handling. Reading the
// bytes as unsigned keeps codes above 127 positive.
void Draw_Text(int x, int y, const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++, x += 8) Draw_CharAt(x, y, *p);
}

void SCR_Setup() {
    R_RegisterScreenVariables();
    for (cvar_rec_t* v : {&default_fov, &scr_fov, &scr_viewsize, &scr_conspeed, &scr_showram, &scr_showturtle,
                          &scr_showpause, &scr_centertime, &scr_printspeed, &cx_drawfps, &show_speed}) {
        Cvar_RegisterVariable(v, R_ScreenVariableCallback(v));
    }
    Cmd_AddCommand("screenshot", SCR_ScreenShot_f);
    Cmd_AddCommand("sizeup", SizeUp_f);
    Cmd_AddCommand("sizedown", SizeDown_f);
    scr_ram = Draw_PicFromWadLump("ram");
    scr_net = Draw_PicFromWadLump("net");
    scr_turtle = Draw_PicFromWadLump("turtle");
    scr_initialized = 1;
    Capture_Init();
}

// Lines are counted in the stored copy, so text cut off by the buffer size does not count. The
// start time is cl.time, which the intermission's typing effect measures from.
void SCR_SetCenterMessage(const char* text) {
    Str_CopyBounded(scr_center_text, text, sizeof(scr_center_text));
    scr_center_time_left = scr_centertime.number;
    scr_center_start = cl.time;
    scr_center_lines = LineCount(scr_center_text);
}

// Centres each line on its own: 10 characters in a 320-wide frame start at x = 120. `count` limits
// the characters drawn over the whole text; a negative count draws them all, and newlines use none
// of it.
void SCR_DrawCenteredLines(const char* text, int y, int count) {
    const char* start = text;
    // Text past the bottom is not drawn: a long text must not run out of the frame.
    while (y + 8 <= vid.height) {
        // A line ends at a newline, at the end of the text or at SCR_CENTER_LINE_CHARS, where the
        // rest carries on in the next row.
        int length = 0;
        while (length < SCR_CENTER_LINE_CHARS && start[length] && start[length] != '\n') length++;
        int x = (vid.width - 8 * length) / 2;
        for (int j = 0; j < length; j++, x += 8) {
            if (count == 0) return;
            Draw_CharAt(x, y, static_cast<unsigned char>(start[j]));
            if (count > 0) count--;
        }
        y += 8;
        start += length;
        // Skips one newline only, so a line of exactly the full width followed by a newline leaves
        // no blank row, while two newlines in a row do.
        if (*start == '\n') start++;
        if (!*start) return;
    }
}

void SCR_DrawCenterMessage() {
    scr_copy_top = 1;
    // Keeps the tallest message so far, so a shorter one that follows does not shrink the area to
    // erase.
    scr_center_erase_lines = std::max(scr_center_erase_lines, scr_center_lines);
    scr_center_time_left -= static_cast<float>(host_frame_delta);
    // The time runs down even while a menu or the console has the keys. In an intermission the
    // message stays up regardless.
    if (scr_center_time_left <= 0 && !cl.intermission) return;
    if (key_dest != KEYDEST_GAME) return;

    int count = -1;
    // Types the text out at scr_printspeed characters a second: at 8, 2.5 seconds show 20. The
    // floor of zero matters because a negative count would draw the whole text.
    if (cl.intermission) count = std::max(0, static_cast<int>((cl.time - scr_center_start) * scr_printspeed.number));
    scr_center_erase_count = 0;
    SCR_DrawCenteredLines(scr_center_text, CentreFirstRow(scr_center_lines), count);
}

// Gives the vertical angle that matches fov_x at this frame shape. x is width over the tangent of
// half the horizontal angle, and the arctangent of height / x is half the vertical one: 90 degrees
// at 320 x 200 gives about 64. The negated range test also rejects NaN.
float SCR_ComputeFovY(float fov_x, float width, float height) {
    if (!(fov_x >= 1 && fov_x <= 179)) Sys_FatalError("Bad fov: %f", fov_x);
    double x = width / std::tan(fov_x / 360.0 * std::numbers::pi);
    return static_cast<float>(std::atan(height / x) * 360.0 / std::numbers::pi);
}

void SCR_DrawRamIcon() {
    if (scr_showram.number == 0 || !d_cache_thrashed) return;
    Draw_Pic(scr_view_rect.x + 32, scr_view_rect.y, scr_ram);
}

// Shows from the third slow frame in a row; one frame shorter than 0.1 seconds starts the count
// again.
void SCR_DrawTurtleIcon() {
    if (scr_showturtle.number == 0) return;
    if (host_frame_delta < kTurtleFrameTime) {
        turtle_count = 0;
        return;
    }
    if (++turtle_count < 3) return;
    Draw_Pic(scr_view_rect.x, scr_view_rect.y, scr_turtle);
}

// Shown once 0.3 seconds pass without a server message, but not during demo playback.
void SCR_DrawNetIcon() {
    if (host_elapsed_time - cl.last_message_time < kNetIconDelay) return;
    if (cl_conn.playing_back) return;
    Draw_Pic(scr_view_rect.x + 64, scr_view_rect.y, scr_net);
}

void SCR_DrawFrameRate() {
    double elapsed = host_elapsed_time - fps_last_time;
    if (elapsed > 1.0) {
        // Averages over the real elapsed time and rounds to nearest: 73 frames in 1.2 seconds give
        // 61. This runs before the cx_drawfps test, so the count stays current while the display
        // is off.
        fps_value = static_cast<int>((host_frame_number - fps_last_frame) / elapsed + 0.5);
        fps_last_time = host_elapsed_time;
        fps_last_frame = host_frame_number;
    }
    if (cx_drawfps.number == 0) return;
    char text[16];
    Str_FormatBounded(text, sizeof(text), "%3d", fps_value);
    // Moves down a row when the speed meter occupies row 8.
    Draw_Text(vid.width - 48, show_speed.number != 0 ? 16 : 8, text);
}

void SCR_DrawSpeedMeter() {
    if (show_speed.number == 0) return;
    if (speed_last_time > host_elapsed_time) {
        // Time went back (a map change): start over.
        speed_last_time = host_elapsed_time;
        speed_shown = -1;
        speed_max = 0;
        return;
    }
    // Horizontal speed only. The meter shows the highest value of the last finished interval, so
    // short peaks are not lost between updates.
    float speed = std::sqrt(cl.velocity[0] * cl.velocity[0] + cl.velocity[1] * cl.velocity[1]);
    speed_max = std::max(speed_max, speed);
    if (speed_shown >= 0) {
        char text[16];
        Str_FormatBounded(text, sizeof(text), "%3d", speed_shown);
        // Setting the high bit picks the digits from the upper half of the console font.
        for (int i = 0; text[i]; i++)
            Draw_CharAt(vid.width - 48 + 8 * i, 8, static_cast<unsigned char>(text[i]) | 0x80);
    }
    if (host_elapsed_time - speed_last_time >= kSpeedInterval) {
        speed_shown = static_cast<int>(speed_max);
        speed_max = 0;
        speed_last_time = host_elapsed_time;
    }
}

void SCR_DrawPausePlaque() {
    if (scr_showpause.number == 0 || !cl.paused) return;
    pic_header_t* pic = Draw_CachePic("gfx/pause.lmp");
    // Centred in the area above the bottom 48 rows: a 24-row picture in a 200-row frame starts at
    // row 64.
    Draw_Pic((vid.width - pic->width) / 2, (vid.height - kStatusLinesFull - pic->height) / 2, pic);
}

void SCR_DrawLoadingPlaque() {
    if (!scr_drawing_loading_plaque) return;
    pic_header_t* pic = Draw_CachePic("gfx/loading.lmp");
    Draw_Pic((vid.width - pic->width) / 2, (vid.height - kStatusLinesFull - pic->height) / 2, pic);
}

void SCR_PositionConsole() {
    Console_FitWidth();
    // Leaves the console height that SCR_StartLoadingPlaque has just zeroed alone while the plaque
    // is drawn.
    if (scr_drawing_loading_plaque) return;

    if (InGame()) {
        scr_console_forced_up = 0;
        scr_con_target = key_dest == KEYDEST_CONSOLE ? static_cast<float>(vid.height / 2) : 0.0f;
    } else {
        scr_console_forced_up = 1;
        // Outside a running game the console covers the whole frame at once; setting both values
        // leaves nothing to slide.
        scr_con_target = scr_con_current = static_cast<float>(vid.height);
    }

    // A timescale of zero or less counts as 1, which avoids dividing by zero.
    double scale = host_timescale.number > 0 ? host_timescale.number : 1.0;
    auto step = static_cast<float>(scr_conspeed.number * host_frame_delta / scale);
    if (scr_con_target < scr_con_current) {
        // Clamping to the target stops a large step from overshooting, so the console cannot swing
        // back and forth around it.
        scr_con_current = std::max(scr_con_current - step, scr_con_target);
    } else if (scr_con_target > scr_con_current) {
        scr_con_current = std::min(scr_con_current + step, scr_con_target);
    }
    SCR_TileClearAroundConsole();
}

void SCR_DrawConsoleLayer() {
    if (scr_con_current > 0) {
        // The console can cover any part of the frame, so all of it is copied to the screen.
        scr_copy_everything = 1;
        Console_DrawDown(static_cast<int>(scr_con_current), true);
        scr_console_clear_count = 0;
    } else if (key_dest == KEYDEST_GAME || key_dest == KEYDEST_CHAT) {
        Console_DrawNotifyLines();
    }
}

// Sound is silenced in every case, but the plaque appears only with a fully signed-on connection.
// After the one refresh the screen is marked disabled, with the time noted, until
// SCR_StopLoadingPlaque clears the mark.
void SCR_StartLoadingPlaque() {
    S_SilenceAll(1);
    if (cl_conn.state != CONN_CONNECTED || cl_conn.signon != SIGNON_STAGES) return;
    Console_ResetNotify();
    scr_center_time_left = 0;
    scr_con_current = 0;
    scr_drawing_loading_plaque = 1;
    scr_full_update = 0;
    Sbar_MarkDirty();
    SCR_RefreshScreen();
    scr_drawing_loading_plaque = 0;
    scr_disabled_for_loading = 1;
    scr_disabled_time = host_elapsed_time;
    scr_full_update = 0;
}

void SCR_StopLoadingPlaque() {
    scr_disabled_for_loading = 0;
    scr_full_update = 0;
    Console_ResetNotify();
}

// Blocks until y, n or Escape is pressed, and returns true only for y. A timeout of 0 sets no
// limit; a timeout, a quit request or a headless display counts as no. A dedicated server has
// nobody to ask and gets true at once.
bool SCR_ModalQuery(const char* text, double timeout_seconds) {
    if (cl_conn.state == CONN_DEDICATED) return true;

    SCR_BeforeModalQuery();
    scr_query_text = text;
    scr_drawing_query = 1;
    SCR_RefreshScreen();
    scr_drawing_query = 0;
    S_ClearBuffer();

    // Only a key pressed while the question stands answers it.
    last_key_pressed = 0;
    double start = Sys_Seconds();
    bool in_time = true;
    for (;;) {
        // Set again on each pass, because a key that is no answer leaves the question standing.
        key_grab_count = -1;
        Events_DispatchWindowMessages();
        int answer = last_key_pressed;
        if (answer == 'y' || answer == 'n' || answer == K_ESCAPE) break;
        // Nobody can answer on a headless display, and a quit request must not wait for one.
        if (Events_QuitRequested() || Events_NoUserDisplay()) {
            in_time = false;
            break;
        }
        if (timeout_seconds != 0 && Sys_Seconds() > start + timeout_seconds) {
            in_time = false;
            break;
        }
        Events_Sleep(1);
    }
    // A question left without an answering key must not swallow the next one.
    if (key_grab_count < 0) key_grab_count = 0;

    SCR_AfterModalQuery();
    return in_time && last_key_pressed == 'y';
}

// A count of -1 draws the whole question at once.
void SCR_DrawModalText() { SCR_DrawCenteredLines(scr_query_text, static_cast<int>(kCentreRowFraction * vid.height), -1); }
