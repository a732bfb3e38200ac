// Mouse and joystick tests: the input devices on SDL's dummy video driver, key events recorded
// instead of handled, and the client's variables at their defaults.
#pragma once

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "client/client.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "devices/input.h"
#include "tests/support/engine.h"

// One call of the key handler, comparable so that whole sequences can be checked with EXPECT_EQ.
struct key_event_t {
    int key;
    int down;
    bool operator==(const key_event_t& other) const { return key == other.key && down == other.down; }
};

// Inline gives all the sources that include this header one shared list. SetUp empties it before
// each test.
inline std::vector<key_event_t> recorded_keys;
inline void RecordKey(int key, int down) { recorded_keys.push_back({key, down}); }

// Lets a failed comparison print readable keys: a press of key 5 shows as "+5", its release as
// "-5".
inline std::ostream& operator<<(std::ostream& out, const key_event_t& k) {
    return out << (k.down ? "+" : "-") << k.key;
}

// A press and a release.
inline std::vector<key_event_t> Clicks(int key, int count) {
    std::vector<key_event_t> keys;
    for (int i = 0; i < count; i++) {
        keys.push_back({key, 1});
        keys.push_back({key, 0});
    }
    return keys;
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestEngine_Init();
        // Taken before Open can replace the command line, so that TearDown can put the old one
        // back.
        saved_args_.assign(com_argv, com_argv + com_argc);
        // The static initialiser runs once per process, so the variables are registered for the
        // first test only. Later tests just reset their values, which is why this has to come
        // before the loop of defaults.
        static bool registered = [] {
            CL_Setup();
            // Static because its address is handed to the registry and has to outlive this lambda.
            static cvar_rec_t fullpitch = CVAR("cx_fullpitch", "0");
            Cvar_RegisterVariable(&fullpitch, nullptr);
            IN_Setup();
            IN_Close();
            return true;
        }();
        (void)registered;
        static const char* const defaults[][2] = {
            {"sensitivity", "3"}, {"m_yaw", "0.022"}, {"m_pitch", "0.022"}, {"m_forward", "1"}, {"m_side", "0.8"},
            {"freelook", "1"},    {"lookstrafe", "0"}, {"lookspring", "0"}, {"m_filter", "0"},   {"m_accel", "0"},
            {"m_forcewheel", "0"}, {"m_directinput", "0"}, {"cx_fullpitch", "0"}, {"joystick", "0"}};
        for (const auto& [name, value] : defaults) Cvar_Set(name, value);
        // View angles add up from frame to frame, so tests that check them rely on starting from
        // zero.
        cl = {};
        button_mlook = button_speed = button_strafe = {};
        noclip_angle_mode = 0;
        window_center[0] = 320;
        window_center[1] = 240;
        recorded_keys.clear();
        in_key_event = RecordKey;
    }

    void TearDown() override {
        IN_Close();
        host_initialized = 0;
        COM_SetupArgs(static_cast<int>(saved_args_.size()), saved_args_.data());
        in_key_event = saved_key_event_;
    }

    // Starts input with these options and takes the mouse.
    void Open(const std::vector<std::string>& args = {}) {
        arg_texts_ = {"morvek-test"};
        arg_texts_.insert(arg_texts_.end(), args.begin(), args.end());
        arg_pointers_.clear();
        // The pointers are taken only once arg_texts_ is complete, since growing that vector could
        // move its strings. Both vectors are members, so the texts outlive this call.
        for (auto& a : arg_texts_) arg_pointers_.push_back(a.data());
        COM_SetupArgs(static_cast<int>(arg_pointers_.size()), arg_pointers_.data());
        IN_Setup();
        IN_CaptureMouse();
    }

    static void Push(const SDL_Event& event) {
        // SDL_PushEvent wants a non-const pointer and copies the event into its queue, so a local
        // copy is enough.
        SDL_Event copy = event;
        SDL_PushEvent(&copy);
    }
    static void Motion(int x, int y) {
        SDL_Event e{};
        // Only the relative movement is filled in; the absolute position stays 0.
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = x;
        e.motion.yrel = y;
        Push(e);
    }
    static void Wheel(int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = y;
        Push(e);
    }
    static void Button(Uint8 button, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = button;
        Push(e);
    }

    std::vector<char*> saved_args_;
    std::vector<std::string> arg_texts_;
    std::vector<char*> arg_pointers_;
    // Read when the fixture is constructed, before SetUp installs RecordKey, so it holds the real
    // handler for TearDown to restore.
    void (*saved_key_event_)(int, int) = in_key_event;
};
