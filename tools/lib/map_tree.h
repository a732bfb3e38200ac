// The map compiler's axis-aligned BSP trees: built from boxes until every leaf is one kind of
// space, flooded from the outside, merged where siblings agree, and queried by point, by slab
// and by segment.
#pragma once

#include <cstdint>
#include <vector>

// The tree covers this cube; leaves touching its faces are outside any sealed room.
constexpr double MAP_WORLD_LIMIT = 32768;

struct map_tree_box_t {
    double lo[3];
    double hi[3];
    int contents;
    int source; // index into the model's box list
};

struct map_tree_node_t {
    bool leaf = false;
    int axis = 0;     // nodes: the split plane x[axis] = dist
    double dist = 0;
    int children[2] = {-1, -1}; // [0] front (x > dist), [1] back (x <= dist)
    int parent = -1;
    double lo[3];
    double hi[3];
    int contents = 0; // leaves
    bool outside = false;
};

struct map_tree_t {
    std::vector<map_tree_node_t> nodes;
    int root = 0;
};

// Splits space on the boxes' faces until each leaf is inside the same boxes everywhere; a leaf
// takes the contents of its highest-ranked box, empty when none.
map_tree_t MAP_BuildTree(const std::vector<map_tree_box_t>& boxes);

// A contact between a leaf's side and a neighbouring leaf.
struct map_contact_t {
    int leaf;       // the neighbour
    int axis;       // the side's axis
    int dir;        // +1: the neighbour lies above the side on that axis
    double plane;   // the side's coordinate
    double lo[3];   // the contact rectangle (lo == hi on axis)
    double hi[3];
};

// Every leaf beyond one side of a leaf, with a contact of positive area.
void MAP_LeafNeighbours(const map_tree_t& tree, int leaf, int axis, int dir, std::vector<map_contact_t>* out);
int MAP_LeafAt(const map_tree_t& tree, const double point[3]);
// Marks the non-opaque leaves that connect to the cube's faces as outside and makes them solid.
// Returns the number of leaves that stay open inside.
int MAP_FillOutside(map_tree_t* tree);
// Replaces nodes whose two children are leaves of the same contents by one leaf, bottom up.
void MAP_MergeLeaves(map_tree_t* tree);
// True when the segment passes no opaque leaf.
bool MAP_SegmentClear(const map_tree_t& tree, const double a[3], const double b[3]);
// The nearest ancestor of a leaf splitting on the plane x[axis] = value, or -1.
int MAP_AncestorOnPlane(const map_tree_t& tree, int leaf, int axis, double value);
// Leaves in tree order (front child first), the shape output numbering follows.
void MAP_LeavesInOrder(const map_tree_t& tree, std::vector<int>* out);
