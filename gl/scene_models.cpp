// The scene's models: alias meshes lit by the light under them and drawn as strips and fans from
// their command lists, their shadows, and sprites facing the view.
#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "client/client.h"
#include "client/view.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "core/vertex_normals.h"
#include "gl/model_alias.h"
#include "gl/scene.h"
#include "gl/screen_update.h"
#include "gl/setup.h"
#include "gl/textures.h"
#include "gl/world.h"
#include "render/light.h"
#include "render/renderer.h"
#include "render/texture.h"

// Lights and draws one model entity at a time in OpenGL's immediate mode, as an alias mesh or as a
// sprite. For a mesh, the lighting step fills one shared record that the pose pass and the shadow
// pass then read, so it has to run first for that entity. Frames and skins that animate are picked
// from the client's clock, and the vertices are found by offsets inside the model's cache block.
// The shadow also takes its ground height from the point last kept by R_KeepLightSpot. The mesh
// path ends by setting GL state to fixed values, not to the values it found.
alias_lighting_t r_alias_light;
float r_light_spot[3];
const world_plane_t* r_light_plane;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kInvisibility = 0x80000;
constexpr int kNormalCount = 162;

// One row per light direction, one entry per vertex normal. Row r turns the light by -22.5 degrees
// times r, at a constant upward slope, because the dot products are taken in the model's own,
// unrotated space.
struct shade_dot_table_t {
    float rows[SHADE_DOT_ROWS][SHADE_DOT_ENTRIES];
    shade_dot_table_t() {
        for (int r = 0; r < SHADE_DOT_ROWS; r++) {
            const double yaw = -22.5 * r * kPi / 180.0;
            float light[3] = {static_cast<float>(std::cos(yaw)), static_cast<float>(std::sin(yaw)), 1};
            VectorMakeUnit(light);
            for (int n = 0; n < kNormalCount; n++) {
                const float d = DotProduct(vertex_normals[n], light);
                // Faces turned away darken at only 0.3 of the rate: d = 1 gives 2, d = 0 gives 1
                // and d = -1 gives 0.7, so no factor reaches zero.
                rows[r][n] = d >= 0 ? 1 + d : 1 + 0.3f * d;
            }
            // Indexes past the normals' table read the first normal's value.
            for (int n = kNormalCount; n < SHADE_DOT_ENTRIES; n++) rows[r][n] = rows[r][0];
        }
    }
};

const shade_dot_table_t& ShadeDots() {
    // Built at the first call and kept, so it does not depend on the order in which files
    // initialise their globals.
    static const shade_dot_table_t table;
    return table;
}

// Toward zero; NaN and values past the 32-bit range give INT32_MIN.
int32_t Whole(double value) {
    // The range is tested before the cast because converting a double outside it is undefined in
    // C++. NaN fails both comparisons and takes the other return.
    if (value >= -2147483648.0 && value < 2147483648.0) return static_cast<int32_t>(value);
    return INT32_MIN;
}

// Compares addresses as integers, since the entity may lie outside the slot array, where ordering
// or subtracting pointers is undefined. Both `first` and `last` are included.
bool IsInSlots(const scene_entity_t* entity, int first, int last) {
    const auto p = reinterpret_cast<uintptr_t>(entity);
    const auto base = reinterpret_cast<uintptr_t>(&cl_entity_slots[0]);
    if (p < base || p >= base + sizeof(scene_entity_t) * MAX_ENTITY_SLOTS) return false;
    const auto index = static_cast<int>((p - base) / sizeof(scene_entity_t));
    return index >= first && index <= last;
}

// The player slot (1 up to the player count) of an entity, 0 for any other.
int PlayerSlot(const scene_entity_t* entity) {
    if (!IsInSlots(entity, 1, cl.maxclients)) return 0;
    return static_cast<int>(entity - &cl_entity_slots[0]);
}

bool IsNamed(const model_rec_t* model, const char* name) { return std::strcmp(model->name, name) == 0; }

// The clamp keeps the table index within 0 to 255. Whole gives INT32_MIN for NaN, which ends up as
// index 0.
float GammaOf(float level) {
    int i = Whole(level);
    if (i < 0) i = 0;
    if (i > 255) i = 255;
    return gamma_table[i];
}

