#include "soft/sky.h"

uint8_t r_sky_image[SKY_IMAGE_BYTES];
float r_sky_time;
int32_t r_sky_composed;

// The two sky layers are set up at map load by the sky loader, which composes them here; until
// it does the image stays as it was.
void R_ComposeSky() {}
