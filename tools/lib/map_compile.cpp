/*
 * Compiles a map made of axis-aligned textured boxes into the records of a BSP file. Each entity
 * with boxes becomes a model with its own tree, and the world's tree must enclose at least one
 * sealed room. Faces are cut from the sides of open leaves, sorted by node, and then drive the
 * edges, the lightmaps and the mark lists. One compiler object holds the shared state: the index
 * maps that give equal planes, textures and texture mappings one number, and the node and leaf
 * numbers that later steps refer to. The steps depend on each other's output, so their order in
 * Run matters.
 */
#include "tools/lib/map_compile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "core/model.h"
#include "tools/lib/map_light.h"
#include "tools/lib/map_tree.h"
#include "tools/lib/map_vis.h"

// Indexed by hull, then lower or upper corner, then axis. ClipHulls grows the boxes by entries 1
// to 3; hull 0 is the drawn tree and needs no growing.
const double MAP_HULL_BOXES[4][2][3] = {
    {{0, 0, 0}, {0, 0, 0}},
    {{-16, -16, -24}, {16, 16, 32}},
    {{-32, -32, -24}, {32, 32, 64}},
    {{-16, -16, -6}, {16, 16, 30}},
};

namespace {

// Distance to either side of a plane at which FacesOfLeaf samples the contents, since a point on
// the plane itself belongs to neither side.
constexpr double CELL_PROBE = 0.01;
// A face that would get more points than this from FixTJunctions keeps its four plain corners.
constexpr int MAX_FACE_POINTS = 32;

struct vec3d {
    double v[3];
};

// One model being compiled: the world or a brush entity.
struct model_work_t {
    int entity = 0;
    std::vector<map_box_t> boxes;
    std::vector<map_tree_box_t> tree_boxes;
    // Node and leaf indices inside this tree are internal; the two maps below translate them to
    // the numbers used in the file.
    map_tree_t tree;
    double bbox_lo[3] = {0, 0, 0};
    double bbox_hi[3] = {0, 0, 0};
    // Output numbers of the tree's nodes and leaves.
    std::map<int, int> node_number;
    std::map<int, int> leaf_number; // 0 for solid
    std::vector<int> open_leaves;   // internal indices of the leaves numbered above 0, in order
    // The tree's root gets this number, because NumberTrees counts a node before its children.
    int first_node = 0;
    int first_face = 0;
    int face_count = 0;
    // Entry 0 is a node number. Entries 1 to 3 are clip node numbers, or a contents value when
    // that hull's tree is a single leaf.
    int clip_roots[4] = {0, 0, 0, 0};
};

// A rectangle on an axis-aligned plane, seen from one open leaf. On its own axis lo and hi both
// equal the plane.
struct gen_face_t {
    int model;
    int node;   // output node
    int leaf;   // output leaf it is seen from
    int axis;
    // +1 or -1 along the axis, pointing into the leaf the face is seen from.
    int normal_dir;
    double plane;
    double lo[3];
    double hi[3];
    int texture; // index into the texture list
    double scale;
    std::vector<vec3d> points;
    // Filled in by GenerateFaces once the faces are sorted.
    int texmap = 0;
    int light_index = -1;
};

// Holds references to the arguments of MAP_Compile, so it must not outlive that call. A step that
// fails returns the result of Fail, which keeps the false and its message together.
struct compiler_t {
    const map_source_t& source;
    const map_compile_options_t& options;
    bsp_file_t& out;
    map_compile_stats_t& stats;
    std::string& error;

    std::vector<model_work_t> models;
    std::vector<std::string> texture_names;
    std::map<std::string, int> texture_index;
    // Keyed by axis and exact distance in double, before the distance is rounded to float for the
    // file.
    std::map<std::pair<int, double>, int> plane_index;
    std::map<std::tuple<int, int, double, bool>, int> texmap_index;
    std::vector<gen_face_t> faces;
    int world_leaf_total = 0;

    bool Fail(const std::string& message) {
        error = message;
        return false;
    }
    void Warn(const std::string& message) { stats.warnings += message + "\n"; }

    // The normal points along the positive axis in each plane made here. Two faces back to back
    // therefore share one plane, and the side field of the face record tells them apart.
    int Plane(int axis, double dist) {
        auto key = std::make_pair(axis, dist);
        auto it = plane_index.find(key);
        if (it != plane_index.end()) return it->second;
        bsp_plane_rec p{};
        p.normal[axis] = 1;
        p.dist = static_cast<float>(dist);
        p.type = axis;
        int index = static_cast<int>(out.planes.size());
        out.planes.push_back(p);
        plane_index[key] = index;
        return index;
    }

    // The number returned is also the texture's place in the texture lump, because WriteTextures
    // writes texture_names in order. Names may be appended but must not be reordered once a number
    // is in use.
    int Texture(const std::string& name) {
        auto it = texture_index.find(name);
        if (it != texture_index.end()) return it->second;
        int index = static_cast<int>(texture_names.size());
        texture_names.push_back(name);
        texture_index[name] = index;
        return index;
    }

    static void TexmapVectors(int axis, double scale, float vecs[2][4]) {
        for (int j = 0; j < 2; j++)
            for (int k = 0; k < 4; k++) vecs[j][k] = 0;
        // One texel covers scale units: scale 2 gives 0.5, so 64 units span 32 texels. The offsets
        // in column 3 stay 0, which aligns textures to the world's origin and lets them run on
        // across neighbouring faces. Each row gets one nonzero entry, and not on the face's own
        // axis; SplitForExtents relies on that.
        float f = static_cast<float>(1.0 / scale);
        if (axis == 2) {
            vecs[0][0] = f;
            vecs[1][1] = -f;
        } else if (axis == 0) {
            vecs[0][1] = f;
            vecs[1][2] = -f;
        } else {
            vecs[0][0] = f;
            vecs[1][2] = -f;
        }
    }

    // Searching backwards from position 0 can only match at the start, so both tests are prefix
    // tests.
    static bool Special(const std::string& name) { return name.rfind("sky", 0) == 0 || name.rfind("*", 0) == 0; }

