// The one window and OpenGL context a GL test program shares: opened by the first fixture that
// needs it, kept for the process so textures other tests loaded stay valid, made current.
#pragma once

#include <SDL2/SDL.h>

#include "platform/gl_context.h"

inline bool GLTest_OpenSharedWindow(int width, int height) {
    if (!GLContext_WindowExists()) {
        // A shared X server busy with other tests' windows may refuse a connection for a moment.
        bool started = false;
        for (int attempt = 0; attempt < 5 && !started; attempt++) {
            started = GLContext_StartVideo();
            if (!started) SDL_Delay(200);
        }
        if (!started || !GLContext_OpenWindow("GLMorvek", width, height) || !GLContext_CreateContext()) return false;
    }
    return GLContext_MakeCurrent();
}
