/*
 * Sets up the renderer's global state by hand so that a test can feed surfaces and spans to the
 * software rasteriser without loading a map. SetUp builds an empty world and a surface cache and
 * ends in SetFrame, which points the globals at the fixture's own buffers and fixes the view. A
 * test then makes a texture, hangs it on a face with AddFace, and describes what is visible with
 * AddSurface and AddSpan. Textures, faces and light samples live on the hunk above a mark, and
 * TearDown gives them all back at once.
 */
#include "tests/soft/raster_fixture.h"

#include <algorithm>
#include <cstring>

#include "client/client.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "render/light.h"
#include "render/renderer.h"
#include "soft/depth_fill.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"
#include "soft/sky.h"
#include "soft/special_spans.h"
#include "soft/surface_cache.h"
#include "tests/support/engine.h"
#include "tests/support/scene_world.h"
#include "tools/lib/map_textures.h"
#include "tools/lib/palette.h"

namespace {

constexpr int FACE_SLOTS = 64;
// Reallocated on the hunk by each SetUp, so face pointers and numbers hold only until TearDown.
world_face_t* face_array;
// Only its address is used: a non-null lighting_data tells the renderer that the world has light,
// and the byte is never read here.
uint8_t lighting_present;

std::vector<uint8_t>& PaletteBytes() {
    static std::vector<uint8_t> bytes = tool::PaletteBytes(tool::SamplePalette());
    return bytes;
}
// Built on the first call and kept for the whole run, because vid.colormap points straight into
// it.
std::vector<uint8_t>& ColormapBytes() {
    static std::vector<uint8_t> bytes = tool::BuildColormap(tool::SamplePalette());
    return bytes;
}

// The extra bytes follow the struct directly. No constructor or destructor runs; the memory goes
// when the hunk is cut back to its mark.
template <typename T>
T* HunkNew(size_t extra = 0) {
    return static_cast<T*>(Hunk_Alloc(static_cast<int>(sizeof(T) + extra), "rastest"));
}

// Lays a texture out as one block, the header and then the mip levels from largest to smallest, so
// levels must already be in that order.
world_texture_t* StoreTexture(const std::string& name, uint32_t width, uint32_t height,
                              const std::vector<uint8_t>& levels) {
    // Liquids keep a whole 64 x 64 window of mip 0, as the map loader pads them.
    size_t stored = levels.size();
    if (name[0] == '*') stored = std::max<size_t>(stored, WARP_TEXEL_BYTES);
    auto* texture = HunkNew<world_texture_t>(stored);
    std::strncpy(texture->name, name.c_str(), TEXTURE_NAME_SIZE);
    texture->width = width;
    texture->height = height;
    int32_t offset = sizeof(world_texture_t);
    for (int m = 0; m < MIP_LEVELS; m++) {
        // Offsets count from the start of the struct, not from the first texel. In a 16 x 16
        // texture level 1 begins 256 bytes after level 0, and level 2 another 64 bytes on.
        texture->mip_offset[m] = offset;
        offset += static_cast<int32_t>((width >> m) * (height >> m));
    }
    std::memcpy(texture + 1, levels.data(), levels.size());
    return texture;
}

} // namespace