    int Texmap(int texture, int axis, double scale) {
        bool special = Special(texture_names[texture]);
        auto key = std::make_tuple(texture, axis, scale, special);
        auto it = texmap_index.find(key);
        if (it != texmap_index.end()) return it->second;
        bsp_texmap_rec t{};
        TexmapVectors(axis, scale, t.vecs);
        t.miptex = texture;
        t.flags = special ? TEXMAP_SPECIAL : 0;
        int index = static_cast<int>(out.texmaps.size());
        out.texmaps.push_back(t);
        texmap_index[key] = index;
        return index;
    }

    // ---- models and trees ----

    bool GatherModels() {
        const map_entity_t& world = source.entities[0];
        const std::string* cls = world.Find(MAP_KEY_CLASS);
        if (!cls || *cls != "world") Warn("the first entity is the world but its spawn_class is not \"world\"");
        if (world.boxes.empty()) return Fail("the world has no boxes");
        for (size_t e = 0; e < source.entities.size(); e++) {
            const map_entity_t& entity = source.entities[e];
            // Entities without boxes, such as lights, get no model. The world comes first and was
            // found to have boxes, so models[0] is the world from here on.
            if (entity.boxes.empty()) continue;
            model_work_t m;
            m.entity = static_cast<int>(e);
            m.boxes = entity.boxes;
            for (size_t i = 0; i < m.boxes.size(); i++) {
                const map_box_t& b = m.boxes[i];
                map_tree_box_t t;
                for (int j = 0; j < 3; j++) {
                    t.lo[j] = b.mins[j];
                    t.hi[j] = b.maxs[j];
                    // The first box sets the bounds; starting from the zeros would pull the origin
                    // into a model that lies away from it.
                    m.bbox_lo[j] = i == 0 ? b.mins[j] : std::min(m.bbox_lo[j], b.mins[j]);
                    m.bbox_hi[j] = i == 0 ? b.maxs[j] : std::max(m.bbox_hi[j], b.maxs[j]);
                }
                t.contents = MAP_ContentsOfTexture(b.texture);
                t.source = static_cast<int>(i);
                m.tree_boxes.push_back(t);
                // Textures are registered even for boxes that show no face, so FacesOfLeaf can
                // look up a box's texture without a miss.
                Texture(b.texture);
            }
            models.push_back(std::move(m));
        }
        return true;
    }

    bool BuildWorldTree() {
        model_work_t& world = models[0];
        world.tree = MAP_BuildTree(world.tree_boxes);
        // The marks for outside leaves are set here and read by the entity check below, before the
        // leaves are merged.
        int open = MAP_FillOutside(&world.tree);
        // A point entity in the outside means the rooms leak.
        for (size_t e = 1; e < source.entities.size(); e++) {
            const map_entity_t& entity = source.entities[e];
            const std::string* position = entity.Find(MAP_KEY_POSITION);
            // Only point entities are tested; one with boxes is a model of its own.
            if (!position || !entity.boxes.empty()) continue;
            double p[3];
            if (!MAP_ParseVector(*position, p)) return Fail("entity on line " + std::to_string(entity.line) + ": bad position \"" + *position + "\"");
            const map_tree_node_t& leaf = world.tree.nodes[MAP_LeafAt(world.tree, p)];
            const std::string* cls = entity.Find(MAP_KEY_CLASS);
            std::string name = cls ? *cls : std::string("entity");
            if (leaf.outside)
                return Fail("leak: " + name + " on line " + std::to_string(entity.line) + " at (" + *position +
                            ") lies outside the sealed rooms");
            if (MAP_IsOpaque(leaf.contents))
                Warn(name + " on line " + std::to_string(entity.line) + " at (" + *position + ") is inside a box");
        }
        // Tested after the entities, so that a leak is reported with the entity that shows it
        // where there is one.
        if (open == 0) return Fail("the world has no sealed room: every open space reaches the outside");
        MAP_MergeLeaves(&world.tree);
        return true;
    }

    void BuildSubmodelTrees() {
        // Submodels start at 1. They have no rooms to seal, so their trees skip the outside fill.
        for (size_t m = 1; m < models.size(); m++) {
            models[m].tree = MAP_BuildTree(models[m].tree_boxes);
            MAP_MergeLeaves(&models[m].tree);
        }
    }

    // Gives nodes and leaves their file numbers by walking each tree from the root, parent before
    // children. The counters run on through the models: if the world takes leaves 1 to 5, the next
    // model's leaves start at 6. WriteTrees appends its records in this same order, so a record's
    // position equals its number; change both walks together.
    void NumberTrees() {
        int next_node = 0;
        int next_leaf = 1;
        for (size_t m = 0; m < models.size(); m++) {
            model_work_t& model = models[m];
            model.first_node = next_node;
            std::vector<int> stack{model.tree.root};
            while (!stack.empty()) {
                int n = stack.back();
                stack.pop_back();
                const map_tree_node_t& node = model.tree.nodes[n];
                if (node.leaf) {
                    if (node.contents == CONT_SOLID) {
                        // Solid leaves share leaf 0 and get no record of their own.
                        model.leaf_number[n] = 0;
                    } else {
                        model.leaf_number[n] = next_leaf++;
                        model.open_leaves.push_back(n);
                    }
                    continue;
                }
                model.node_number[n] = next_node++;
                // Child 1 is pushed first so that child 0 is popped and numbered first.
                stack.push_back(node.children[1]);
                stack.push_back(node.children[0]);
            }
            if (m == 0) world_leaf_total = next_leaf - 1;
        }
    }

    // ---- faces ----

    int TopBox(const model_work_t& model, const double p[3]) const {
        // Returns the box whose texture is seen at a point, or -1 if none contains it. The test is
        // strict, so a point on a box's surface is outside; FacesOfLeaf passes cell centres moved
        // off the plane.
        int best = -1;
        int best_rank = -1;
        for (size_t i = 0; i < model.tree_boxes.size(); i++) {
            const map_tree_box_t& b = model.tree_boxes[i];
            bool inside = true;
            for (int j = 0; j < 3; j++)
                if (!(p[j] > b.lo[j] && p[j] < b.hi[j])) inside = false;
            if (!inside) continue;
            int rank = MAP_ContentsRank(b.contents);
            // With >= the later of two overlapping boxes of equal rank wins, so the order of boxes
            // in the source decides the texture.
            if (rank >= best_rank) {
                best_rank = rank;
                best = static_cast<int>(i);
            }
        }
        return best;
    }

