// The world renderer on a real context (an X server: ./test runs these under Xvfb) with the
// sample game's start map: texture chains, light-map rebuilds and uploads, the three drawing
// paths, and what moves over time.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "gl/lightmaps.h"
#include "gl/scene.h"
#include "gl/setup.h"
#include "gl/textures.h"
#include "gl/video.h"
#include "gl/warp.h"
#include "gl/world.h"
#include "platform/gl_context.h"
#include "tests/gl/shared_window.h"
#include "tests/support/box_map.h"
#include "render/light.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "tests/gl/world_fixture.h"

namespace {
// Draws a compiled map into a real OpenGL window and checks what the world renderer marked,
// chained, uploaded and put on the screen. The engine and window are set up once; each test then
// resets the shared globals, loads the start map and builds its light maps. Draw plays the part of
// the scene code: it sets the GL state and view, advances the frame, marks leaves, then draws the
// world and after it the liquids. Tests judge a frame by the renderer's counters and chains, by
// the list of light-map uploads, or by pixels read back.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The origin is in map units and the angles are in degrees, as glRotatef takes them. Yaw 0 looks
// along +x and yaw 90 along +y.
struct eye_t {
    float origin[3];
    float yaw;
    float pitch;
};
// The sample start map's hall from the player start, and its lava room.
constexpr eye_t kStart = {{0, -160, 46}, 90, 0};
constexpr eye_t kLava = {{0, 520, 96}, 90, 0};
// Over the hall's west side looking east: the sky window above, the pool below.
constexpr eye_t kSkyAndPool = {{-120, -144, 120}, 0, 0};

struct upload_t {
    int block, top, rows;
};
// Global because the hook is a plain function pointer and carries no state. Entries pile up across
// draws, so a test clears the list just before the draw it measures.
std::vector<upload_t> uploads;
// Stands in for the renderer's upload hook. It passes the call on, since the textures must still
// receive their rows for the pictures and for the comparison with the texel buffers.
void RecordUpload(int block, int top, int rows) {
    uploads.push_back({block, top, rows});
    GL_UploadLightmapRows(block, top, rows);
}

bool SetUpOnce() {
    TestEngine_Init();
    // The argument strings and array are static, so they outlive this call whatever the argument
    // code keeps of them.
    static std::string basedir = MORVEK_SAMPLE_DIR;
    if (!com_searchpaths) {
        static char program[] = "morvek-test";
        static char option[] = "-basedir";
        static char* args[] = {program, option, basedir.data()};
        COM_SetupArgs(3, args);
        COM_SetupSearchPath();
    }
    cl_conn.state = CONN_DISCONNECTED;
    if (!host_palette) host_palette = COM_LoadRequiredFile("gfx/palette.lmp", PALETTE_FILE_SIZE);
    // SDL reads this variable when its video part starts, so it has to be set before the window is
    // opened.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!GLTest_OpenSharedWindow(640, 480)) return false;
    GL_ReadDriverFacts();
    gl_video.usable = true;
    gl_video.draw_width = 640;
    gl_video.draw_height = 480;
    VID_ApplyPalette(host_palette);
    // Variables and commands may already be registered by tests that ran earlier in the same
    // program, so one known name is looked up before each group is set up.
    if (!Cvar_Lookup("gl_max_size")) GL_TextureSetup();
    if (!Cvar_Lookup("gl_subdivide_size")) Mod_InitNoVis();
    R_InitDefaultTexture();
    RegisterWorldVariables();
    return true;
}

class GlWorld : public testing::Test {
protected:
    void SetUp() override {
        // Checked before the one-time setup, which needs a display to open its window.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for an OpenGL context (./test gives one with Xvfb)";
        // The static keeps the outcome for the whole run: a failed setup is not tried again, and
        // each later test stops at the assertion below.
        static const bool ready = SetUpOnce();
        ASSERT_TRUE(ready) << GLContext_Error();
        ASSERT_TRUE(GLContext_MakeCurrent());
        // Other tests of this program may have minimised, hidden or resized the window.
        SDL_RestoreWindow(GLContext_Window());
        SDL_ShowWindow(GLContext_Window());
        SDL_SetWindowFullscreen(GLContext_Window(), 0);
        SDL_SetWindowSize(GLContext_Window(), 640, 480);
        SDL_SetWindowPosition(GLContext_Window(), 0, 0);
        SDL_PumpEvents();
        // Other tests of this program change the palette and reuse texture numbers: the map's
        // textures, light maps and sky get numbers and uploads of their own.
        // (The video layer skips a palette it saw last: the tables are built here.)
        VID_BuildColourTables(host_palette, gl_video.table_8to24, gl_video.table_15to8);
        gl_video.usable = true;
        gl_video.paletted_textures = false;
        for (const char* line : {"gl_nobind 0", "gl_picmip 0", "gl_max_size 1024"})
            Cmd_RunString(line, CMD_SOURCE_LOCAL);
        // Forgetting the slots, the first light-map number and the sky numbers makes the load
        // below create its textures afresh.
        gl_textures.slots.clear();
        gl_lightmaps.first_texture = 0;
        gl_sky_solid_texture = gl_sky_alpha_texture = 0;
        multitexture_ = gl_video.multitexture;
        std::memcpy(saved_levels_, r_light_style_levels, sizeof(saved_levels_));
        // An identity table leaves colours as they are, so no gamma setting left behind can shift
        // the pixels being compared.
        for (int i = 0; i < 256; i++) gamma_table[i] = static_cast<uint8_t>(i);
        for (const char* name : {"r_fullbright", "r_novis", "r_lightmap", "r_waterwarp", "gl_keeptjunctions"})
            Cvar_Set(name, "0");
        for (const char* name : {"r_dynamic", "r_wateralpha", "r_mirroralpha", "gl_texsort", "gl_flashblend"})
            Cvar_Set(name, "1");
        // Both clocks stand still unless a test moves them, so two draws from one eye can differ
        // solely through what the test changed.
        host_elapsed_time = 10.0;
        cl.time = 10.0;
        r_in_mirror_pass = 0;
        r_mirror_texture_number = -1;
        for (dyn_light_t& light : cl_dyn_lights) light = dyn_light_t{};
        // Installed before the map is loaded and put back in TearDown, so the hook covers the
        // whole test.
        gl_lightmap_upload_rows = RecordUpload;
        LoadStart();
    }
    void TearDown() override {
        std::memcpy(r_light_style_levels, saved_levels_, sizeof(saved_levels_));
        for (dyn_light_t& light : cl_dyn_lights) light = dyn_light_t{};
        gl_lightmap_upload_rows = GL_UploadLightmapRows;
        gl_video.multitexture = multitexture_;
        cl.world = nullptr;
        for (model_rec_t*& m : cl.precached_models) m = nullptr;
        Mod_ClearModels();
        // Gives back what was taken from the hunk since LoadStart noted its mark, after the model
        // list and the world pointers have been cleared.
        Hunk_FreeToLowMark(mark_);
        // The leaves belonged to the map just released. With both pointers empty, the next test's
        // first draw also sees a change of leaf and marks again.
        r_view_leaf = r_old_view_leaf = nullptr;
    }
    void LoadStart() {
        Mod_ClearModels();
        // The mark must be noted before the load, or TearDown would leave the map on the hunk.
        mark_ = Hunk_GetLowUsed();
        world_ = Mod_FindAndLoad("maps/start.bsp", 1);
        cl.world = world_;
        for (model_rec_t*& m : cl.precached_models) m = nullptr;
        // The world sits in slot 1 before the light maps are created; the mirror test keeps the
        // same order when it swaps the map.
        cl.precached_models[1] = world_;
        for (int32_t& level : r_light_style_levels) level = LIGHT_STYLE_NORMAL;
        GL_CreateLightmaps();
    }
    // The view as the scene sets it up, then the world and the liquids.
    void Draw(const eye_t& eye, bool clear = true) {
        // Whatever other tests of this program left: the back buffer, every channel and depth
        // written, the default blend, unit 0, no texture transform.
        glDrawBuffer(GL_BACK);
        glReadBuffer(GL_BACK);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_FOG);
        glDisable(GL_LIGHTING);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glClearDepth(1);
        glFrontFace(GL_CCW);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1, 1, 1, 1);
        GL_MultitextureOff();
        // Unit 1 is touched only where the driver has it. Unit 0 is selected afterwards in either
        // case, so the texture calls that follow apply to it.
        if (gl_video.multitexture) {
            GL_SelectTextureUnit(GL_TEXTURE1_SGIS);
            glDisable(GL_TEXTURE_2D);
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
        }
        GL_SelectTextureUnit(GL_TEXTURE0_SGIS);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        // No texture has the number -1, so the next bind cannot be taken for a repeat and skipped.
        gl_textures.bound = -1;
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        const double fov_x = 90.0;
        // The vertical angle follows from the horizontal one and the window's shape: tan 45 is 1,
        // times 240 / 320 gives 0.75, which is about 73.7 degrees in full. The near plane at
        // distance 4 then reaches 3 units up and 4 units sideways.
        const double fov_y = std::atan(std::tan(fov_x * M_PI / 360) * kHeight / kWidth) * 360 / M_PI;
        const double top = 4 * std::tan(fov_y * M_PI / 360);
        glFrustum(-top * kWidth / kHeight, top * kWidth / kHeight, -top, top, 4, 4096);
        // With counter-clockwise as the front, culling the front keeps polygons that run clockwise
        // as seen from the eye, which is how the world's faces are wound.
        glCullFace(GL_FRONT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // These two turns take the map's axes, x forward and z up, to OpenGL's, which look along
        // -z with y up. The eye's own angles and position follow, and the finished matrix is
        // copied for the renderer.
        glRotatef(-90, 1, 0, 0);
        glRotatef(90, 0, 0, 1);
        glRotatef(-eye.pitch, 0, 1, 0);
        glRotatef(-eye.yaw, 0, 0, 1);
        glTranslatef(-eye.origin[0], -eye.origin[1], -eye.origin[2]);
        glGetFloatv(GL_MODELVIEW_MATRIX, r_world_matrix);
        glEnable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
        glEnable(GL_DEPTH_TEST);
        glDepthRange(0, 1);
        // Equal depth passes, so a second pass over the same polygons is not rejected by the first
        // one's depth.
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_TEXTURE_2D);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        if (clear) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }
        // The lights are pushed while the counter still holds the previous frame; leaf and face
        // marks made after the increment carry the new number, which FacingMarkedFaces compares
        // with later.
        R_PushDynamicLights();
        r_frame_count++;
        VectorCopy(eye.origin, r_view_origin);
        const float angles[3] = {eye.pitch, eye.yaw, 0};
        AnglesToVectors(angles, r_view_forward, r_view_right, r_view_up);
        r_viewdef.horizontal_fov = static_cast<float>(fov_x);
        r_viewdef.vertical_fov = static_cast<float>(fov_y);
        R_BuildFrustum();
        // The old leaf must be saved before the new one is looked up. Marking is skipped when the
        // two agree, so the reverse order would make them equal on every draw and leave stale
        // marks.
        r_old_view_leaf = r_view_leaf;
        r_view_leaf = Mod_PointInLeaf(eye.origin, world_);
        // Both start from zero in each frame, so a test reads what this one draw noted and
        // counted.
        r_mirror_frame = 0;
        r_brush_polygon_count = 0;
        R_MarkVisibleLeaves();
        R_DrawWorldModel();
        GL_MultitextureOff();
        R_DrawLiquidChain();
        glFinish();
    }
    static void Dump(const std::vector<uint8_t>& rgb, const std::string& name) {
        // Writes pictures only when this variable names a directory, so ordinary runs leave no
        // files.
        const char* dir = std::getenv("GL28_DUMP");
        if (!dir) return;
        FILE* f = std::fopen((std::string(dir) + "/" + name + ".ppm").c_str(), "wb");
        std::fprintf(f, "P6 %d %d 255\n", kWidth, kHeight);
        // OpenGL returns the bottom row first, while the picture format wants the top row first,
        // so the rows are written backwards.
        for (int y = kHeight - 1; y >= 0; y--) std::fwrite(&rgb[static_cast<size_t>(y) * kWidth * 3], 1, kWidth * 3, f);
        std::fclose(f);
    }
    static std::vector<uint8_t> Pixels() {
        std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
        // Rows are packed without padding, so the byte for x, y and channel c is at (y * kWidth +
        // x) * 3 + c for any width.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }
    // Faces on visible nodes of the world's own tree that this frame found visible and facing the
    // eye: what the chains must hold (the brush entities' nodes follow the world's).
    std::set<const world_face_t*> FacingMarkedFaces() const {
        std::set<const world_face_t*> out;
        // The first brush model's root node marks where the world's own nodes end. Without brush
        // models all nodes are the world's.
        const int world_nodes = world_->submodel_count > 1 ? world_->submodel_table[1].hull_roots[0] : world_->node_count;
        for (int n = 0; n < world_nodes; n++) {
            const world_node_t& node = world_->nodes[n];
            if (node.pvs_mark != r_vis_frame_count) continue;
            for (int i = 0; i < node.face_count; i++) {
                const world_face_t* face = &world_->faces[node.face_start + i];
                if (face->frame_mark != r_frame_count) continue;
                // A negative distance puts the eye behind the node's plane, where it sees just the
                // faces flagged as lying on the back. At -10 a flagged face is kept and an
                // unflagged one is not; at +10 it is the other way round.
                const float d = DotProduct(r_view_origin, node.plane->normal) - node.plane->distance;
                if ((d < 0) == ((face->flags & FACE_PLANE_BACK) != 0)) out.insert(face);
            }
        }
        return out;
    }
    model_rec_t* world_ = nullptr;
    int mark_ = 0;
    bool multitexture_ = false;
    int32_t saved_levels_[std::size(r_light_style_levels)] = {};
};