// The usual reflected CRC-32, one bit at a time: it starts from all ones and is inverted at the
// end, so empty input gives 0.
uint32_t Crc32(const void* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; i++) {
        crc ^= bytes[i];
        // Negating the low bit gives a mask of all ones or zero, so the polynomial is applied only
        // when the bit shifted out was 1.
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void RasterTest::SetUpTestSuite() {
    TestEngine_Init();
    // This runs once for each suite built on the fixture, but the renderer's start-up must happen
    // only once in the process.
    static bool once;
    if (once) return;
    once = true;
    // The renderer's start-up registers the variables and fills the tables.
    SceneWorld_Setup(MORVEK_SAMPLE_DIR);
}

const std::vector<uint8_t>& RasterTest::Palette() { return PaletteBytes(); }
const std::vector<uint8_t>& RasterTest::Colormap() { return ColormapBytes(); }

void RasterTest::SetUp() {
    // Taken before any allocation of the test, so that TearDown's release covers everything made
    // after it.
    hunk_mark_ = Hunk_GetLowUsed();
    // Values set before the host is up count as defaults, so each is put back by its text.
    const std::pair<const char*, const char*> defaults[] = {{"d_subdiv16", "1"}, {"d_mipcap", "0"},
                                                            {"d_mipscale", "1"}, {"r_drawflat", "0"},
                                                            {"r_clearcolor", "2"}, {"r_fullbright", "0"}};
    for (auto [name, text] : defaults) Cvar_Set(name, text);
    face_array = static_cast<world_face_t*>(Hunk_Alloc(FACE_SLOTS * sizeof(world_face_t), "rastest"));
    world_ = model_rec_t{};
    world_.faces = face_array;
    cl.world = &world_;
    cl.time = 0;
    SetLighting(true);
    for (int32_t& level : r_light_style_levels) level = 256;
    r_frame_count = 1;
    r_warp_active = 0;
    r_viewdef = view_def_t{};
    r_sky_time = 0;
    r_sky_composed = 1;
    d_cache_thrashed = 0;

    cache_region_.assign(CACHE_BYTES, 0);
    d_cache_quiet_setup = 1;
    D_SetupSurfaceCache(cache_region_.data(), CACHE_BYTES);
    d_cache_quiet_setup = 0;
    // Comes last because it ends by starting a view and a frame, which need the world, variables
    // and cache in place.
    SetFrame(64, 64);
}

void RasterTest::TearDown() {
    // The faces' cache slots live on the hunk: forget the blocks before the hunk goes.
    D_FlushSurfaceCache();
    // The cache region and the frame buffers are members that die with the fixture, so the globals
    // must not go on pointing at them.
    d_cache_base = nullptr;
    cl.world = nullptr;
    vid = video_desc_t{};
    d_depth_buffer = nullptr;
    Hunk_FreeToLowMark(hunk_mark_);
}

// May be called again within a test to change the size. That replaces both buffers and discards
// the surfaces and spans added so far, so call it before AddSurface, which also reads the
// projection set here.
void RasterTest::SetFrame(int width, int height, float aspect) {
    width_ = width;
    height_ = height;
    frame_.assign(static_cast<size_t>(width) * height, 0);
    depth_.assign(static_cast<size_t>(width) * height, 0);
    vid.buffer = frame_.data();
    vid.row_stride = width;
    vid.width = width;
    vid.height = height;
    vid.aspect = aspect;
    vid.colormap = ColormapBytes().data();
    d_depth_buffer = depth_.data();

    r_viewdef.view_rect = view_rect_t{0, 0, width, height, nullptr};
    r_viewdef.rect_right = width;
    r_viewdef.rect_bottom = height;
    r_viewdef.fov_scale = 2.0f; // 90 degrees
    r_viewdef.x_center = 0.5f;
    r_viewdef.y_center = 0.5f;
    r_proj_scale_x = static_cast<float>(width) / r_viewdef.fov_scale;
    r_proj_inv_scale_x = 1.0f / r_proj_scale_x;
    r_proj_scale_y = aspect * r_proj_scale_x;
    r_proj_inv_scale_y = 1.0f / r_proj_scale_y;
    // The half pixel puts the centre between the middle columns: at width 64 it is 31.5, so
    // columns 0 and 63 lie equally far from it.
    r_proj_center_x = static_cast<float>(width) * 0.5f - 0.5f;
    r_proj_center_y = static_cast<float>(height) * 0.5f - 0.5f;
    r_proj_shrunk_scale_x = static_cast<float>(width - 6) / r_viewdef.fov_scale;
    r_proj_shrunk_scale_y = aspect * r_proj_shrunk_scale_x;
    r_proj_aspect = aspect;

    // Angles (0, 0, 0): forward +x, right -y, up +z.
    const float forward[3] = {1, 0, 0}, right[3] = {0, -1, 0}, up[3] = {0, 0, 1};
    VectorCopy(forward, r_view_forward);
    VectorCopy(right, r_view_right);
    VectorCopy(up, r_view_up);
    VectorCopy(forward, r_base_view_forward);
    VectorCopy(right, r_base_view_right);
    VectorCopy(up, r_base_view_up);
    VectorClear(r_eye_origin);
    VectorClear(r_model_eye);
    VectorClear(r_base_model_eye);
    for (int i = 0; i < 3; i++) {
        r_particle_right[i] = right[i] * r_proj_shrunk_scale_x;
        r_particle_up[i] = up[i] * r_proj_shrunk_scale_y;
        r_particle_forward[i] = forward[i];
    }

    std::memset(pool_, 0, sizeof(pool_));
    surface_pool = pool_;
    // The background keeps its own slot, and the test's surfaces start in the one after it.
    surface_cursor = pool_ + SURFACE_BACKGROUND + 1;
    surface_pool_end = pool_ + SURFACE_SLOTS;
    pool_[SURFACE_BACKGROUND].flags = SURFACE_FLAG_BACKGROUND;
    pool_[SURFACE_BACKGROUND].entity = SURFACE_ENTITY_WORLD;
    span_count_ = 0;
    r_drawn_surface_count = 0;

    D_OnViewChange();
    D_StartFrame();
}

world_texture_t* RasterTest::SampleTexture(const std::string& name) {
    map_palette_t palette;
    std::memcpy(palette.data(), PaletteBytes().data(), palette.size());
    bsp_miptex_rec rec;
    EXPECT_TRUE(MAP_MakeTexture(name, palette, &rec));
    return StoreTexture(name, rec.width, rec.height, rec.texels);
}

// Calls generate with x and y in each level's own coordinates, row by row, so a test can give
// every mip its own texels and see which one was drawn.
world_texture_t* RasterTest::MakeTexture(const std::string& name, int width, int height,
                                         uint8_t (*generate)(int mip, int x, int y)) {
    std::vector<uint8_t> levels;
    for (int m = 0; m < MIP_LEVELS; m++)
        for (int y = 0; y < (height >> m); y++)
            for (int x = 0; x < (width >> m); x++) levels.push_back(generate(m, x, y));
    return StoreTexture(name, static_cast<uint32_t>(width), static_cast<uint32_t>(height), levels);
}

world_face_t* RasterTest::AddFace(const face_spec_t& spec) {
    EXPECT_LT(world_.face_total, FACE_SLOTS);
    auto* texmap = HunkNew<world_texmap_t>();
    std::memcpy(texmap->axes[0], spec.s_axis, sizeof(spec.s_axis));
    std::memcpy(texmap->axes[1], spec.t_axis, sizeof(spec.t_axis));
    texmap->mip_bias = 1.0f;
    texmap->texture = spec.texture;
    texmap->flags = spec.texmap_flags;
    world_face_t* face = &face_array[world_.face_total++];
    face->texmap = texmap;
    // The plane's normal and distance are not filled in here; AddSurface takes them as arguments
    // instead.
    face->plane = HunkNew<world_plane_t>();
    face->flags = spec.flags;
    face->tex_min[0] = spec.tex_min[0];
    face->tex_min[1] = spec.tex_min[1];
    face->tex_extent[0] = spec.tex_extent[0];
    face->tex_extent[1] = spec.tex_extent[1];
    std::memcpy(face->light_styles, spec.styles.data(), MAX_FACE_STYLES);
    if (!spec.samples.empty()) {
        auto* samples = static_cast<uint8_t*>(Hunk_Alloc(static_cast<int>(spec.samples.size()), "rastest"));
        std::memcpy(samples, spec.samples.data(), spec.samples.size());
        face->light_samples = samples;
    }
    faces_.push_back(face);
    return face;
}

int RasterTest::FaceNumber(const world_face_t* face) const { return static_cast<int>(face - face_array); }

void RasterTest::SetLighting(bool present) { world_.lighting_data = present ? &lighting_present : nullptr; }

// Turns a plane into the gradients of 1/z over the screen. near_inv_z is stored as given, not
// worked out from the plane, and the plane must not pass through the eye, since its distance from
// there is inverted.
span_surface_t* RasterTest::AddSurface(int face, const float normal[3], float dist, float near_inv_z) {
    EXPECT_LT(surface_cursor, surface_pool_end);
    span_surface_t* surface = surface_cursor++;
    *surface = span_surface_t{};
    surface->data = face;
    // Copied now, so a later change to the face's flags does not reach the surface.
    surface->flags = face_array[face].flags;
    surface->entity = SURFACE_ENTITY_WORLD;
    surface->near_inv_z = near_inv_z;
    float n[3];
    R_VectorToViewAxes(normal, n);
    float distinv = 1.0f / (dist - DotProduct(normal, r_model_eye));
    // A wall facing along +x at distance 100 has both steps 0 and origin 0.01. A floor 50 below
    // the eye, in a 64 x 64 frame of aspect 1, has a v step of 0.000625 and reaches 0 at row 31.5,
    // the horizon.
    surface->inv_z_step_u = n[0] * r_proj_inv_scale_x * distinv;
    surface->inv_z_step_v = -n[1] * r_proj_inv_scale_y * distinv;
    surface->inv_z_origin =
        n[2] * distinv - r_proj_center_x * surface->inv_z_step_u - r_proj_center_y * surface->inv_z_step_v;
    return surface;
}

void RasterTest::AddSpan(span_surface_t* surface, int u, int v, int count) {
    ASSERT_LT(span_count_, SPAN_BUFFER_SPANS);
    // Counting starts at 1 because index 0 ends a surface's list. Each span goes in front, so the
    // list runs from the last added to the first.
    uint32_t index = static_cast<uint32_t>(++span_count_);
    span_buffer[index] = span_rec_t{u, v, count, surface->spans};
    surface->spans = index;
}

// Adds one span for each unbroken run of pixels in a row: if columns 10 to 19 are inside, it
// starts at 10 with count 10. The test is asked more than once about some pixels, so it must give
// the same answer each time.
void RasterTest::AddSpansWhere(span_surface_t* surface, const std::function<bool(int, int)>& inside) {
    for (int v = 0; v < height_; v++) {
        for (int u = 0; u < width_;) {
            if (!inside(u, v)) {
                u++;
                continue;
            }
            int start = u;
            while (u < width_ && inside(u, v)) u++;
            AddSpan(surface, start, v, u - start);
        }
    }
}

void RasterTest::FillFrame(uint8_t value) { std::fill(frame_.begin(), frame_.end(), value); }
void RasterTest::FillDepth(int16_t value) { std::fill(depth_.begin(), depth_.end(), value); }
