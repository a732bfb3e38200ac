/*
 * Divides the world cube into axis-aligned regions of uniform contents and answers spatial
 * questions on the result. MAP_BuildTree creates the nodes in one vector, linked by index, with
 * child 0 on the side above the split plane and child 1 below it. MAP_FillOutside floods from the
 * cube's border through MAP_LeafNeighbours and turns what it reaches solid, and MAP_MergeLeaves
 * joins sibling leaves that have become equal. A point exactly on a plane belongs to child 1 in
 * the point and segment queries.
 */
#include "tools/lib/map_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>

#include "tools/lib/map_source.h"

#include "core/model.h"

namespace {

// Thickness of the probe that MAP_LeafNeighbours lays against a leaf's side; it needs some depth
// because CollectSlab compares strictly.
constexpr double SLAB = 1e-6;

// Carries the box list and the growing tree through the recursion. Both are references, so they
// must outlive the builder.
struct tree_builder_t {
    const std::vector<map_tree_box_t>& boxes;
    map_tree_t& tree;

    bool Overlaps(const map_tree_box_t& b, const double lo[3], const double hi[3]) const {
        // Strict comparisons: a box that merely touches the region shares no volume with it and is
        // left out.
        for (int j = 0; j < 3; j++)
            if (!(b.lo[j] < hi[j] && b.hi[j] > lo[j])) return false;
        return true;
    }

    static bool Covers(const map_tree_box_t& b, const double lo[3], const double hi[3]) {
        for (int j = 0; j < 3; j++)
            if (b.lo[j] > lo[j] || b.hi[j] < hi[j]) return false;
        return true;
    }