    // Splits a rectangle until the engine's texture extents fit the option's limit on both axes.
    void SplitForExtents(gen_face_t face, std::vector<gen_face_t>* result) {
        map_light_face_t probe{};
        probe.axis = face.axis;
        probe.plane = face.plane;
        for (int j = 0; j < 3; j++) {
            probe.lo[j] = face.lo[j];
            probe.hi[j] = face.hi[j];
        }
        TexmapVectors(face.axis, face.scale, probe.vecs);
        int tex_min[2], tex_extent[2];
        MAP_FaceExtents(probe, tex_min, tex_extent);
        for (int j = 0; j < 2; j++) {
            const int limit = options.max_extent;
            // After a cut both halves start again from the first texture axis, so a piece that
            // reaches the end fits on both.
            if (tex_extent[j] <= limit) continue;
            int k = -1;
            // Finds the world axis that this texture axis runs along.
            for (int c = 0; c < 3; c++)
                if (c != face.axis && probe.vecs[j][c] != 0) k = c;
            double f = probe.vecs[j][k];
            // The factor can be negative, which swaps the ends in texture space.
            double s_lo = std::min(face.lo[k] * f, face.hi[k] * f);
            // Cuts at the first multiple of the limit above the low end. With a limit of 240, a
            // factor of 1 and a face from 100 to 600, the cut falls at 240, and the upper piece is
            // cut again at 480.
            double boundary = std::floor(s_lo / limit) * limit + limit;
            double cut = boundary / f;
            // Halving covers a boundary that falls on or beyond an end of the face, so the
            // recursion still gets smaller pieces.
            if (!(cut > face.lo[k] && cut < face.hi[k])) cut = (face.lo[k] + face.hi[k]) / 2;
            gen_face_t a = face, b = face;
            a.hi[k] = cut;
            b.lo[k] = cut;
            SplitForExtents(a, result);
            SplitForExtents(b, result);
            return;
        }
        result->push_back(face);
    }

    // Makes the faces bounding one open leaf, side by side of its box. A side is divided at the
    // edges of the neighbouring leaves and of the boxes just beyond it, so that a cell shows one
    // surface. Each cell is probed at its centre, and cells that look alike are joined into
    // rectangles.
    void FacesOfLeaf(size_t m, int leaf) {
        model_work_t& model = models[m];
        const map_tree_node_t& l = model.tree.nodes[leaf];
        std::vector<map_contact_t> contacts;
        for (int axis = 0; axis < 3; axis++) {
            for (int dir = -1; dir <= 1; dir += 2) {
                MAP_LeafNeighbours(model.tree, leaf, axis, dir, &contacts);
                if (contacts.empty()) continue;
                // The other two axes in cyclic order, so that u, v and axis form a right-handed
                // set; Corners uses the same order.
                int u = (axis + 1) % 3, v = (axis + 2) % 3;
                double plane = dir > 0 ? l.hi[axis] : l.lo[axis];
                std::vector<double> us{l.lo[u], l.hi[u]}, vs{l.lo[v], l.hi[v]};
                // Keeps only cuts strictly inside the leaf's side. The side's own ends are already
                // in the list and stay its first and last entries after sorting.
                auto add = [](std::vector<double>& list, double x, double lo, double hi) {
                    if (x > lo && x < hi) list.push_back(x);
                };
                for (const auto& c : contacts) {
                    add(us, c.lo[u], l.lo[u], l.hi[u]);
                    add(us, c.hi[u], l.lo[u], l.hi[u]);
                    add(vs, c.lo[v], l.lo[v], l.hi[v]);
                    add(vs, c.hi[v], l.lo[v], l.hi[v]);
                }
                for (const auto& b : model.tree_boxes) {
                    // Picks boxes that fill the space just past the plane. Looking up from a plane
                    // at 64, a box from 64 to 80 counts and one from 48 to 64 does not.
                    bool in_slab = dir > 0 ? (b.lo[axis] <= plane && b.hi[axis] > plane) : (b.lo[axis] < plane && b.hi[axis] >= plane);
                    if (!in_slab) continue;
                    add(us, b.lo[u], l.lo[u], l.hi[u]);
                    add(us, b.hi[u], l.lo[u], l.hi[u]);
                    add(vs, b.lo[v], l.lo[v], l.hi[v]);
                    add(vs, b.hi[v], l.lo[v], l.hi[v]);
                }
                std::sort(us.begin(), us.end());
                // A repeated coordinate would make a cell of zero width.
                us.erase(std::unique(us.begin(), us.end()), us.end());
                std::sort(vs.begin(), vs.end());
                vs.erase(std::unique(vs.begin(), vs.end()), vs.end());
                // n coordinates bound n - 1 cells.
                int nu = static_cast<int>(us.size()) - 1, nv = static_cast<int>(vs.size()) - 1;
                // Each cell: the box whose texture the face shows, or -1 for no face.
                std::vector<int> label(static_cast<size_t>(nu * nv), -1);
                for (int j = 0; j < nv; j++) {
                    for (int i = 0; i < nu; i++) {
                        double beyond[3], inside[3];
                        beyond[u] = inside[u] = (us[i] + us[i + 1]) / 2;
                        beyond[v] = inside[v] = (vs[j] + vs[j + 1]) / 2;
                        beyond[axis] = plane + dir * CELL_PROBE;
                        inside[axis] = plane - dir * CELL_PROBE;
                        int other = MAP_LeafAt(model.tree, beyond);
                        int other_contents = model.tree.nodes[other].contents;
                        // Equal contents on both sides, such as water against water, have no
                        // surface between them.
                        if (other_contents == l.contents) continue;
                        // If the far side is empty, this leaf holds the other contents and shows
                        // its own box from within; otherwise the box beyond is shown. A water
                        // surface thus gets one face from the air and one from the water.
                        int box = other_contents == CONT_EMPTY ? TopBox(model, inside) : TopBox(model, beyond);
                        if (box < 0) continue;
                        label[static_cast<size_t>(j * nu + i)] = box;
                    }
                }
                // Greedy rectangles of one texture and scale.
                auto same = [&](int a, int b) {
                    // A cell without a face matches only another such cell.
                    if (a < 0 || b < 0) return a == b;
                    // Compares texture and scale, not box numbers, so adjoining boxes that look
                    // alike give one face.
                    return model.boxes[a].texture == model.boxes[b].texture && model.boxes[a].scale == model.boxes[b].scale;
                };
                std::vector<uint8_t> used(label.size(), 0);
                for (int j = 0; j < nv; j++) {
                    for (int i = 0; i < nu; i++) {
                        size_t at = static_cast<size_t>(j * nu + i);
                        if (label[at] < 0 || used[at]) continue;
                        // Grows right along the row as far as the look stays the same, then down
                        // by whole rows. In a grid of 3 by 2 equal cells this gives one rectangle
                        // rather than six.
                        int i2 = i;
                        while (i2 + 1 < nu && !used[at + (i2 + 1 - i)] && same(label[at + (i2 + 1 - i)], label[at])) i2++;
                        int j2 = j;
                        for (;;) {
                            if (j2 + 1 >= nv) break;
                            bool row_ok = true;
                            // A row is taken only if its cells from i to i2 all match and are
                            // unused; otherwise the shape would stop being a rectangle.
                            for (int x = i; x <= i2; x++) {
                                size_t c = static_cast<size_t>((j2 + 1) * nu + x);
                                if (used[c] || !same(label[c], label[at])) row_ok = false;
                            }
                            if (!row_ok) break;
                            j2++;
                        }
                        for (int y = j; y <= j2; y++)
                            for (int x = i; x <= i2; x++) used[static_cast<size_t>(y * nu + x)] = 1;
                        const map_box_t& box = model.boxes[label[at]];
                        gen_face_t face;
                        face.model = static_cast<int>(m);
                        face.leaf = model.leaf_number[leaf];
                        face.axis = axis;
                        // The face looks back into the leaf, against the direction of the search.
                        face.normal_dir = -dir;
                        face.plane = plane;
                        face.lo[axis] = face.hi[axis] = plane;
                        face.lo[u] = us[i];
                        face.hi[u] = us[i2 + 1];
                        face.lo[v] = vs[j];
                        face.hi[v] = vs[j2 + 1];
                        face.texture = texture_index[box.texture];
                        face.scale = box.scale;
                        // A face belongs to a node that splits on its plane. A missing one is
                        // recorded as -1, and GenerateFaces then fails the compile.
                        int node = MAP_AncestorOnPlane(model.tree, leaf, axis, plane);
                        face.node = node < 0 ? -1 : model.node_number[node];
                        std::vector<gen_face_t> pieces;
                        SplitForExtents(face, &pieces);
                        for (auto& piece : pieces) faces.push_back(piece);
                    }
                }
            }
        }
    }

