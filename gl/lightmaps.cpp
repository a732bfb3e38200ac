#include "gl/lightmaps.h"

// Until the world renderer places light maps, a map starts with none.
void GL_CreateLightmaps() {}