    // Creates the node for one region and its whole subtree, and returns the node's index. A
    // parent is appended before its children, so the root gets index 0.
    int Build(const double lo[3], const double hi[3], const std::vector<int>& candidates, int parent) {
        std::vector<int> relevant;
        for (int i : candidates)
            if (Overlaps(boxes[i], lo, hi)) relevant.push_back(i);

        int index = static_cast<int>(tree.nodes.size());
        tree.nodes.emplace_back();
        {
            // This reference is confined to its block because the recursive calls append to the
            // vector and may move the nodes; later code goes through the index.
            map_tree_node_t& node = tree.nodes.back();
            node.parent = parent;
            for (int j = 0; j < 3; j++) {
                node.lo[j] = lo[j];
                node.hi[j] = hi[j];
            }
        }

        // Uniform when a box of the highest rank present covers the whole region.
        int top_rank = -1;
        for (int i : relevant) top_rank = std::max(top_rank, MAP_ContentsRank(boxes[i].contents));
        if (relevant.empty()) {
            tree.nodes[index].leaf = true;
            tree.nodes[index].contents = CONT_EMPTY;
            return index;
        }
        for (int i : relevant) {
            // A covering box of lower rank is not enough, since a higher one would still show in
            // part of the region.
            if (MAP_ContentsRank(boxes[i].contents) == top_rank && Covers(boxes[i], lo, hi)) {
                tree.nodes[index].leaf = true;
                tree.nodes[index].contents = boxes[i].contents;
                return index;
            }
        }

        // The split that cuts the fewest boxes, then the most even one.
        int best_axis = -1;
        double best_value = 0;
        double best_score = 0;
        int n = static_cast<int>(relevant.size());
        for (int a = 0; a < 3; a++) {
            std::vector<double> los, his, values;
            for (int i : relevant) {
                los.push_back(boxes[i].lo[a]);
                his.push_back(boxes[i].hi[a]);
                // Candidate planes lie strictly inside the region, so both halves have volume. A
                // used plane becomes a border of the halves and cannot be chosen again there,
                // which ends the recursion.
                if (boxes[i].lo[a] > lo[a] && boxes[i].lo[a] < hi[a]) values.push_back(boxes[i].lo[a]);
                if (boxes[i].hi[a] > lo[a] && boxes[i].hi[a] < hi[a]) values.push_back(boxes[i].hi[a]);
            }
            std::sort(los.begin(), los.end());
            std::sort(his.begin(), his.end());
            std::sort(values.begin(), values.end());
            values.erase(std::unique(values.begin(), values.end()), values.end());
            for (double v : values) {
                // back counts boxes that begin below v and ended those that finish at or below it,
                // so their difference is the number cut by the plane. Boxes reaching above v are
                // the rest, n - ended.
                int back = static_cast<int>(std::lower_bound(los.begin(), los.end(), v) - los.begin());
                int ended = static_cast<int>(std::upper_bound(his.begin(), his.end(), v) - his.begin());
                int cut = back - ended;
                int front = n - ended;
                // For boxes 0 to 64 and 64 to 128, v 64 cuts none and leaves one on each side,
                // score 0. A plane at 0 has both in front, score 2. Cutting one box costs as much
                // as an imbalance of four.
                double score = cut * 4.0 + std::abs(front - back);
                // Ties keep the earlier candidate, that is the lower axis and then the smaller
                // value, so the same input gives the same tree.
                if (best_axis < 0 || score < best_score) {
                    best_axis = a;
                    best_value = v;
                    best_score = score;
                }
            }
        }
        if (best_axis < 0) {
            // Every box present covers the region on every axis; the top one decides.
            tree.nodes[index].leaf = true;
            int contents = CONT_EMPTY;
            int rank = -1;
            for (int i : relevant)
                if (MAP_ContentsRank(boxes[i].contents) > rank) {
                    rank = MAP_ContentsRank(boxes[i].contents);
                    contents = boxes[i].contents;
                }
            tree.nodes[index].contents = contents;
            return index;
        }

        double front_lo[3] = {lo[0], lo[1], lo[2]};
        double back_hi[3] = {hi[0], hi[1], hi[2]};
        front_lo[best_axis] = best_value;
        back_hi[best_axis] = best_value;
        tree.nodes[index].axis = best_axis;
        tree.nodes[index].dist = best_value;
        // The children receive the filtered list, so boxes outside this region are not tested
        // again further down.
        int front = Build(front_lo, hi, relevant, index);
        int back = Build(lo, back_hi, relevant, index);
        tree.nodes[index].children[0] = front;
        tree.nodes[index].children[1] = back;
        return index;
    }
};

// Gathers the leaves that share volume with the given region. The strict tests keep it from
// entering a child it merely touches.
void CollectSlab(const map_tree_t& tree, int node, const double lo[3], const double hi[3], std::vector<int>* out) {
    const map_tree_node_t& n = tree.nodes[node];
    if (n.leaf) {
        out->push_back(node);
        return;
    }
    if (hi[n.axis] > n.dist) CollectSlab(tree, n.children[0], lo, hi, out);
    if (lo[n.axis] < n.dist) CollectSlab(tree, n.children[1], lo, hi, out);
}

bool TouchesCube(const map_tree_node_t& n) {
    for (int j = 0; j < 3; j++)
        if (n.lo[j] <= -MAP_WORLD_LIMIT || n.hi[j] >= MAP_WORLD_LIMIT) return true;
    return false;
}

bool SegmentClearAt(const map_tree_t& tree, int node, const double a[3], const double b[3], int depth) {
    const map_tree_node_t& n = tree.nodes[node];
    // Light and sight pass through liquids and empty space; solid and sky stop them.
    if (n.leaf) return !MAP_IsOpaque(n.contents);
    double da = a[n.axis] - n.dist;
    double db = b[n.axis] - n.dist;
    if (da > 0 && db > 0) return SegmentClearAt(tree, n.children[0], a, b, depth + 1);
    if (da <= 0 && db <= 0) return SegmentClearAt(tree, n.children[1], a, b, depth + 1);
    // The ends lie on different sides, so da - db is not zero. From 10 above to 30 below the
    // plane, t is 10 / 40 = 0.25.
    double t = da / (da - db);
    double mid[3];
    for (int j = 0; j < 3; j++) mid[j] = a[j] + t * (b[j] - a[j]);
    // Set exactly, because the interpolated value may miss the plane by a rounding error and put
    // the point on the wrong side.
    mid[n.axis] = n.dist;
    int near_side = da > 0 ? 0 : 1;
    // The crossing point itself belongs to the back side.
    if (!SegmentClearAt(tree, n.children[near_side], a, mid, depth + 1)) return false;
    return SegmentClearAt(tree, n.children[near_side ^ 1], mid, b, depth + 1);
}

} // namespace