    bool GenerateFaces() {
        for (size_t m = 0; m < models.size(); m++)
            for (int leaf : models[m].open_leaves) {
                // Sky leaves make no faces of their own; the sky surface comes from the open leaf
                // next to them.
                if (models[m].tree.nodes[leaf].contents == CONT_SKY) continue;
                FacesOfLeaf(m, leaf);
            }
        for (const auto& f : faces)
            if (f.node < 0) return Fail("internal: a face lies on no node's plane");
        // Faces are stored by node, in node order; a model's faces are one range.
        std::stable_sort(faces.begin(), faces.end(), [](const gen_face_t& a, const gen_face_t& b) { return a.node < b.node; });
        // Mark faces and the nodes' first face are 16-bit fields.
        if (faces.size() > 65535) return Fail("the map has more than 65535 faces");
        for (size_t i = 0; i < faces.size(); i++) {
            model_work_t& model = models[faces[i].model];
            // A count of 0 means this is the model's first face in the sorted list.
            if (model.face_count == 0) model.first_face = static_cast<int>(i);
            model.face_count++;
        }
        for (auto& f : faces) f.texmap = Texmap(f.texture, f.axis, f.scale);
        return true;
    }

    // Corner points in the order the renderers expect: clockwise seen from the front.
    static std::vector<vec3d> Corners(const gen_face_t& f) {
        int a = f.axis, u = (a + 1) % 3, v = (a + 2) % 3;
        vec3d c[4];
        const double us[4] = {f.lo[u], f.hi[u], f.hi[u], f.lo[u]};
        const double vs[4] = {f.lo[v], f.lo[v], f.hi[v], f.hi[v]};
        for (int k = 0; k < 4; k++) {
            c[k].v[a] = f.plane;
            c[k].v[u] = us[k];
            c[k].v[v] = vs[k];
        }
        // The corners in c run counterclockwise seen from the positive side of the axis. A face
        // looking that way needs them reversed, and one looking the other way already sees them
        // clockwise.
        if (f.normal_dir > 0) return {c[0], c[3], c[2], c[1]};
        return {c[0], c[1], c[2], c[3]};
    }

    // Adds the corners of neighbouring faces that lie inside an edge, so that edges meet exactly.
    void FixTJunctions() {
        // Per model: lines along an axis, keyed by the two fixed coordinates.
        std::map<std::tuple<int, int, double, double>, std::vector<double>> lines;
        // The corners of all faces must exist before the lines are collected, since an edge is cut
        // at corners of other faces.
        for (auto& f : faces) f.points = Corners(f);
        for (const auto& f : faces)
            for (const auto& p : f.points)
                for (int k = 0; k < 3; k++) {
                    // A corner is entered on three lines, one along each axis, because edges in
                    // any of these directions may pass through it.
                    int a = (k + 1) % 3, b = (k + 2) % 3;
                    lines[std::make_tuple(f.model, k, p.v[a], p.v[b])].push_back(p.v[k]);
                }
        for (auto& [key, values] : lines) {
            std::sort(values.begin(), values.end());
            values.erase(std::unique(values.begin(), values.end()), values.end());
        }
        for (auto& f : faces) {
            std::vector<vec3d> fixed;
            for (size_t i = 0; i < f.points.size(); i++) {
                const vec3d& p = f.points[i];
                const vec3d& q = f.points[(i + 1) % f.points.size()];
                fixed.push_back(p);
                // Finds the one coordinate in which the two ends differ. Face edges run along an
                // axis, and the fixed coordinates are compared exactly.
                int k = 0;
                while (k < 3 && p.v[k] == q.v[k]) k++;
                int a = (k + 1) % 3, b = (k + 2) % 3;
                const auto& values = lines[std::make_tuple(f.model, k, p.v[a], p.v[b])];
                double from = p.v[k], to = q.v[k];
                std::vector<double> inner;
                for (double x : values)
                    if (x > std::min(from, to) && x < std::max(from, to)) inner.push_back(x);
                // The values are sorted upwards, so an edge running downwards needs them reversed
                // to keep the outline in order.
                if (from > to) std::reverse(inner.begin(), inner.end());
                for (double x : inner) {
                    vec3d r = p;
                    r.v[k] = x;
                    fixed.push_back(r);
                }
            }
            if (fixed.size() <= MAX_FACE_POINTS) f.points = std::move(fixed);
        }
    }

