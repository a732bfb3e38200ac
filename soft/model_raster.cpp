/*
 * Draws the triangles of an alias model with a depth test, by one of two methods. In the span
 * method the left edges are walked first, leaving one package per row in model_span_buffer, and
 * the right edges are then stepped while the packages are drawn; both walks use the same edge
 * stepper globals, so they cannot be interleaved. The recursive method splits triangles until
 * their corners are neighbouring pixels and plots the midpoints. It and D_PlotModelVertices read
 * skin_row_table, so D_BuildSkinRowTable must have run for the current skin. model_tri_job carries
 * the input for both.
 */
#include "soft/model_raster.h"

#include <cmath>

#include "core/mathlib.h"
#include "render/renderer.h"
#include "soft/raster_math.h"
#include "soft/raster_setup.h"

model_tri_desc_t model_tri_job;
uint8_t* skin_row_table[SKIN_ROW_TABLE_SIZE];
// Read by the recursive method and the vertex plotter; the span drawer reads model_span_colormap
// instead, which D_PatchModelColormap sets.
const uint8_t* model_colormap;
const uint8_t* model_span_colormap;

namespace {

// Division rounded down, so that for a positive b the remainder lies in 0..b-1, as the edge
// stepper needs: -7 / 2 gives quotient -4 and remainder 1, not -3 and -1.
constexpr edge_step_t EdgeStep(int a, int b) {
    if (b == 0) return {0, 0};
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
    return {q, a - q * b};
}

constexpr edge_step_table_t MakeEdgeSteps() {
    edge_step_table_t table{};
    // Both numbers run from -15 to 16, 32 values each, so 3 / 10 is stored at 18 * 32 + 25 = 601.
    // D_SetupEdgeWalk must use the same index formula.
    for (int a = -15; a <= 16; a++)
        for (int b = -15; b <= 16; b++) table.entries[(a + 15) * 32 + (b + 15)] = EdgeStep(a, b);
    return table;
}
constexpr edge_step_table_t edge_steps = MakeEdgeSteps();

struct tri_vert_t {
    int32_t u, v, s, t, light, inv_z;
};

// Vertex numbers down each side from the top; a side with n edges uses n + 1 entries and the rest
// is filler. Entry 5, for vertices 0 and 1 on the same row below vertex 2, has one left edge from
// 2 to 1 and one right edge from 2 to 0.
struct edge_table_t {
    int32_t flat_top;
    int32_t left_edges;
    int32_t left[3];
    int32_t right_edges;
    int32_t right[3];
};
// P0, P1, P2 as 0, 1, 2.
constexpr edge_table_t triangle_edge_tables[12] = {
    {0, 1, {0, 2, 0}, 2, {0, 1, 2}}, {0, 2, {1, 0, 2}, 1, {1, 2, 0}}, {1, 1, {0, 2, 0}, 1, {1, 2, 0}},
    {0, 1, {1, 0, 0}, 2, {1, 2, 0}}, {0, 2, {0, 2, 1}, 1, {0, 1, 0}}, {0, 1, {2, 1, 0}, 1, {2, 0, 0}},
    {0, 1, {2, 1, 0}, 2, {2, 0, 1}}, {0, 2, {2, 1, 0}, 1, {2, 0, 0}}, {0, 1, {1, 0, 0}, 1, {1, 2, 0}},
    {1, 1, {2, 1, 0}, 1, {0, 1, 0}}, {1, 1, {1, 0, 0}, 1, {2, 0, 0}}, {0, 1, {0, 2, 0}, 1, {0, 1, 0}},
};

// Triangle state.
tri_vert_t tri_vert[3];
// Negative for each triangle that gets this far, as D_DrawModelTriangles drops the others; the
// signs in D_ModelTriangleGradients count on it.
float area_reciprocal;
int32_t light_step_u, light_step_v;
int32_t s_step_u, s_step_v;
int32_t t_step_u, t_step_v;
int32_t z_step_u, z_step_v;
uint32_t s_frac_step, t_frac_step;
ptrdiff_t texel_step; // whole texels per column; negative when t falls

// The edge stepper, shared by the left walk and the span drawer's right edge.
int32_t edge_error, edge_error_up, edge_error_down, edge_base_step;

// The left edge's base and extra steps.
struct left_steps_t {
    ptrdiff_t dest, z_dest, texels;
    int32_t count;
    uint32_t s_frac, t_frac;
    int32_t light, inv_z;
};
// The steps to the next row: left_base moves by the rounded-down slope, left_extra by one column
// more, on rows where the error term crosses zero.
left_steps_t left_base, left_extra;

// The running right edge.
int32_t right_count, right_base, right_extra;

// The recursive method's shade row.
const uint8_t* triangle_colormap_row;

alignas(32) model_span_pkg_t model_span_buffer[MODEL_SPAN_PACKAGES];
// The next free package. Two left edges append one after the other, so package i belongs to the
// triangle's row i.
model_span_pkg_t* package_cursor;

int32_t built_skin_width = -1;
uint8_t* built_skin_texels;

// Detects the wrap of an unsigned sum: 0xC0000000 + 0x80000000 leaves 0x40000000, less than
// before, so a whole texel was crossed.
inline bool Carry(uint32_t& value, uint32_t step) {
    const uint32_t sum = value + step;
    const bool carry = sum < value;
    value = sum;
    return carry;
}

void D_ChooseEdgeTable(const edge_table_t** entry) {
    *entry = &triangle_edge_tables[D_ModelEdgeTableEntry(tri_vert[0].v, tri_vert[1].v, tri_vert[2].v)];
}

// Solves the plane through the three vertices for the change per column and per row. With p2 at
// (0,0), p0 at (10,0) and p1 at (0,10) the area is -100; a light of 500 at p0 and 0 at p2 gives 50
// per column.
void D_ModelTriangleGradients(int32_t skin_width) {
    const float d = area_reciprocal;
    const tri_vert_t &p0 = tri_vert[0], &p1 = tri_vert[1], &p2 = tri_vert[2];
    const float du0 = static_cast<float>(p0.u - p2.u), dv0 = static_cast<float>(p0.v - p2.v);
    const float du1 = static_cast<float>(p1.u - p2.u), dv1 = static_cast<float>(p1.v - p2.v);
    auto column = [&](int32_t a0, int32_t a1, int32_t a2) {
        const float t0 = static_cast<float>(static_cast<int64_t>(a0) - a2);
        const float t1 = static_cast<float>(static_cast<int64_t>(a1) - a2);
        return (t1 * dv0 - t0 * dv1) * d;
    };
    auto row = [&](int32_t a0, int32_t a1, int32_t a2) {
        const float t0 = static_cast<float>(static_cast<int64_t>(a0) - a2);
        const float t1 = static_cast<float>(static_cast<int64_t>(a1) - a2);
        return (t1 * du0 - t0 * du1) * -d;
    };
    // Rounded toward plus infinity.
    light_step_u = D_Truncate(std::ceil(column(p0.light, p1.light, p2.light)));
    light_step_v = D_Truncate(std::ceil(row(p0.light, p1.light, p2.light)));
    s_step_u = D_Truncate(column(p0.s, p1.s, p2.s));
    s_step_v = D_Truncate(row(p0.s, p1.s, p2.s));
    t_step_u = D_Truncate(column(p0.t, p1.t, p2.t));
    t_step_v = D_Truncate(row(p0.t, p1.t, p2.t));
    z_step_u = D_Truncate(column(p0.inv_z, p1.inv_z, p2.inv_z));
    z_step_v = D_Truncate(row(p0.inv_z, p1.inv_z, p2.inv_z));
    s_frac_step = static_cast<uint32_t>(s_step_u) << 16;
    t_frac_step = static_cast<uint32_t>(t_step_u) << 16;
    // The shift rounds down, so the fraction left over is never negative: an s step of -0.25
    // becomes -1 whole texel plus a fraction of 0.75. This lets the drawers handle falling
    // coordinates with carries alone.
    texel_step = static_cast<ptrdiff_t>(skin_width) * (t_step_u >> 16) + (s_step_u >> 16);
}

// Sets up an error-term walk. For 7 columns over 3 rows the base step is 2 and the error gains 1
// per row: from -1 it reaches 0, so the first row steps 3 and the error drops to -3, and the next
// two rows step 2, making 7.
void D_SetupEdgeWalk(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    edge_error = -1;
    const int32_t m = x1 - x0, n = y1 - y0;
    edge_error_down = n;
    if (n <= 0) {
        // Never for an edge of a drawn triangle; a walk of no rows needs no step.
        edge_base_step = 0;
        edge_error_up = 0;
        return;
    }
    if (m >= -15 && m <= 16 && n >= -15 && n <= 16) {
        const edge_step_t& step = edge_steps.entries[(m + 15) * 32 + (n + 15)];
        edge_base_step = step.quotient;
        edge_error_up = step.remainder;
    } else {
        FloorDivMod(m, n, &edge_base_step, &edge_error_up);
    }
}

struct left_walk_t {
    uint8_t* dest;
    int16_t* z_dest;
    int32_t count;
    uint8_t* texels;
    uint32_t s_frac, t_frac;
    int32_t light, inv_z;
};

void D_WalkModelLeftEdge(left_walk_t& w, int32_t height, int32_t skin_width) {
    for (int32_t i = 0; i < height; i++) {
        model_span_pkg_t* p = package_cursor++;
        p->dest = w.dest;
        p->z_dest = w.z_dest;
        p->count = w.count;
        p->texels = w.texels;
        p->s_frac = static_cast<int32_t>(w.s_frac);
        p->t_frac = static_cast<int32_t>(w.t_frac);
        p->light = w.light;
        p->inv_z = w.inv_z;
        // The package is stored before stepping, so it describes the current row, and the final
        // step's result goes unused.
        edge_error += edge_error_up;
        const left_steps_t& step = edge_error >= 0 ? left_extra : left_base;
        if (edge_error >= 0) edge_error -= edge_error_down;
        w.dest += step.dest;
        w.z_dest += step.z_dest;
        w.count += step.count;
        w.texels += step.texels;
        if (Carry(w.s_frac, step.s_frac)) w.texels += 1;
        if (Carry(w.t_frac, step.t_frac)) w.texels += skin_width;
        w.light = D_WrapAdd(w.light, step.light);
        w.inv_z = D_WrapAdd(w.inv_z, step.inv_z);
    }
}

// One left edge from top to bottom; the count is relative to the right edge's top column.
void WalkLeftEdge(const tri_vert_t& top, const tri_vert_t& bottom, int32_t right_top_u, bool keep_fractions) {
    const int32_t skin_width = model_tri_job.skin_width;
    const int32_t height = bottom.v - top.v;
    if (height < 1) return;
    left_walk_t w;
    // Counted from the right edge's top column so that the drawer can subtract it from
    // right_count: a left edge at 100 with the right top at 104 gives -4, and 0 - (-4) is 4
    // pixels.
    w.count = top.u - right_top_u;
    w.texels = model_tri_job.skin_texels + static_cast<ptrdiff_t>(top.t >> 16) * skin_width + (top.s >> 16);
    w.s_frac = keep_fractions ? static_cast<uint32_t>(top.s & 0xFFFF) << 16 : 0;
    w.t_frac = keep_fractions ? static_cast<uint32_t>(top.t & 0xFFFF) << 16 : 0;
    w.light = top.light;
    w.inv_z = top.inv_z;
    w.dest = d_target_buffer + static_cast<ptrdiff_t>(top.v) * d_target_stride + top.u;
    w.z_dest = d_depth_buffer + static_cast<ptrdiff_t>(top.v) * d_depth_width + top.u;
    // A single row has no next row, so its steps do not matter and the slope is not worked out.
    if (height == 1) {
        edge_error_up = 0;
        edge_error = -1;
        left_base = {};
        D_WalkModelLeftEdge(w, 1, skin_width);
        return;
    }
    D_SetupEdgeWalk(top.u, top.v, bottom.u, bottom.v);
    const int32_t base = edge_base_step;
    left_base.z_dest = d_depth_width + base;
    left_extra.z_dest = left_base.z_dest + 1;
    left_base.dest = d_target_stride + base;
    left_extra.dest = left_base.dest + 1;
    // light_step_u was rounded up, so multiplying it by a negative base would lower the light too
    // far; the smaller step gives back 1 per column, 3 for a base of -3.
    const int32_t edge_light_step = base < 0 ? light_step_u - 1 : light_step_u;
    left_base.count = base;
    left_extra.count = base + 1;
    auto texel_parts = [&](int32_t steps, left_steps_t& out) {
        // A row down combined with steps columns across, split into whole texels and a fraction in
        // the top half of the word, where an overflow shows up as a carry.
        const int32_t s_part = D_WrapAdd(s_step_v, D_WrapMul(s_step_u, steps));
        const int32_t t_part = D_WrapAdd(t_step_v, D_WrapMul(t_step_u, steps));
        out.texels = (s_part >> 16) + static_cast<ptrdiff_t>(t_part >> 16) * skin_width;
        out.s_frac = static_cast<uint32_t>(s_part) << 16;
        out.t_frac = static_cast<uint32_t>(t_part) << 16;
    };
    texel_parts(base, left_base);
    texel_parts(base + 1, left_extra);
    left_base.light = D_WrapAdd(light_step_v, D_WrapMul(edge_light_step, base));
    left_extra.light = D_WrapAdd(left_base.light, edge_light_step);
    left_base.inv_z = D_WrapAdd(z_step_v, D_WrapMul(z_step_u, base));
    left_extra.inv_z = D_WrapAdd(left_base.inv_z, z_step_u);
    D_WalkModelLeftEdge(w, height, skin_width);
}

void D_DrawModelSpanPackages(model_span_pkg_t* first) {
    const uint8_t* colormap = model_span_colormap;
    const int32_t skin_width = model_tri_job.skin_width;
    // The light rides in the low half beside the t fraction: its carry reaches the fraction.
    const uint32_t tl_step = (t_frac_step & 0xFFFF0000u) | (static_cast<uint32_t>(light_step_u) & 0xFFFFu);
    // The walk ends at a package whose count is EDGE_PKG_END, which the caller must have placed.
    for (model_span_pkg_t* p = first; p->count != EDGE_PKG_END; p++) {
        const int32_t pixels = right_count - p->count;
        // The right edge steps before the empty-row test, so a row without pixels still moves it
        // and the later rows stay aligned.
        edge_error += edge_error_up;
        if (edge_error >= 0) {
            edge_error -= edge_error_down;
            right_count += right_extra;
        } else {
            right_count += right_base;
        }
        if (pixels < 1) continue;
        uint8_t* dest = p->dest;
        int16_t* z = p->z_dest;
        const uint8_t* texels = p->texels;
        uint32_t s_frac = static_cast<uint32_t>(p->s_frac);
        uint32_t tl = (static_cast<uint32_t>(p->t_frac) & 0xFFFF0000u) | (static_cast<uint32_t>(p->light) & 0xFFFFu);
        int32_t inv_z = p->inv_z;
        for (int32_t i = 0; i < pixels; i++) {
            // Depth is the high half of inv_z, where larger is nearer; an equal depth draws over
            // what is there.
            const int16_t depth = static_cast<int16_t>(inv_z >> 16);
            if (depth >= *z) {
                *z = depth;
                *dest = colormap[(tl & 0xFF00u) + *texels];
            }
            dest++;
            z++;
            inv_z = D_WrapAdd(inv_z, z_step_u);
            texels += texel_step;
            if (Carry(s_frac, s_frac_step)) texels += 1;
            if (Carry(tl, tl_step)) texels += skin_width;
        }
    }
}

void D_RasterizeModelTriangle(const edge_table_t& e) {
    D_ModelTriangleGradients(model_tri_job.skin_width);
    package_cursor = model_span_buffer;
    const tri_vert_t& left_top = tri_vert[e.left[0]];
    const tri_vert_t& left_bottom = tri_vert[e.left[1]];
    const tri_vert_t& right_top = tri_vert[e.right[0]];
    const tri_vert_t& right_bottom = tri_vert[e.right[1]];
    WalkLeftEdge(left_top, left_bottom, right_top.u, true);
    // The second left edge is still measured from the first right edge's top column, so its counts
    // continue the same scale.
    if (e.left_edges == 2) WalkLeftEdge(left_bottom, tri_vert[e.left[2]], right_top.u, false);

    const int32_t first_height = right_bottom.v - right_top.v;
    D_SetupEdgeWalk(right_top.u, right_top.v, right_bottom.u, right_bottom.v);
    right_count = 0;
    right_base = edge_base_step;
    right_extra = edge_base_step + 1;
    // The end mark takes the slot after the first right edge's rows. When a second right edge
    // follows, that slot is a real row, so its count is saved and put back before the second pass.
    // The buffer therefore needs one package more than the tallest triangle has rows.
    const int32_t saved = model_span_buffer[first_height].count;
    model_span_buffer[first_height].count = EDGE_PKG_END;
    D_DrawModelSpanPackages(model_span_buffer);
    if (e.right_edges == 2) {
        const tri_vert_t& last = tri_vert[e.right[2]];
        model_span_buffer[first_height].count = saved;
        // Restarts at the middle vertex's exact column, relative to the same origin as the left
        // counts.
        right_count = right_bottom.u - right_top.u;
        D_SetupEdgeWalk(right_bottom.u, right_bottom.v, last.u, last.v);
        right_base = edge_base_step;
        right_extra = edge_base_step + 1;
        model_span_buffer[first_height + (last.v - right_bottom.v)].count = EDGE_PKG_END;
        D_DrawModelSpanPackages(model_span_buffer + first_height);
    }
}

// Checks nothing but depth: u and v must lie in the buffers, and the whole part of t must be a row
// of skin_row_table.
inline void PlotPixel(int32_t u, int32_t v, int32_t inv_z, const uint8_t* colormap_row, int32_t s, int32_t t) {
    int16_t* z = d_depth_rows[v] + u;
    const int16_t depth = static_cast<int16_t>(inv_z >> 16);
    if (depth >= *z) {
        *z = depth;
        d_target_buffer[d_row_offsets[v] + u] = colormap_row[skin_row_table[t >> 16][s >> 16]];
    }
}

// Splits the first edge found to span more than one pixel in either direction and recurses on both
// halves; it ends when all three edges are short. The corners themselves are not plotted here.
// Renaming the vertices in cyclic order keeps the winding, which the plotting rule below depends
// on.
void D_SubdivideModelTriangle(const tri_vert_t& l1, const tri_vert_t& l2, const tri_vert_t& l3) {
    const tri_vert_t *a = &l1, *b = &l2, *c = &l3;
    auto far_apart = [](const tri_vert_t* p, const tri_vert_t* q) {
        const int32_t du = q->u - p->u, dv = q->v - p->v;
        return du < -1 || du > 1 || dv < -1 || dv > 1;
    };
    if (far_apart(a, b)) {
    } else if (far_apart(b, c)) {
        a = &l2, b = &l3, c = &l1;
    } else if (far_apart(c, a)) {
        a = &l3, b = &l1, c = &l2;
    } else {
        return;
    }
    auto mid = [](int32_t x, int32_t y) { return static_cast<int32_t>((static_cast<int64_t>(x) + y) >> 1); };
    const tri_vert_t split = {mid(a->u, b->u), mid(a->v, b->v), mid(a->s, b->s), mid(a->t, b->t), a->light,
                              mid(a->inv_z, b->inv_z)};
    // Two triangles sharing an edge run along it in opposite directions, and this test holds for
    // just one of the two, so the shared midpoint is plotted once.
    if (!(b->v > a->v || (b->v == a->v && b->u < a->u)))
        PlotPixel(split.u, split.v, split.inv_z, triangle_colormap_row, split.s, split.t);
    D_SubdivideModelTriangle(*c, *a, split);
    D_SubdivideModelTriangle(*c, split, *b);
}

tri_vert_t Copy(const model_final_vert_t& v) { return {v.u, v.v, v.s, v.t, v.light, v.inv_z}; }

// Every vertex a drawer is handed lies inside the view (clipped, or accepted by the box test);
// one that does not is never drawn from, so no pose reaches outside the buffers.
bool InsideView(const model_final_vert_t& v) {
    const view_rect_t& r = r_viewdef.view_rect;
    return v.u >= r.x && v.u <= r_viewdef.rect_right && v.v >= r.y && v.v <= r_viewdef.rect_bottom;
}

} // namespace

