// Recording doubles of the engine's subsystems, one file each: a test program links the doubles
// of the subsystems it does not test, and every call into them lands in one trace.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

extern std::vector<std::string> double_trace;
// Run inside the double of that name (after it is traced), e.g. to raise a host error.
extern std::function<void(const std::string&)> double_action;

// The render doubles' pictures: a record per name (a WAD lump or an LMP path), its size from
// double_picture_sizes or the default; Draw_Pic and the like trace "<call> x y name".
struct pic_header_t;
constexpr int DOUBLE_PICTURE_WIDTH = 64;
constexpr int DOUBLE_PICTURE_HEIGHT = 16;
extern std::map<std::string, std::pair<int, int>> double_picture_sizes;
pic_header_t* Double_Picture(const char* name);
// What the modal query double answers (false after a reset).
extern bool double_query_answer;
// The last palette the video double was given (768 bytes).
extern std::vector<unsigned char> double_palette;
// When set, the render doubles' Draw_CharAt hands each call here instead of tracing it (a frame
// of text draws thousands of characters). Tests that set it clear it.
extern std::function<void(int x, int y, int code)> double_draw_char;

// The settings pages' renderer entry points: whether the display is a window, why brightness or
// the modes cannot be changed (null: they can; all reset). Brightness is "gamma"; the renderer's
// preference rows show "renderer row N" and trace "R_ChangePreference row direction".
extern int double_windowed;
extern const char* double_brightness_locked_text;
extern const char* double_modes_locked_text;
// What the input double answers for the buffered mouse (false after a reset).
extern bool double_mouse_smoothing;

// What the quit menu double answers when asked whether it can confirm (false after a reset).
extern bool double_quit_menu_available;

// Clears the trace and the action, and gives every doubled subsystem linked in the state it
// has before its start-up.
void Doubles_Reset();
// Clears only the trace and the action, for programs whose own subsystems keep their state.
void Doubles_ClearTrace();
// Each doubles file registers how its subsystem's state goes back (a static of this type).
struct double_state_reset_t {
    explicit double_state_reset_t(void (*reset)());
};
// Records a call (a name, or a name with its arguments) and runs double_action on it.
void Double_Trace(const std::string& entry);

#define DOUBLE(name) \
    void name() { Double_Trace(#name); }
// A traced call whose arguments are left out of the trace.
#define DOUBLE_ARGS(name, ...) \
    void name(__VA_ARGS__) { Double_Trace(#name); }
