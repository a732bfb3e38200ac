/*
 * Turns directed rectangular portals between leaves into one bit row per leaf, saying which leaves
 * it may see. MAP_ComputeVisibility builds a winding and a plane per portal, BaseVisibility floods
 * out a rough set for it, and RecursiveLeafFlow narrows that set by clipping windings through
 * chains of portals. The portals share one vis_state_t, where a finished portal's visbits stand in
 * for its rough set in later flows. The rough sets must all exist before the first flow starts.
 */
#include "tools/lib/map_vis.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Points this close to a plane count as on it, and are kept by both sides: clipping errs toward
// seeing more.
constexpr double VIS_EPSILON = 0.01;
// Flow steps one portal may take before it keeps its rough set (still conservative).
constexpr long VIS_BUDGET = 4000000;

using vec3d = std::array<double, 3>;
using winding_t = std::vector<vec3d>;

// Points with Dot(normal, x) > dist are in front. Negating both normal and dist swaps the sides,
// which the flow code relies on.
struct vis_plane_t {
    vec3d normal;
    double dist;
};

struct vis_portal_t {
    winding_t winding;
    vis_plane_t plane; // normal points into the leaf the portal leads to
    int leaf;          // where it leads
    std::vector<uint8_t> mightsee;
    std::vector<uint8_t> visbits;
    int mightsee_count = 0;
    bool done = false;
};

// One level of the flow recursion. source and pass point at callers' locals or the base portal's
// winding, so a level is valid only while those calls run. A null pass marks the head.
struct vis_stack_t {
    vis_stack_t* next = nullptr;
    const winding_t* source = nullptr;
    const winding_t* pass = nullptr;
    vis_plane_t portalplane;
    std::vector<uint8_t> mightsee;
};

