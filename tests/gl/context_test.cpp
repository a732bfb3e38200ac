// The OpenGL renderer on a real context (an X server: ./test runs these under Xvfb) with the
// sample game's pictures: textures found again, the scrap, blends and contrast read back, the
// screen's layers, and whole frames against pictures checked in beside this file (TGA; with
// MORVEK_UPDATE_GOLDEN set they are written instead: look at them before checking them in).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/wad.h"
#include "gl/draw.h"
#include "gl/screen_update.h"
#include "gl/textures.h"
#include "gl/video.h"
#include "gl/view_blend.h"
#include "platform/gl_context.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "tests/support/engine.h"
#include "tests/support/temp_dir.h"

namespace {
constexpr int kWidth = 640;
constexpr int kHeight = 480;

void RegisterOnce(cvar_rec_t* v) {
    if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v, nullptr);
}

void NoPresent(view_rect_t*) {}
void Nothing() {}

bool SetUpOnce() {
    TestEngine_Init();
    static std::string basedir = MORVEK_SAMPLE_DIR;
    static char program[] = "morvek-test";
    static char option[] = "-basedir";
    static char* args[] = {program, option, basedir.data()};
    COM_SetupArgs(3, args);
    cl_conn.state = CONN_DISCONNECTED;
    COM_SetupSearchPath();
    W_LoadWadFile("gfx.wad");
    host_palette = COM_LoadRequiredFile("gfx/palette.lmp", PALETTE_FILE_SIZE);
    host_colormap = COM_LoadRequiredFile("gfx/colormap.lmp", COLORMAP_FILE_SIZE);

    setenv("SDL_VIDEODRIVER", "x11", 1);
    // A shared X server busy with other tests' windows may refuse a connection for a moment.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; attempt++) {
        started = GLContext_StartVideo();
        if (!started) SDL_Delay(200);
    }
    if (!started || !GLContext_OpenWindow("GLMorvek", kWidth, kHeight) || !GLContext_CreateContext() ||
        !GLContext_MakeCurrent())
        return false;
    GL_SetDefaultState();
    gl_video.draw_width = kWidth;
    gl_video.draw_height = kHeight;
    gl_video.usable = true;
    gl_video.gamma_allowed = true;
    gl_video.gamma_available = false;
    VID_ApplyPalette(host_palette);
    vid.width = kWidth;
    vid.height = kHeight;
    for (cvar_rec_t* v : {&vid_width, &vid_height, &vid_refreshrate, &vid_fullscreen, &_windowed_mouse,
                          &vid_hwgammacontrol})
        RegisterOnce(v);
    Draw_Setup();
    Key_Setup();
    Console_Setup();
    SCR_Setup();
    M_SetupMenus();
    R_Setup();
    R_RegisterViewVariables();
    menu_video_draw_hook = VID_DrawModesMenu;
    menu_video_key_hook = VID_ModesMenuKey;
    gl_screen_io.present = NoPresent;
    gl_screen_io.render_scene = Nothing;
    gl_screen_io.capture_frame = Nothing;
    return true;
}

class GlContext : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for an OpenGL context (./test gives one with Xvfb)";
        static const bool ready = SetUpOnce();
        ASSERT_TRUE(ready) << GLContext_Error();
        // Other tests of this program make contexts of their own current.
        ASSERT_TRUE(GLContext_MakeCurrent());
        gl_textures.bound = -1;
        vid.width = kWidth;
        vid.height = kHeight;
        key_dest = KEYDEST_CONSOLE;
        menu_state = MENU_STATE_NONE;
        Cvar_Set("gl_contrast", "1");
    }
    static std::vector<uint8_t> Pixel(int x, int y) {
        uint8_t rgb[3];
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        return {rgb[0], rgb[1], rgb[2]};
    }
    static void Clear(float r, float g, float b) {
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0.15f, 0.15f, 0.15f, 0);
    }
    static std::string Frame() {
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);
        GL_ReadDrawingRectangle(pixels.data(), kWidth, kHeight);
        uint8_t header[TGA_HEADER_SIZE];
        SCR_TgaHeader(header, kWidth, kHeight);
        return std::string(reinterpret_cast<char*>(header), TGA_HEADER_SIZE) +
               std::string(reinterpret_cast<char*>(pixels.data()), pixels.size());
    }
    static void ExpectGolden(const std::string& name) {
        std::string frame = Frame();
        std::string path = std::string(MORVEK_SOURCE_DIR) + "/tests/gl/golden/" + name;
        if (std::getenv("MORVEK_UPDATE_GOLDEN")) {
            FILE* out = std::fopen(path.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            std::fwrite(frame.data(), 1, frame.size(), out);
            std::fclose(out);
            return;
        }
        std::string golden = ReadFileBytes(path);
        ASSERT_EQ(golden.size(), frame.size()) << name;
        ASSERT_EQ(golden.substr(0, TGA_HEADER_SIZE), frame.substr(0, TGA_HEADER_SIZE)) << name;
        // Channels within 1: rasterisers may round a blend differently.
        size_t off = 0;
        for (size_t i = TGA_HEADER_SIZE; i < frame.size(); i++) {
            if (std::abs(int(uint8_t(golden[i])) - int(uint8_t(frame[i]))) > 1) off++;
        }
        EXPECT_EQ(off, 0u) << name << ": channels off by more than 1";
    }
};

