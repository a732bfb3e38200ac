// The sound system on a game directory of the test's own files: the output is the in-memory
// ring (11025 Hz, 16-bit stereo) unless a test asks for "-simsound" or a real SDL driver.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/model.h"
#include "core/zone.h"
#include "devices/cdaudio.h"
#include "devices/sfx.h"
#include "devices/sound.h"
#include "devices/sound_output.h"
#include "platform/sound_device.h"
#include "render/texture.h"
#include "tests/support/engine.h"
#include "tests/support/temp_dir.h"
#include "tools/lib/wav.h"

// A mono sound with the given 16-bit values.
inline tool::Sound MonoSound(std::vector<int16_t> samples, int rate = 11025, int bits = 16, int loop_start = -1,
                             int loop_length = 0) {
    tool::Sound sound;
    sound.rate = rate;
    sound.bits = bits;
    sound.samples = std::move(samples);
    sound.loop_start = loop_start;
    sound.loop_length = loop_length;
    return sound;
}

// A ramp of n values from `first` in steps of `step`.
inline std::vector<int16_t> Ramp(int n, int first = 0, int step = 100) {
    std::vector<int16_t> values;
    for (int i = 0; i < n; i++) values.push_back(static_cast<int16_t>(first + i * step));
    return values;
}

inline std::string WavText(const tool::Sound& sound) { return tool::ToString(tool::BuildWav(sound)); }

// The lines one command (or a call) printed, without the file system's lookups.
template <typename F> std::string Printed(F&& run) {
    TestEngine_BeginCapture();
    run();
    std::string all = TestEngine_EndCapture();
    std::string kept;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        end = end == std::string::npos ? all.size() : end + 1;
        std::string line = all.substr(at, end - at);
        if (line.rfind("FindFile: ", 0) != 0 && line.rfind("PackFile: ", 0) != 0) kept += line;
        at = end;
    }
    return kept;
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestEngine_Init();
        saved_args_.assign(com_argv, com_argv + com_argc);
        cl_conn.state = CONN_DISCONNECTED;
        cl = {};
        // The commands and variables live for the whole process: they are made before the
        // first test's memory mark.
        static bool registered = [] {
            Mod_InitNoVis();
            R_InitDefaultTexture();
            sound_ring_driver = &sound_ring_memory;
            S_Setup();
            S_Close();
            Cache_Flush();
            // "cd" comes with the CD player's start.
            static char program[] = "morvek-test", cdaudio[] = "-cdaudio";
            static char* cd_args[] = {program, cdaudio, nullptr};
            COM_SetupArgs(2, cd_args);
            CDAudio_Init();
            CDAudio_Shutdown();
            return true;
        }();
        (void)registered;
        low_mark_ = Hunk_GetLowUsed();
        sound_ring_driver = &sound_ring_memory;
        // Each test starts the output as a fresh program does.
        first_output_start = 1;
        direct_output_chosen = wave_output_chosen = 0;
        sound_block_count = 0;
        for (float* v : {listener_origin, listener_forward, listener_right, listener_up}) std::memset(v, 0, 3 * sizeof(float));
        // Before the host is up a set value becomes the default too: each goes back by name.
        static const char* const defaults[][2] = {
            {"volume", "0.7"},   {"loadas8bit", "0"},    {"precache", "1"},     {"nosound", "0"},
            {"_snd_mixahead", "0.1"}, {"ambient_level", "0.3"}, {"ambient_fade", "100"}, {"snd_show", "0"},
            {"snd_noextraupdate", "0"}, {"bgmvolume", "1"}};
        for (const auto& [name, value] : defaults) Cvar_Set(name, value);
    }

    void TearDown() override {
        S_Close();
        S_SetMusicPainter(nullptr);
        Cache_Flush();
        COM_ShutdownSearchPath();
        Hunk_FreeToLowMark(low_mark_);
        sound_ring_driver = &sound_ring_sdl;
        COM_SetupArgs(static_cast<int>(saved_args_.size()), saved_args_.data());
        cl = {};
        host_frame_active = 0;
    }

    // A file in the game directory.
    void Put(const std::string& name, const std::string& bytes) { base_.Write("zu1/" + name, bytes); }
    void PutSound(const std::string& name, const tool::Sound& sound) { Put("sound/" + name, WavText(sound)); }

    // The command line after the program path.
    void SetArgs(const std::vector<std::string>& args) {
        arg_texts_ = {"morvek-test"};
        arg_texts_.insert(arg_texts_.end(), args.begin(), args.end());
        arg_pointers_.clear();
        for (auto& a : arg_texts_) arg_pointers_.push_back(a.data());
        COM_SetupArgs(static_cast<int>(arg_pointers_.size()), arg_pointers_.data());
    }

    // Mounts the game directory and starts sound with these options.
    void Start(const std::vector<std::string>& args = {}) {
        SetArgs(args);
        host_params.basedir = base_.path().c_str();
        host_params.cachedir = nullptr;
        COM_SetupSearchPath();
        start_output_ = Printed([] { S_Setup(); });
    }

    sfx_data_t* Data(const char* name) { return S_CacheSfxData(S_FindName(name)); }

    // The ring as 16-bit values.
    const int16_t* Ring() const {
        return shm->buffer ? reinterpret_cast<const int16_t*>(shm->buffer)
                           : reinterpret_cast<const int16_t*>(SoundRing_MemoryBytes());
    }

    // Runs one line as if a server had stuffed it.
    void RunRemote(const std::string& line) {
        Cbuf_AddTextFrom((line + "\n").c_str(), CMD_SOURCE_REMOTE);
        Cbuf_RunText();
    }

    TempDir base_;
    std::string start_output_;
    int low_mark_ = 0;
    std::vector<char*> saved_args_;
    std::vector<std::string> arg_texts_;
    std::vector<char*> arg_pointers_;
};
