// GLMorvek's scene renderer: the per-frame view state the world and model drawing share, the
// frustum, the entity transform, and the passes of a 3D view.
#pragma once

#include <cstdint>

#include "core/model.h"

struct scene_entity_t;
struct gl_alias_hdr_t;

// The eye of the frame being drawn (axes in render/renderer.h) and the leaf it stands in; the
// previous frame's leaf decides whether the visible leaves are marked again.
extern float r_view_origin[3];
extern world_leaf_t* r_view_leaf;
extern world_leaf_t* r_old_view_leaf;
// The four side planes of the view (any orientation), rebuilt each frame.
extern world_plane_t r_frustum[4];
// Set while the mirror pass draws the scene a second time.
extern int32_t r_in_mirror_pass;
// The frame's mirror: set by the world drawing when a visible surface uses the mirror texture,
// with that surface's plane; the mirror texture's number in the world model, found at map start
// (-1: none).
extern int32_t r_mirror_frame;
extern world_plane_t* r_mirror_plane;
extern int32_t r_mirror_texture_number;
// Polygons drawn this frame, for "r_speeds".
extern int32_t r_brush_polygon_count;
extern int32_t r_alias_polygon_count;
// The world-to-eye matrix read back after the view transform (column-major, as OpenGL keeps it),
// and the copy the mirror pass draws the mirror surfaces with.
extern float r_world_matrix[16];
extern float r_mirror_world_matrix[16];
// The depth range of this frame and the depth trick's toggle.
extern float r_depth_min;
extern float r_depth_max;
extern int32_t r_ztrick_frame;

constexpr int SHADE_DOT_ROWS = 16;
constexpr int SHADE_DOT_ENTRIES = 256;
// Alias lighting of the entity being drawn: levels 0..255 after the gamma table, shade scaled to
// the dot products.
struct alias_lighting_t {
    float ambient;
    float shade;
    const float* shade_dots; // one row of the table
    float shade_vector[3];
};
extern alias_lighting_t r_alias_light;
// The floor point and plane under the last lit sample: the shadows' height.
extern float r_light_spot[3];
extern const world_plane_t* r_light_plane;

// The scene passes, also used by the mirror pass.
void R_DrawScene();
// True when the box lies wholly outside one of the four frustum planes.
bool R_BoxOutsideFrustum(const float* mins, const float* maxs);
// Translate to the entity's origin, rotate by yaw about z, by minus pitch about y, by roll about x.
void R_ApplyEntityTransform(const scene_entity_t* entity);

// The frame's passes, one by one (R_RenderView runs them in order).
void R_ClearBuffers();
void R_BuildFrustum();
void R_SetupViewTransform();
void R_DrawVisibleEntities();
void R_DrawLightFlashes();
void R_DrawViewWeapon();
void R_DrawMirror();
// Mixes (r, g, b) with strength a into the view blend.
void R_AddToViewBlend(float r, float g, float b, float a);
// The viewport of the view rectangle on a drawing area of w x h (x, y, width, height).
void R_ViewportOf(int w, int h, int* viewport);

// Models.
void R_DrawAliasEntity(scene_entity_t* entity);
void R_DrawSpriteEntity(scene_entity_t* entity);
// Light and shading of an alias entity at the client's time (fills r_alias_light).
void R_AliasSetupLighting(const scene_entity_t* entity);
// The shade-dot table: row r lights from 22.5 r degrees of yaw.
const float* R_ShadeDotRow(int row);
// The row of a yaw in degrees: truncated x 16 / 360, then within 0..15.
int R_ShadeDotRowOfYaw(float yaw);
// The whole part (floored) of a count of steps within 0..count-1, for any clock or rate; a
// number of steps that is no number, or past the 32-bit range, gives 0.
int R_CycleIndex(double steps, int count);
// The pose of a frame at the client's time (frame 0 for one outside the model).
int R_AliasPoseOfFrame(const gl_alias_hdr_t* head, int frame);
// The texture number a skin draws with now (skin 0 for one outside the model).
int R_AliasSkinTexture(const gl_alias_hdr_t* head, int skin);