TEST_F(GlContext, ATextureLoadedAgainIsFoundWithoutAnUpload) {
    std::vector<uint8_t> texels(64, 5);
    int number = GL_LoadTexture("twice", 8, 8, texels.data(), 0, 0);
    int64_t uploads = gl_textures.uploads;
    // A texel written between the loads stays: the second load uploads nothing.
    const uint8_t marker[4] = {1, 2, 3, 255};
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, marker);
    EXPECT_EQ(GL_LoadTexture("twice", 8, 8, texels.data(), 0, 0), number);
    EXPECT_EQ(gl_textures.uploads, uploads);
    GL_BindTextureNumber(number);
    std::vector<uint8_t> read(64 * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 3), (std::vector<uint8_t>{1, 2, 3}));

    // Other texels under the identifier go into the same number.
    texels[9] = 6;
    EXPECT_EQ(GL_LoadTexture("twice", 8, 8, texels.data(), 0, 0), number);
    EXPECT_EQ(gl_textures.uploads, uploads + 1);

    // Identifiers are whole: two that share their first 63 characters are two textures.
    std::string long_name(63, 'k');
    int a = GL_LoadTexture((long_name + "a").c_str(), 8, 8, texels.data(), 0, 0);
    int b = GL_LoadTexture((long_name + "b").c_str(), 8, 8, texels.data(), 0, 0);
    EXPECT_NE(a, b);
    EXPECT_NE(GL_LoadTexture("", 8, 8, texels.data(), 0, 0), GL_LoadTexture("", 8, 8, texels.data(), 0, 0));
}

TEST_F(GlContext, TheScrapPlacesPicturesInItsColumns) {
    auto saved = std::make_unique<gl_draw_state_t>();
    std::memcpy(saved->scrap_columns, gl_draw.scrap_columns, sizeof(gl_draw.scrap_columns));
    std::memset(gl_draw.scrap_columns, 0, sizeof(gl_draw.scrap_columns));
    int x = -1, y = -1;
    EXPECT_EQ(Scrap_AllocBlock(24, 24, &x, &y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // A 60-wide picture is tried at x 0 .. 195 and never at 196: the lowest columns win.
    for (int i = 0; i < 256; i++) gl_draw.scrap_columns[0][i] = i < 196 ? 100 : 0;
    EXPECT_EQ(Scrap_AllocBlock(60, 10, &x, &y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 100);
    // A full block goes on to the next; both full is fatal.
    for (auto& column : gl_draw.scrap_columns[0]) column = 250;
    EXPECT_EQ(Scrap_AllocBlock(10, 10, &x, &y), 1);
    for (auto& column : gl_draw.scrap_columns[1]) column = 250;
    EXPECT_EXIT(Scrap_AllocBlock(10, 10, &x, &y), testing::ExitedWithCode(1), "Scrap_AllocBlock: full");
    std::memcpy(gl_draw.scrap_columns, saved->scrap_columns, sizeof(gl_draw.scrap_columns));
}

TEST_F(GlContext, WadPicturesAreRecordsOfTheirOwnAndTheWadStaysAsItWas) {
    wad_lumpinfo_t* info = W_GetLumpinfo("disc");
    std::string before(static_cast<char*>(W_GetLumpData("disc")), size_t(info->disksize));
    pic_header_t* disc = Draw_PicFromWadLump("disc");
    EXPECT_EQ(Draw_PicFromWadLump("disc"), disc);
    EXPECT_EQ(disc->width, 24);
    const gl_pic_info_t* place = Draw_PictureInfo(disc);
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(W_GetLumpData("disc")), size_t(info->disksize)), before);
    EXPECT_LT(place->s_max - place->s_min, 24.0f / 256);
    // The back tile is too big for the scrap: a texture of its own.
    const gl_pic_info_t* tile = Draw_PictureInfo(Draw_PicFromWadLump("backtile"));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->s_max, 1.0f);
}