const edge_step_table_t edge_step_table = edge_steps;

// Picks the triangle_edge_tables entry from the order of the three rows; equal rows have entries
// of their own. Rows 10, 20 and 30 give entry 0: the left side runs from 0 to 2, the right from 0
// through 1 to 2.
int D_ModelEdgeTableEntry(int32_t v0, int32_t v1, int32_t v2) {
    int index;
    if (v0 >= v1) {
        if (v0 == v1) return v0 < v2 ? 2 : 5;
        index = 1;
    } else {
        index = 0;
    }
    if (v0 == v2) return index == 1 ? 8 : 9;
    if (v1 == v2) return index == 1 ? 10 : 11;
    return index + (v0 > v2 ? 2 : 0) + (v1 > v2 ? 4 : 0);
}

void D_DrawModelTriangles() {
    const model_tri_desc_t& job = model_tri_job;
    for (int32_t n = job.triangle_count - 1; n >= 0; n--) {
        const alias_triangle_t& tri = job.triangles[n];
        const model_final_vert_t& i0 = job.vertices[tri.vertex[0]];
        const model_final_vert_t& i1 = job.vertices[tri.vertex[1]];
        const model_final_vert_t& i2 = job.vertices[tri.vertex[2]];
        if (!InsideView(i0) || !InsideView(i1) || !InsideView(i2)) continue;
        // Twice the signed area, in 64 bits so that the products cannot overflow. Zero or positive
        // means edge-on or facing away; dropping zero also keeps the division below defined.
        const int64_t area = (static_cast<int64_t>(i0.v) - i1.v) * (static_cast<int64_t>(i0.u) - i2.u) -
                             (static_cast<int64_t>(i0.u) - i1.u) * (static_cast<int64_t>(i0.v) - i2.v);
        if (area >= 0) continue;
        if (job.recursive) {
            // The recursive method shades the whole triangle with the first vertex's light.
            triangle_colormap_row = model_colormap + (i0.light & 0xFF00);
            tri_vert_t a = Copy(i0), b = Copy(i1), c = Copy(i2);
            if (!tri.front_facing) {
                if (i0.flags & MV_ON_SEAM) a.s = D_WrapAdd(a.s, job.seam_offset);
                if (i1.flags & MV_ON_SEAM) b.s = D_WrapAdd(b.s, job.seam_offset);
                if (i2.flags & MV_ON_SEAM) c.s = D_WrapAdd(c.s, job.seam_offset);
            }
            D_SubdivideModelTriangle(a, b, c);
            continue;
        }
        area_reciprocal = 1.0f / static_cast<float>(area);
        tri_vert[0] = Copy(i0);
        tri_vert[1] = Copy(i1);
        tri_vert[2] = Copy(i2);
        // On triangles not marked front_facing, seam vertices take their s from the skin's other
        // part. The shift must come before rasterizing, since the s gradients are computed from
        // these values.
        if (!tri.front_facing) {
            const model_final_vert_t* source[3] = {&i0, &i1, &i2};
            for (int k = 0; k < 3; k++)
                if (source[k]->flags & MV_ON_SEAM) tri_vert[k].s = D_WrapAdd(tri_vert[k].s, job.seam_offset);
        }
        const edge_table_t* entry;
        D_ChooseEdgeTable(&entry);
        D_RasterizeModelTriangle(*entry);
    }
}