// The pointer holds only while the block stays where it is, so it is derived from the head for
// each draw and not stored.
const int32_t* CommandList(const gl_alias_hdr_t* head) {
    return reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(head) + head->command_list);
}

const packed_vertex_t* PoseVertices(const gl_alias_hdr_t* head, int pose) {
    const auto* base = reinterpret_cast<const uint8_t*>(head) + head->pose_data;
    // The product is taken in 64 bits, so a large pose number times the vertex count cannot
    // overflow an int. Pose 3 of a 200-vertex model starts 600 vertices in.
    return reinterpret_cast<const packed_vertex_t*>(base) + static_cast<int64_t>(pose) * head->pose_vertex_count;
}

float WordAsFloat(int32_t word) {
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

// Only the view weapon can be other than opaque. An alpha of 0 does not skip the mesh:
// DrawAliasPose still sends every vertex, with blending on.
float PoseAlpha(const scene_entity_t* entity) {
    if (entity != &cl.view_weapon) return 1;
    if (cl.items & kInvisibility) return gl_ringalpha.number >= 1 ? 0 : gl_ringalpha.number;
    return r_drawviewmodel.number != 0 ? 1 : 0;
}

// The command list is a run of groups: a count, then two float words (s and t) per vertex, ended
// by a count of 0. A count of 5 is a strip of 5 vertices and takes 10 words; -4 is a fan of 4 and
// takes 8. The pose has its vertices in the same order, so `vertex` simply runs on from group to
// group.
void DrawAliasPose(const scene_entity_t* entity, const gl_alias_hdr_t* head, int pose) {
    const float alpha = PoseAlpha(entity);
    if (alpha < 1) glEnable(GL_BLEND);
    const int32_t* command = CommandList(head);
    const packed_vertex_t* vertex = PoseVertices(head, pose);
    for (int32_t count; (count = *command++) != 0;) {
        glBegin(count < 0 ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
        for (int32_t k = count < 0 ? -count : count; k > 0; k--, command += 2, vertex++) {
            glTexCoord2f(WordAsFloat(command[0]), WordAsFloat(command[1]));
            const float l = r_alias_light.shade_dots[vertex->normal_index] * r_alias_light.shade;
            glColor4f(l, l, l, alpha);
            glVertex3f(vertex->v[0], vertex->v[1], vertex->v[2]);
        }
        glEnd();
    }
    if (alpha < 1) glDisable(GL_BLEND);
}

// Walks the same commands as DrawAliasPose but skips the texture words and flattens each vertex
// onto the ground. It works in the entity's rotated space without the mesh's scaling, so it
// decodes the packed bytes itself.
void DrawAliasPoseShadow(const scene_entity_t* entity, const gl_alias_hdr_t* head, int pose) {
    const float height = entity->origin[2] - r_light_spot[2];
    const float* shade = r_alias_light.shade_vector;
    const int32_t* command = CommandList(head);
    const packed_vertex_t* vertex = PoseVertices(head, pose);
    for (int32_t count; (count = *command++) != 0;) {
        glBegin(count < 0 ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
        for (int32_t k = count < 0 ? -count : count; k > 0; k--, command += 2, vertex++) {
            float p[3];
            for (int i = 0; i < 3; i++) p[i] = vertex->v[i] * head->scale[i] + head->scale_origin[i];
            // With height 24, a vertex at z 10 stands 34 above the ground and slides 34 times the
            // shade vector's x and y. It is then drawn at z -23, one unit above the ground at -24,
            // which keeps it from coinciding with the floor.
            p[2] += height;
            p[0] -= shade[0] * p[2];
            p[1] -= shade[1] * p[2];
            p[2] = 1 - height;
            glVertex3fv(p);
        }
        glEnd();
    }
}

} // namespace

const float* R_ShadeDotRow(int row) { return ShadeDots().rows[row & (SHADE_DOT_ROWS - 1)]; }

// The mask wraps negative yaws as well, provided the row count is a power of two. With 16 rows,
// yaw 90 gives row 4, and yaw -90 gives -4, which masks to 12.
int R_ShadeDotRowOfYaw(float yaw) {
    return Whole(static_cast<double>(yaw) * SHADE_DOT_ROWS / 360.0) & (SHADE_DOT_ROWS - 1);
}

// Floors before the remainder so that negative steps count on smoothly: -0.5 steps of 4 floor to
// -1 and give index 3. NaN, infinity and steps beyond 32 bits give 0, which also covers a division
// by a zero interval.
int R_CycleIndex(double steps, int count) {
    if (count <= 1) return 0;
    const int32_t whole = Whole(std::floor(steps));
    if (whole == INT32_MIN) return 0;
    int32_t index = whole % count;
    if (index < 0) index += count;
    return index;
}

// The point is copied but the plane is kept by address, so the plane must outlive its use.
void R_KeepLightSpot(const float* point, const world_plane_t* plane) {
    for (int i = 0; i < 3; i++) r_light_spot[i] = point[i];
    r_light_plane = plane;
}

// Starts both levels from the light at the entity's origin and adds each live dynamic light's
// radius less its distance. The order of the limits below matters: the caps come first, then the
// player's minimum, then the full-bright models override them all.
void R_AliasSetupLighting(const scene_entity_t* entity) {
    float ambient = static_cast<float>(R_SampleLightAtPoint(entity->origin));
    if (entity == &cl.view_weapon && ambient < 24) ambient = 24;
    float shade = ambient;
    for (const dyn_light_t& light : cl_dyn_lights) {
        if (!R_DynamicLightIsLive(light)) continue;
        float to_light[3];
        for (int i = 0; i < 3; i++) to_light[i] = entity->origin[i] - light.origin[i];
        const float add = light.radius - VectorNorm(to_light);
        if (add > 0) {
            ambient += add;
            shade += add;
        }
    }
    if (ambient > 128) ambient = 128;
    // Ambient is capped first, so shade takes what is left of 192. A sampled level of 200 gives
    // ambient 128 and shade 64; a level of 100 gives 100 and 92.
    if (ambient + shade > 192) shade = 192 - ambient;
    if (PlayerSlot(entity) && ambient < 8) ambient = shade = 8;
    const model_rec_t* model = entity->model;
    if (IsNamed(model, "progs/flame2.mdl") || IsNamed(model, "progs/flame.mdl") || IsNamed(model, "progs/bolt2.mdl"))
        ambient = shade = 255;
    r_alias_light.ambient = GammaOf(ambient);
    r_alias_light.shade = GammaOf(shade) * 0.005f;

    const float yaw = entity->angles[1];
    r_alias_light.shade_dots = R_ShadeDotRow(R_ShadeDotRowOfYaw(yaw));
    // The yaw is negated because the shadow is built before the entity's own rotation is applied;
    // the two cancel, and the shadow falls the same way in the world however the entity turns.
    const double radians = -yaw * kPi / 180.0;
    float* v = r_alias_light.shade_vector;
    v[0] = static_cast<float>(std::cos(radians));
    v[1] = static_cast<float>(std::sin(radians));
    v[2] = 1;
    VectorMakeUnit(v);
}

// A frame of several poses cycles by the clock. With first pose 6, 4 poses and an interval of 0.1,
// time 1.35 is step 13, index 1, pose 7. A bad frame number falls back to frame 0.
int R_AliasPoseOfFrame(const gl_alias_hdr_t* head, int frame) {
    if (frame < 0 || frame >= head->frame_count) {
        Console_DevPrint("R_AliasSetupFrame: no such frame %d\n", frame);
        frame = 0;
    }
    const gl_alias_frame_t& f = head->frames[frame];
    int pose = f.first_pose;
    if (f.pose_count > 1) pose += R_CycleIndex(cl.time / f.interval, f.pose_count);
    return pose;
}

// Each skin has four images, shown at ten a second: at time 0.37 the third step picks image 3. A
// skin number out of range uses skin 0.
int R_AliasSkinTexture(const gl_alias_hdr_t* head, int skin) {
    if (skin < 0 || skin >= head->skin_count || skin >= GL_ALIAS_MAX_SKINS) skin = 0;
    return head->texture_numbers[skin][R_CycleIndex(cl.time * 10.0, 4)];
}

// The box test comes first, so a culled entity leaves currententity, the lighting record and the
// polygon count alone.
void R_DrawAliasEntity(scene_entity_t* entity) {
    model_rec_t* model = entity->model;
    float mins[3], maxs[3];
    for (int i = 0; i < 3; i++) {
        mins[i] = entity->origin[i] + model->bounds_min[i];
        maxs[i] = entity->origin[i] + model->bounds_max[i];
    }
    if (R_BoxOutsideFrustum(mins, maxs)) return;
    currententity = entity;
    R_AliasSetupLighting(entity);

    auto* head = static_cast<gl_alias_hdr_t*>(Mod_Extradata(model));
    r_alias_polygon_count += head->triangle_count;

    GL_MultitextureOff();
    glPushMatrix();
    R_ApplyEntityTransform(entity);
    // Translating before scaling makes GL compute byte * scale + scale_origin for each vertex. The
    // eyes get twice the scale and are moved down by 30 to make up for the growth.
    if (IsNamed(model, "progs/eyes.mdl") && gl_doubleeyes.number != 0) {
        glTranslatef(head->scale_origin[0], head->scale_origin[1], head->scale_origin[2] - 30);
        glScalef(head->scale[0] * 2, head->scale[1] * 2, head->scale[2] * 2);
    } else {
        glTranslatef(head->scale_origin[0], head->scale_origin[1], head->scale_origin[2]);
        glScalef(head->scale[0], head->scale[1], head->scale[2]);
    }

    const int slot = PlayerSlot(entity);
    // Slots count from 1 and the player textures from their base, so slot 1 uses the base itself.
    // Slot 0 means no player and keeps the model's own skin.
    if (entity->colormap != vid.colormap && gl_nocolors.number == 0 && slot)
        GL_BindTextureNumber(gl_player_skin_texture_base + slot - 1);
    else
        GL_BindTextureNumber(R_AliasSkinTexture(head, entity->skin));

    if (gl_smoothmodels.number != 0) glShadeModel(GL_SMOOTH);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const bool affine = gl_affinemodels.number != 0;
    if (affine) glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);

    const int pose = R_AliasPoseOfFrame(head, entity->frame);
    DrawAliasPose(entity, head, pose);

    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glShadeModel(GL_FLAT);
    if (affine) glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glPopMatrix();

    if (r_shadows.number != 0) {
        // The mesh's matrix was popped with its scaling, so the entity transform is applied
        // afresh. The same pose is reused, which keeps the shadow in step with the mesh.
        glPushMatrix();
        R_ApplyEntityTransform(entity);
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glColor4f(0, 0, 0, 1);
        DrawAliasPoseShadow(entity, head, pose);
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glColor4f(1, 1, 1, 1);
        glPopMatrix();
    }
}

void R_DrawSpriteEntity(scene_entity_t* entity) {
    currententity = entity;
    auto* sprite = static_cast<sprite_hdr_t*>(entity->model->cache.data);
    const sprite_image_t* frame = R_SelectSpriteFrame(sprite);
    float forward[3], own_right[3], own_up[3];
    const float* right = r_view_right;
    const float* up = r_view_up;
    // This kind takes its axes from the entity's own angles; the others use the view's and so face
    // the viewer.
    if (sprite->kind == 3) {
        AnglesToVectors(entity->angles, forward, own_right, own_up);
        right = own_right;
        up = own_up;
    }
    glColor3f(1, 1, 1);
    GL_MultitextureOff();
    GL_BindTextureNumber(frame->texture_number);
    glEnable(GL_ALPHA_TEST);
    // Each corner is an offset along up, then along right. The order runs round the quad from the
    // lower left, and the texture coordinates below must follow it, with t = 1 at the bottom.
    const float corners[4][2] = {{frame->down, frame->left}, {frame->up, frame->left}, {frame->up, frame->right},
                                 {frame->down, frame->right}};
    const float texcoords[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; k++) {
        float p[3];
        for (int i = 0; i < 3; i++) p[i] = entity->origin[i] + up[i] * corners[k][0] + right[i] * corners[k][1];
        glTexCoord2fv(texcoords[k]);
        glVertex3fv(p);
    }
    glEnd();
    glDisable(GL_ALPHA_TEST);
}
