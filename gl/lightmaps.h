// The world's light maps: placed and uploaded once per map, rebuilt when a style value or a
// dynamic light changes.
#pragma once

// Map start: places every brush surface's light map in the blocks and uploads them.
void GL_CreateLightmaps();
