/*
 * Keeps one SDL window and one OpenGL context in a single static record that every window and
 * context call here reads or changes. Video has to be started first, then the window opened, then
 * the context created on it; closing goes the other way and removes the context before the window.
 * Mode changes reshape the existing window, so the context and what it holds live on. Display
 * queries go to display 0 and answer false or zeros while video is not running.
 */
#include "platform/gl_context.h"

#include <SDL2/SDL.h>

#include <cstring>

#include "platform/events.h"

namespace {
struct gl_context_state_t {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    // True in both full-screen styles, the switched mode and the desktop's own, so that a return
    // to a window knows it must leave full screen first.
    bool fullscreen = false;
    char error[256] = "";
};
gl_context_state_t ctx;

// Copies the text at once, because SDL's own error string is overwritten by later failures. A
// later success does not clear the copy, so it has meaning only right after a call that failed and
// kept it.
void KeepError() { SDL_strlcpy(ctx.error, SDL_GetError(), sizeof(ctx.error)); }

gl_display_mode_t FromSdl(const SDL_DisplayMode& m) {
    return {m.w, m.h, static_cast<int32_t>(SDL_BITSPERPIXEL(m.format)), m.refresh_rate};
}

// SDL names a 24-bit-colour format with 24 bits per pixel; the display's own 32-bit modes report
// 24 too, and both are the same to a window of ours.
bool SameDepth(int a, int b) { return a == b || (a >= 24 && b >= 24); }

// The full-screen mode SDL will set for the request, or false.
bool ClosestMode(const gl_display_mode_t& mode, SDL_DisplayMode* out) {
    // The requested depth is not passed to SDL: the pixel format asked for is the desktop's, and
    // the depth is only compared afterwards.
    SDL_DisplayMode wanted{};
    wanted.w = mode.width;
    wanted.h = mode.height;
    wanted.refresh_rate = mode.refresh_rate;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) wanted.format = desktop.format;
    if (!SDL_GetClosestDisplayMode(0, &wanted, out)) return false;
    // SDL may offer a larger mode than the one asked for, so a request for 1000x700 answered with
    // 1024x768 is refused here. A differing refresh rate is accepted. For depth, 32 against SDL's
    // 24 passes, 16 against 24 does not.
    return out->w == mode.width && out->h == mode.height &&
           SameDepth(static_cast<int>(SDL_BITSPERPIXEL(out->format)), mode.bits_per_pixel);
}
} // namespace

bool GLContext_StartVideo() {
    // SDL counts subsystem starts, so a repeated call returns before adding another.
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        KeepError();
        return false;
    }
    return true;
}

const char* GLContext_Error() { return ctx.error; }

bool GLContext_ListDisplayMode(int index, gl_display_mode_t* mode) {
    // A failed mode count is negative, which puts each index past the end and ends the caller's
    // listing.
    if (!SDL_WasInit(SDL_INIT_VIDEO) || index < 0 || index >= SDL_GetNumDisplayModes(0)) return false;
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, index, &m) != 0) return false;
    *mode = FromSdl(m);
    return true;
}

bool GLContext_TestDisplayMode(const gl_display_mode_t& mode) {
    SDL_DisplayMode closest;
    return SDL_WasInit(SDL_INIT_VIDEO) && ClosestMode(mode, &closest);
}

gl_display_mode_t GLContext_DesktopMode() {
    SDL_DisplayMode m;
    if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetDesktopDisplayMode(0, &m) != 0) return {};
    return FromSdl(m);
}

bool GLContext_OpenWindow(const char* title, int width, int height) {
    if (ctx.window) return true;
    // The attributes come before the window because SDL chooses the pixel format while creating
    // it; setting them later would not change this window.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // No profile or version: the compatibility profile keeps the fixed-function pipeline and
    // binds the engine's own texture numbers.
    for (int depth : {32, 24, 16}) {
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
        // A width or height of zero or less becomes 1.
        ctx.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width > 0 ? width : 1,
                                      height > 0 ? height : 1, SDL_WINDOW_OPENGL);
        if (ctx.window) break;
        KeepError();
    }
    if (!ctx.window) return false;
    // Text input must be on for SDL to send the text events from which the event pump takes a
    // key's character.
    SDL_StartTextInput();
    Events_SetWindowOpen(true);
    return true;
}

bool GLContext_WindowExists() { return ctx.window != nullptr; }