TEST_F(GlWorld, TheSameLeafMarksNothingNewAndAnotherMarksAgainLeavingHiddenRoomsOut) {
    Draw(kStart);
    // An unchanged counter shows that the second draw reused the marks; a new leaf must raise it
    // by exactly one.
    const int count = r_vis_frame_count;
    Draw(kStart);
    EXPECT_EQ(r_vis_frame_count, count);
    Draw(kLava);
    EXPECT_EQ(r_vis_frame_count, count + 1);
    int marked = 0;
    // Leaf 0 is left out of the count, so at most leaf_total - 1 leaves could be marked, the limit
    // used below.
    for (int i = 1; i < world_->leaf_total; i++) marked += world_->leaves[i].pvs_mark == r_vis_frame_count;
    EXPECT_GT(marked, 0);
    EXPECT_LT(marked, world_->leaf_total - 1) << "some rooms are out of the lava room's sight";
}

TEST_F(GlWorld, EveryVisibleSurfaceFacingTheEyeIsDrawnOnce) {
    for (const char* sort : {"1", "0"}) {
        Cvar_Set("gl_texsort", sort);
        Draw(kStart);
        const std::set<const world_face_t*> facing = FacingMarkedFaces();
        ASSERT_FALSE(facing.empty());
        // An independent count taken from the node tree. An ordinary wall adds one in both modes,
        // a liquid adds one only when sorting, and sky adds nothing.
        int expected = 0;
        // The sky is drawn as a chain of its own, uncounted; sorted liquids count as surfaces.
        for (const world_face_t* face : facing)
            expected += !(face->flags & (FACE_SKY | FACE_WARPED)) || (sort[0] == '1' && !(face->flags & FACE_SKY));
        EXPECT_EQ(r_brush_polygon_count, expected) << "gl_texsort " << sort;
        for (int i = 0; i < world_->numtextures; i++)
            if (world_->textures[i]) {
                EXPECT_EQ(world_->textures[i]->draw_chain, nullptr) << "chains end empty";
            }
    }
}

