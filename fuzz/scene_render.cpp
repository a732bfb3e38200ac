// Maps from arbitrary bytes, loaded as a server would name them; each one the loader takes is
// drawn, with its doors and platforms, from eyes spread over its bounds into a guarded 320 x 200
// frame. Any map that loads must draw without a fault, its spans covering the view exactly once
// and nothing written outside the frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "render/renderer.h"
#include "soft/scene.h"
#include "tests/support/harness.h"
#include "tests/support/scene_world.h"

namespace {

void Init() { SceneWorld_BootForFuzzing(); }

void CheckFrame() {
    const view_rect_t& view = r_viewdef.view_rect;
    std::vector<uint8_t> cover(static_cast<size_t>(view.width) * view.height, 0);
    for (const recorded_span_t& span : SceneWorld_Spans()) {
        if (span.count < 1 || span.u < view.x || span.u + span.count > view.x + view.width || span.v < view.y ||
            span.v >= view.y + view.height)
            std::abort();
        for (int u = span.u; u < span.u + span.count; u++)
            if (cover[static_cast<size_t>(span.v - view.y) * view.width + (u - view.x)]++) std::abort();
    }
    for (uint8_t c : cover)
        if (c != 1) std::abort();
    if (!SceneWorld_GuardIntact()) std::abort();
}

void DrawFrom(const float* eye, float yaw, float pitch) {
    const float angles[3] = {pitch, yaw, 0};
    SceneWorld_SetEye(eye, angles);
    SceneWorld_RecordSpans(true);
    SceneWorld_Render();
    CheckFrame();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Init(), true);
    (void)ready;
    if (size > (1u << 22)) return 0;
    SceneWorld_Reset();
    const std::vector<uint8_t> bytes(data, data + size);
    model_rec_t* world = SceneWorld_LoadMapBytes("maps/fuzz.bsp", bytes, nullptr);
    if (!world) return 0;

    SceneWorld_ShowMap(world);
    for (int i = 1; i < world->submodel_count && i < 8; i++) {
        const std::string name = "*" + std::to_string(i);
        const float origin[3] = {0, 0, 0};
        const float angles[3] = {0, i % 2 ? 0.0f : 30.0f * i, 0};
        SceneWorld_AddBrushEntity(name.c_str(), origin, angles);
    }
    const float light_at[3] = {(world->bounds_min[0] + world->bounds_max[0]) / 2,
                               (world->bounds_min[1] + world->bounds_max[1]) / 2,
                               (world->bounds_min[2] + world->bounds_max[2]) / 2};
    SceneWorld_AddLight(light_at, 300);
    SceneWorld_SetFrame(320, 200);

    // Eyes at the quarter points of the bounds, each looking two ways.
    for (int k = 1; k <= 3; k++) {
        float eye[3];
        for (int j = 0; j < 3; j++) eye[j] = world->bounds_min[j] + (world->bounds_max[j] - world->bounds_min[j]) * k / 4;
        DrawFrom(eye, 90.0f * k, 0);
        DrawFrom(eye, 45.0f + 90.0f * k, 30.0f * (k - 2));
    }
    // And at points the input itself gives.
    for (size_t i = 0; i + 16 <= size && i < 64; i += 16) {
        float eye[4];
        std::memcpy(eye, data + i, sizeof(eye));
        DrawFrom(eye, eye[3], 0);
    }
    SceneWorld_StopRecording();
    return 0;
}