TEST_F(GlContext, TheTranslatedPlayerPictureIsIndexedByItsOwnSize) {
    std::vector<uint8_t> kept = gl_draw.player_texels;
    int kept_w = gl_draw.player_width, kept_h = gl_draw.player_height;
    uint8_t identity[256];
    for (int i = 0; i < 256; i++) identity[i] = uint8_t(i);
    int32_t header_words[2] = {48, 56};
    auto* picture = reinterpret_cast<pic_header_t*>(header_words);
    GL_Enter2DMode();
    // Before any copy nothing is drawn.
    gl_draw.player_texels.clear();
    Clear(0, 0, 0);
    Draw_TransPicRemap(0, 0, picture, identity);
    EXPECT_EQ(Pixel(10, 10), (std::vector<uint8_t>{0, 0, 0}));
    // A picture far larger than the old fixed copy.
    gl_draw.player_texels.assign(90 * 100, 15);
    gl_draw.player_width = 90;
    gl_draw.player_height = 100;
    Draw_TransPicRemap(0, 0, picture, identity);
    EXPECT_EQ(Pixel(10, 10), (std::vector<uint8_t>{host_palette[45], host_palette[46], host_palette[47]}));
    gl_draw.player_texels = kept;
    gl_draw.player_width = kept_w;
    gl_draw.player_height = kept_h;
}

TEST_F(GlContext, AHalfRedBlendOverBlackReadsHalfRed) {
    Clear(0, 0, 0);
    GL_Enter2DMode();
    r_viewdef.view_rect = {0, 0, kWidth, kHeight, nullptr};
    float saved[4];
    std::memcpy(saved, v_blend, sizeof(saved));
    const float red[4] = {1, 0, 0, 0.5f};
    std::memcpy(v_blend, red, sizeof(red));
    gl_video.gamma_active = false;
    R_DrawViewBlend();
    std::vector<uint8_t> p = Pixel(320, 240);
    EXPECT_NEAR(p[0], 128, 1);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
    std::memcpy(v_blend, saved, sizeof(saved));
}

TEST_F(GlContext, ContrastTwoDoublesTheScreen) {
    Clear(60 / 255.0f, 60 / 255.0f, 60 / 255.0f);
    GL_Enter2DMode();
    gl_video.gamma_active = false;
    Cvar_Set("gl_contrast", "2");
    R_BoostContrast();
    std::vector<uint8_t> p = Pixel(100, 100);
    for (uint8_t c : p) EXPECT_NEAR(c, 120, 1);
    // 1.5 adds one grey pass of 0.5.
    Clear(60 / 255.0f, 60 / 255.0f, 60 / 255.0f);
    Cvar_Set("gl_contrast", "1.5");
    R_BoostContrast();
    for (uint8_t c : Pixel(100, 100)) EXPECT_NEAR(c, 90, 1);
}

