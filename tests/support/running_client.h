// A client started in the test's own process, as the program entry starts it, and the driving of
// it: host frames in real time and keys pushed as SDL events.
#pragma once

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/common.h"
#include "core/host.h"
#include "core/sys/sys.h"

// `words` is the whole command line, the program's name first; `base` must outlive the host.
inline void StartClientInProcess(const std::string& base, const std::vector<std::string>& words, int heap_size) {
    static std::vector<std::string> kept;
    static std::vector<char*> argv;
    kept = words;
    argv.clear();
    for (auto& w : kept) argv.push_back(w.data());
    argv.push_back(nullptr);
    COM_SetupArgs(static_cast<int>(kept.size()), argv.data());
    static host_params_t params;
    params.basedir = base.c_str();
    params.arg_count = com_argc;
    params.arg_values = com_argv;
    params.heap_size = heap_size;
    params.heap_base = std::calloc(1, static_cast<size_t>(heap_size));
    Sys_Startup();
    Host_Init(&params);
}

// Host frames in real time, until `done` or the seconds have passed.
inline bool FramesUntil(double seconds, const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Host_AdvanceFrame(0.02f);
        if (done()) return true;
    }
    return false;
}

// Each key pressed and released, then one frame: one key a frame, as a player types them.
inline void PushKeysOneAFrame(const std::vector<SDL_Scancode>& keys) {
    for (SDL_Scancode k : keys) {
        for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event e{};
            e.type = type;
            e.key.keysym.scancode = k;
            SDL_PushEvent(&e);
        }
        Host_AdvanceFrame(0.02f);
    }
}
