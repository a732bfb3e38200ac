// The status bar and scoreboards drawn from whatever a server could have sent: stats, items,
// pickup and pain times, frags, colours, pings, names, team records, the match clock, the view
// entity, the level's end time. Drawn by the software 2D drawers from the sample's pictures into
// a frame with a guard band, at 320 x 200 and 640 x 480: nothing is read or written outside.
//
// Input: a mode byte (bit 0 deathmatch, bit 1 scores shown, bit 2 wide, bit 3 teams, bit 4 the
// IP log, bits 5-6 status-bar lines 0/24/48), then the state bytes in the order read below.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "client/protocol.h"
#include "client/sbar.h"
#include "core/common.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/wad.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "server/iplog.h"
#include "tests/support/harness.h"

namespace {
constexpr int kGuard = 32;
constexpr uint8_t kGuardByte = 0x5A;
constexpr int kSlots = 16;

std::vector<uint8_t> frame;
player_score_t scores[kSlots];
team_tally_t teams[TEAM_SLOTS];
uint8_t outgoing[64];

struct reader_t {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    int32_t Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(Byte()) << (8 * i);
        return static_cast<int32_t>(v);
    }
    float Float() {
        int32_t bits = Int();
        float f;
        std::memcpy(&f, &bits, sizeof(f));
        return f;
    }
};

void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    Harness_BootCore("fuzz_status_bar", 32 * 1024 * 1024, true, {"-basedir", MORVEK_SAMPLE_DIR});
    host_params.basedir = MORVEK_SAMPLE_DIR;
    COM_SetupSearchPath();
    W_LoadWadFile("gfx.wad");
    host_colormap = COM_LoadRequiredFile("gfx/colormap.lmp", COLORMAP_FILE_SIZE);
    Draw_Setup();
    Sbar_Setup();
}

void UseFrame(int width, int height) {
    int stride = width + 2 * kGuard;
    frame.assign(static_cast<size_t>(stride) * (height + 2 * kGuard), kGuardByte);
    uint8_t* origin = frame.data() + kGuard * stride + kGuard;
    for (int y = 0; y < height; y++) std::memset(origin + y * stride, 0, static_cast<size_t>(width));
    vid.buffer = vid.console_buffer = origin;
    vid.row_stride = vid.console_stride = stride;
    vid.width = vid.console_width = width;
    vid.height = vid.console_height = height;
    vid.page_count = 1;
    vid.colormap = host_colormap;
}

void CheckGuard() {
    int stride = vid.width + 2 * kGuard;
    for (int y = 0; y < vid.height + 2 * kGuard; y++)
        for (int x = 0; x < stride; x++) {
            bool inside = y >= kGuard && y < kGuard + vid.height && x >= kGuard && x < kGuard + vid.width;
            if (!inside && frame[static_cast<size_t>(y * stride + x)] != kGuardByte) std::abort();
        }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Start();
    reader_t in{data, size};
    uint8_t mode = in.Byte();
    if (mode & 4) UseFrame(640, 480);
    else UseFrame(320, 200);
    static const int kLines[4] = {0, 24, 48, 48};
    scr_sbar_lines = kLines[(mode >> 5) & 3];
    scr_con_current = 0;
    iplog_capacity = (mode & 16) ? 10 : 0;
    sb_showscores = (mode & 2) ? 1 : 0;

    cl = client_level_t{};
    cl.game_type = mode & 1;
    cl.scores = scores;
    cl.team_tallies = teams;
    cl.maxclients = 1 + in.Byte() % kSlots;
    cl.view_ent_num = in.Int() % 2048;
    cl.time = static_cast<double>(in.Float());
    cl.items = in.Int();
    for (int i = 0; i < CLIENT_STAT_COUNT && i < 16; i++) cl.stats[i] = in.Int();
    for (int i = 0; i < 32; i += 4) cl.item_pickup_times[i] = cl.item_pickup_times[i + 1] = in.Float();
    cl.pain_face_until = in.Float();
    cl.teams_active = (mode & 8) ? 1 : 0;
    cl.match_minutes = in.Byte();
    cl.match_seconds = in.Byte();
    cl.match_clock_start = static_cast<double>(in.Float());
    cl.match_pause_start = (mode & 128) ? static_cast<double>(in.Float()) : 0;
    cl.level_end_time = in.Int();
    cl.ping_update_time = static_cast<double>(in.Float());
    cl.status_request_time = cl.ping_update_time;
    for (int i = 0; i < kSlots; i++) {
        player_score_t& s = scores[i];
        s = player_score_t{};
        for (int k = 0; k < 8; k++) s.name[k] = static_cast<char>(in.Byte());
        s.name[PLAYER_NAME_SIZE - 1] = 0;
        s.frags = in.Int();
        s.colors = in.Byte();
        s.ping = in.Int();
    }
    for (int i = 0; i < TEAM_SLOTS; i++) {
        teams[i].colors = in.Byte();
        teams[i].frags = in.Int();
    }
    Str_CopyBounded(cl.level_name, "fuzzed level", sizeof(cl.level_name));
    cl_conn.outgoing = sizebuf{};
    cl_conn.outgoing.data = outgoing;
    cl_conn.outgoing.capacity = static_cast<int32_t>(in.Byte() % sizeof(outgoing));

    Sbar_MarkDirty();
    Sbar_Render();
    Sbar_DrawIntermission();
    Sbar_DrawFinale();
    CheckGuard();
    if (cl_conn.outgoing.length > cl_conn.outgoing.capacity || cl_conn.outgoing.overflowed) std::abort();
    return 0;
}
