/*
 * Cuts liquid and sky faces into small polygons when a model loads, then draws them with moving
 * texture coordinates. GL_SplitWarpSurface collects a face's vertices, and SplitPolygon cuts them
 * along grid lines and stores the pieces on the face. R_DrawTurbulentPolys bends the stored
 * coordinates by a sine table, while the sky functions ignore them and project each vertex from
 * the eye. Sky is drawn as two layers that share r_sky_scroll, and R_InitSkyTexture must have
 * uploaded both textures first.
 */
#include "gl/warp.h"

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <tuple>

#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "core/zone.h"
#include "gl/lightmaps.h"
#include "gl/scene.h"
#include "gl/textures.h"
#include "gl/video.h"
#include "gl/world.h"
#include "render/light.h"
#include "render/renderer.h"

cvar_rec_t gl_subdivide_size = CVAR("gl_subdivide_size", "128", 1);
float r_sky_scroll;
uint32_t gl_sky_solid_texture;
uint32_t gl_sky_alpha_texture;

namespace {

// Turns radians into table steps, 256 to a full turn.
constexpr double kRipplePhaseScale = 256.0 / (2.0 * std::numbers::pi);

// Built on the first call and kept. Its values run from -8 to 8, the furthest a texture coordinate
// is pushed, in texels.
const std::array<float, RIPPLE_ENTRIES>& RippleTable() {
    static const std::array<float, RIPPLE_ENTRIES> table = [] {
        std::array<float, RIPPLE_ENTRIES> t{};
        for (int i = 0; i < RIPPLE_ENTRIES; i++)
            t[static_cast<size_t>(i)] = static_cast<float>(8.0 * std::sin(2.0 * std::numbers::pi * i / RIPPLE_ENTRIES));
        return t;
    }();
    return table;
}

// A split's lists: an edge adds at most its own vertex and one crossing to each half.
constexpr int kSplitListSize = 2 * GL_SPLIT_MAX_VERTICES;
constexpr int kSplitMaxDepth = 3 * 160;

// Shared by all the pieces of one face, so the budget limits their total and an error can give
// back everything the face has taken.
struct split_t {
    world_face_t* face;
    int face_number;
    int mark;    // the low hunk before the face's first polygon
    int64_t budget; // bytes its polygons may take: half the low hunk free when the split began
};

[[noreturn]] void BadWarpFace(const split_t& split) {
    // The pointer is cleared before the hunk is rolled back, because the polygons it leads to lie
    // in the memory being released.
    split.face->polygons = nullptr;
    Hunk_FreeToLowMark(split.mark);
    Mod_Error("Mod_LoadBrushModel: bad warp face %i in %s", split.face_number, loadmodel->name);
}

[[noreturn]] void TooManyVertices(const split_t& split, int count) {
    split.face->polygons = nullptr;
    Hunk_FreeToLowMark(split.mark);
    Mod_Error("numverts = %i", count);
}

bool Finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Looks for the first axis with a grid line at least 8 units inside both ends, cuts there and
// starts again on each half. A piece that needs no cut on any axis is stored as a polygon.
void SplitPolygon(const split_t& split, int count, const float (*vertices)[3], int depth = 0) {
    if (count > GL_SPLIT_MAX_VERTICES) TooManyVertices(split, count);
    // Each cut halves a box of finite floats: far fewer levels than this.
    if (depth > kSplitMaxDepth) BadWarpFace(split);
    float mins[3] = {9999e30f, 9999e30f, 9999e30f};
    float maxs[3] = {-9999e30f, -9999e30f, -9999e30f};
    for (int i = 0; i < count; i++)
        for (int j = 0; j < 3; j++) {
            mins[j] = std::fmin(mins[j], vertices[i][j]);
            maxs[j] = std::fmax(maxs[j], vertices[i][j]);
        }
    const float size = GL_SubdivideSize();
    for (int axis = 0; axis < 3; axis++) {
        float m = (mins[axis] + maxs[axis]) * 0.5f;
        // The grid line nearest the middle. With size 128, a span of 0 to 300 has its middle at
        // 150 and is cut at 128; the half from 128 to 300 is cut again at 256. The grid is fixed
        // in space, so faces that share an edge are cut at the same places.
        m = size * std::floor(m / size + 0.5f);
        // Negated so that a line that is not a number, as an infinite size gives, means no cut on
        // this axis.
        if (!(maxs[axis] - m >= 8) || !(m - mins[axis] >= 8)) continue;

        float distances[GL_SPLIT_MAX_VERTICES + 1];
        for (int j = 0; j < count; j++) distances[j] = vertices[j][axis] - m;
        // Repeats the first distance so that the edge from the last vertex back to the first needs
        // no special case; the array has one extra place for it.
        distances[count] = distances[0];
        float front[kSplitListSize][3], back[kSplitListSize][3];
        int front_count = 0, back_count = 0;
        for (int j = 0; j < count; j++) {
            const float* v = vertices[j];
            const float* next = vertices[(j + 1) % count];
            // A vertex exactly on the line passes both tests and goes to both halves.
            if (distances[j] >= 0) VectorCopy(v, front[front_count++]);
            if (distances[j] <= 0) VectorCopy(v, back[back_count++]);
            // That shared vertex already closes both halves, so an edge touching the line gets no
            // crossing.
            if (distances[j] == 0 || distances[j + 1] == 0) continue;
            if ((distances[j] > 0) == (distances[j + 1] > 0)) continue;
            // The signs differ here, so the divisor cannot be 0. Distances 48 and -16 put the
            // crossing at 48 / 64, three quarters of the way along.
            const float frac = distances[j] / (distances[j] - distances[j + 1]);
            float crossing[3];
            for (int k = 0; k < 3; k++) {
                crossing[k] = v[k] + frac * (next[k] - v[k]);
                // Far from the origin rounding can put the point past its edge's ends, or back
                // across the line, and the same cut would be made again and again: it stays on
                // its edge, and on the line.
                crossing[k] = std::fmax(std::fmin(v[k], next[k]), std::fmin(std::fmax(v[k], next[k]), crossing[k]));
            }
            // Set exactly, not left to rounding, so both halves end on the line and it is not
            // chosen for them again.
            crossing[axis] = m;
            if (!Finite3(crossing)) BadWarpFace(split);
            VectorCopy(crossing, front[front_count++]);
            VectorCopy(crossing, back[back_count++]);
        }
        // Every level keeps its own lists on the stack until both halves are done, so list size
        // and depth together decide the stack needed.
        SplitPolygon(split, front_count, front, depth + 1);
        SplitPolygon(split, back_count, back, depth + 1);
        return;
    }

    // Counts everything on the low hunk since the face began, not just this piece. The check comes
    // before the allocation, so a face with too many pieces ends in an error that names it.
    const int64_t used = static_cast<int64_t>(Hunk_GetLowUsed()) - split.mark;
    const int64_t bytes = static_cast<int64_t>(GL_SurfacePolyBytes(count)) + HUNK_HEADER_SIZE + 16;
    if (used + bytes > split.budget) BadWarpFace(split);
    gl_surface_poly_t* poly = GL_AllocSurfacePoly(split.face, count);
    const world_texmap_t* texmap = split.face->texmap;
    for (int i = 0; i < count; i++) {
        float* out = GL_PolyVertex(poly, i);
        VectorCopy(vertices[i], out);
        // Plain projections on the texture axes, in texels and without an offset; the turbulent
        // drawing divides them by 64 later.
        out[3] = DotProduct(vertices[i], texmap->axes[0]);
        out[4] = DotProduct(vertices[i], texmap->axes[1]);
        out[5] = out[6] = 0;
    }
}

void DrawSkyChainLayer(world_face_t* chain) {
    for (world_face_t* face = chain; face; face = face->chain_next) R_DrawSkyLayerPolys(face);
}

// Both layers over whatever the draw callback draws.
template <typename Draw>
void DrawSkyLayers(Draw draw) {
    GL_MultitextureOff();
    GL_BindTextureNumber(gl_sky_solid_texture);
    // Must be set before each draw, because R_DrawSkyLayerPolys reads it for every vertex. The
    // second layer moves at 16, twice the speed of this one, and is blended over it.
    r_sky_scroll = static_cast<float>(R_SkyScroll(host_elapsed_time, 8));
    draw();
    glEnable(GL_BLEND);
    GL_BindTextureNumber(gl_sky_alpha_texture);
    r_sky_scroll = static_cast<float>(R_SkyScroll(host_elapsed_time, 16));
    draw();
    glDisable(GL_BLEND);
}

} // namespace

