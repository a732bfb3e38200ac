// Building alias meshes from simple convex parts (boxes, cylinders, cones, spheres), posed per
// frame by rotating each part about its pivot, with skins painted in palette indexes.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tools/lib/mdl_file.h"

// A rectangle of the skin, in texels.
struct mdl_skin_rect_t {
    int x, y, w, h;
};

struct mdl_mesh_t {
    std::vector<mdl_vec3> positions;
    std::vector<mdl_vec3> normals;
    std::vector<int> part; // the part of each vertex
    std::vector<mdl_texcoord_t> texcoords;
    std::vector<mdl_triangle_t> triangles;
    std::vector<mdl_vec3> pivots; // one per part
};

// Adds a part and returns its number; parts rotate about their pivot.
int MESH_AddPart(mdl_mesh_t* mesh, const mdl_vec3& pivot);
// Faces in the order -x, +x, -y, +y, -z, +z; one skin rectangle each, or one for all.
void MESH_AddBox(mdl_mesh_t* mesh, int part, const mdl_vec3& lo, const mdl_vec3& hi,
                 const std::vector<mdl_skin_rect_t>& rects);
// Along an axis (0 x, 1 y, 2 z) from base, radius r0 at the base and r1 at the top; r1 0 is a cone.
void MESH_AddCylinder(mdl_mesh_t* mesh, int part, int axis, const mdl_vec3& base, float length, float r0, float r1,
                      int segments, const mdl_skin_rect_t& rect);
void MESH_AddSphere(mdl_mesh_t* mesh, int part, const mdl_vec3& centre, float radius, int rings, int segments,
                    const mdl_skin_rect_t& rect);
// Adds one triangle of three new vertices (for free-form strips), wound to face away from `inside`.
void MESH_AddTriangle(mdl_mesh_t* mesh, int part, const std::array<mdl_vec3, 3>& points, const mdl_vec3& inside,
                      const mdl_skin_rect_t& rect);

// A part's pose: angles in degrees about x, y and z (applied z last), then a translation.
struct mdl_pose_t {
    mdl_vec3 angles{0, 0, 0};
    mdl_vec3 offset{0, 0, 0};
};

// The pose that turns a part by the angles about another point than its pivot, so that parts
// posed alike about one point move as one rigid body.
mdl_pose_t MESH_PoseAbout(const mdl_mesh_t& mesh, int part, const mdl_vec3& angles, const mdl_vec3& centre);

// One frame: every vertex moved by its part's pose.
mdl_frame_t MESH_Frame(const mdl_mesh_t& mesh, const std::string& name, const std::vector<mdl_pose_t>& poses);
// A whole model from a mesh, its frame entries and skin pictures (skin_width x skin_height each).
mdl_model_t MESH_Model(const mdl_mesh_t& mesh, int skin_width, int skin_height, std::vector<mdl_skin_entry_t> skins,
                       std::vector<mdl_frame_entry_t> frames);

// A skin picture being painted.
struct mdl_skin_t {
    int width, height;
    std::vector<uint8_t> texels;
    mdl_skin_t(int w, int h, uint8_t fill) : width(w), height(h), texels(static_cast<size_t>(w * h), fill) {}
    void Fill(const mdl_skin_rect_t& r, const std::function<uint8_t(int x, int y)>& texel);
};