// With no boxes the result is a single empty leaf that spans the cube.
map_tree_t MAP_BuildTree(const std::vector<map_tree_box_t>& boxes) {
    map_tree_t tree;
    std::vector<int> all(boxes.size());
    for (size_t i = 0; i < boxes.size(); i++) all[i] = static_cast<int>(i);
    const double lo[3] = {-MAP_WORLD_LIMIT, -MAP_WORLD_LIMIT, -MAP_WORLD_LIMIT};
    const double hi[3] = {MAP_WORLD_LIMIT, MAP_WORLD_LIMIT, MAP_WORLD_LIMIT};
    tree_builder_t builder{boxes, tree};
    tree.root = builder.Build(lo, hi, all, -1);
    return tree;
}

void MAP_LeafNeighbours(const map_tree_t& tree, int leaf, int axis, int dir, std::vector<map_contact_t>* out) {
    out->clear();
    const map_tree_node_t& l = tree.nodes[leaf];
    double plane = dir > 0 ? l.hi[axis] : l.lo[axis];
    // Nothing lies beyond the world cube, so a side on its border has no neighbours.
    if (plane <= -MAP_WORLD_LIMIT || plane >= MAP_WORLD_LIMIT) return;
    double lo[3], hi[3];
    for (int j = 0; j < 3; j++) {
        lo[j] = l.lo[j];
        hi[j] = l.hi[j];
    }
    // The slab starts at the shared plane and extends away from the leaf. For an upper side at 64
    // it begins at 64, so CollectSlab takes the far child of the split there and skips the near
    // one.
    lo[axis] = dir > 0 ? plane : plane - SLAB;
    hi[axis] = dir > 0 ? plane + SLAB : plane;
    std::vector<int> found;
    CollectSlab(tree, tree.root, lo, hi, &found);
    for (int other : found) {
        if (other == leaf) continue;
        const map_tree_node_t& o = tree.nodes[other];
        map_contact_t c;
        c.leaf = other;
        c.axis = axis;
        c.dir = dir;
        c.plane = plane;
        bool positive = true;
        for (int j = 0; j < 3; j++) {
            if (j == axis) {
                c.lo[j] = c.hi[j] = plane;
                continue;
            }
            // The contact is the overlap of both leaves' sides. A large leaf can therefore have
            // several contacts on one side, and those that meet just along an edge are dropped.
            c.lo[j] = std::max(l.lo[j], o.lo[j]);
            c.hi[j] = std::min(l.hi[j], o.hi[j]);
            if (!(c.hi[j] > c.lo[j])) positive = false;
        }
        if (positive) out->push_back(c);
    }
}

int MAP_LeafAt(const map_tree_t& tree, const double point[3]) {
    int node = tree.root;
    while (!tree.nodes[node].leaf) {
        const map_tree_node_t& n = tree.nodes[node];
        // Uses the same on-plane rule as SegmentClearAt, so a point query and a trace agree about
        // a point on a split.
        node = n.children[point[n.axis] > n.dist ? 0 : 1];
    }
    return node;
}

