// GLMorvek's world drawing: visible leaves, the world's and brush entities' surfaces with
// texture sorting and light maps, the translucent liquids, the second texture unit's switch.
#pragma once

#include <cstdint>

struct scene_entity_t;
struct world_face_t;
struct world_leaf_t;

// The visible-leaf mark counter; leaves and nodes marked with it are visible this frame.
extern int32_t r_vis_frame_count;
// The leaf the visible leaves were last marked for (forgotten at map start).
extern world_leaf_t* r_marked_leaf;
// Without texture sorting: the sky and liquid surfaces kept back from the walk.
extern world_face_t* r_sky_chain;
extern world_face_t* r_liquid_chain;
// The eye in the space of the entity being drawn.
extern float r_entity_eye[3];

void R_MarkVisibleLeaves();
void R_DrawWorldModel();
void R_DrawBrushEntity(scene_entity_t* entity);
// The liquid surfaces kept back while `r_wateralpha` is below 1, drawn after the view weapon.
void R_DrawLiquidChain();
// One surface with texture sorting; also used by the mirror pass.
void R_DrawBrushSurface(world_face_t* surface);
// One surface at once, without texture sorting: texture and light map in one pass with
// multitexture, in two without.
void R_DrawSurfaceSinglePass(world_face_t* surface);
// The light maps of this frame's block chains blended over the textures (texture sorting).
void R_ApplyLightmapChains();
// The second texture unit off (unit 0 selected) or on (unit 1 selected); only with multitexture.
void GL_MultitextureOff();
void GL_MultitextureOn();
// Whether the frame sorts surfaces by texture.
bool R_TextureSorting();
