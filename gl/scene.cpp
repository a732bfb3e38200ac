#include "gl/scene.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "client/client.h"
#include "client/view.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/sys/sys.h"
#include "devices/sound.h"
#include "gl/screen_update.h"
#include "gl/setup.h"
#include "gl/video.h"
#include "gl/view_blend.h"
#include "gl/world.h"
#include "render/light.h"
#include "render/renderer.h"
#include "render/time_refresh.h"

float r_view_origin[3];
world_leaf_t* r_view_leaf;
world_leaf_t* r_old_view_leaf;
world_plane_t r_frustum[4];
int32_t r_in_mirror_pass;
int32_t r_mirror_frame;
world_plane_t* r_mirror_plane;
int32_t r_mirror_texture_number = -1;
int32_t r_brush_polygon_count;
int32_t r_alias_polygon_count;
float r_world_matrix[16];
float r_mirror_world_matrix[16];
float r_depth_min;
float r_depth_max = 1;
int32_t r_ztrick_frame;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kNear = 4;
constexpr float kFar = 4096;
constexpr int kEnvmapSide = 256;

// Turns forward toward other by degrees.
void TurnVector(float* out, const float* forward, const float* other, float degrees) {
    const double a = degrees * kPi / 180.0;
    const float c = static_cast<float>(std::cos(a));
    const float s = static_cast<float>(std::sin(a));
    for (int i = 0; i < 3; i++) out[i] = c * forward[i] + s * other[i];
}

void BeginSceneFrame() {
    if (cl.maxclients > 1 && r_fullbright.number != 0) Cvar_Set("r_fullbright", "0");
    R_AnimateLightStyles();
    r_frame_count++;
    for (int i = 0; i < 3; i++) r_view_origin[i] = r_viewdef.eye_origin[i];
    AnglesToVectors(r_viewdef.eye_angles, r_view_forward, r_view_right, r_view_up);
    r_old_view_leaf = r_view_leaf;
    r_view_leaf = Mod_PointInLeaf(r_view_origin, cl.world);
    V_SetContentsShift(r_view_leaf->contents);
    V_ComputeBlendColor();
    r_mirror_frame = 0;
    r_brush_polygon_count = 0;
    r_alias_polygon_count = 0;
}

void SetPerspective(float fov_y, float aspect) {
    const double top = kNear * std::tan(fov_y * kPi / 360.0);
    glFrustum(-top * aspect, top * aspect, -top, top, kNear, kFar);
}

// The projection of the mirror pass: reflected across the axis the mirror does not face.
void MirrorProjection() {
    if (r_mirror_plane && r_mirror_plane->normal[2] != 0) glScalef(1, -1, 1);
    else glScalef(-1, 1, 1);
}

} // namespace

void R_ViewportOf(int w, int h, int* viewport) {
    const view_rect_t& r = r_viewdef.view_rect;
    const unsigned W = vid.width > 0 ? static_cast<unsigned>(vid.width) : 1u;
    const unsigned H = vid.height > 0 ? static_cast<unsigned>(vid.height) : 1u;
    const unsigned uw = static_cast<unsigned>(w), uh = static_cast<unsigned>(h);
    int x0 = static_cast<int>(static_cast<unsigned>(r.x) * uw / W);
    int x1 = static_cast<int>(static_cast<unsigned>(r.x + r.width) * uw / W);
    int y1 = static_cast<int>(static_cast<unsigned>(vid.height - r.y) * uh / H);
    int y0 = static_cast<int>(static_cast<unsigned>(vid.height - r.y - r.height) * uh / H);
    if (x0 > 0) x0--;
    if (x1 < w) x1++;
    if (y0 > 0) y0--;
    if (y1 < h) y1++;
    viewport[0] = x0;
    viewport[1] = y0;
    viewport[2] = x1 - x0;
    viewport[3] = y1 - y0;
}

