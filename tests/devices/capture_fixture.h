// Captures in process: the sound system on "-simsound" (22050 Hz) or the in-memory ring
// (11025 Hz), a software frame of the test's own pixels and palette, and host frames run by the
// test in the order the host runs them (the screen update hands its frame over, then sound
// updates). Files go to a directory of the test's own.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include "core/host.h"
#include "devices/capture.h"
#include "client/keys.h"
#include "platform/avi_file.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "tests/devices/sound_fixture.h"
#include "tools/lib/avi_reader.h"

// Stands in for the client's demo player: "playdemo" starts playback of any name while
// capture_standin_plays is set, and keeps the name it was given.
inline std::string capture_standin_demo;
inline bool capture_standin_plays = true;
inline void CaptureStandInPlayDemo() {
    capture_standin_demo = Cmd_ArgValue(1);
    cl_conn.playing_back = capture_standin_plays ? 1 : 0;
}

class CaptureTest : public SoundTest {
protected:
    void SetUp() override {
        // Commands live on the hunk: they are made before the sound test's memory mark.
        TestEngine_Init();
        static bool initialized = [] {
            Capture_Init();
            if (!Cmd_IsCommand("playdemo")) Cmd_AddCommand("playdemo", CaptureStandInPlayDemo);
            return true;
        }();
        (void)initialized;
        SoundTest::SetUp();
        saved_vid_ = vid;
        saved_palette_ = host_palette;
        for (int i = 0; i < 256; i++) {
            palette_[3 * i] = static_cast<uint8_t>(i);
            palette_[3 * i + 1] = static_cast<uint8_t>(255 - i);
            palette_[3 * i + 2] = static_cast<uint8_t>(i * 7);
        }
        host_palette = palette_;
        SetFrame(5, 3);
        static const char* const defaults[][2] = {{"capture_fps", "30.0"}, {"capture_hack", "0"},   {"capture_codec", "0"},
                                                  {"capture_console", "1"}, {"capture_mp3", "0"},   {"capture_mp3_kbps", "128"}};
        for (const auto& [name, value] : defaults) Cvar_Set(name, value);
        Cvar_Set("capture_dir", out_.path().c_str());
        key_dest = KEYDEST_GAME;
        scr_disabled_for_loading = 0;
        cl_conn.demo_capture = 0;
        cl_conn.playing_back = 0;
        capture_standin_plays = true;
        capture_standin_demo.clear();
        capture_state.max_file_bytes = AVI_MAX_FILE_BYTES;
    }

    void TearDown() override {
        Capture_EndSession();
        cl_conn.demo_capture = 0;
        cl_conn.playing_back = 0;
        vid = saved_vid_;
        host_palette = saved_palette_;
        key_dest = KEYDEST_GAME;
        scr_disabled_for_loading = 0;
        SoundTest::TearDown();
    }

    // A software frame of width x height (rows 3 bytes longer than the picture, as a video
    // mode's can be), each pixel a function of its place and `seed`.
    void SetFrame(int width, int height, int seed = 0) {
        int stride = width + 3;
        pixels_.assign(static_cast<size_t>(stride * height), 0xEE);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) pixels_[static_cast<size_t>(y * stride + x)] = Pixel(x, y, seed);
        vid.buffer = pixels_.data();
        vid.width = width;
        vid.height = height;
        vid.row_stride = stride;
    }
    static uint8_t Pixel(int x, int y, int seed) { return static_cast<uint8_t>(x * 7 + y * 31 + seed * 13); }

    // What the file holds for that frame: bottom row first, blue, green, red, rows padded to 4.
    std::vector<uint8_t> ExpectedFrame(int width, int height, int seed = 0) const {
        size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
        std::vector<uint8_t> frame(stride * static_cast<size_t>(height), 0);
        for (int row = 0; row < height; row++) {
            int y = height - 1 - row;
            for (int x = 0; x < width; x++) {
                const uint8_t* c = &palette_[3 * Pixel(x, y, seed)];
                uint8_t* out = &frame[static_cast<size_t>(row) * stride + static_cast<size_t>(x) * 3];
                out[0] = c[2];
                out[1] = c[1];
                out[2] = c[0];
            }
        }
        return frame;
    }

    // Sound at 22050 Hz without a device, or on the in-memory ring at 11025 Hz.
    void StartSound(bool simulated = true) { Start(simulated ? std::vector<std::string>{"-simsound"} : std::vector<std::string>{}); }

    // One host frame as the capture sees it.
    void Frame() {
        static const float zero[3] = {0, 0, 0};
        Capture_VideoFrame();
        S_UpdateListener(zero, zero, zero, zero);
    }
    void Frames(int n) {
        for (int i = 0; i < n; i++) Frame();
    }

    std::string Run(const std::string& line) {
        return Printed([&] {
            Cbuf_AddText((line + "\n").c_str());
            Cbuf_RunText();
        });
    }
    std::string RunStuffed(const std::string& line) {
        return Printed([&] { RunRemote(line); });
    }

    // The file under the capture directory, read and checked; the result points into file_.
    tool::AviFile Read(const std::string& name) {
        file_ = tool::ReadFile(out_ / name);
        tool::AviFile avi;
        std::string error = tool::ReadAvi(file_, &avi);
        EXPECT_EQ(error, "") << name;
        return avi;
    }

    // The bytes of every chunk of a stream, end to end.
    static std::vector<uint8_t> StreamBytes(const tool::AviFile& avi, int stream) {
        std::vector<uint8_t> all;
        for (const tool::AviChunk& c : avi.chunks) {
            if (c.stream != stream) continue;
            std::span<const uint8_t> d = avi.Data(c);
            all.insert(all.end(), d.begin(), d.end());
        }
        return all;
    }

    TempDir out_;
    tool::Bytes file_;
    std::vector<uint8_t> pixels_;
    uint8_t palette_[768];
    video_desc_t saved_vid_;
    uint8_t* saved_palette_ = nullptr;
};