// Returns the number of leaves still open to the inside. If a gap joins the interior to the
// border, the flood enters it as well, and a fully connected map ends with 0.
int MAP_FillOutside(map_tree_t* tree) {
    std::vector<int> leaves;
    MAP_LeavesInOrder(*tree, &leaves);
    std::deque<int> queue;
    for (int leaf : leaves) {
        map_tree_node_t& n = tree->nodes[leaf];
        // The flood starts from open leaves on the cube's border; opaque ones there neither start
        // it nor pass it on.
        if (!MAP_IsOpaque(n.contents) && TouchesCube(n)) {
            n.outside = true;
            queue.push_back(leaf);
        }
    }
    std::vector<map_contact_t> contacts;
    while (!queue.empty()) {
        int leaf = queue.front();
        queue.pop_front();
        for (int axis = 0; axis < 3; axis++)
            for (int dir = -1; dir <= 1; dir += 2) {
                MAP_LeafNeighbours(*tree, leaf, axis, dir, &contacts);
                for (const auto& c : contacts) {
                    map_tree_node_t& o = tree->nodes[c.leaf];
                    if (o.outside || MAP_IsOpaque(o.contents)) continue;
                    // Marked when queued, not when taken out, so a leaf reached from several sides
                    // enters the queue once.
                    o.outside = true;
                    queue.push_back(c.leaf);
                }
            }
    }
    int open = 0;
    // The contents change after the flood has ended, in a pass that also counts what was not
    // reached.
    for (int leaf : leaves) {
        map_tree_node_t& n = tree->nodes[leaf];
        if (n.outside)
            n.contents = CONT_SOLID;
        else if (!MAP_IsOpaque(n.contents))
            open++;
    }
    return open;
}

void MAP_MergeLeaves(map_tree_t* tree) {
    // Post-order without recursion: children before parents.
    std::vector<int> order;
    std::vector<int> stack{tree->root};
    while (!stack.empty()) {
        int node = stack.back();
        stack.pop_back();
        order.push_back(node);
        if (!tree->nodes[node].leaf) {
            // Parents enter the order before their children, so the reversed walk below meets
            // children first.
            stack.push_back(tree->nodes[node].children[0]);
            stack.push_back(tree->nodes[node].children[1]);
        }
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        map_tree_node_t& n = tree->nodes[*it];
        if (n.leaf) continue;
        const map_tree_node_t& a = tree->nodes[n.children[0]];
        const map_tree_node_t& b = tree->nodes[n.children[1]];
        // A merged node counts as a leaf when its own parent is visited, so equal regions collapse
        // over several levels in this one pass.
        if (a.leaf && b.leaf && a.contents == b.contents) {
            n.leaf = true;
            n.contents = a.contents;
            n.outside = a.outside && b.outside;
            // The former children stay in the vector but can no longer be reached from the root.
            // Indexes of the other nodes remain valid, while leaf lists gathered earlier may name
            // detached nodes.
            n.children[0] = n.children[1] = -1;
        }
    }
}

bool MAP_SegmentClear(const map_tree_t& tree, const double a[3], const double b[3]) {
    return SegmentClearAt(tree, tree.root, a, b, 0);
}

// Climbs from the leaf and returns the nearest ancestor that splits on the given plane, or -1 if
// there is none, as for a side on the cube's border.
int MAP_AncestorOnPlane(const map_tree_t& tree, int leaf, int axis, double value) {
    for (int node = tree.nodes[leaf].parent; node >= 0; node = tree.nodes[node].parent)
        if (tree.nodes[node].axis == axis && tree.nodes[node].dist == value) return node;
    return -1;
}

void MAP_LeavesInOrder(const map_tree_t& tree, std::vector<int>* out) {
    out->clear();
    std::vector<int> stack{tree.root};
    while (!stack.empty()) {
        int node = stack.back();
        stack.pop_back();
        if (tree.nodes[node].leaf) {
            out->push_back(node);
            continue;
        }
        // The back child is pushed first so that the front one is taken off the stack first.
        // Walking from the root also leaves out nodes detached by a merge.
        stack.push_back(tree.nodes[node].children[1]);
        stack.push_back(tree.nodes[node].children[0]);
    }
}
