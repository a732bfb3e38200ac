// Alias models and sprites from arbitrary bytes, loaded as a server would name them, then drawn
// at an eye, angles, frame, skin and time the input chooses into a guarded 320 x 200 or 640 x 480
// frame, as an entity and as the view weapon. A load error is a host error; whatever loads draws
// without reading outside its buffers (the sanitizers check) or writing outside the frame and
// the spare row and column the model drawers may reach.
//
// Input: 9 bytes of draw choices, then the file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "render/renderer.h"
#include "soft/alias.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"
#include "soft/sprite.h"
#include "soft/view_geometry.h"
#include "tests/support/harness.h"
#include "tests/support/scene_world.h"

namespace {

constexpr size_t CHOICE_BYTES = 9;

void Init() { SceneWorld_BootForFuzzing(); }

void Check() {
    if (!SceneWorld_GuardIntact(1)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Init(), true);
    (void)ready;
    if (size < CHOICE_BYTES + 4 || size > (1u << 21)) return 0;
    const uint8_t* choice = data;
    const std::vector<uint8_t> file(data + CHOICE_BYTES, data + size);
    int32_t magic;
    std::memcpy(&magic, file.data(), 4);
    if (magic != ALIAS_MAGIC && magic != SPRITE_MAGIC) return 0;

    SceneWorld_Reset();
    const bool large = choice[0] & 1;
    const int w = large ? 640 : 320, h = large ? 480 : 200;
    SceneWorld_SetFrame(w, h, 8);
    model_rec_t* model = SceneWorld_LoadMapBytes(magic == ALIAS_MAGIC ? "progs/fuzz.mdl" : "progs/fuzz.spr", file, nullptr);
    if (!model) return 0;

    r_warp_active = 0;
    r_viewdef.horizontal_fov = 90;
    if (choice[0] & 4) {
        // The far-model thresholds low, so that the subdivider draws too.
        r_aliastransbase.number = 0;
        r_aliastransadj.number = 0;
    } else {
        r_aliastransbase.number = 200;
        r_aliastransadj.number = 100;
    }
    R_SetViewDefinition({0, 0, w, h, nullptr}, 1.0f);
    D_StartFrame();
    const float view_angles[3] = {choice[1] * (360.0f / 256) - 180, choice[2] * (360.0f / 256), 0};
    AnglesToVectors(view_angles, r_view_forward, r_view_right, r_view_up);
    VectorClear(r_eye_origin);
    VectorClear(r_model_eye);
    R_RotateScreenEdges();
    cl.time = choice[8] * 0.05;

    // Ahead of the eye at the chosen distance, moved sideways by the chosen amount.
    static scene_entity_t entity;
    entity = scene_entity_t{};
    entity.model = model;
    const float distance = 1.0f + choice[3] * choice[3] * 0.05f;
    const float side = (static_cast<int>(choice[4]) - 128) * 0.5f;
    for (int j = 0; j < 3; j++) entity.origin[j] = r_view_forward[j] * distance + r_view_right[j] * side;
    entity.angles[0] = choice[5] * (360.0f / 256);
    entity.angles[1] = choice[5] * (720.0f / 256);
    entity.angles[2] = choice[5] * (1080.0f / 256);
    entity.frame = static_cast<int8_t>(choice[6]);
    entity.skin = static_cast<int8_t>(choice[7]);
    entity.anim_phase = (choice[8] & 0xF) / 16.0f;
    entity.colormap = SceneWorld_Colormap();
    currententity = &entity;
    VectorSubtract(r_eye_origin, entity.origin, r_model_eye);

    if (model->kind == MODEL_SPRITE) {
        R_DrawSprite();
        Check();
        return 0;
    }
    const float light_direction[3] = {-1, 0, 0};
    const model_lighting_t lighting = {choice[3] & 0x7F, choice[4] & 0x3F, light_direction};
    if (R_AliasCullByBox()) R_AliasDrawModel(&lighting);
    Check();
    // The same model as the view weapon, at the eye: always the clipped path.
    if (choice[0] & 2) {
        cl.view_weapon = entity;
        VectorClear(cl.view_weapon.origin);
        cl.view_weapon.trivial_accept = 0;
        currententity = &cl.view_weapon;
        VectorCopy(r_eye_origin, r_model_eye);
        R_AliasDrawModel(&lighting);
        Check();
        cl.view_weapon = scene_entity_t{};
    }
    currententity = &cl_entity_slots[0];
    return 0;
}
