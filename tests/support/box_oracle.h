// A direct evaluation of a box-map description, to check compiled maps against: the contents of a
// point in hull 0 or a clip hull, and whether a segment crosses any opaque box.
#pragma once

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

#include "core/model.h"
#include "tools/lib/map_compile.h"
#include "tools/lib/map_source.h"

// Space cut into cells by every box coordinate; each cell takes its highest-ranked box, and the
// open cells that reach the edge of space are outside (solid).
class BoxOracle {
public:
    // Works in three passes: collect the boxes, paint them into a grid cut at their faces, then
    // turn the open cells reachable from outside solid. Just the first entity's boxes are used, so
    // that entity must exist.
    BoxOracle(const map_source_t& source, int hull) {
        for (const map_box_t& b : source.entities[0].boxes) {
            int contents = MAP_ContentsOfTexture(b.texture);
            // A clip hull knows only solid and open: opaque boxes count as solid and the others,
            // such as liquids, are left out.
            if (hull > 0) {
                if (!MAP_IsOpaque(contents)) continue;
                contents = CONT_SOLID;
            }
            Box box{};
            for (int j = 0; j < 3; j++) {
                // Growing each box by the hull's extents lets the moving box be tested as a point.
                // The sides swap: the low face moves by the hull's maximum, the high face by its
                // minimum. For a hull from -24 to 32, a box from 0 to 64 becomes -32 to 88.
                box.lo[j] = b.mins[j] - (hull ? MAP_HULL_BOXES[hull][1][j] : 0);
                box.hi[j] = b.maxs[j] - (hull ? MAP_HULL_BOXES[hull][0][j] : 0);
            }
            box.contents = contents;
            boxes_.push_back(box);
        }
        for (int j = 0; j < 3; j++) {
            // The two far ends put a layer of open cells around all boxes, which is where the
            // flood starts.
            axes_[j] = {-1e6, 1e6};
            for (const Box& b : boxes_) {
                axes_[j].push_back(b.lo[j]);
                axes_[j].push_back(b.hi[j]);
            }
            std::sort(axes_[j].begin(), axes_[j].end());
            // Boxes that share a face give the same coordinate twice; without this step there
            // would be cells of zero width.
            axes_[j].erase(std::unique(axes_[j].begin(), axes_[j].end()), axes_[j].end());
            // One cell fewer than coordinates: a single box from 0 to 64 gives four coordinates
            // and three cells.
            n_[j] = static_cast<int>(axes_[j].size()) - 1;
        }
        cells_.assign(static_cast<size_t>(n_[0]) * n_[1] * n_[2], CONT_EMPTY);
        std::vector<int> rank(cells_.size(), 0);
        for (const Box& b : boxes_) {
            int lo[3], hi[3];
            for (int j = 0; j < 3; j++) {
                // The box's own coordinates are in the list, so the search finds them exactly. lo
                // is the first cell covered and hi the first one past the box.
                lo[j] = static_cast<int>(std::lower_bound(axes_[j].begin(), axes_[j].end(), b.lo[j]) - axes_[j].begin());
                hi[j] = static_cast<int>(std::lower_bound(axes_[j].begin(), axes_[j].end(), b.hi[j]) - axes_[j].begin());
            }
            for (int x = lo[0]; x < hi[0]; x++)
                for (int y = lo[1]; y < hi[1]; y++)
                    for (int z = lo[2]; z < hi[2]; z++) {
                        size_t c = Index(x, y, z);
                        // Strictly greater, so between boxes of equal rank the earlier one keeps
                        // the cell.
                        if (MAP_ContentsRank(b.contents) > rank[c]) {
                            rank[c] = MAP_ContentsRank(b.contents);
                            cells_[c] = b.contents;
                        }
                    }
        }
        // Flood the outside from the border cells.
        std::deque<std::array<int, 3>> queue;
        std::vector<uint8_t> seen(cells_.size(), 0);
        // Queues a cell unless it is off the grid, already queued or opaque. It is marked on entry
        // to the queue, not on leaving it, so several neighbours cannot queue it twice.
        auto push = [&](int x, int y, int z) {
            if (x < 0 || y < 0 || z < 0 || x >= n_[0] || y >= n_[1] || z >= n_[2]) return;
            size_t c = Index(x, y, z);
            if (seen[c] || MAP_IsOpaque(cells_[c])) return;
            seen[c] = 1;
            queue.push_back({x, y, z});
        };
        for (int x = 0; x < n_[0]; x++)
            for (int y = 0; y < n_[1]; y++)
                for (int z = 0; z < n_[2]; z++)
                    if (x == 0 || y == 0 || z == 0 || x == n_[0] - 1 || y == n_[1] - 1 || z == n_[2] - 1) push(x, y, z);
        while (!queue.empty()) {
            auto [x, y, z] = queue.front();
            queue.pop_front();
            // A room with a gap in its walls is flooded too and becomes solid; only sealed spaces
            // stay open. The flood passes through faces, so cells that meet at an edge or corner
            // do not leak.
            cells_[Index(x, y, z)] = CONT_SOLID;
            push(x + 1, y, z);
            push(x - 1, y, z);
            push(x, y + 1, z);
            push(x, y - 1, z);
            push(x, y, z + 1);
            push(x, y, z - 1);
        }
    }