TEST_F(GlWorld, TranslucentLiquidsWaitForTheirOwnPassAndThenEmpty) {
    Cvar_Set("r_wateralpha", "0.5");
    // The steps are done by hand here because Draw runs the liquid pass itself, and the chains
    // have to be examined between the two.
    glViewport(0, 0, kWidth, kHeight);
    // Draw without the liquid pass: the liquid chain is kept.
    r_frame_count++;
    VectorCopy(kStart.origin, r_view_origin);
    r_view_leaf = Mod_PointInLeaf(kStart.origin, world_);
    R_MarkVisibleLeaves();
    R_DrawWorldModel();
    int kept = 0;
    for (int i = 0; i < world_->numtextures; i++) {
        const world_texture_t* t = world_->textures[i];
        if (!t || !t->draw_chain) continue;
        // Walls drawn by the world pass must have emptied their chains by now, so a chain still
        // standing has to begin with a liquid face.
        EXPECT_TRUE(t->draw_chain->flags & FACE_WARPED) << t->name;
        kept++;
    }
    EXPECT_GT(kept, 0) << "the pool is in sight of the start";
    R_DrawLiquidChain();
    for (int i = 0; i < world_->numtextures; i++)
        if (world_->textures[i]) {
            EXPECT_EQ(world_->textures[i]->draw_chain, nullptr);
        }
}

