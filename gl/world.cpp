#include "gl/world.h"

// Until the world renderer exists, the scene draws no world surfaces.
void R_MarkVisibleLeaves() {}
void R_DrawWorldModel() {}
void R_DrawBrushEntity(scene_entity_t*) {}
void R_DrawLiquidChain() {}
void R_DrawBrushSurface(world_face_t*) {}
void GL_MultitextureOff() {}
void GL_MultitextureOn() {}