TEST_F(GlContext, TheScreenshotReadBackIsTheFrameWithRedAndBlueSwapped) {
    GL_Enter2DMode();
    Clear(0, 0, 0);
    Draw_FillRect(0, 0, 320, 480, 4);
    std::vector<uint8_t> raw(size_t(kWidth) * kHeight * 3), shot(raw.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    GL_ReadDrawingRectangle(shot.data(), kWidth, kHeight);
    for (size_t i = 0; i < raw.size(); i += 3) std::swap(raw[i], raw[i + 2]);
    EXPECT_EQ(raw, shot);
}

// The refresh's layers, recorded in their order.
std::string layers;
template <char Tag> void Record() { layers += Tag; }

TEST_F(GlContext, TheScreenDrawsItsLayersInTheirOrder) {
    gl_screen_io_t saved = gl_screen_io;
    gl_screen_io = {Nothing,     NoPresent,   Nothing,     Record<'b'>, Record<'i'>, Record<'f'>, Record<'d'>,
                    Record<'q'>, Record<'l'>, Record<'+'>, Record<'r'>, Record<'n'>, Record<'t'>, Record<'p'>,
                    Record<'F'>, Record<'s'>, Record<'C'>, Record<'v'>, Record<'o'>, Record<'m'>, Record<'x'>};
    struct {
        int query, plaque, intermission, dest;
        const char* crosshair;
        const char* want;
    } cases[] = {
        {1, 0, 0, KEYDEST_GAME, "1", "bdq"},
        {0, 1, 0, KEYDEST_GAME, "1", "lb"},
        {0, 0, INTERMISSION_SCORES, KEYDEST_GAME, "1", "iv"},
        {0, 0, INTERMISSION_FINALE, KEYDEST_GAME, "1", "fCv"},
        {0, 0, INTERMISSION_SCORES, KEYDEST_CONSOLE, "0", "rntpFsCvbomx"},
        {0, 0, 0, KEYDEST_GAME, "1", "+rntpFsCvbomx"},
    };
    static cvar_rec_t crosshair = CVAR("crosshair", "0");
    RegisterOnce(&crosshair);
    for (const auto& c : cases) {
        scr_drawing_query = c.query;
        scr_drawing_loading_plaque = c.plaque;
        cl.intermission = c.intermission;
        key_dest = c.dest;
        Cvar_Set("crosshair", c.crosshair);
        layers.clear();
        SCR_RefreshScreen();
        EXPECT_EQ(layers, c.want) << c.query << c.plaque << c.intermission << c.dest;
    }
    scr_drawing_query = scr_drawing_loading_plaque = 0;
    cl.intermission = 0;
    gl_screen_io = saved;
}

// The console at 320 x 240 scaled to the 640 x 480 window: the background, three lines at its
// foot above the input line, and the version stamp in the background's lower right.
TEST_F(GlContext, GoldenTheConsoleAfterClearAndThreeLines) {
    Cvar_Set("vid_conwidth", "320");
    ASSERT_EQ(vid.width, 320);
    ASSERT_EQ(vid.height, 240);
    host_elapsed_time = 1000; // the cursor's blink
    Cbuf_AddText("clear\n");
    Cbuf_RunText();
    Console_Print("The first line.\n");
    Console_Print("A second, longer line of the console text.\n");
    Console_Print("Third: 1234567890 !@#$%%^&*()\n");
    SCR_RefreshScreen();
    ExpectGolden("console_320x240_in_640x480.tga");
    Cvar_Set("vid_conwidth", "640");
}

// The video page over the darkened console, in menu coordinates centred on the 640-wide console:
// the plaque and title pictures, "Video Options", the six rows with 640x480, "16 [locked]",
// "60 Hz", fullscreen "on [locked]" (a 16-bit selection on a 32-bit desktop), and the cursor on
// the refresh-rate row.
TEST_F(GlContext, GoldenTheVideoPage) {
    Cvar_Set("vid_conwidth", "640");
    gl_mode_table_t& t = gl_video.table;
    t.count = 3;
    t.modes[0] = {GL_MODE_WINDOWED, 640, 480, 0, 1, 0, 32, 60, 0, ""};
    t.modes[1] = {GL_MODE_FULLSCREEN, 640, 480, 0, 1, 1, 16, 60, 0, ""};
    t.modes[2] = {GL_MODE_FULLSCREEN, 800, 600, 0, 1, 1, 16, 60, 0, ""};
    t.selected = 1;
    t.windowed = false;
    t.selected_bits = 16;
    gl_video.desktop_bits = 32;
    VID_BuildResolutionList();
    host_elapsed_time = 1000;
    VID_OpenModesMenu();
    gl_video_menu.cursor = 2;
    Clear(0, 0, 0);
    GL_Enter2DMode();
    Draw_ConsoleBack(vid.height);
    scr_con_current = 0;
    M_Render();
    ExpectGolden("video_page_640x480.tga");
    key_dest = KEYDEST_CONSOLE;
    menu_state = MENU_STATE_NONE;
    t.count = 0;
}
} // namespace