// The mask wraps any index, negative ones too: -1 reads the last entry. It works only while
// RIPPLE_ENTRIES is a power of two.
float R_Ripple(int index) { return RippleTable()[static_cast<size_t>(index & (RIPPLE_ENTRIES - 1))]; }

int R_RippleIndex(double phase) { return R_WholePart(phase * kRipplePhaseScale) & (RIPPLE_ENTRIES - 1); }

double R_SkyScroll(double realtime, double speed) {
    const double scaled = realtime * speed;
    // Removes whole layer widths in double, so the result stays small and precise after a long
    // run. Rounding down makes a negative product wrap to a positive offset as well.
    return scaled - std::floor(scaled / SKY_LAYER_SIDE) * SKY_LAYER_SIDE;
}

float GL_SubdivideSize() {
    const float size = gl_subdivide_size.number;
    // Below 8, zero, negative or not a number: a server may stuff any text here.
    return size >= GL_SPLIT_MIN_SIZE ? size : GL_SPLIT_MIN_SIZE;
}

// The texture holds two layers side by side: the right half becomes the solid layer, the left half
// the one drawn over it. It must be at least two layer sides wide and one high.
void R_BuildSkyLayers(const uint8_t* texels, size_t row_length, const uint8_t* table_8to24, uint8_t* solid,
                      uint8_t* alpha) {
    uint64_t sums[3] = {};
    for (size_t row = 0; row < SKY_LAYER_SIDE; row++) {
        for (size_t column = 0; column < SKY_LAYER_SIDE; column++) {
            const uint8_t* colour = table_8to24 + static_cast<size_t>(texels[row * row_length + column + SKY_LAYER_SIDE]) * 4;
            uint8_t* out = solid + (row * SKY_LAYER_SIDE + column) * 4;
            for (int c = 0; c < 4; c++) out[c] = colour[c];
            for (int c = 0; c < 3; c++) sums[c] += colour[c];
        }
    }
    const size_t count = static_cast<size_t>(SKY_LAYER_SIDE) * SKY_LAYER_SIDE;
    // Holes take the solid layer's average colour with alpha 0. Linear filtering mixes
    // neighbouring texels, so the edges of the clouds fade towards the sky's colour instead of a
    // dark fringe.
    const uint8_t average[4] = {static_cast<uint8_t>(sums[0] / count), static_cast<uint8_t>(sums[1] / count),
                                static_cast<uint8_t>(sums[2] / count), 0};
    for (size_t row = 0; row < SKY_LAYER_SIDE; row++) {
        for (size_t column = 0; column < SKY_LAYER_SIDE; column++) {
            const uint8_t index = texels[row * row_length + column];
            // Index 0 marks a hole, whatever colour the palette has there.
            const uint8_t* colour = index ? table_8to24 + static_cast<size_t>(index) * 4 : average;
            uint8_t* out = alpha + (row * SKY_LAYER_SIDE + column) * 4;
            for (int c = 0; c < 4; c++) out[c] = colour[c];
        }
    }
}

