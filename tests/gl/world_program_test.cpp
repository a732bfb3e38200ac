// glmorvek with maps it cannot draw: a liquid face past the split's vertex limit, a light-map
// format it cannot build, and a dedicated server that draws nothing.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/box_map.h"
#include "tests/support/net_pair.h"
#include "tests/support/program_runner.h"
#include "tests/support/sample.h"
#include "tests/support/temp_dir.h"
#include "tools/lib/bsp_file.h"

namespace {

constexpr const char* kPoolRoom = R"(
{
"spawn_class" "world"
box -16 -16 -16 272 272 0 floor
box -16 -16 128 272 272 144 ceiling
box -16 -16 0 0 272 128 stone
box 256 -16 0 272 272 128 stone
box -16 -16 0 272 0 128 stone
box -16 256 0 272 272 128 stone
box 64 64 0 192 192 32 *water1
}
{
"spawn_class" "player_start"
"position" "32 32 24"
}
)";

// The pool room with its water's top face made a 61-sided circle.
std::vector<uint8_t> SixtyOneSidedPool() {
    bsp_file_t file = CompileBoxMap(kPoolRoom, false);
    for (bsp_face_rec& face : file.faces) {
        if (file.textures[static_cast<size_t>(file.texmaps[static_cast<size_t>(face.texmap)].miptex)].name != "*water1") continue;
        if (file.planes[static_cast<size_t>(face.plane)].normal[2] == 0) continue;
        const int first_vertex = static_cast<int>(file.vertices.size());
        const int first_edge = static_cast<int>(file.edges.size());
        for (int i = 0; i < 61; i++) {
            const double a = 2 * M_PI * i / 61;
            file.vertices.push_back({static_cast<float>(128 + 50 * std::cos(a)), static_cast<float>(128 + 50 * std::sin(a)), 32});
        }
        for (int i = 0; i < 61; i++)
            file.edges.push_back({{static_cast<uint16_t>(first_vertex + i), static_cast<uint16_t>(first_vertex + (i + 1) % 61)}});
        face.first_edge = static_cast<int32_t>(file.surfedges.size());
        face.edge_count = 61;
        for (int i = 0; i < 61; i++) file.surfedges.push_back(first_edge + i);
        break;
    }
    return BSP_Write(file);
}

class GlWorldProgram : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = CopySampleGame(dir_);
    }
    ProgramResult Run(const std::vector<std::string>& args, double timeout = 30) {
        ProgramRun run;
        run.program = "glmorvek";
        // "quit" without its question.
        run.args = {"-basedir", base_, "-window", "-nolan", "-nosound", "+cl_confirmquit", "0"};
        run.args.insert(run.args.end(), args.begin(), args.end());
        // Offscreen: the fatal error's box cannot be shown, so it does not wait for a click.
        run.env = {"SDL_VIDEODRIVER=offscreen", "LIBGL_ALWAYS_SOFTWARE=1", "MESA_SHADER_CACHE_DISABLE=true"};
        run.timeout_seconds = timeout;
        return RunProgram(run);
    }
    TempDir dir_;
    std::string base_;
};

TEST_F(GlWorldProgram, ItsOwnMapOfASixtyOneSidedLiquidFaceStopsWithTheText) {
    const std::vector<uint8_t> bytes = SixtyOneSidedPool();
    dir_.Write("zu1/maps/pool61.bsp", std::string(bytes.begin(), bytes.end()));
    ProgramResult r = Run({"+map", "pool61"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("numverts = 61"), std::string::npos) << r.out << r.err;
}

TEST_F(GlWorldProgram, AsAClientOfAServersSixtyOneSidedLiquidFaceItEndsTheConnectionOnly) {
    // On X, whose client library frees what the offscreen driver's EGL keeps.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for an OpenGL context (./test gives one with Xvfb)";
    const std::vector<uint8_t> bytes = SixtyOneSidedPool();
    dir_.Write("zu1/maps/pool61.bsp", std::string(bytes.begin(), bytes.end()));
    const std::string server_port = std::to_string(NetTest_FreeLoopbackPort());
    std::string client_port = server_port;
    while (client_port == server_port) client_port = std::to_string(NetTest_FreeLoopbackPort());
    // The software server splits nothing: it serves the map.
    ProgramRun server;
    server.args = {"-basedir", base_, "-dedicated", "2", "-ip", "127.0.0.1", "-port", server_port,
                   "+developer", "1", "+map", "pool61"};
    server.close_input = false;
    // Ended a while after the client came: by then the client has refused the map.
    server.wait_for_text = "connected";
    server.then = {{"connected", "quit\n", 3.0}};
    server.timeout_seconds = 30;
    ProgramResult served;
    std::thread running([&] { served = RunProgram(server); });
    ASSERT_TRUE(NetTest_WaitUntilBound(std::stoi(server_port)));

    ProgramRun client;
    client.program = "glmorvek";
    client.args = {"-basedir", base_, "-window", "-nosound", "-condebug", "+cl_confirmquit", "0", "-ip", "127.0.0.1", "-port", client_port,
                   "+connect", "127.0.0.1:" + server_port};
    // No leak check for this child: the display driver leaves allocations in modules it has
    // unloaded by exit, which a leak report can neither name nor suppress. Memory errors are
    // still caught.
    client.env = {"SDL_VIDEODRIVER=x11", "LIBGL_ALWAYS_SOFTWARE=1", "MESA_SHADER_CACHE_DISABLE=true",
                  "ASAN_OPTIONS=detect_leaks=0"};
    client.wait_for_text = "numverts = 61";
    client.watch_file = base_ + "/zu1/kconsole.log";
    // Still running a second after the refusal: the connection ended, not the program.
    client.signal_after_text = SIGTERM;
    client.signal_delay_seconds = 1.0;
    client.timeout_seconds = 30;
    ProgramResult played = RunProgram(client);
    running.join();
    EXPECT_EQ(served.exit_code, 0) << served.out << served.err;

    EXPECT_FALSE(played.timed_out) << played.out << played.err;
    EXPECT_EQ(played.exit_code, 0) << played.out << played.err;
    const std::string log = dir_.Read("zu1/kconsole.log");
    EXPECT_NE(log.find("Host_Error: numverts = 61"), std::string::npos) << log;
}

TEST_F(GlWorldProgram, TheRgba4LightMapFormatStopsAtTheFirstMap) {
    ProgramResult r = Run({"-lm_2", "+map", "start"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Bad lightmap format"), std::string::npos) << r.out << r.err;
}

TEST_F(GlWorldProgram, ADedicatedServerLoadsTheStartMapWithoutAContext) {
    ProgramRun run;
    run.program = "glmorvek";
    run.args = {"-basedir", base_, "-dedicated", "-nolan", "+map", "start", "+quit"};
    run.timeout_seconds = 30;
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

} // namespace