    // Finds the cell on each axis and returns its contents. A point exactly on a coordinate
    // belongs to the cell above it. Points must lie from -1e6 up to, but not at, 1e6, or the index
    // leaves the grid.
    int Contents(const float p[3]) const {
        int c[3];
        for (int j = 0; j < 3; j++)
            c[j] = static_cast<int>(std::upper_bound(axes_[j].begin(), axes_[j].end(), p[j]) - axes_[j].begin()) - 1;
        return cells_[Index(c[0], c[1], c[2])];
    }

    // Within this distance of a box coordinate the two sides of a plane disagree by convention.
    bool NearBoundary(const float p[3], double margin = 0.01, int except_axis = -1) const {
        for (int j = 0; j < 3; j++) {
            if (j == except_axis) continue;
            auto it = std::lower_bound(axes_[j].begin(), axes_[j].end(), p[j] - margin);
            if (it != axes_[j].end() && *it <= p[j] + margin) return true;
        }
        return false;
    }

    // Where the segment first enters an opaque box grown by the margin on every side (as a
    // fraction of the segment), and the axis and sign of that face's outward normal; false when
    // it enters none.
    bool FirstEntry(const float a[3], const float b[3], double margin, double* entry, int* axis, int* sign) const {
        bool found = false;
        for (const Box& box : boxes_) {
            if (!MAP_IsOpaque(box.contents)) continue;
            double t0 = 0, t1 = 1;
            int enter_axis = -1, enter_sign = 0;
            bool miss = false;
            for (int j = 0; j < 3 && !miss; j++) {
                double d = b[j] - a[j], lo = box.lo[j] - margin, hi = box.hi[j] + margin;
                // Parallel to these planes: there is nothing to divide by, so the start alone
                // decides. Lying exactly on a face is a miss.
                if (d == 0) {
                    if (a[j] <= lo || a[j] >= hi) miss = true;
                    continue;
                }
                double u0 = (lo - a[j]) / d, u1 = (hi - a[j]) / d;
                // Moving up enters through the low face, whose outward normal points down.
                int s = d > 0 ? -1 : 1;
                if (u0 > u1) std::swap(u0, u1);
                if (u0 > t0) {
                    t0 = u0;
                    enter_axis = j;
                    enter_sign = s;
                }
                t1 = std::min(t1, u1);
                // An empty or single-point range means the segment just touches an edge or passes
                // by.
                if (t0 >= t1) miss = true;
            }
            // A start inside the box leaves enter_axis at -1, since no face is crossed on the way
            // in, and the box is skipped. At equal distances the earlier box is kept.
            if (miss || enter_axis < 0 || (found && t0 >= *entry)) continue;
            found = true;
            *entry = t0;
            *axis = enter_axis;
            *sign = enter_sign;
        }
        return found;
    }

    // Whether the segment passes through a box of those contents.
    bool SegmentMeets(const float a[3], const float b[3], int contents) const {
        for (const Box& box : boxes_) {
            if (box.contents != contents) continue;
            double t0 = 0, t1 = 1;
            bool miss = false;
            for (int j = 0; j < 3 && !miss; j++) {
                double d = b[j] - a[j];
                if (d == 0) {
                    if (a[j] <= box.lo[j] || a[j] >= box.hi[j]) miss = true;
                    continue;
                }
                double u0 = (box.lo[j] - a[j]) / d, u1 = (box.hi[j] - a[j]) / d;
                if (u0 > u1) std::swap(u0, u1);
                t0 = std::max(t0, u0);
                t1 = std::min(t1, u1);
                if (t0 >= t1) miss = true;
            }
            if (!miss) return true;
        }
        return false;
    }

    // No opaque box crosses the segment (the outside is sealed by boxes).
    bool SegmentClear(const float a[3], const float b[3]) const {
        for (const Box& box : boxes_) {
            if (!MAP_IsOpaque(box.contents)) continue;
            double t0 = 0, t1 = 1;
            bool miss = false;
            for (int j = 0; j < 3 && !miss; j++) {
                double d = b[j] - a[j];
                if (d == 0) {
                    if (a[j] <= box.lo[j] || a[j] >= box.hi[j]) miss = true;
                    continue;
                }
                double u0 = (box.lo[j] - a[j]) / d, u1 = (box.hi[j] - a[j]) / d;
                if (u0 > u1) std::swap(u0, u1);
                t0 = std::max(t0, u0);
                t1 = std::min(t1, u1);
                if (t0 >= t1) miss = true;
            }
            if (!miss) return false;
        }
        return true;
    }

private:
    // Bounds after growing for the hull, in doubles so that the fractions along a segment stay
    // exact enough to compare.
    struct Box {
        double lo[3], hi[3];
        int contents;
    };
    // z runs fastest, then y. With 4 cells in y and 5 in z, cell 1,2,3 is at (1 * 4 + 2) * 5 + 3 =
    // 33.
    size_t Index(int x, int y, int z) const { return (static_cast<size_t>(x) * n_[1] + y) * n_[2] + z; }

    std::vector<Box> boxes_;
    // Sorted and without duplicates, as the binary searches require; cell i spans coordinates i to
    // i + 1.
    std::vector<double> axes_[3];
    int n_[3];
    std::vector<int> cells_;
};
