#include "render/light.h"

int32_t r_light_style_levels[LIGHT_STYLE_SLOTS];

// No dynamic lights exist until the client keeps them.
void R_AddDynamicLightsToBlock() {}
