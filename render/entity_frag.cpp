#include "render/entity_frag.h"

void R_LinkEntityFragments(scene_entity_t*) {}
void R_UnlinkEntityFragments(scene_entity_t*) {}
