// GLMorvek's liquids and sky: faces split into small polygons at map load, liquid texture
// coordinates rippling over time, the sky's two scrolling layers projected from the eye.
#pragma once

#include <cstddef>
#include <cstdint>

struct cvar_rec_t;
struct world_face_t;
struct world_texture_t;

extern cvar_rec_t gl_subdivide_size;

constexpr int GL_SPLIT_MAX_VERTICES = 60;
// The grid a split never goes below, whatever "gl_subdivide_size" holds.
constexpr float GL_SPLIT_MIN_SIZE = 8.0f;
constexpr int RIPPLE_ENTRIES = 256;
constexpr int SKY_LAYER_SIDE = 128;
constexpr size_t SKY_LAYER_BYTES = static_cast<size_t>(SKY_LAYER_SIDE) * SKY_LAYER_SIDE * 4;

// Entry i of the ripple table: 8 sin(2 pi i / 256).
float R_Ripple(int index);
// The ripple entry of a phase in seconds: its truncation (out of range or NaN as INT32_MIN) & 255.
int R_RippleIndex(double phase);
// realtime x speed minus the largest multiple of 128 not above it.
double R_SkyScroll(double realtime, double speed);
// The two 128 x 128 RGBA layers of a sky texture's top-left 256 x 128 palette indexes, rows
// row_length apart: the right half solid, the left half with index 0 as the solid layer's
// average colour at alpha 0.
void R_BuildSkyLayers(const uint8_t* texels, size_t row_length, const uint8_t* table_8to24, uint8_t* solid,
                      uint8_t* alpha);

// The load-time split of a sky or liquid face of the model being loaded.
void GL_SplitWarpSurface(world_face_t* face);
// The grid size a split uses.
float GL_SubdivideSize();

// The two sky layers' texture numbers, taken at the first sky and kept for the run.
extern uint32_t gl_sky_solid_texture;
extern uint32_t gl_sky_alpha_texture;

// Drawing; the texture is bound by the caller for the liquid, the scroll set for one sky layer.
extern float r_sky_scroll;
void R_DrawTurbulentPolys(world_face_t* face);
void R_DrawSkyLayerPolys(world_face_t* face);
void R_DrawSkySurface(world_face_t* face);
// Both layers for a chain linked through chain_next.
void R_DrawSkySurfaces(world_face_t* chain);