    // ---- light ----

    void Light() {
        // Needs the face records and texture mappings already written, and fills in their light
        // styles and offsets.
        std::vector<map_light_t> lights;
        double minimum = 0;
        // A light key on the world sets the minimum light level.
        if (const std::string* value = source.entities[0].Find(MAP_KEY_LIGHT)) minimum = std::atof(value->c_str());
        for (size_t e = 1; e < source.entities.size(); e++) {
            const map_entity_t& entity = source.entities[e];
            const std::string* cls = entity.Find(MAP_KEY_CLASS);
            const std::string* level = entity.Find(MAP_KEY_LIGHT);
            const std::string* position = entity.Find(MAP_KEY_POSITION);
            if (!position || !entity.boxes.empty()) continue;
            // A point entity is a light if it has a light key or the class "light", so the key
            // alone is enough.
            if (!level && !(cls && *cls == "light")) continue;
            map_light_t light;
            // The result needs no test here: BuildWorldTree already failed the compile for a point
            // entity with a bad position.
            MAP_ParseVector(*position, light.origin);
            light.level = level ? std::atof(level->c_str()) : 300;
            const std::string* style = entity.Find(MAP_KEY_STYLE);
            // Text that is not a number gives style 0, and in the same way level 0 above.
            light.style = style ? std::atoi(style->c_str()) : 0;
            lights.push_back(light);
        }
        std::vector<map_light_face_t> light_faces;
        for (auto& f : faces) {
            map_light_face_t lf{};
            lf.axis = f.axis;
            lf.normal_dir = f.normal_dir;
            lf.plane = f.plane;
            for (int j = 0; j < 3; j++) {
                lf.lo[j] = f.lo[j];
                lf.hi[j] = f.hi[j];
            }
            const bsp_texmap_rec& t = out.texmaps[f.texmap];
            for (int j = 0; j < 2; j++)
                for (int k = 0; k < 4; k++) lf.vecs[j][k] = t.vecs[j][k];
            // With the light option off, each face is passed with the mark that sky and liquid
            // faces carry.
            lf.special = (t.flags & TEXMAP_SPECIAL) || !options.light;
            f.light_index = static_cast<int>(light_faces.size());
            light_faces.push_back(lf);
        }
        int dropped = 0;
        // Only the world's tree is passed in, so faces of brush entities are lit against the world
        // as well.
        MAP_LightFaces(models[0].tree, lights, options.light ? minimum : 0, &light_faces, &out.lighting, &dropped);
        if (dropped) Warn(std::to_string(dropped) + " light styles beyond four a face were dropped");
        for (auto& f : faces) {
            const map_light_face_t& lf = light_faces[f.light_index];
            // The distance from the start of the array is the face's index. WriteGeometry wrote
            // one record per face in this order, so the list must not be sorted or extended in
            // between.
            bsp_face_rec& rec = out.faces[&f - faces.data()];
            std::copy(lf.styles, lf.styles + 4, rec.styles);
            rec.light_offset = lf.light_offset;
        }
    }

    // ---- geometry lumps ----