void R_InitSkyTexture(world_texture_t* texture) {
    // A dedicated program has no context to upload to.
    if (!gl_video.usable) return;
    // Static to keep two whole layers off the stack. They can be refilled on the next call, since
    // glTexImage2D copies the texels.
    static std::array<uint8_t, SKY_LAYER_BYTES> solid, alpha;
    R_BuildSkyLayers(TextureMip(texture, 0), texture->width, gl_video.table_8to24, solid.data(), alpha.data());
    // Reserved once, so a later sky replaces the contents of the same two textures.
    if (!gl_sky_solid_texture) gl_sky_solid_texture = GL_ReserveTextureNumbers(1);
    if (!gl_sky_alpha_texture) gl_sky_alpha_texture = GL_ReserveTextureNumbers(1);
    // Three components drop the solid layer's alpha; the upper layer needs all four for its holes.
    for (auto [number, texels, components] :
         {std::tuple{gl_sky_solid_texture, solid.data(), 3}, std::tuple{gl_sky_alpha_texture, alpha.data(), 4}}) {
        GL_BindTextureNumber(number);
        glTexImage2D(GL_TEXTURE_2D, 0, components, SKY_LAYER_SIDE, SKY_LAYER_SIDE, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
}

void GL_SplitWarpSurface(world_face_t* face) {
    const int count = face->surface_edge_count;
    // The mark is taken before anything is allocated for this face. The budget can wait, since
    // TooManyVertices uses only the mark.
    split_t split{face, static_cast<int>(face - loadmodel->faces), Hunk_GetLowUsed(), 0};
    if (count > GL_SPLIT_MAX_VERTICES) TooManyVertices(split, count);
    split.budget = (static_cast<int64_t>(memory_state.heap_size) - memory_state.low_used - memory_state.high_used) / 2;
    float vertices[GL_SPLIT_MAX_VERTICES][3];
    for (int i = 0; i < count; i++) {
        const int32_t e = loadmodel->surface_edges[face->surface_edge_start + i];
        // The sign of a surface edge gives its direction: a positive one starts at the edge's
        // first vertex, any other at its second.
        const world_edge_t& edge = loadmodel->edges[e > 0 ? e : -e];
        VectorCopy(loadmodel->vertices[e > 0 ? edge.vertex[0] : edge.vertex[1]].position, vertices[i]);
        if (!Finite3(vertices[i])) BadWarpFace(split);
    }
    // Emptied before the split, so the face starts without polygons.
    face->polygons = nullptr;
    SplitPolygon(split, count, vertices);
}

void R_DrawTurbulentPolys(world_face_t* face) {
    const double now = host_elapsed_time;
    for (gl_surface_poly_t* poly = face->polygons; poly; poly = poly->next) {
        glBegin(GL_POLYGON);
        for (int i = 0; i < poly->vertex_count; i++) {
            const float* v = GL_PolyVertex(poly, i);
            // Both original values are read first, so each ripple depends on the unbent other
            // coordinate. At 0.125 per texel a full wave takes 2 pi / 0.125, about 50 texels.
            const float s = v[3], t = v[4];
            const float os = s + R_Ripple(R_RippleIndex(t * 0.125 + now));
            const float ot = t + R_Ripple(R_RippleIndex(s * 0.125 + now));
            glTexCoord2f(os / 64.0f, ot / 64.0f);
            glVertex3fv(v);
        }
        glEnd();
    }
}

void R_DrawSkyLayerPolys(world_face_t* face) {
    for (gl_surface_poly_t* poly = face->polygons; poly; poly = poly->next) {
        glBegin(GL_POLYGON);
        for (int i = 0; i < poly->vertex_count; i++) {
            const float* v = GL_PolyVertex(poly, i);
            float dir[3];
            // Only the direction from the eye counts, not the distance, so the sky seems to stay
            // far away as the player moves.
            VectorSubtract(v, r_view_origin, dir);
            // Stretching the height flattens the dome. Looking level along x gives 378 / 128,
            // about 2.95 repeats from the centre; at 45 degrees up it is 378 / sqrt(10) / 128,
            // about 0.93.
            dir[2] *= 3;
            // Infinite straight above the eye, as the layer's projection has always been.
            const float k = 378.0f / std::sqrt(DotProduct(dir, dir));
            glTexCoord2f((r_sky_scroll + dir[0] * k) / 128.0f, (r_sky_scroll + dir[1] * k) / 128.0f);
            glVertex3fv(v);
        }
        glEnd();
    }
}

void R_DrawSkySurface(world_face_t* face) {
    DrawSkyLayers([face] { R_DrawSkyLayerPolys(face); });
}

void R_DrawSkySurfaces(world_face_t* chain) {
    // The whole chain is drawn for one layer before the other, so the textures are bound twice in
    // all and not twice per face.
    DrawSkyLayers([chain] { DrawSkyChainLayer(chain); });
}

void R_ModelSetup() {
    // The lookup lets this run more than once without registering the same variable again.
    if (!Cvar_Lookup(gl_subdivide_size.name)) Cvar_RegisterVariable(&gl_subdivide_size, nullptr);
}
int R_MaxFaceExtent() { return GL_MAX_FACE_EXTENT; }
void R_SplitWarpFace(world_face_t* face) { GL_SplitWarpSurface(face); }
void R_UploadWorldTexture(world_texture_t* texture) {
    // Cleared first, so a program without a usable display leaves the texture at number 0.
    texture->gl_texture_number = 0;
    if (!gl_video.usable) return;
    texture->gl_texture_number = GL_LoadTexture(texture->name, static_cast<int>(texture->width),
                                                static_cast<int>(texture->height), TextureMip(texture, 0), 1, 0);
}