bool GLContext_ApplyWindowMode(int width, int height, gl_window_style_t style, int refresh_rate, int x, int y) {
    if (!ctx.window) return false;
    if (style == GL_WINDOW_FULLSCREEN) {
        SDL_DisplayMode mode;
        // Both tries ask SDL for the same mode and differ only in the depth they accept: 32 passes
        // a format of 24 bits or more, 16 passes a 16-bit desktop.
        if (!ClosestMode({width, height, 32, refresh_rate}, &mode) && !ClosestMode({width, height, 16, refresh_rate}, &mode))
            return false;
        // The display mode is set first, since the switch to full screen uses the mode the window
        // holds at that moment.
        if (SDL_SetWindowDisplayMode(ctx.window, &mode) != 0 || SDL_SetWindowFullscreen(ctx.window, SDL_WINDOW_FULLSCREEN) != 0) {
            KeepError();
            return false;
        }
        ctx.fullscreen = true;
        return true;
    }
    if (style == GL_WINDOW_DESKTOP) {
        if (SDL_SetWindowFullscreen(ctx.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            KeepError();
            return false;
        }
        ctx.fullscreen = true;
        return true;
    }
    // Full screen is left before the border, size and place are set, because SDL does not change
    // the border of a full-screen window.
    if (ctx.fullscreen) SDL_SetWindowFullscreen(ctx.window, 0);
    ctx.fullscreen = false;
    SDL_SetWindowBordered(ctx.window, style == GL_WINDOW_POPUP ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowSize(ctx.window, width, height);
    // Each coordinate is judged alone: x = -1 with y = 40 centres the window across and puts it 40
    // down.
    SDL_SetWindowPosition(ctx.window, x < 0 ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : x,
                          y < 0 ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : y);
    SDL_ShowWindow(ctx.window);
    return true;
}

void GLContext_MinimiseWindow() {
    if (ctx.window) SDL_MinimizeWindow(ctx.window);
}

void GLContext_CloseWindow() {
    // The context goes first, as releasing it still needs the window's handle.
    GLContext_DeleteContext();
    if (!ctx.window) return;
    SDL_StopTextInput();
    SDL_DestroyWindow(ctx.window);
    ctx.window = nullptr;
    ctx.fullscreen = false;
    Events_SetWindowOpen(false);
}

bool GLContext_CreateContext() {
    if (ctx.context) return true;
    if (!ctx.window) return false;
    // SDL also makes a new context current. A repeated call returns early above and does not do so
    // again.
    ctx.context = SDL_GL_CreateContext(ctx.window);
    if (!ctx.context) KeepError();
    return ctx.context != nullptr;
}

bool GLContext_MakeCurrent() {
    if (!ctx.window || !ctx.context) return false;
    if (SDL_GL_MakeCurrent(ctx.window, ctx.context) != 0) {
        KeepError();
        return false;
    }
    return true;
}

void GLContext_DeleteContext() {
    if (!ctx.context) return;
    // Unbinds the context from this thread before deleting it.
    SDL_GL_MakeCurrent(ctx.window, nullptr);
    SDL_GL_DeleteContext(ctx.context);
    ctx.context = nullptr;
}

void GLContext_SwapBuffers() {
    if (ctx.window && ctx.context) SDL_GL_SwapWindow(ctx.window);
}

void* GLContext_ProcAddress(const char* name) { return ctx.context ? SDL_GL_GetProcAddress(name) : nullptr; }

bool GLContext_SetSwapInterval(int interval) {
    if (!ctx.context) return false;
    // A driver can accept the call and still run at another interval, so the value is read back
    // and compared.
    return SDL_GL_SetSwapInterval(interval) == 0 && SDL_GL_GetSwapInterval() == interval;
}

bool GLContext_ReadGammaRamp(uint16_t* ramp) {
    if (!ctx.window) return false;
    // The caller's array holds 768 entries: red from 0, green from 256, blue from 512.
    return SDL_GetWindowGammaRamp(ctx.window, ramp, ramp + GL_GAMMA_RAMP_SIZE, ramp + 2 * GL_GAMMA_RAMP_SIZE) == 0;
}

bool GLContext_WriteGammaRamp(const uint16_t* ramp) {
    if (!ctx.window) return false;
    return SDL_SetWindowGammaRamp(ctx.window, ramp, ramp + GL_GAMMA_RAMP_SIZE, ramp + 2 * GL_GAMMA_RAMP_SIZE) == 0;
}

SDL_Window* GLContext_Window() { return ctx.window; }