    bool WriteGeometry() {
        // Keyed by the floats that are stored, so corners that become equal by rounding share one
        // vertex.
        std::map<std::tuple<float, float, float>, int> vertex_index;
        // Edges a face may still reuse backwards: (from, to, model) -> edge.
        std::map<std::tuple<int, int, int>, int> open_edges;
        out.edges.push_back({{0, 0}}); // edge 0 cannot be walked backwards
        for (const auto& f : faces) {
            bsp_face_rec rec{};
            // The number is narrowed before the number of planes is known; Run rejects more than
            // 32767 planes at the end.
            rec.plane = static_cast<int16_t>(Plane(f.axis, f.plane));
            rec.side = f.normal_dir > 0 ? 0 : 1;
            rec.first_edge = static_cast<int32_t>(out.surfedges.size());
            rec.edge_count = static_cast<int16_t>(f.points.size());
            rec.texmap = static_cast<int16_t>(f.texmap);
            std::vector<int> indices;
            for (const auto& p : f.points) {
                auto key = std::make_tuple(static_cast<float>(p.v[0]), static_cast<float>(p.v[1]), static_cast<float>(p.v[2]));
                auto it = vertex_index.find(key);
                if (it == vertex_index.end()) {
                    it = vertex_index.emplace(key, static_cast<int>(out.vertices.size())).first;
                    out.vertices.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key)});
                }
                indices.push_back(it->second);
            }
            for (size_t i = 0; i < indices.size(); i++) {
                int a = indices[i], b = indices[(i + 1) % indices.size()];
                // An edge walked one way by a face can serve a neighbour of the same model the
                // other way, written as a negative number. If edge 7 runs from vertex 3 to 4, a
                // face going from 4 to 3 stores -7.
                auto back = open_edges.find(std::make_tuple(b, a, f.model));
                if (back != open_edges.end()) {
                    out.surfedges.push_back(-back->second);
                    // Erasing the entry limits an edge to two faces.
                    open_edges.erase(back);
                    continue;
                }
                int edge = static_cast<int>(out.edges.size());
                out.edges.push_back({{static_cast<uint16_t>(a), static_cast<uint16_t>(b)}});
                out.surfedges.push_back(edge);
                // emplace leaves an existing entry alone, so if two faces walk the same way the
                // earlier edge stays open for reuse.
                open_edges.emplace(std::make_tuple(a, b, f.model), edge);
            }
            out.faces.push_back(rec);
        }
        // Edges store vertex numbers in 16 bits. Numbers beyond that have been cut by now, and
        // failing here keeps the result from being reported as good.
        if (out.vertices.size() > 65535) return Fail("the map has more than 65535 vertices");
        if (out.edges.size() > 2147483647) return Fail("too many edges");
        return true;
    }

    // The clamp comes before the cast because converting a double outside the target's range is
    // undefined.
    static int16_t Clamp16(double x) { return static_cast<int16_t>(std::clamp(x, -32768.0, 32767.0)); }

    void BoxOf(const model_work_t& model, const map_tree_node_t& n, int16_t mins[3], int16_t maxs[3]) {
        for (int j = 0; j < 3; j++) {
            // Tree boxes can reach beyond the model, so they are cut to its bounds.
            double lo = std::max(n.lo[j], model.bbox_lo[j]);
            double hi = std::min(n.hi[j], model.bbox_hi[j]);
            // A box entirely outside the model shrinks to the nearest bound. A leaf from 128 to
            // 4096 in a model that ends at 64 gets lo 128 and hi 64, and both become 64.
            if (lo > hi) lo = hi = std::clamp(n.lo[j], model.bbox_lo[j], model.bbox_hi[j]);
            // Rounding down and up keeps the integer box around the real one.
            mins[j] = Clamp16(std::floor(lo));
            maxs[j] = Clamp16(std::ceil(hi));
        }
    }

    bool WriteTrees() {
        // Leaf 0: the shared solid leaf.
        bsp_leaf_rec solid{};
        solid.contents = CONT_SOLID;
        solid.vis_offset = -1;
        out.leaves.push_back(solid);
        // Faces seen from each leaf.
        std::map<int, std::vector<int>> leaf_faces;
        // Leaf numbers run on through all models, so one map serves them all without mixing their
        // faces.
        for (size_t i = 0; i < faces.size(); i++) leaf_faces[faces[i].leaf].push_back(static_cast<int>(i));
        for (auto& model : models) {
            for (int leaf : model.open_leaves) {
                const map_tree_node_t& n = model.tree.nodes[leaf];
                bsp_leaf_rec rec{};
                rec.contents = n.contents;
                rec.vis_offset = -1;
                BoxOf(model, n, rec.mins, rec.maxs);
                int number = model.leaf_number[leaf];
                rec.first_markface = static_cast<uint16_t>(out.markfaces.size());
                for (int f : leaf_faces[number]) out.markfaces.push_back(static_cast<uint16_t>(f));
                rec.markface_count = static_cast<uint16_t>(out.markfaces.size() - rec.first_markface);
                // Records are added in the order NumberTrees filled open_leaves, so this one lands
                // at the index held in number.
                out.leaves.push_back(rec);
            }
            std::vector<int> order;
            // Repeats the walk of NumberTrees, children pushed in the same order, so that nodes
            // are appended by ascending number.
            std::vector<int> stack{model.tree.root};
            while (!stack.empty()) {
                int n = stack.back();
                stack.pop_back();
                if (model.tree.nodes[n].leaf) continue;
                order.push_back(n);
                stack.push_back(model.tree.nodes[n].children[1]);
                stack.push_back(model.tree.nodes[n].children[0]);
            }
            for (int n : order) {
                const map_tree_node_t& node = model.tree.nodes[n];
                bsp_node_rec rec{};
                rec.plane = Plane(node.axis, node.dist);
                for (int c = 0; c < 2; c++) {
                    int child = node.children[c];
                    // Leaves are stored as -1 minus their number: the solid leaf 0 becomes -1 and
                    // leaf 5 becomes -6. Nodes keep their number, which is 0 or more.
                    if (model.tree.nodes[child].leaf)
                        rec.children[c] = static_cast<int16_t>(-1 - model.leaf_number[child]);
                    else
                        rec.children[c] = static_cast<int16_t>(model.node_number[child]);
                }
                BoxOf(model, node, rec.mins, rec.maxs);
                int number = model.node_number[n];
                int first = -1, count = 0;
                // The faces were sorted by node, so those of one node lie together and a first
                // index with a count describes them.
                for (size_t i = 0; i < faces.size(); i++)
                    if (faces[i].node == number) {
                        if (first < 0) first = static_cast<int>(i);
                        count++;
                    }
                rec.first_face = static_cast<uint16_t>(first < 0 ? 0 : first);
                rec.face_count = static_cast<uint16_t>(count);
                out.nodes.push_back(rec);
            }
        }
        // Children are signed 16-bit values with half the range used for leaves, hence 32767 for
        // both counts.
        if (out.nodes.size() > 32767) return Fail("the map has more than 32767 nodes");
        if (out.leaves.size() > 32767) return Fail("the map has more than 32767 leaves");
        if (out.markfaces.size() > 65535) return Fail("the map has more than 65535 mark faces");
        if (world_leaf_total > MOD_MAX_VIS_LEAVES) return Fail("the world has more than 8192 leaves");
        return true;
    }

    // ---- visibility and ambient sound ----

    void Visibility() {
        const model_work_t& world = models[0];
        int count = world_leaf_total;
        std::vector<map_vis_portal_t> portals;
        std::vector<map_contact_t> contacts;
        for (int leaf : world.open_leaves) {
            const map_tree_node_t& n = world.tree.nodes[leaf];
            // A leaf can be numbered and still block sight; it gets no portals and keeps its
            // visibility offset of -1.
            if (MAP_IsOpaque(n.contents)) continue;
            for (int axis = 0; axis < 3; axis++)
                for (int dir = -1; dir <= 1; dir += 2) {
                    MAP_LeafNeighbours(world.tree, leaf, axis, dir, &contacts);
                    for (const auto& c : contacts) {
                        if (MAP_IsOpaque(world.tree.nodes[c.leaf].contents)) continue;
                        map_vis_portal_t p;
                        // Visibility rows count from 0, while file leaves start at 1 after the
                        // shared solid leaf.
                        p.from_leaf = world.leaf_number.at(leaf) - 1;
                        p.to_leaf = world.leaf_number.at(c.leaf) - 1;
                        p.axis = axis;
                        p.dir = dir;
                        p.plane = c.plane;
                        for (int j = 0; j < 3; j++) {
                            p.lo[j] = c.lo[j];
                            p.hi[j] = c.hi[j];
                        }
                        portals.push_back(p);
                    }
                }
        }
        std::vector<std::vector<uint8_t>> rows;
        map_vis_stats_t vis_stats;
        if (options.vis) {
            MAP_ComputeVisibility(count, portals, &rows, &vis_stats);
        } else {
            // Without the visibility step each leaf sees all others. A row has one bit per leaf
            // rounded up to whole bytes, so 10 leaves take 2 bytes.
            rows.assign(count, std::vector<uint8_t>((count + 7) / 8, 0xFF));
        }
        stats.portals = static_cast<int>(portals.size());
        stats.vis_budget_hits = vis_stats.budget_hits;
        stats.mean_visible = vis_stats.mean_visible;

        // Leaves whose compressed rows are equal share one copy in the lump.
        std::map<std::vector<uint8_t>, int> written;
        for (int leaf : world.open_leaves) {
            const map_tree_node_t& n = world.tree.nodes[leaf];
            if (MAP_IsOpaque(n.contents)) continue;
            int number = world.leaf_number.at(leaf);
            std::vector<uint8_t> compressed;
            const std::vector<uint8_t>& row = rows[number - 1];
            // Nonzero bytes are copied, and a run of zeros becomes a 0 followed by its length: FF
            // 00 00 00 01 turns into FF 00 03 01. The length is one byte, so a run stops at 255
            // and a longer one continues as a new pair.
            for (size_t j = 0; j < row.size(); j++) {
                if (row[j]) {
                    compressed.push_back(row[j]);
                    continue;
                }
                size_t run = 1;
                while (j + run < row.size() && row[j + run] == 0 && run < 255) run++;
                compressed.push_back(0);
                compressed.push_back(static_cast<uint8_t>(run));
                // The loop's own increment steps over the last zero of the run.
                j += run - 1;
            }
            auto it = written.find(compressed);
            if (it == written.end()) {
                it = written.emplace(compressed, static_cast<int>(out.visibility.size())).first;
                out.visibility.insert(out.visibility.end(), compressed.begin(), compressed.end());
            }
            // The leaf records must already exist, so WriteTrees has to run before this.
            out.leaves[number].vis_offset = it->second;
        }
        // Needs the uncompressed rows, which are not kept after this function.
        Ambient(rows);
    }

    static double BoxDistance(const double alo[3], const double ahi[3], const double blo[3], const double bhi[3]) {
        double sum = 0;
        for (int j = 0; j < 3; j++) {
            // The gap is 0 on an axis where the boxes overlap. Gaps of 30 on x and 40 on y give a
            // distance of 50.
            double gap = std::max({0.0, blo[j] - ahi[j], alo[j] - bhi[j]});
            sum += gap * gap;
        }
        return std::sqrt(sum);
    }

    // Sets the four sound levels of each world leaf that does not block sight, from the nearest
    // sky or liquid face in the leaves it can see. Distances run from box to box, not from a
    // listener's position.
    void Ambient(const std::vector<std::vector<uint8_t>>& rows) {
        const model_work_t& world = models[0];
        std::map<int, std::vector<int>> leaf_faces;
        for (size_t i = 0; i < faces.size(); i++)
            if (faces[i].model == 0) leaf_faces[faces[i].leaf].push_back(static_cast<int>(i));
        for (int leaf : world.open_leaves) {
            const map_tree_node_t& n = world.tree.nodes[leaf];
            if (MAP_IsOpaque(n.contents)) continue;
            int number = world.leaf_number.at(leaf);
            double lo[3], hi[3];
            for (int j = 0; j < 3; j++) {
                lo[j] = std::max(n.lo[j], world.bbox_lo[j]);
                hi[j] = std::min(n.hi[j], world.bbox_hi[j]);
            }
            double nearest[4] = {1e30, 1e30, 1e30, 1e30};
            const std::vector<uint8_t>& row = rows[number - 1];
            for (int other = 1; other <= world_leaf_total; other++) {
                // Leaf 10 has index 9, which is bit 1 of byte 1.
                if (!(row[(other - 1) >> 3] & (1 << ((other - 1) & 7)))) continue;
                for (int f : leaf_faces[other]) {
                    const std::string& name = texture_names[faces[f].texture];
                    // The longer prefixes are tested first, because the plain "*" would match
                    // slime and lava too. The channels are 0 for other liquids, 1 for sky, 2 for
                    // slime and 3 for lava.
                    int channel = name.rfind("*slime", 0) == 0 ? 2 : name.rfind("*lava", 0) == 0 ? 3
                                  : name.rfind("*", 0) == 0 ? 0 : name.rfind("sky", 0) == 0 ? 1 : -1;
                    if (channel < 0) continue;
                    nearest[channel] = std::min(nearest[channel], BoxDistance(lo, hi, faces[f].lo, faces[f].hi));
                }
            }
            for (int c = 0; c < 4; c++) {
                // Full volume below 100 units, then 0.002 less per unit counted from 0: 0.8 at
                // 100, 0.5 at 250, which is stored as 127, and silence from 500 on. A channel with
                // no face stays at 1e30 and gives 0.
                double volume = nearest[c] < 100 ? 1.0 : std::max(0.0, 1.0 - nearest[c] * 0.002);
                out.leaves[number].ambient[c] = static_cast<uint8_t>(volume * 255);
            }
        }
    }

    // ---- clip hulls ----

    int EmitClipTree(const map_tree_t& tree) {
        // A tree of a single leaf needs no clip nodes; its contents value is returned in place of
        // a node number.
        if (tree.nodes[tree.root].leaf) return tree.nodes[tree.root].contents;
        std::map<int, int> number;
        std::vector<int> order;
        std::vector<int> stack{tree.root};
        int first = static_cast<int>(out.clipnodes.size());
        while (!stack.empty()) {
            int n = stack.back();
            stack.pop_back();
            if (tree.nodes[n].leaf) continue;
            // All numbers are given before a record is written, because a parent refers to
            // children that come later in the list. They start at the current end of the lump,
            // which the hulls of all models share.
            number[n] = first + static_cast<int>(order.size());
            order.push_back(n);
            stack.push_back(tree.nodes[n].children[1]);
            stack.push_back(tree.nodes[n].children[0]);
        }
        for (int n : order) {
            const map_tree_node_t& node = tree.nodes[n];
            bsp_clipnode_rec rec{};
            rec.plane = Plane(node.axis, node.dist);
            for (int c = 0; c < 2; c++) {
                const map_tree_node_t& child = tree.nodes[node.children[c]];
                // A leaf child is stored as its contents directly, not as a leaf number as in the
                // drawn tree.
                rec.children[c] = static_cast<int16_t>(child.leaf ? child.contents : number[node.children[c]]);
            }
            out.clipnodes.push_back(rec);
        }
        return first;
    }

    bool ClipHulls() {
        for (size_t m = 0; m < models.size(); m++) {
            model_work_t& model = models[m];
            // Hull 0 is the drawn tree itself, so its root is a node number.
            model.clip_roots[0] = model.first_node;
            for (int h = 1; h < 4; h++) {
                std::vector<map_tree_box_t> grown;
                for (const auto& b : model.tree_boxes) {
                    if (!MAP_IsOpaque(b.contents)) continue; // liquids stay open
                    map_tree_box_t g = b;
                    for (int j = 0; j < 3; j++) {
                        // Growing the boxes by the mirrored hull lets a moving box be tested as a
                        // single point. In hull 1 a box from 0 to 64 in z becomes -32 to 88: the
                        // top of the hull extends it downwards and the bottom extends it upwards.
                        g.lo[j] = b.lo[j] - MAP_HULL_BOXES[h][1][j];
                        g.hi[j] = b.hi[j] - MAP_HULL_BOXES[h][0][j];
                    }
                    // Contents that block sight all become plain solid for clipping.
                    g.contents = CONT_SOLID;
                    grown.push_back(g);
                }
                map_tree_t tree = MAP_BuildTree(grown);
                // Only the world has an outside to fill; the space around a brush entity must stay
                // open to movement.
                if (m == 0) MAP_FillOutside(&tree);
                MAP_MergeLeaves(&tree);
                model.clip_roots[h] = EmitClipTree(tree);
            }
        }
        if (out.clipnodes.size() > 32767) return Fail("the map has more than 32767 clip nodes");
        return true;
    }

    // ---- textures, entities, submodels ----

    bool WriteTextures() {
        // The other frames of every animated texture come along.
        std::vector<std::string> extra;
        // New names are collected in extra first, because Texture appends to texture_names and
        // could move the list under this loop.
        for (const std::string& name : texture_names) {
            if (name.size() < 3 || name[0] != '+') continue;
            // Drops the plus sign and the frame character: "+0slip" gives the base "slip", and the
            // loop below tries "+0slip" to "+9slip" and "+aslip" to "+jslip".
            std::string base = name.substr(2);
            for (char c : std::string("0123456789abcdefghij")) {
                std::string frame = std::string("+") + c + base;
                if (texture_index.count(frame) || std::find(extra.begin(), extra.end(), frame) != extra.end()) continue;
                // Without the known_texture callback no further frames are added.
                if (options.known_texture && options.known_texture(frame)) extra.push_back(frame);
            }
        }
        // Appended at the end, so the numbers already stored in texture mappings stay valid.
        for (const std::string& name : extra) Texture(name);
        for (const std::string& name : texture_names) {
            bsp_miptex_rec rec;
            if (!options.textures(name, &rec)) return Fail("no texture \"" + name + "\"");
            rec.name = name;
            out.textures.push_back(std::move(rec));
        }
        return true;
    }

    void WriteEntities() {
        std::string text;
        int submodel = 1;
        for (size_t e = 0; e < source.entities.size(); e++) {
            // Works on a copy, so the model key does not reach the caller's source.
            map_entity_t entity = source.entities[e];
            // Numbers follow source order, as in GatherModels, so the first entity with boxes
            // after the world gets "*1" and refers to models[1].
            if (e > 0 && !entity.boxes.empty()) entity.Set(MAP_KEY_MODEL, "*" + std::to_string(submodel++));
            text += "{\n";
            for (const auto& [key, value] : entity.keys) text += "\"" + key + "\" \"" + value + "\"\n";
            text += "}\n";
        }
        out.entities = text;
    }

    void WriteSubmodels() {
        for (size_t m = 0; m < models.size(); m++) {
            const model_work_t& model = models[m];
            bsp_submodel_rec rec{};
            for (int j = 0; j < 3; j++) {
                rec.mins[j] = static_cast<float>(model.bbox_lo[j]);
                rec.maxs[j] = static_cast<float>(model.bbox_hi[j]);
                rec.origin[j] = 0;
            }
            for (int h = 0; h < 4; h++) rec.head_nodes[h] = model.clip_roots[h];
            // Only the world has visibility rows, so other models report no visible leaves.
            rec.vis_leaves = m == 0 ? world_leaf_total : 0;
            // A model without faces gets a first face of 0.
            rec.first_face = model.face_count ? model.first_face : 0;
            rec.face_count = model.face_count;
            out.submodels.push_back(rec);
        }
    }

    bool Run() {
        // The later steps read entities[0] without a test of their own.
        if (source.entities.empty()) return Fail("no entities");
        if (!GatherModels()) return false;
        if (!BuildWorldTree()) return false;
        BuildSubmodelTrees();
        NumberTrees();
        if (!GenerateFaces()) return false;
        // Comes after the faces, when the textures in use have their numbers; the extra animation
        // frames go behind them.
        if (!WriteTextures()) return false;
        FixTJunctions();
        if (!WriteGeometry()) return false;
        Light();
        if (!WriteTrees()) return false;
        Visibility();
        if (!ClipHulls()) return false;
        WriteEntities();
        WriteSubmodels();
        // Checked last because ClipHulls still adds planes. Faces already hold the number cut to
        // 16 bits, so this test guards them as well.
        if (out.planes.size() > 32767) return Fail("the map has more than 32767 planes");
        stats.world_leaves = world_leaf_total;
        stats.open_leaves = 0;
        // Counts the leaves that do not block sight, so liquid leaves are included.
        for (int leaf : models[0].open_leaves)
            if (!MAP_IsOpaque(models[0].tree.nodes[leaf].contents)) stats.open_leaves++;
        stats.faces = static_cast<int>(faces.size());
        stats.submodels = static_cast<int>(models.size());
        stats.clipnodes = static_cast<int>(out.clipnodes.size());
        return true;
    }
};

} // namespace

// Starts from an empty output; after a failure out can hold a partial map that must not be used.
// stats may be null, but out and error must not be. Warnings are appended to whatever stats
// already holds.
bool MAP_Compile(const map_source_t& source, const map_compile_options_t& options, bsp_file_t* out,
                 map_compile_stats_t* stats, std::string* error) {
    *out = bsp_file_t{};
    map_compile_stats_t local;
    compiler_t compiler{source, options, *out, stats ? *stats : local, *error};
    return compiler.Run();
}