double Dot(const vec3d& a, const vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Keeps the part in front of the plane (points on it count); false when nothing is in front.
bool ClipWinding(const winding_t& in, const vis_plane_t& plane, winding_t* out) {
    size_t n = in.size();
    std::vector<double> dists(n + 1);
    std::vector<int> sides(n + 1);
    int counts[3] = {0, 0, 0};
    for (size_t i = 0; i < n; i++) {
        double d = Dot(in[i], plane.normal) - plane.dist;
        dists[i] = d;
        sides[i] = d > VIS_EPSILON ? 0 : d < -VIS_EPSILON ? 1 : 2;
        counts[sides[i]]++;
    }
    // A winding lying wholly on the plane also ends here, since only points beyond the epsilon
    // count as front.
    if (!counts[0]) return false;
    if (!counts[1]) {
        *out = in;
        return true;
    }
    sides[n] = sides[0];
    dists[n] = dists[0];
    winding_t result;
    for (size_t i = 0; i < n; i++) {
        const vec3d& p1 = in[i];
        if (sides[i] == 2) {
            result.push_back(p1);
            continue;
        }
        if (sides[i] == 0) result.push_back(p1);
        // Only an edge that goes from strictly front to strictly back, or the reverse, needs a new
        // point; an end on the plane is pushed in its own turn.
        if (sides[i + 1] == 2 || sides[i + 1] == sides[i]) continue;
        const vec3d& p2 = in[(i + 1) % n];
        // Distances 3 and -1 give t = 3 / 4, so the cut lies three quarters of the way to p2.
        double t = dists[i] / (dists[i] - dists[i + 1]);
        vec3d mid;
        // On an axis plane the coordinate comes from the plane itself, which avoids rounding error
        // from the interpolation.
        for (int j = 0; j < 3; j++) {
            if (plane.normal[j] == 1)
                mid[j] = plane.dist;
            else if (plane.normal[j] == -1)
                mid[j] = -plane.dist;
            else
                mid[j] = p1[j] + t * (p2[j] - p1[j]);
        }
        result.push_back(mid);
    }
    *out = std::move(result);
    return out->size() >= 3;
}

// Clips target by every plane through an edge of source and a point of pass that has source
// behind it and pass in front: lines from source through pass stay in front of such planes.
bool ClipToSeparators(const winding_t& source, const winding_t& pass, winding_t* target, bool flipclip) {
    size_t ns = source.size();
    for (size_t i = 0; i < ns; i++) {
        size_t l = (i + 1) % ns;
        vec3d v1;
        for (int k = 0; k < 3; k++) v1[k] = source[l][k] - source[i][k];
        for (size_t j = 0; j < pass.size(); j++) {
            vec3d v2;
            for (int k = 0; k < 3; k++) v2[k] = pass[j][k] - source[i][k];
            vis_plane_t plane;
            plane.normal = {v1[1] * v2[2] - v1[2] * v2[1], v1[2] * v2[0] - v1[0] * v2[2], v1[0] * v2[1] - v1[1] * v2[0]};
            double length = std::sqrt(Dot(plane.normal, plane.normal));
            if (length < 1e-6) continue;
            for (double& c : plane.normal) c /= length;
            plane.dist = Dot(pass[j], plane.normal);

            // Which side holds the source?
            bool flip = false;
            size_t k = 0;
            for (; k < ns; k++) {
                if (k == i || k == l) continue;
                double d = Dot(source[k], plane.normal) - plane.dist;
                if (d < -VIS_EPSILON) {
                    flip = false;
                    break;
                }
                if (d > VIS_EPSILON) {
                    flip = true;
                    break;
                }
            }
            if (k == ns) continue; // planar with the source
            if (flip) {
                for (double& c : plane.normal) c = -c;
                plane.dist = -plane.dist;
            }
            // A separator has every point of pass on its front side.
            int front = 0;
            size_t m = 0;
            for (; m < pass.size(); m++) {
                if (m == j) continue;
                double d = Dot(pass[m], plane.normal) - plane.dist;
                if (d < -VIS_EPSILON) break;
                if (d > VIS_EPSILON) front++;
            }
            if (m != pass.size()) continue;
            if (!front) continue;
            // With flipclip the caller passes the middle winding as source and the starting one as
            // pass, so sight lines end up behind the plane; turning it makes ClipWinding keep that
            // side.
            if (flipclip) {
                for (double& c : plane.normal) c = -c;
                plane.dist = -plane.dist;
            }
            winding_t clipped;
            if (!ClipWinding(*target, plane, &clipped)) return false;
            *target = std::move(clipped);
        }
    }
    return true;
}

struct vis_state_t {
    std::vector<vis_portal_t> portals;
    std::vector<std::vector<int>> leaf_portals;
    int row_bytes = 0;
};

// State of one base portal's flow. leafvis gathers leaves across all branches, and head stands for
// the base portal itself as the first stack level.
struct flow_t {
    vis_state_t* vis;
    vis_portal_t* base;
    std::vector<uint8_t> leafvis;
    vis_stack_t head;
    long steps = 0;
    bool exhausted = false;
};

bool Bit(const std::vector<uint8_t>& bits, int i) { return bits[i >> 3] & (1 << (i & 7)); }

// Marks leaf as seen, then tries the portals leaving it. One is entered only if its leaf is still
// possible from prev, an unmarked leaf could lie beyond it, and part of its winding survives the
// clipping. If the budget runs out, leafvis is incomplete and the caller must not use it.
void RecursiveLeafFlow(int leaf, flow_t* flow, vis_stack_t* prev) {
    if (++flow->steps > VIS_BUDGET) {
        flow->exhausted = true;
        return;
    }
    flow->leafvis[leaf >> 3] |= static_cast<uint8_t>(1 << (leaf & 7));

    vis_stack_t stack;
    prev->next = &stack;
    stack.mightsee.assign(flow->vis->row_bytes, 0);
    for (int index : flow->vis->leaf_portals[leaf]) {
        if (flow->exhausted) return;
        vis_portal_t* p = &flow->vis->portals[index];
        if (!Bit(prev->mightsee, p->leaf)) continue;
        const std::vector<uint8_t>& test = p->done ? p->visbits : p->mightsee;
        bool more = false;
        for (int j = 0; j < flow->vis->row_bytes; j++) {
            stack.mightsee[j] = prev->mightsee[j] & test[j];
            // Going on pays only if a leaf that is still possible has not been marked: possible
            // 0110 against marked 0100 leaves 0010.
            if (stack.mightsee[j] & ~flow->leafvis[j]) more = true;
        }
        if (!more) continue;

        stack.portalplane = p->plane;
        vis_plane_t backplane;
        for (int j = 0; j < 3; j++) backplane.normal[j] = -p->plane.normal[j];
        backplane.dist = -p->plane.dist;
        // Leaving through the face we came in by.
        if (prev->portalplane.normal == backplane.normal) continue;

        winding_t target;
        if (!ClipWinding(p->winding, flow->head.portalplane, &target)) continue;
        // The first portal after the base has just one winding before it, and any two points of
        // the pair can be joined by a line, so there are no separators to apply yet.
        if (!prev->pass) {
            stack.source = prev->source;
            stack.pass = &target;
            RecursiveLeafFlow(p->leaf, flow, &stack);
            continue;
        }
        winding_t clipped;
        if (!ClipWinding(target, prev->portalplane, &clipped)) continue;
        target = std::move(clipped);
        winding_t source;
        if (!ClipWinding(*prev->source, backplane, &source)) continue;
        // The first two calls cut target down to what source can reach through the previous pass,
        // taking separator edges from both windings. The last two trim source in the same way, so
        // deeper levels start smaller. An empty result ends this branch.
        if (!ClipToSeparators(source, *prev->pass, &target, false)) continue;
        if (!ClipToSeparators(*prev->pass, source, &target, true)) continue;
        if (!ClipToSeparators(target, *prev->pass, &source, false)) continue;
        if (!ClipToSeparators(*prev->pass, target, &source, true)) continue;
        stack.source = &source;
        stack.pass = &target;
        RecursiveLeafFlow(p->leaf, flow, &stack);
    }
}

// Leaves reachable through portals that face away from the base portal: a rough superset.
void BaseVisibility(vis_state_t* vis, int index) {
    vis_portal_t& p = vis->portals[index];
    size_t count = vis->portals.size();
    // front[j] is set when some of portal j lies in front of this portal and some of this portal
    // lies behind j, so a line can cross both forwards.
    std::vector<uint8_t> front(count, 0);
    for (size_t j = 0; j < count; j++) {
        if (j == static_cast<size_t>(index)) continue;
        const vis_portal_t& t = vis->portals[j];
        bool any_front = false;
        for (const vec3d& point : t.winding)
            if (Dot(point, p.plane.normal) - p.plane.dist > VIS_EPSILON) any_front = true;
        if (!any_front) continue;
        bool any_behind = false;
        for (const vec3d& point : p.winding)
            if (Dot(point, t.plane.normal) - t.plane.dist < -VIS_EPSILON) any_behind = true;
        if (!any_behind) continue;
        front[j] = 1;
    }
    p.mightsee.assign(vis->row_bytes, 0);
    std::vector<int> stack{p.leaf};
    while (!stack.empty()) {
        int leaf = stack.back();
        stack.pop_back();
        // A leaf can be pushed by several portals; testing it when popped keeps mightsee_count
        // exact and ends loops.
        if (Bit(p.mightsee, leaf)) continue;
        p.mightsee[leaf >> 3] |= static_cast<uint8_t>(1 << (leaf & 7));
        p.mightsee_count++;
        for (int next : vis->leaf_portals[leaf])
            if (front[next]) stack.push_back(vis->portals[next].leaf);
    }
}

} // namespace

