// The rasteriser's inner loops beside the cheapest thing that touches the same pixels: a fill of
// one table lookup per pixel (dest[i] = table[src[i]]).
// - The textured span drawers filling a 640 x 480 view of an angled wall from a lit 256 x 256
//   block, in pixels and frames per second.
// - The lit block builder: a 128 x 128 face at mip 0 rebuilt each time after a style change, in
//   blocks and texels per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "core/zone.h"
#include "render/light.h"
#include "render/renderer.h"
#include "soft/raster_records.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"
#include "soft/span_drawers.h"
#include "soft/surface_cache.h"
#include "tests/support/harness.h"
#include "tools/lib/palette.h"

namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr int PIXELS = WIDTH * HEIGHT;
constexpr int BLOCK_SIDE = 256;
constexpr int FACE_SIDE = 128;

// Owns the memory that the renderer's globals are pointed at by World(). The vectors keep their
// sizes and the object is not deleted, so those raw pointers stay valid until the program ends.
struct bench_world_t {
    std::vector<uint8_t> frame = std::vector<uint8_t>(PIXELS);
    std::vector<int16_t> depth = std::vector<int16_t>(PIXELS);
    std::vector<uint8_t> block = std::vector<uint8_t>(BLOCK_SIDE * BLOCK_SIDE);
    std::vector<uint8_t> source = std::vector<uint8_t>(PIXELS);
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 20);
    std::vector<uint8_t> colormap = tool::BuildColormap(tool::SamplePalette());
    uint8_t table[256];
    model_rec_t world{};
    uint8_t lighting = 1;
    world_face_t* face = nullptr;
};

// Builds the shared state on the first call, through the initialiser of a static pointer, and
// hands back the same object afterwards. The benchmarks call it ahead of their timing loops, so
// the setup is not measured.
bench_world_t& World() {
    static bench_world_t* w = [] {
        Harness_BootCore("bench_soft_raster", 32 * 1024 * 1024, true);
        auto* b = new bench_world_t;
        // The row number, i >> 8 for a 256-wide block, is mixed into the column pattern so that
        // neighbouring rows differ: texel 256 is (7936 ^ 1) & 255 = 1, where texel 0 is 0.
        for (size_t i = 0; i < b->block.size(); i++) b->block[i] = static_cast<uint8_t>((i * 31) ^ (i >> 8));
        for (size_t i = 0; i < b->source.size(); i++) b->source[i] = static_cast<uint8_t>(i * 13);
        for (int i = 0; i < 256; i++) b->table[i] = static_cast<uint8_t>(255 - i);

        vid.buffer = b->frame.data();
        vid.row_stride = WIDTH;
        vid.width = WIDTH;
        vid.height = HEIGHT;
        vid.colormap = b->colormap.data();
        d_depth_buffer = b->depth.data();
        r_viewdef.view_rect = view_rect_t{0, 0, WIDTH, HEIGHT, nullptr};
        r_viewdef.rect_right = WIDTH;
        r_viewdef.rect_bottom = HEIGHT;
        // Both axes use 320 pixels per unit of slope, so half the width divided by the scale is 1:
        // a horizontal view of 90 degrees with square pixels. The inverse is 1/320.
        r_proj_scale_x = r_proj_scale_y = WIDTH / 2.0f;
        r_proj_inv_scale_x = r_proj_inv_scale_y = 2.0f / WIDTH;
        // Pixel centres lie on whole numbers, so the middle of pixels 0 to 639 is 319.5, and 239.5
        // down the screen.
        r_proj_center_x = WIDTH * 0.5f - 0.5f;
        r_proj_center_y = HEIGHT * 0.5f - 0.5f;
        r_proj_aspect = 1;
        const float forward[3] = {1, 0, 0}, right[3] = {0, -1, 0}, up[3] = {0, 0, 1};
        VectorCopy(forward, r_view_forward);
        VectorCopy(right, r_view_right);
        VectorCopy(up, r_view_up);
        D_OnViewChange();
        D_StartFrame();
        D_SetupSurfaceCache(b->region.data(), static_cast<int32_t>(b->region.size()));

        // A 128 x 128 face lit by one style, 9 x 9 samples, on the hunk as the map loader puts it.
        auto* texture = static_cast<world_texture_t*>(Hunk_Alloc(sizeof(world_texture_t) + 64 * 64 * 85 / 64, "bench"));
        texture->width = texture->height = 64;
        // Mip offsets count from the start of the texture record, so level 0 begins right behind
        // the header. Four levels of 4096, 1024, 256 and 64 texels make 5440 bytes, which is the
        // 64 * 64 * 85 / 64 allocated above.
        int32_t offset = sizeof(world_texture_t);
        for (int m = 0; m < MIP_LEVELS; m++) {
            texture->mip_offset[m] = offset;
            offset += (64 >> m) * (64 >> m);
        }
        auto* texmap = static_cast<world_texmap_t*>(Hunk_Alloc(sizeof(world_texmap_t), "bench"));
        texmap->texture = texture;
        texmap->mip_bias = 1;
        auto* samples = static_cast<uint8_t*>(Hunk_Alloc(9 * 9, "bench"));
        // The values run from 40 to 200, so they fit a byte and the light varies over the face.
        // Nine samples a side span 128 texels in eight steps of 16.
        for (int i = 0; i < 81; i++) samples[i] = static_cast<uint8_t>(40 + i * 2);
        b->face = static_cast<world_face_t*>(Hunk_Alloc(sizeof(world_face_t), "bench"));
        b->face->texmap = texmap;
        b->face->tex_extent[0] = b->face->tex_extent[1] = FACE_SIDE;
        b->face->light_styles[0] = 0;
        // 255 marks a style slot as unused, which leaves style 0 as the only one to blend.
        b->face->light_styles[1] = b->face->light_styles[2] = b->face->light_styles[3] = 255;
        b->face->light_samples = samples;
        // A single byte gives the map a non-null lighting pointer; the face reaches its real
        // samples through its own light_samples.
        b->world.lighting_data = &b->lighting;
        cl.world = &b->world;
        return b;
    }();
    return *w;
}