TEST_F(GlWorld, AStyleChangeRebuildsAndUploadsOnlyTheRowsOfItsDrawnSurfaces) {
    // The first draw brings the light maps up to date for this view, so the repeat must upload
    // nothing and later uploads come from the style change alone.
    Draw(kLava);
    uploads.clear();
    Draw(kLava);
    EXPECT_TRUE(uploads.empty()) << "nothing changed";

    r_light_style_levels[1] = 0;
    Draw(kLava);
    // The blocks holding drawn style-1 faces, and the rows those faces cover.
    std::map<int, std::pair<int, int>> expected;
    for (const world_face_t* face : FacingMarkedFaces()) {
        if (face->lightmap_block < 0) continue;
        bool styled = false;
        // A face's style list ends at 255 or at its full length, whichever comes first.
        for (int i = 0; i < MAX_FACE_STYLES && face->light_styles[i] != 255; i++) styled |= face->light_styles[i] == 1;
        if (!styled) continue;
        // A face covers one light row per 16 units of texture extent and one more: an extent of 64
        // gives 5 rows. The pair holds the first row and the row past the last.
        auto [it, fresh] = expected.try_emplace(face->lightmap_block, face->lightmap_y,
                                                face->lightmap_y + (face->tex_extent[1] >> 4) + 1);
        if (!fresh) {
            // Several faces in one block widen a single span, because a block is sent once, from
            // its lowest changed row to its highest, with any rows between them.
            it->second.first = std::min(it->second.first, face->lightmap_y);
            it->second.second = std::max(it->second.second, face->lightmap_y + (face->tex_extent[1] >> 4) + 1);
        }
    }
    ASSERT_FALSE(expected.empty()) << "the lava room's flickering light reaches faces in sight";
    // Equal sizes rule out both a block sent twice and one sent without need, as each recorded
    // block must also be found in the map.
    ASSERT_EQ(uploads.size(), expected.size());
    for (const upload_t& u : uploads) {
        SCOPED_TRACE(u.block);
        ASSERT_EQ(expected.count(u.block), 1u);
        EXPECT_EQ(u.top, expected[u.block].first);
        EXPECT_EQ(u.top + u.rows, expected[u.block].second);
    }
    uploads.clear();
    Draw(kLava);
    EXPECT_TRUE(uploads.empty()) << "rebuilt once";

    // Every block on the card equals its texel buffer.
    std::vector<uint8_t> card(GL_BLOCK_SIDE * GL_BLOCK_SIDE);
    // A block whose first column is still empty holds no faces, which ends the walk over the
    // blocks in use.
    for (int b = 0; b < GL_LIGHTMAP_BLOCKS && gl_lightmaps.column_heights[b][0]; b++) {
        GL_BindTextureNumber(gl_lightmaps.first_texture + static_cast<uint32_t>(b));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, card.data());
        EXPECT_EQ(std::memcmp(card.data(), GL_LightmapTexel(b, 0, 0), card.size()), 0) << "block " << b;
    }
}