void R_ClearBuffers() {
    const bool colour_wanted =
        gl_video.gamma_allowed && (gl_clear.number != 0 || (!gl_video.gamma_active && gl_contrast.number > 1));
    GLbitfield colour = gl_clear.number != 0 ? GL_COLOR_BUFFER_BIT : 0;
    GLenum function = GL_LEQUAL;
    glClearDepth(1);
    if (r_mirroralpha.number == 1) {
        if (gl_ztrick.number == 0) {
            if (gl_video.gamma_allowed) colour = colour_wanted ? GL_COLOR_BUFFER_BIT : 0;
            r_depth_min = 0;
            r_depth_max = 1;
        } else {
            // The halves alternate as the trick has them, but the depth buffer is cleared each
            // frame to what this half's test lets through: a swap need not keep it.
            r_ztrick_frame ^= 1;
            if (r_ztrick_frame == 0) {
                r_depth_min = 1;
                r_depth_max = 0.5f;
                function = GL_GEQUAL;
                glClearDepth(0);
            } else {
                r_depth_min = 0;
                r_depth_max = 0.49999f;
            }
        }
    } else {
        r_depth_min = 0;
        r_depth_max = 0.5f;
    }
    glClear(colour | GL_DEPTH_BUFFER_BIT);
    glClearDepth(1);
    glDepthFunc(function);
    glDepthRange(r_depth_min, r_depth_max);
}

void R_BuildFrustum() {
    const float fx = r_viewdef.horizontal_fov, fy = r_viewdef.vertical_fov;
    TurnVector(r_frustum[0].normal, r_view_forward, r_view_right, fx / 2 - 90);
    TurnVector(r_frustum[1].normal, r_view_forward, r_view_right, 90 - fx / 2);
    TurnVector(r_frustum[2].normal, r_view_forward, r_view_up, 90 - fy / 2);
    TurnVector(r_frustum[3].normal, r_view_forward, r_view_up, fy / 2 - 90);
    for (world_plane_t& plane : r_frustum) {
        plane.distance = DotProduct(plane.normal, r_view_origin);
        plane.axis = 5;
        plane.negative_bits = 0;
        for (int j = 0; j < 3; j++)
            if (plane.normal[j] < 0) plane.negative_bits |= static_cast<uint8_t>(1 << j);
    }
}

bool R_BoxOutsideFrustum(const float* mins, const float* maxs) {
    for (const world_plane_t& plane : r_frustum)
        if (BoxOnPlaneSide(mins, maxs, &plane) == 2) return true;
    return false;
}

void R_SetupViewTransform() {
    int viewport[4] = {0, 0, kEnvmapSide, kEnvmapSide};
    if (!r_envmap_active) R_ViewportOf(gl_screen.draw_width, gl_screen.draw_height, viewport);
    glViewport(gl_screen.draw_x + viewport[0], gl_screen.draw_y + viewport[1], viewport[2], viewport[3]);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const view_rect_t& r = r_viewdef.view_rect;
    const float aspect = r.height != 0 ? static_cast<float>(r.width) / static_cast<float>(r.height) : 1.0f;
    SetPerspective(r_viewdef.vertical_fov, aspect);
    if (r_in_mirror_pass) {
        MirrorProjection();
        glCullFace(GL_BACK);
    } else {
        glCullFace(GL_FRONT);
    }

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90, 1, 0, 0);
    glRotatef(90, 0, 0, 1);
    glRotatef(-r_viewdef.eye_angles[2], 1, 0, 0);
    glRotatef(-r_viewdef.eye_angles[0], 0, 1, 0);
    glRotatef(-r_viewdef.eye_angles[1], 0, 0, 1);
    glTranslatef(-r_view_origin[0], -r_view_origin[1], -r_view_origin[2]);
    glGetFloatv(GL_MODELVIEW_MATRIX, r_world_matrix);

    if (gl_cull.number != 0) glEnable(GL_CULL_FACE);
    else glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_DEPTH_TEST);
}

