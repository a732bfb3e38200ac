// Conservative leaf-to-leaf visibility by portal flow: a leaf is hidden from another only when no
// straight line through the chain of portals between them can exist.
#pragma once

#include <cstdint>
#include <vector>

struct map_vis_portal_t {
    int from_leaf; // 0-based index among the visible leaves
    int to_leaf;
    int axis;    // the portal lies on x[axis] = plane
    int dir;     // +1: to_leaf lies above it
    double plane;
    double lo[3]; // the rectangle
    double hi[3];
};

struct map_vis_stats_t {
    int portals = 0;
    int budget_hits = 0; // portals whose flow ran out of budget and kept their rough set
    double mean_visible = 0;
};

// rows[i] has (leaf_count + 7) / 8 bytes, bit j of the row meaning leaf j is visible from leaf i.
void MAP_ComputeVisibility(int leaf_count, const std::vector<map_vis_portal_t>& portals,
                           std::vector<std::vector<uint8_t>>* rows, map_vis_stats_t* stats);
