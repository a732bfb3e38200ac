// The OpenGL window and context: the display's modes, one window with one context for the whole
// run (a mode change resizes, moves or (un)fullscreens it), entry-point lookup, swap control and
// the display's gamma ramp. On SDL2 and the system's OpenGL.
#pragma once

#include <cstdint>

struct gl_display_mode_t {
    int32_t width, height, bits_per_pixel, refresh_rate;
};

enum gl_window_style_t : int32_t {
    GL_WINDOW_CAPTIONED = 0,
    GL_WINDOW_POPUP = 1,      // borderless, for a window the size of the screen
    GL_WINDOW_FULLSCREEN = 2, // the display switched to the window's mode
    GL_WINDOW_DESKTOP = 3,    // full screen at the desktop's own mode
};

constexpr int GL_GAMMA_RAMP_SIZE = 256;

// Starts SDL's video; false (with GLContext_Error) when there is no display.
bool GLContext_StartVideo();
const char* GLContext_Error();

// Display 0's settings one by one from index 0; false past the last.
bool GLContext_ListDisplayMode(int index, gl_display_mode_t* mode);
// Whether the display can be set to that size and depth (the closest mode it offers is it).
bool GLContext_TestDisplayMode(const gl_display_mode_t& mode);
// The desktop's mode; a zero record without a display.
gl_display_mode_t GLContext_DesktopMode();

// The window with its pixel format (RGB 8 bits each, double buffer, depth 32, else 24, else 16),
// shown at once. False when no depth gives a pixel format.
bool GLContext_OpenWindow(const char* title, int width, int height);
bool GLContext_WindowExists();
// The window takes the mode: its size, style and place (x, y; centred when negative). False when
// the display refuses a full-screen mode.
bool GLContext_ApplyWindowMode(int width, int height, gl_window_style_t style, int refresh_rate, int x, int y);
void GLContext_MinimiseWindow();
void GLContext_CloseWindow();

// The context of the window; made current once.
bool GLContext_CreateContext();
bool GLContext_MakeCurrent();
void GLContext_DeleteContext();
void GLContext_SwapBuffers();
// An entry point of the driver, or null.
void* GLContext_ProcAddress(const char* name);
// Sets the swap interval; true when the driver then reports it.
bool GLContext_SetSwapInterval(int interval);

// The window's gamma ramp: red, green, blue rows of 256 entries. False when the display has no
// ramp or refuses one.
bool GLContext_ReadGammaRamp(uint16_t* ramp);
bool GLContext_WriteGammaRamp(const uint16_t* ramp);

struct SDL_Window* GLContext_Window();