void D_PlotModelVertices(const model_final_vert_t* vertices, int count) {
    for (int i = 0; i < count; i++) {
        const model_final_vert_t& v = vertices[i];
        if (v.u < r_viewdef.view_rect.x || v.v < r_viewdef.view_rect.y) continue;
        // Unlike InsideView, this leaves out the right and bottom limits, so a vertex exactly on
        // them is not plotted.
        if (v.u < r_viewdef.rect_right && v.v < r_viewdef.rect_bottom)
            PlotPixel(v.u, v.v, v.inv_z, model_colormap + (v.light & 0xFF00), v.s, v.t);
    }
}

void D_BuildSkinRowTable() {
    // The table holds only row addresses, so it stays valid while the skin's pointer and width are
    // the same, even if the texels change.
    if (model_tri_job.skin_width == built_skin_width && model_tri_job.skin_texels == built_skin_texels) return;
    built_skin_width = model_tri_job.skin_width;
    built_skin_texels = model_tri_job.skin_texels;
    for (int i = 0; i < SKIN_ROW_TABLE_SIZE; i++)
        skin_row_table[i] = model_tri_job.skin_texels + static_cast<ptrdiff_t>(i) * built_skin_width;
}

void D_PatchModelColormap(const uint8_t* translation) { model_span_colormap = translation; }