void R_ApplyEntityTransform(const scene_entity_t* entity) {
    glTranslatef(entity->origin[0], entity->origin[1], entity->origin[2]);
    glRotatef(entity->angles[1], 0, 0, 1);
    glRotatef(-entity->angles[0], 0, 1, 0);
    glRotatef(entity->angles[2], 1, 0, 0);
}

void R_DrawVisibleEntities() {
    if (r_drawentities.number == 0) return;
    for (int i = 0; i < cl_render_list.count; i++) {
        currententity = cl_render_list.entities[i];
        model_rec_t* model = currententity->model;
        if (!model) continue;
        if (model->kind == MODEL_ALIAS) R_DrawAliasEntity(currententity);
        else if (model->kind == MODEL_BRUSH) R_DrawBrushEntity(currententity);
    }
    for (int i = 0; i < cl_render_list.count; i++) {
        currententity = cl_render_list.entities[i];
        if (currententity->model && currententity->model->kind == MODEL_SPRITE) R_DrawSpriteEntity(currententity);
    }
}

void R_AddToViewBlend(float r, float g, float b, float a) {
    const float alpha = v_blend[3] + a * (1 - v_blend[3]);
    if (alpha <= 0) return;
    const float f = a / alpha;
    v_blend[0] = v_blend[0] * (1 - f) + r * f;
    v_blend[1] = v_blend[1] * (1 - f) + g * f;
    v_blend[2] = v_blend[2] * (1 - f) + b * f;
    v_blend[3] = alpha;
}

namespace {

void DrawLightFlash(const dyn_light_t& light) {
    const float radius = light.radius * 0.35f;
    float to_eye[3];
    for (int i = 0; i < 3; i++) to_eye[i] = light.origin[i] - r_view_origin[i];
    if (VectorNorm(to_eye) < radius) {
        R_AddToViewBlend(1, 0.5f, 0, light.radius * 0.0003f);
        return;
    }
    glBegin(GL_TRIANGLE_FAN);
    glColor3f(0.2f, 0.1f, 0);
    float v[3];
    for (int i = 0; i < 3; i++) v[i] = light.origin[i] - r_view_forward[i] * radius;
    glVertex3fv(v);
    glColor3f(0, 0, 0);
    for (int i = 16; i >= 0; i--) {
        const double a = i * kPi / 8;
        const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
        for (int j = 0; j < 3; j++) v[j] = light.origin[j] + r_view_right[j] * c * radius + r_view_up[j] * s * radius;
        glVertex3fv(v);
    }
    glEnd();
}

} // namespace

void R_DrawLightFlashes() {
    if (gl_flashblend.number == 0) return;
    r_dlight_frame = r_frame_count + 1;
    glDepthMask(GL_FALSE);
    glDisable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    for (const dyn_light_t& light : cl_dyn_lights)
        if (R_DynamicLightIsLive(light)) DrawLightFlash(light);
    glColor3f(1, 1, 1);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
}

void R_DrawViewWeapon() {
    constexpr int32_t kInvisibility = 0x80000;
    scene_entity_t* weapon = &cl.view_weapon;
    if (r_drawviewmodel.number == 0 || chase_active.number != 0 || r_envmap_active || r_drawentities.number == 0)
        return;
    if ((cl.items & kInvisibility) && gl_ringalpha.number == 0) return;
    if (cl.stats[CSTAT_HEALTH] <= 0 || !weapon->model) return;
    currententity = weapon;
    glDepthRange(r_depth_min, r_depth_min + 0.3f * (r_depth_max - r_depth_min));
    R_DrawAliasEntity(weapon);
    glDepthRange(r_depth_min, r_depth_max);
}