TEST_F(GlWorld, ADynamicLightRebuildsItsFacesInItsFrameAndOnceAfterItDies) {
    for (const char* dynamic : {"1", "0"}) {
        SCOPED_TRACE(dynamic);
        Cvar_Set("r_dynamic", dynamic);
        // SetUp leaves this at 1. At 0 the light goes into the light maps, and the uploads
        // expected below depend on that.
        Cvar_Set("gl_flashblend", "0");
        Draw(kStart);
        uploads.clear();
        cl_dyn_lights[0] = dyn_light_t{};
        cl_dyn_lights[0].origin[0] = kStart.origin[0];
        // The start eye looks along +y, so the light hangs 40 units in front of it, with a radius
        // of 200 to reach faces in view.
        cl_dyn_lights[0].origin[1] = kStart.origin[1] + 40;
        cl_dyn_lights[0].origin[2] = kStart.origin[2];
        cl_dyn_lights[0].radius = 200;
        cl_dyn_lights[0].expire_time = cl.time + 1;
        Draw(kStart);
        // With r_dynamic at 1 there must be uploads, and with 0 there must be none; the one
        // comparison states both.
        EXPECT_EQ(uploads.empty(), dynamic[0] == '0');
        uploads.clear();
        // The light expires by its time and stays in the list, so the renderer itself has to
        // notice that its faces need one more rebuild.
        cl_dyn_lights[0].expire_time = cl.time - 1;
        Draw(kStart);
        EXPECT_EQ(uploads.empty(), dynamic[0] == '0') << "the faces it lit are rebuilt without it";
        uploads.clear();
        Draw(kStart);
        EXPECT_TRUE(uploads.empty());
        // Clears the light and draws once with r_dynamic on, so the next round starts from light
        // maps without a trace of it.
        cl_dyn_lights[0] = dyn_light_t{};
        Cvar_Set("r_dynamic", "1");
        Draw(kStart);
    }
}

