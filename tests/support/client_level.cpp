/*
 * Prepares a client for tests without a full host start: one function compiles a box map into the
 * game's directory, another sets up the search path, colour map, network and client state. The
 * local connection comes last, since it needs the network that the set-up starts.
 */
#include "tests/support/client_level.h"

#include <cstdio>
#include <vector>

#include "client/client.h"
#include "core/common.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "net/net.h"
#include "render/renderer.h"
#include "server/server.h"
#include "tools/lib/bsp_file.h"
#include "tools/lib/map_compile.h"
#include "tools/lib/map_textures.h"

// A sealed corridor 1024 long, 128 wide and 128 high inside; the walls meet the floor, ceiling and
// each other without gaps.
const char* const HARNESS_CORRIDOR_MAP = R"(
{
"spawn_class" "world"
"message_text" "The Corridor"
"light" "200"
box -16 -80 -16 1040 80 0 floor
box -16 -80 128 1040 80 144 ceiling
box -16 -80 0 0 80 128 stone
box 1024 -80 0 1040 80 128 stone
box 0 -80 0 1024 -64 128 brick
box 0 64 0 1024 80 128 brick
}
{
"spawn_class" "player_start"
"position" "64 0 24"
}
{
"spawn_class" "light"
"position" "512 0 100"
"light" "300"
}
{
"spawn_class" "platform"
box 700 40 0 764 64 16 plat
}
)";

namespace {
// Static because the host and the video state keep pointers to it.
uint8_t colormap[COLORMAP_ROWS * 256];
}

bool Harness_WriteBoxMap(const std::string& base, const std::string& name, const char* text, std::string* error) {
    map_source_t source;
    if (!MAP_Parse(text, name + ".box", &source, error)) return false;
    map_compile_options_t options;
    map_palette_t palette = MAP_DefaultPalette();
    options.textures = [palette](const std::string& texture, bsp_miptex_rec* out) {
        return MAP_MakeTexture(texture, palette, out);
    };
    // Visibility is not computed for these maps.
    options.vis = false;
    bsp_file_t bsp;
    map_compile_stats_t stats;
    if (!MAP_Compile(source, options, &bsp, &stats, error)) return false;
    std::vector<uint8_t> bytes = BSP_Write(bsp);
    std::string dir = base + "/zu1/maps";
    std::string command = "mkdir -p '" + dir + "'";
    if (std::system(command.c_str()) != 0) {
        *error = "cannot make " + dir;
        return false;
    }
    FILE* file = std::fopen((dir + "/" + name + ".bsp").c_str(), "wb");
    // A file that did not open skips the write and counts as failed, as does a short write.
    bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file) std::fclose(file);
    if (!written) *error = "cannot write " + dir + "/" + name + ".bsp";
    return written;
}

void Harness_BringUpClient(const std::string& base, const std::function<void()>& before_mark) {
    // host_params keeps a bare pointer, so the text must outlive the caller's string.
    static std::string kept;
    kept = base;
    host_params.basedir = kept.c_str();
    COM_SetupSearchPath();

    // Each row shifts the colours by its number, wrapping at 256: row 3 turns 254 into 1. Tests
    // can thus tell which row was used.
    for (int r = 0; r < COLORMAP_ROWS; r++)
        for (int i = 0; i < 256; i++) colormap[r * 256 + i] = static_cast<uint8_t>((i + r) & 255);
    host_colormap = colormap;
    vid.colormap = colormap;

    Mod_InitNoVis();
    // Not listening: no socket on the well-known port.
    int dedicated = sys_dedicated;
    sys_dedicated = 0;
    server_persistent.player_slots = 4;
    server_persistent.player_slots_limit = 4;
    // Static, since the server state still points to the slots after the return.
    static client_slot_t slots[4];
    server_persistent.client_slots = slots;
    NET_Init();
    sys_dedicated = dedicated;
    cl_conn.state = CONN_DISCONNECTED;
    CL_Setup();
    if (before_mark) before_mark();
    // Taken last, so that everything allocated above, including by before_mark, lies below the
    // mark.
    host_hunk_mark = Hunk_GetLowUsed();
}

uint8_t* Harness_Colormap() { return colormap; }

// Returns the server's end of the connection and leaves the client's end in cl_conn. The result is
// null when the connection could not be made.
KSocket* Harness_ConnectLocal() {
    cl_conn.connection = NET_ConnectToHost("local");
    return cl_conn.connection ? NET_AcceptNewConnection() : nullptr;
}