// Leaf indexes in the input must be from 0 to leaf_count - 1, as they index leaf_portals and the
// bitsets directly. stats may be null.
void MAP_ComputeVisibility(int leaf_count, const std::vector<map_vis_portal_t>& portals,
                           std::vector<std::vector<uint8_t>>* rows, map_vis_stats_t* stats) {
    vis_state_t vis;
    vis.row_bytes = (leaf_count + 7) / 8;
    vis.leaf_portals.resize(leaf_count);
    for (const auto& in : portals) {
        vis_portal_t p;
        // u and v are the other two axes in cyclic order: axis 1 gives u = 2 and v = 0.
        int a = in.axis, u = (a + 1) % 3, v = (a + 2) % 3;
        vec3d corner;
        corner[a] = in.plane;
        const double us[4] = {in.lo[u], in.hi[u], in.hi[u], in.lo[u]};
        const double vs[4] = {in.lo[v], in.lo[v], in.hi[v], in.hi[v]};
        for (int k = 0; k < 4; k++) {
            corner[u] = us[k];
            corner[v] = vs[k];
            p.winding.push_back(corner);
        }
        p.plane.normal = {0, 0, 0};
        p.plane.normal[a] = in.dir;
        // For dir = -1 and plane = 64 the normal is -1 and dist is -64, so a point at 60 has
        // distance -60 + 64 = 4, in front.
        p.plane.dist = in.dir * in.plane;
        p.leaf = in.to_leaf;
        vis.leaf_portals[in.from_leaf].push_back(static_cast<int>(vis.portals.size()));
        vis.portals.push_back(std::move(p));
    }
    for (size_t i = 0; i < vis.portals.size(); i++) BaseVisibility(&vis, static_cast<int>(i));

    // The portals that may see least first: their results trim the later flows.
    std::vector<int> order(vis.portals.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int x, int y) { return vis.portals[x].mightsee_count < vis.portals[y].mightsee_count; });
    int budget_hits = 0;
    for (int index : order) {
        vis_portal_t* p = &vis.portals[index];
        flow_t flow;
        flow.vis = &vis;
        flow.base = p;
        flow.leafvis.assign(vis.row_bytes, 0);
        flow.head.source = &p->winding;
        flow.head.pass = nullptr;
        flow.head.portalplane = p->plane;
        flow.head.mightsee = p->mightsee;
        RecursiveLeafFlow(p->leaf, &flow, &flow.head);
        // A flow cut short may have missed visible leaves, so the rough set is used instead of
        // leafvis.
        if (flow.exhausted) {
            budget_hits++;
            p->visbits = p->mightsee;
        } else {
            p->visbits = flow.leafvis;
        }
        p->done = true;
    }

    rows->assign(leaf_count, std::vector<uint8_t>(vis.row_bytes, 0));
    double total = 0;
    for (int leaf = 0; leaf < leaf_count; leaf++) {
        std::vector<uint8_t>& row = (*rows)[leaf];
        for (int index : vis.leaf_portals[leaf])
            for (int j = 0; j < vis.row_bytes; j++) row[j] |= vis.portals[index].visbits[j];
        // The leaf sees itself even when it has no portals.
        row[leaf >> 3] |= static_cast<uint8_t>(1 << (leaf & 7));
        for (int j = 0; j < leaf_count; j++) total += Bit(row, j);
    }
    if (stats) {
        stats->portals = static_cast<int>(vis.portals.size());
        stats->budget_hits = budget_hits;
        stats->mean_visible = leaf_count ? total / leaf_count : 0;
    }
}
