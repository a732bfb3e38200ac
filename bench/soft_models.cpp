// The model, sprite and liquid drawers at 640 x 480, each beside the cheapest thing that touches
// the same number of pixels: a fill of one table lookup per pixel (dest[i] = table[src[i]]).
// - progs/player.mdl across the view's edge (clipped, edge walking), wholly inside and near (edge
//   walking), and past the detail distance with the threshold lowered so it stays tens of pixels
//   tall (recursive subdivision); triangles and pixels per second.
// - A sprite frame over a quarter of the view; sprite span pixels per second.
// - A liquid span list over the whole view; turbulent pixels per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "render/renderer.h"
#include "soft/alias.h"
#include "soft/raster_records.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"
#include "soft/special_spans.h"
#include "soft/sprite.h"
#include "soft/view_geometry.h"
#include "tests/support/harness.h"
#include "tests/support/scene_world.h"
#include "tools/lib/spr_file.h"

namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;

struct bench_models_t {
    model_rec_t* player = nullptr;
    model_rec_t* sprite = nullptr;
    scene_entity_t entity{};
    std::vector<uint8_t> liquid = std::vector<uint8_t>(64 * 64);
    std::vector<uint8_t> source = std::vector<uint8_t>(WIDTH * HEIGHT);
    uint8_t table[256];
};

void SetView(float far_base) {
    r_aliastransbase.number = far_base;
    r_aliastransadj.number = far_base == 0 ? 0 : 100;
    R_SetViewDefinition({0, 0, WIDTH, HEIGHT, nullptr}, 1.0f);
    D_StartFrame();
}

bench_models_t& Models() {
    static bench_models_t* m = [] {
        Harness_BootCore("bench_soft_models", 64 * 1024 * 1024, true);
        SceneWorld_Setup(MORVEK_SAMPLE_DIR);
        SceneWorld_SetFrame(WIDTH, HEIGHT);
        auto* b = new bench_models_t;
        b->player = Mod_FindAndLoad("progs/player.mdl", 1);
        spr_model_t sprite;
        sprite.kind = 2;
        std::vector<uint8_t> texels(64 * 64);
        for (size_t i = 0; i < texels.size(); i++) texels[i] = static_cast<uint8_t>(i % 13 == 0 ? 255 : 1 + i % 200);
        sprite.frames.push_back({false, {SPR_CentredPicture(64, 64, texels)}, {}});
        const std::vector<uint8_t> bytes = SPR_Write(sprite);
        b->sprite = Mod_LoadFromBytes(Mod_ForName("progs/bench.spr"), bytes.data(), static_cast<int>(bytes.size()));
        for (size_t i = 0; i < b->liquid.size(); i++) b->liquid[i] = static_cast<uint8_t>(i * 7);
        for (size_t i = 0; i < b->source.size(); i++) b->source[i] = static_cast<uint8_t>(i * 13);
        for (int i = 0; i < 256; i++) b->table[i] = static_cast<uint8_t>(255 - i);
        r_warp_active = 0;
        r_viewdef.horizontal_fov = 90;
        SetView(200);
        const float forward[3] = {1, 0, 0}, right[3] = {0, -1, 0}, up[3] = {0, 0, 1};
        VectorCopy(forward, r_view_forward);
        VectorCopy(right, r_view_right);
        VectorCopy(up, r_view_up);
        VectorClear(r_eye_origin);
        VectorClear(r_model_eye);
        R_RotateScreenEdges();
        return b;
    }();
    return *m;
}

void ClearDepth() { std::fill(d_depth_buffer, d_depth_buffer + WIDTH * (HEIGHT + 1), int16_t{0}); }

int DepthWritten() {
    return static_cast<int>(WIDTH * HEIGHT - std::count(d_depth_buffer, d_depth_buffer + WIDTH * HEIGHT, int16_t{0}));
}

void Place(scene_entity_t& e, model_rec_t* model, float x, float y, float z) {
    e = scene_entity_t{};
    e.model = model;
    e.origin[0] = x;
    e.origin[1] = y;
    e.origin[2] = z;
    e.angles[1] = 180;
    e.colormap = SceneWorld_Colormap();
    currententity = &e;
    VectorSubtract(r_eye_origin, e.origin, r_model_eye);
}

void DrawPlayer() {
    const float down[3] = {0, 0, -1};
    const model_lighting_t lighting = {100, 60, down};
    if (R_AliasCullByBox()) R_AliasDrawModel(&lighting);
}