// One span a row over the whole view.
const span_rec_t* WallSpans() {
    // Row v goes into slot v + 1 and links to slot v, the row above it. Row 0 links to index 0,
    // which ends the list, so slot 0 must not hold a span. The head returned is slot 480, row 479,
    // and the chain runs from the bottom row to the top.
    for (int v = 0; v < HEIGHT; v++)
        span_buffer[v + 1] = span_rec_t{0, v, WIDTH, v == 0 ? 0u : static_cast<uint32_t>(v)};
    return &span_buffer[HEIGHT];
}

// A wall receding to the right, 143 to 333 units away across the view: s runs 0 to 253 texels
// along it, t 128 +/- 0.6 x the height on screen, clamped at the block's edges far right.
void SetWallGradients(bench_world_t& w) {
    // World() must have run first, because the gradients are derived from the projection values it
    // sets.
    const float kx = r_proj_inv_scale_x;
    d_inv_z_step_u = -0.4f * kx / 200;
    d_inv_z_step_v = 0;
    // The origins are the values at pixel (0, 0), worked back from the centre, where 1/z is 1/200.
    // At u = 0 that gives 0.005 + 319.5 * 0.00000625 = 0.006997, a depth of about 143; at u = 639
    // it gives 0.003003, about 333.
    d_inv_z_origin = 1.0f / 200 - r_proj_center_x * d_inv_z_step_u;
    d_s_over_z_step_u = 0.38f * kx;
    d_s_over_z_step_v = 0;
    d_s_over_z_origin = 0.38f - r_proj_center_x * d_s_over_z_step_u;
    d_t_over_z_step_u = 0;
    // The top row has t/z = -239.5 * 0.6 / 320 = -0.449. Times depth 143 that is 64 texels above
    // the middle; times 333 it is 150, beyond the 128 available, which is where the clamp takes
    // over.
    d_t_over_z_step_v = 0.6f * r_proj_inv_scale_y;
    d_t_over_z_origin = -r_proj_center_y * d_t_over_z_step_v;
    d_s_offset = 0;
    // Offsets and limits are 16.16 fixed point. This one moves t = 0 to the block's middle row.
    d_t_offset = 128 << 16;
    // The largest coordinate whose whole part is still 255, the last texel of a row or column; one
    // more would index past the block.
    d_s_limit = d_t_limit = (BLOCK_SIDE << 16) - 1;
    d_texels = w.block.data();
    d_texel_stride = BLOCK_SIDE;
}

