// Capture at 640 x 480: each frame the software grab (the palette lookup and the row padding),
// 735 frames of 22050 Hz sound, and the chunks written to a file in a temporary directory; with
// PCM and with MP3 at 128 kbps. Beside them a plain write of the same bytes a frame to a file,
// the disk's own pace. "frames_per_s" is captured frames per second of running time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "devices/capture.h"
#include "devices/sound.h"
#include "render/renderer.h"
#include "tests/support/harness.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSoundFrames = 735;
// Files are started again before they grow big: the disk, not the 2 GB limit, is measured.
constexpr int kFramesAFile = 500;

std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight);
uint8_t palette[768];
std::vector<int16_t> sound(2 * kSoundFrames);
std::vector<int16_t> ring(32768);
sound_output_t output;
std::string directory;

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    Harness_BootCore("bench_capture", 64 * 1024 * 1024, false);
    Capture_Init();
    char pattern[] = "/tmp/morvek-bench-capture-XXXXXX";
    directory = mkdtemp(pattern);
    Cvar_Set("capture_dir", directory.c_str());
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint8_t>(i * 7 + i / kWidth);
    for (int i = 0; i < 768; i++) palette[i] = static_cast<uint8_t>(i * 5);
    for (size_t i = 0; i < sound.size(); i++) sound[i] = static_cast<int16_t>((i * 977) % 20000 - 10000);
    vid.buffer = pixels.data();
    vid.width = kWidth;
    vid.height = kHeight;
    vid.row_stride = kWidth;
    host_palette = palette;
    output.channels = 2;
    output.samplebits = 16;
    output.speed = 22050;
    output.samples = static_cast<int32_t>(ring.size());
    output.buffer = reinterpret_cast<uint8_t*>(ring.data());
    shm = &output;
    std::atexit([] { std::filesystem::remove_all(directory); });
}

void Restart(bool mp3) {
    Cvar_Set("capture_mp3", mp3 ? "1" : "0");
    Cmd_RunString("capture_start bench", CMD_SOURCE_LOCAL);
}

void BM_CaptureFrame(benchmark::State& state) {
    Setup();
    bool mp3 = state.range(0) != 0;
    Restart(mp3);
    if (!capture_active) {
        state.SkipWithError("the capture did not start");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        if (capture_state.video_frames == kFramesAFile) {
            state.PauseTiming();
            Restart(mp3);
            state.ResumeTiming();
        }
        Capture_VideoFrame();
        Capture_SoundTransfer(sound.data(), kSoundFrames);
        frames++;
    }
    Cmd_RunString("capture_stop", CMD_SOURCE_LOCAL);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(frames * (static_cast<int64_t>(kWidth) * kHeight * 3 + kSoundFrames * 4));
}
BENCHMARK(BM_CaptureFrame)->Arg(0)->ArgName("mp3")->Arg(1)->Unit(benchmark::kMicrosecond);

// A frame's bytes and its sound handed to write, nothing else.
void BM_PlainWrite(benchmark::State& state) {
    Setup();
    std::string path = directory + "/plain.raw";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 3, 0x5A);
    int64_t frames = 0;
    for (auto _ : state) {
        if (frames % kFramesAFile == 0) {
            state.PauseTiming();
            if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) state.SkipWithError("cannot start the file again");
            state.ResumeTiming();
        }
        bool written = write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size()) &&
                       write(fd, sound.data(), kSoundFrames * 4) == kSoundFrames * 4;
        if (!written) state.SkipWithError("write failed");
        frames++;
    }
    close(fd);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(frames * (static_cast<int64_t>(frame.size()) + kSoundFrames * 4));
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