// Player placements: 0 across the left edge, 1 inside and near, 2 far and recursive. Draws the
// player once on a clear depth buffer and gives the pixels it wrote.
int PlacePlayer(int placement) {
    bench_models_t& m = Models();
    static constexpr float spots[3][3] = {{60, 60, -10}, {70, 0, -10}, {400, 0, -10}};
    SetView(placement == 2 ? 0 : 200);
    Place(m.entity, m.player, spots[placement][0], spots[placement][1], spots[placement][2]);
    ClearDepth();
    DrawPlayer();
    return DepthWritten();
}

void BM_Player(benchmark::State& state) {
    bench_models_t& m = Models();
    const int placement = static_cast<int>(state.range(0));
    const int pixels = PlacePlayer(placement);
    const int expected_state = placement == 0 ? ALIAS_CLIP_NEEDED : placement == 1 ? ALIAS_INSIDE : ALIAS_INSIDE_FAR;
    if (m.entity.trivial_accept != expected_state) state.SkipWithError("the player is not where the case wants it");
    auto* block = static_cast<alias_cache_hdr_t*>(Mod_Extradata(m.player));
    const auto* header = AliasAt<alias_file_hdr_t>(block, block->header_ofs);
    // Equal depths draw again: the same pixels every pass, without clearing.
    for (auto _ : state) {
        DrawPlayer();
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = pixels;
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(header->triangle_count) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels) * state.iterations(), benchmark::Counter::kIsRate);
    currententity = &cl_entity_slots[0];
    SetView(200);
}
BENCHMARK(BM_Player)->Arg(0)->Arg(1)->Arg(2);

void OneLookupFill(const bench_models_t& m, int count) {
    uint8_t* dest = vid.buffer;
    for (int done = 0; done < count; done += WIDTH) {
        const int n = std::min(WIDTH, count - done);
        const uint8_t* src = m.source.data() + done;
        for (int i = 0; i < n; i++) dest[i] = m.table[src[i]];
        dest += vid.row_stride;
    }
}

// The fill of as many pixels as each drawer writes.
void BM_OneLookupFill(benchmark::State& state) {
    bench_models_t& m = Models();
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        OneLookupFill(m, count);
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(count) * state.iterations(), benchmark::Counter::kIsRate);
}

// A 64-texel frame 40 units ahead covers 320 x 320 pixels, about a quarter of the view.
int PlaceSprite() {
    bench_models_t& m = Models();
    Place(m.entity, m.sprite, 40, 0, 0);
    ClearDepth();
    R_DrawSprite();
    return DepthWritten();
}

void BM_SpriteSpans(benchmark::State& state) {
    const int pixels = PlaceSprite();
    for (auto _ : state) {
        R_DrawSprite();
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = pixels;
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels) * state.iterations(), benchmark::Counter::kIsRate);
    currententity = &cl_entity_slots[0];
}
BENCHMARK(BM_SpriteSpans);

void BM_TurbulentSpans(benchmark::State& state) {
    bench_models_t& m = Models();
    for (int v = 0; v < HEIGHT; v++)
        span_buffer[v + 1] = span_rec_t{0, v, WIDTH, v == 0 ? 0u : static_cast<uint32_t>(v)};
    // A floor 64 units below, seen from above at an angle.
    d_texels = m.liquid.data();
    d_s_over_z_step_u = 1.0f / 320;
    d_s_over_z_step_v = 0;
    d_s_over_z_origin = -1;
    d_t_over_z_step_u = 0;
    d_t_over_z_step_v = 1.0f / 320;
    d_t_over_z_origin = 0.5f;
    d_inv_z_step_u = 0;
    d_inv_z_step_v = 1.0f / (320 * 64);
    d_inv_z_origin = 0.001f;
    d_s_offset = d_t_offset = 0;
    d_s_limit = d_t_limit = (64 << 16) - 1;
    cl.time = 1.5;
    for (auto _ : state) {
        D_DrawTurbulentSpans(&span_buffer[HEIGHT]);
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(WIDTH * HEIGHT) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TurbulentSpans);

} // namespace

// Fills of the pixel counts the drawers write, and of the whole view (the liquid's).
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<int> counts = {PlacePlayer(0), PlacePlayer(1), PlacePlayer(2), PlaceSprite(), WIDTH * HEIGHT};
    currententity = &cl_entity_slots[0];
    SetView(200);
    for (int count : counts) benchmark::RegisterBenchmark("BM_OneLookupFill", BM_OneLookupFill)->Arg(count);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