// Largest difference of any channel at any pixel.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int most = 0;
    // The bytes are widened to int before the subtraction, so a darker pixel gives a negative
    // number and not a wrapped one. Both pictures must have the same size.
    for (size_t i = 0; i < a.size(); i++) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

TEST_F(GlWorld, OneUnitOrTwoSortedOrNotGiveTheSamePicture) {
    if (!multitexture_) GTEST_SKIP() << "the driver offers no second texture unit";
    std::vector<std::vector<uint8_t>> frames;
    for (const eye_t& eye : {kStart, kLava}) {
        frames.clear();
        struct path_t {
            bool multitexture;
            const char* sort;
        };
        // The three ways are two texture units in one pass, one unit with faces sorted by texture,
        // and one unit without sorting.
        for (const path_t& path : {path_t{true, "0"}, path_t{false, "1"}, path_t{false, "0"}}) {
            gl_video.multitexture = path.multitexture;
            Cvar_Set("gl_texsort", path.sort);
            Draw(eye);
            frames.push_back(Pixels());
            Dump(frames.back(), std::string("path") + std::to_string(frames.size()) + (&eye == &kStart ? "" : ""));
        }
        gl_video.multitexture = multitexture_;
        Cvar_Set("gl_texsort", "1");
        // An unlit picture serves as the reference: three paths that all left out the light would
        // agree with each other, but they would also match this one.
        Cvar_Set("r_fullbright", "1");
        Draw(eye);
        const std::vector<uint8_t> fullbright = Pixels();
        Dump(fullbright, "fullbright" + std::to_string(static_cast<int>(eye.origin[1])));
        Cvar_Set("r_fullbright", "0");
        for (size_t i = 0; i < frames.size(); i++) {
            // A difference of 2 in 255 allows for rounding, since light multiplied in one pass and
            // light blended in a second pass are not rounded at the same points.
            for (size_t j = i + 1; j < frames.size(); j++)
                EXPECT_LE(MaxDifference(frames[i], frames[j]), 2) << "paths " << i << " and " << j;
            EXPECT_GT(MaxDifference(frames[i], fullbright), 32) << "path " << i << " is lit";
        }
    }
}

TEST_F(GlWorld, OnlySkyAndLiquidsMoveWithTheHostsTime) {
    Cvar_Set("r_waterwarp", "0");
    host_elapsed_time = 10.0;
    Draw(kSkyAndPool);
    const std::vector<uint8_t> before = Pixels();
    // Only the host's clock moves, by half a second; cl.time stays at 10. At speeds of 8 and 16
    // that is a scroll of 4 and 8 texels for the two sky layers.
    host_elapsed_time = 10.5;
    Draw(kSkyAndPool);
    const std::vector<uint8_t> after = Pixels();
    Dump(before, "move_before");
    Dump(after, "move_after");

    // Masks: the sky's and the liquids' polygons in white over black, against the frame's depth.
    auto mask_of = [&](int flags) {
        glClearColor(0, 0, 0, 1);
        // Only the colour is cleared. The depth of the last frame stays, so parts of sky or liquid
        // hidden behind walls do not enter the mask.
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_TEXTURE_2D);
        // The mask must not write depth, or the polygons of the first mask could hide those of the
        // second.
        glDepthMask(GL_FALSE);
        glColor3f(1, 1, 1);
        for (int i = 0; i < world_->face_total; i++) {
            world_face_t* face = &world_->faces[i];
            if (!(face->flags & flags)) continue;
            for (gl_surface_poly_t* p = face->polygons; p; p = p->next) {
                glBegin(GL_POLYGON);
                for (int v = 0; v < p->vertex_count; v++) glVertex3fv(GL_PolyVertex(p, v));
                glEnd();
            }
        }
        glDepthMask(GL_TRUE);
        glEnable(GL_TEXTURE_2D);
        glFinish();
        return Pixels();
    };
    const std::vector<uint8_t> sky = mask_of(FACE_SKY);
    const std::vector<uint8_t> liquid = mask_of(FACE_WARPED);
    int sky_changed = 0, liquid_changed = 0, outside = 0;
    // A step of three bytes visits one pixel at a time. The masks are white on black, so their red
    // byte alone tells whether a pixel is covered.
    for (size_t p = 0; p < before.size(); p += 3) {
        if (before[p] == after[p] && before[p + 1] == after[p + 1] && before[p + 2] == after[p + 2]) continue;
        if (sky[p]) sky_changed++;
        else if (liquid[p]) liquid_changed++;
        else outside++;
    }
    EXPECT_GT(sky_changed, 0);
    EXPECT_GT(liquid_changed, 0);
    EXPECT_EQ(outside, 0);
}


