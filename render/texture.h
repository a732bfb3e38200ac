// Texture animation, sprite frame selection and the default texture.
#pragma once

void R_InitDefaultTexture();