void R_DrawMirror() {
    if (!r_mirror_frame || !r_mirror_plane) return;
    std::copy(std::begin(r_world_matrix), std::end(r_world_matrix), std::begin(r_mirror_world_matrix));
    const world_plane_t* plane = r_mirror_plane;
    const float d = DotProduct(r_viewdef.eye_origin, plane->normal) - plane->distance;
    for (int i = 0; i < 3; i++) r_viewdef.eye_origin[i] += plane->normal[i] * (-2 * d);
    const float f = DotProduct(r_view_forward, plane->normal);
    float forward[3];
    for (int i = 0; i < 3; i++) forward[i] = r_view_forward[i] + plane->normal[i] * (-2 * f);
    const float up = std::clamp(forward[2], -1.0f, 1.0f);
    r_viewdef.eye_angles[0] = static_cast<float>(-std::asin(up) / kPi * 180);
    r_viewdef.eye_angles[1] = static_cast<float>(std::atan2(forward[1], forward[0]) / kPi * 180);
    r_viewdef.eye_angles[2] = -r_viewdef.eye_angles[2];

    scene_entity_t* player = &cl_entity_slots[cl.view_ent_num];
    if (cl_render_list.count < RENDER_LIST_SIZE) cl_render_list.entities[cl_render_list.count++] = player;

    r_in_mirror_pass = 1;
    glDepthRange(0.5, 1);
    glDepthFunc(GL_LEQUAL);
    R_DrawScene();
    R_DrawLiquidChain();
    glDepthRange(0, 0.5);
    glDepthFunc(GL_LEQUAL);
    r_in_mirror_pass = 0;

    glEnable(GL_BLEND);
    const bool modulate = r_mirroralpha.number < 1;
    if (modulate) glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_PROJECTION);
    MirrorProjection();
    glCullFace(GL_FRONT);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(r_mirror_world_matrix);
    glColor4f(1, 1, 1, r_mirroralpha.number);
    if (cl.world && r_mirror_texture_number >= 0 && r_mirror_texture_number < cl.world->numtextures) {
        if (world_texture_t* texture = cl.world->textures[r_mirror_texture_number]) {
            for (world_face_t* face = texture->draw_chain; face; face = face->chain_next) R_DrawBrushSurface(face);
            texture->draw_chain = nullptr;
        }
    }
    glDisable(GL_BLEND);
    if (modulate) glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
}

void R_DrawScene() {
    BeginSceneFrame();
    R_BuildFrustum();
    R_SetupViewTransform();
    R_MarkVisibleLeaves();
    R_DrawWorldModel();
    S_MixExtra();
    R_DrawVisibleEntities();
    GL_MultitextureOff();
    R_DrawLightFlashes();
    R_DrawAndMoveParticles();
}

void R_RenderView() {
    if (r_norefresh.number != 0) return;
    if (!cl.world || !cl_entity_slots[0].model) Sys_FatalError("R_RenderView: NULL worldmodel");
    double start = 0;
    if (r_speeds.number != 0) {
        glFinish();
        start = Sys_Seconds();
        r_brush_polygon_count = 0;
        r_alias_polygon_count = 0;
    }
    r_mirror_frame = 0;
    if (gl_finish.number != 0) glFinish();
    R_ClearBuffers();
    R_DrawScene();
    R_DrawViewWeapon();
    R_DrawLiquidChain();
    R_DrawMirror();
    if (!gl_video.gamma_allowed) R_DrawViewBlend();
    if (r_speeds.number != 0) {
        const int ms = static_cast<int>((Sys_Seconds() - start) * 1000.0);
        Console_Print("%3i ms  %4i wpoly %4i epoly\n", ms, r_brush_polygon_count, r_alias_polygon_count);
    }
}

// Into the front buffer, where the views show as they are drawn, each one finished before the
// time is read; nothing without a context.
bool R_TimeRefreshBegin() {
    if (!gl_video.usable) return false;
    glDrawBuffer(GL_FRONT);
    glFinish();
    return true;
}

void R_TimeRefreshView() { R_RenderView(); }

void R_TimeRefreshViewsDone() { glFinish(); }

// The turn's last yaw stays.
void R_TimeRefreshEnd(float) {
    glDrawBuffer(GL_BACK);
    gl_screen_io.present(nullptr);
}