// A closed room of 256 by 256 by 128 units with walls 16 thick. The west wall, whose inner side is
// at x = 0, alone carries the texture used as the mirror.
constexpr const char* kMirrorRoom = R"(
{
"spawn_class" "world"
box -16 -16 -16 272 272 0 floor
box -16 -16 128 272 272 144 ceiling
box -16 -16 0 0 272 128 window02_1
box 256 -16 0 272 272 128 stone
box -16 -16 0 272 0 128 stone
box -16 256 0 272 272 128 stone
}
{
"spawn_class" "player_start"
"position" "128 128 24"
}
)";

TEST_F(GlWorld, AMirrorWallIsNotedOnceAndKeptForTheMirrorPassOnlyBelowAlphaOne) {
    // Replaces the start map that SetUp loaded. The hunk mark still dates from before that map, so
    // TearDown's release reaches back past both.
    Mod_ClearModels();
    const std::vector<uint8_t> bytes = BSP_Write(CompileBoxMap(kMirrorRoom, false));
    world_ = Mod_LoadFromBytes(Mod_ForName("maps/mirror.bsp"), bytes.data(), static_cast<int>(bytes.size()));
    cl.world = world_;
    cl.precached_models[1] = world_;
    GL_CreateLightmaps();
    world_texture_t* mirror = nullptr;
    for (int i = 0; i < world_->numtextures; i++)
        if (world_->textures[i] && std::strcmp(world_->textures[i]->name, "window02_1") == 0) {
            // The renderer knows the mirror by its index in the map's texture table, so the index
            // is looked up by name in this freshly built map.
            r_mirror_texture_number = i;
            mirror = world_->textures[i];
        }
    ASSERT_NE(mirror, nullptr);
    // The eye stands in the middle of the room, and yaw 180 turns it toward -x, straight at the
    // west wall.
    const eye_t facing_it = {{128, 128, 64}, 180, 0};

    Cvar_Set("r_mirroralpha", "0.5");
    Draw(facing_it);
    // Draw sets this to 0 before the world is drawn, so 1 means the mirror was noted once although
    // the pass may meet several of its faces.
    EXPECT_EQ(r_mirror_frame, 1);
    ASSERT_NE(r_mirror_plane, nullptr);
    EXPECT_EQ(std::fabs(r_mirror_plane->normal[0]), 1.0f) << "the west wall's plane";
    ASSERT_NE(mirror->draw_chain, nullptr) << "kept for the mirror pass";
    for (world_face_t* face = mirror->draw_chain; face; face = face->chain_next) EXPECT_EQ(face->texmap->texture, mirror);
    // No mirror pass runs here to use up the chain. Left in place, its faces would still be
    // hanging there in the next draw.
    mirror->draw_chain = nullptr;

    Cvar_Set("r_mirroralpha", "1");
    Draw(facing_it);
    EXPECT_EQ(r_mirror_frame, 0);
    EXPECT_EQ(mirror->draw_chain, nullptr) << "drawn as a wall";
    // Texture indexes belong to one map, so the number is withdrawn before another map is loaded.
    r_mirror_texture_number = -1;
}

} // namespace
