// GLMorvek's world drawing: visible leaves, the world's and brush entities' surfaces with
// texture sorting and light maps, the translucent liquids, the second texture unit's switch.
#pragma once

struct scene_entity_t;
struct world_face_t;

void R_MarkVisibleLeaves();
void R_DrawWorldModel();
void R_DrawBrushEntity(scene_entity_t* entity);
// The liquid surfaces kept back while `r_wateralpha` is below 1, drawn after the view weapon.
void R_DrawLiquidChain();
// One surface with texture sorting; also used by the mirror pass.
void R_DrawBrushSurface(world_face_t* surface);
// The second texture unit off (unit 0 selected) or on (unit 1 selected); only with multitexture.
void GL_MultitextureOff();
void GL_MultitextureOn();
