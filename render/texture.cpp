#include "render/texture.h"

void R_InitDefaultTexture() {}