// kIsRate divides the totals by the measured time. Frames arrive as a double, so multiplying by
// 307200 pixels cannot overflow an int.
void SetRates(benchmark::State& state, double frames) {
    state.counters["pixels/s"] = benchmark::Counter(frames * PIXELS, benchmark::Counter::kIsRate);
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

// The count may not exceed PIXELS, the size of the source, and dest must have room for as many
// bytes.
void OneLookupFill(const bench_world_t& w, uint8_t* dest, int count) {
    const uint8_t* src = w.source.data();
    for (int i = 0; i < count; i++) dest[i] = w.table[src[i]];
}

void BM_TexturedSpans(benchmark::State& state) {
    bench_world_t& w = World();
    SetWallGradients(w);
    const span_rec_t* spans = WallSpans();
    // An argument of 16 selects the 16 drawer and other values the 8 one; the registration below
    // passes just these two.
    span_drawer_t drawer = state.range(0) == 16 ? D_TexturedSpans16 : D_TexturedSpans8;
    for (auto _ : state) {
        drawer(spans);
        // The frame is not read afterwards, so these two calls make the compiler treat its pixels
        // as used and keep the writes.
        benchmark::DoNotOptimize(w.frame.data());
        benchmark::ClobberMemory();
    }
    SetRates(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TexturedSpans)->Arg(16)->Arg(8);

void BM_OneLookupFillFrame(benchmark::State& state) {
    bench_world_t& w = World();
    for (auto _ : state) {
        OneLookupFill(w, w.frame.data(), PIXELS);
        benchmark::DoNotOptimize(w.frame.data());
        benchmark::ClobberMemory();
    }
    SetRates(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_OneLookupFillFrame);

void BM_LitBlockRebuild(benchmark::State& state) {
    bench_world_t& w = World();
    for (auto _ : state) {
        // Switching between 256 and 257 makes the level differ from the one used in the previous
        // round, so the cached block is out of date each time. The two are close enough that the
        // work stays the same.
        r_light_style_levels[0] = r_light_style_levels[0] == 256 ? 257 : 256;
        benchmark::DoNotOptimize(D_GetSurfaceBlock(w.face, 0));
    }
    const double blocks = static_cast<double>(state.iterations());
    state.counters["blocks/s"] = benchmark::Counter(blocks, benchmark::Counter::kIsRate);
    state.counters["texels/s"] = benchmark::Counter(blocks * FACE_SIDE * FACE_SIDE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LitBlockRebuild);

void BM_OneLookupFillBlock(benchmark::State& state) {
    bench_world_t& w = World();
    for (auto _ : state) {
        // The same 16384 pixels as one lit block, written to the start of the larger frame buffer,
        // so the two texel rates compare directly.
        OneLookupFill(w, w.frame.data(), FACE_SIDE * FACE_SIDE);
        benchmark::DoNotOptimize(w.frame.data());
        benchmark::ClobberMemory();
    }
    const double blocks = static_cast<double>(state.iterations());
    state.counters["blocks/s"] = benchmark::Counter(blocks, benchmark::Counter::kIsRate);
    state.counters["texels/s"] = benchmark::Counter(blocks * FACE_SIDE * FACE_SIDE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OneLookupFillBlock);

} // namespace

BENCHMARK_MAIN();
