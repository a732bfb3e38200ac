/*
 * Builds triangle meshes out of numbered parts and poses them frame by frame. The shape functions
 * append fresh corners through AddVertex and hand their triangles to AddWound, which settles the
 * winding from an outward direction. A part has to be added before its shapes are posed, because
 * each vertex carries a part number and MESH_Frame looks up the pivot by it. MESH_Frame turns the
 * mesh and one pose per part into a frame, and MESH_Model joins finished frames and skins with the
 * mesh's triangles and texture coordinates.
 */
#include "tools/lib/mdl_shapes.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float PI = 3.14159265358979f;

mdl_vec3 Sub(const mdl_vec3& a, const mdl_vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
mdl_vec3 Add(const mdl_vec3& a, const mdl_vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
mdl_vec3 Scale(const mdl_vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
mdl_vec3 Cross(const mdl_vec3& a, const mdl_vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float Dot(const mdl_vec3& a, const mdl_vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A zero vector comes back as +z, which avoids a division by zero and still gives a normal of
// length 1.
mdl_vec3 Unit(const mdl_vec3& a) {
    float l = std::sqrt(Dot(a, a));
    return l > 0 ? Scale(a, 1 / l) : mdl_vec3{0, 0, 1};
}

// The four vertex arrays grow together, so the returned index is good for all of them. Texture
// coordinates are rounded to whole texels here but not limited to the skin; MESH_Model does that.
int AddVertex(mdl_mesh_t* mesh, int part, const mdl_vec3& p, const mdl_vec3& n, float s, float t) {
    mesh->positions.push_back(p);
    mesh->normals.push_back(Unit(n));
    mesh->part.push_back(part);
    mesh->texcoords.push_back({0, static_cast<int32_t>(std::lround(s)), static_cast<int32_t>(std::lround(t))});
    return static_cast<int>(mesh->positions.size()) - 1;
}

// Triangles face the viewer when their corners run clockwise seen from outside.
void AddWound(mdl_mesh_t* mesh, int a, int b, int c, const mdl_vec3& outward) {
    mdl_vec3 n = Cross(Sub(mesh->positions[b], mesh->positions[a]), Sub(mesh->positions[c], mesh->positions[b]));
    // Corners (0,0,0), (1,0,0), (1,1,0) give n = (0,0,1); with outward +z the dot product is 1, so
    // b and c change places.
    if (Dot(n, outward) > 0) std::swap(b, c);
    mesh->triangles.push_back({1, {a, b, c}});
}

// Each step builds a whole new vector from the old r before assigning it, so no component sees a
// half-turned value. Angles (0, 0, 90) take (1, 0, 0) to (0, 1, 0).
mdl_vec3 Rotate(const mdl_vec3& v, const mdl_vec3& angles) {
    float ax = angles[0] * PI / 180, ay = angles[1] * PI / 180, az = angles[2] * PI / 180;
    mdl_vec3 r = v;
    // About x, then y, then z.
    r = {r[0], r[1] * std::cos(ax) - r[2] * std::sin(ax), r[1] * std::sin(ax) + r[2] * std::cos(ax)};
    r = {r[0] * std::cos(ay) + r[2] * std::sin(ay), r[1], -r[0] * std::sin(ay) + r[2] * std::cos(ay)};
    r = {r[0] * std::cos(az) - r[1] * std::sin(az), r[0] * std::sin(az) + r[1] * std::cos(az), r[2]};
    return r;
}

} // namespace

mdl_pose_t MESH_PoseAbout(const mdl_mesh_t& mesh, int part, const mdl_vec3& angles, const mdl_vec3& centre) {
    // R(p - c) + c = R(p - pivot) + pivot + (R(pivot - c) + c - pivot)
    const mdl_vec3& pivot = mesh.pivots[static_cast<size_t>(part)];
    mdl_pose_t pose;
    pose.angles = angles;
    // With the pivot at the origin, centre (1,0,0) and 90 degrees about z, the offset is (0,-1,0)
    // + (1,0,0) = (1,-1,0). MESH_Frame then takes the centre to (0,1,0) + (1,-1,0), which is where
    // it started.
    pose.offset = Sub(Add(Rotate(Sub(pivot, centre), angles), centre), pivot);
    return pose;
}

int MESH_AddPart(mdl_mesh_t* mesh, const mdl_vec3& pivot) {
    mesh->pivots.push_back(pivot);
    return static_cast<int>(mesh->pivots.size()) - 1;
}

void MESH_AddBox(mdl_mesh_t* mesh, int part, const mdl_vec3& lo, const mdl_vec3& hi,
                 const std::vector<mdl_skin_rect_t>& rects) {
    mdl_vec3 centre = Scale(Add(lo, hi), 0.5f);
    for (int face = 0; face < 6; face++) {
        // Face 3 gives axis 1 and the positive side, so it is +y, with z as u and x as v.
        int axis = face / 2;
        bool positive = face % 2;
        int u = (axis + 1) % 3, v = (axis + 2) % 3;
        // A list of other than six rectangles uses its first one for the whole box, so the list
        // must not be empty.
        const mdl_skin_rect_t& r = rects.size() == 6 ? rects[face] : rects[0];
        mdl_vec3 n{0, 0, 0};
        n[axis] = positive ? 1.0f : -1.0f;
        int index[4];
        for (int k = 0; k < 4; k++) {
            mdl_vec3 p;
            p[axis] = positive ? hi[axis] : lo[axis];
            // k walks around the face: (lo,lo), (hi,lo), (hi,hi), (lo,hi). Corners 0 and 2 are
            // therefore opposite, and the face splits along that diagonal.
            bool ku = k == 1 || k == 2, kv = k >= 2;
            p[u] = ku ? hi[u] : lo[u];
            p[v] = kv ? hi[v] : lo[v];
            // Texture rows run down the face.
            index[k] = AddVertex(mesh, part, p, n, r.x + (ku ? r.w : 0), r.y + (kv ? 0 : r.h));
        }
        // The middle of the diagonal is the middle of the face, so its direction from the box
        // centre points outward.
        AddWound(mesh, index[0], index[1], index[2], Sub(Scale(Add(mesh->positions[index[0]], mesh->positions[index[2]]), 0.5f), centre));
        AddWound(mesh, index[0], index[2], index[3], Sub(Scale(Add(mesh->positions[index[0]], mesh->positions[index[2]]), 0.5f), centre));
    }
}

// Each segment adds its own side and cap corners, because side normals are radial and cap normals
// run along the axis. Eight segments give 80 vertices and 32 triangles, or 56 and 16 for a cone.
void MESH_AddCylinder(mdl_mesh_t* mesh, int part, int axis, const mdl_vec3& base, float length, float r0, float r1,
                      int segments, const mdl_skin_rect_t& rect) {
    int u = (axis + 1) % 3, v = (axis + 2) % 3;
    mdl_vec3 top = base;
    top[axis] += length;
    auto ring = [&](float t, float radius, float angle) {
        mdl_vec3 p = t > 0 ? top : base;
        p[u] += radius * std::cos(angle);
        p[v] += radius * std::sin(angle);
        return p;
    };
    mdl_vec3 mid = Scale(Add(base, top), 0.5f);
    for (int i = 0; i < segments; i++) {
        float a0 = 2 * PI * i / segments, a1 = 2 * PI * (i + 1) / segments;
        // The last segment ends at i + 1 = segments, on the rectangle's right edge. Wrapping to 0
        // there would squeeze the whole texture backwards into that segment.
        float s0 = rect.x + rect.w * float(i) / segments, s1 = rect.x + rect.w * float(i + 1) / segments;
        mdl_vec3 n0{0, 0, 0}, n1{0, 0, 0};
        n0[u] = std::cos(a0);
        n0[v] = std::sin(a0);
        n1[u] = std::cos(a1);
        n1[v] = std::sin(a1);
        mdl_vec3 p00 = ring(0, r0, a0), p01 = ring(0, r0, a1), p10 = ring(1, r1, a0), p11 = ring(1, r1, a1);
        int a = AddVertex(mesh, part, p00, n0, s0, rect.y + rect.h);
        int b = AddVertex(mesh, part, p01, n1, s1, rect.y + rect.h);
        int c = AddVertex(mesh, part, p11, n1, s1, rect.y);
        int d = AddVertex(mesh, part, p10, n0, s0, rect.y);
        mdl_vec3 out = Sub(Scale(Add(p00, p11), 0.5f), mid);
        // Dropping the axis component leaves a purely radial direction, whichever end is wider.
        out[axis] = 0;
        AddWound(mesh, a, b, c, out);
        // For a cone c and d are the same point, so this triangle would have no area.
        if (r1 > 0) AddWound(mesh, a, c, d, out);
        // The caps.
        mdl_vec3 down{0, 0, 0}, up{0, 0, 0};
        down[axis] = -1;
        up[axis] = 1;
        int cb = AddVertex(mesh, part, base, down, rect.x + rect.w / 2.0f, rect.y + rect.h / 2.0f);
        int e = AddVertex(mesh, part, p00, down, s0, rect.y + rect.h);
        int f = AddVertex(mesh, part, p01, down, s1, rect.y + rect.h);
        AddWound(mesh, cb, e, f, down);
        if (r1 > 0) {
            int ct = AddVertex(mesh, part, top, up, rect.x + rect.w / 2.0f, rect.y + rect.h / 2.0f);
            int g = AddVertex(mesh, part, p10, up, s0, rect.y);
            int h = AddVertex(mesh, part, p11, up, s1, rect.y);
            AddWound(mesh, ct, g, h, up);
        }
    }
}

// Ring 0 is the +z pole and ring `rings` the -z pole. Patches do not share vertices: 4 rings of 8
// segments make 128 vertices and 48 triangles.
void MESH_AddSphere(mdl_mesh_t* mesh, int part, const mdl_vec3& centre, float radius, int rings, int segments,
                    const mdl_skin_rect_t& rect) {
    auto point = [&](int ring, int seg) {
        float theta = PI * ring / rings, phi = 2 * PI * seg / segments;
        return mdl_vec3{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    };
    for (int r = 0; r < rings; r++)
        for (int s = 0; s < segments; s++) {
            mdl_vec3 n[4] = {point(r, s), point(r, s + 1), point(r + 1, s + 1), point(r + 1, s)};
            int idx[4];
            for (int k = 0; k < 4; k++) {
                int ss = s + (k == 1 || k == 2), rr = r + (k >= 2);
                idx[k] = AddVertex(mesh, part, Add(centre, Scale(n[k], radius)), n[k], rect.x + rect.w * float(ss) / segments,
                                   rect.y + rect.h * float(rr) / rings);
            }
            mdl_vec3 out = Scale(Add(Add(n[0], n[1]), Add(n[2], n[3])), 0.25f);
            // At the first ring corners 0 and 1 meet in the pole, and at the last ring corners 2
            // and 3 do, so each polar patch keeps one triangle.
            if (r > 0) AddWound(mesh, idx[0], idx[1], idx[2], out);
            if (r < rings - 1) AddWound(mesh, idx[0], idx[2], idx[3], out);
        }
}

void MESH_AddTriangle(mdl_mesh_t* mesh, int part, const std::array<mdl_vec3, 3>& points, const mdl_vec3& inside,
                      const mdl_skin_rect_t& rect) {
    mdl_vec3 centroid = Scale(Add(Add(points[0], points[1]), points[2]), 1.0f / 3);
    // This direction serves both as the normal of the three corners and as the winding test, so
    // `inside` must lie off the triangle's plane.
    mdl_vec3 out = Sub(centroid, inside);
    int a = AddVertex(mesh, part, points[0], out, rect.x, rect.y + rect.h);
    int b = AddVertex(mesh, part, points[1], out, rect.x + rect.w, rect.y + rect.h);
    int c = AddVertex(mesh, part, points[2], out, rect.x + rect.w / 2.0f, rect.y);
    AddWound(mesh, a, b, c, out);
}

mdl_frame_t MESH_Frame(const mdl_mesh_t& mesh, const std::string& name, const std::vector<mdl_pose_t>& poses) {
    mdl_frame_t frame;
    frame.name = name;
    for (size_t i = 0; i < mesh.positions.size(); i++) {
        int part = mesh.part[i];
        // Parts beyond the end of the pose list stay at rest, with zero angles and offset.
        mdl_pose_t pose = static_cast<size_t>(part) < poses.size() ? poses[part] : mdl_pose_t{};
        const mdl_vec3& pivot = mesh.pivots[part];
        mdl_vec3 p = Add(Add(Rotate(Sub(mesh.positions[i], pivot), pose.angles), pivot), pose.offset);
        frame.positions.push_back(p);
        // Normals are directions, so they turn with the part but ignore pivot and offset.
        frame.normals.push_back(Rotate(mesh.normals[i], pose.angles));
    }
    return frame;
}

// Positions and normals come from the frames alone, so these must be built from this mesh for the
// triangle indexes to fit. The skin must be at least 1 x 1 for the clamp ranges to hold; on a skin
// 64 wide, a right edge at s = 64 becomes 63.
mdl_model_t MESH_Model(const mdl_mesh_t& mesh, int skin_width, int skin_height, std::vector<mdl_skin_entry_t> skins,
                       std::vector<mdl_frame_entry_t> frames) {
    mdl_model_t model;
    model.skin_width = skin_width;
    model.skin_height = skin_height;
    model.skins = std::move(skins);
    for (const auto& t : mesh.texcoords)
        model.texcoords.push_back({0, std::clamp(t.s, 0, skin_width - 1), std::clamp(t.t, 0, skin_height - 1)});
    model.triangles = mesh.triangles;
    model.frames = std::move(frames);
    return model;
}

// The callback gets coordinates relative to the rectangle: with its corner at (10, 20), skin texel
// (12, 21) is asked for as (2, 1). Parts beyond the right and bottom edges are skipped; the corner
// itself must not be negative.
void mdl_skin_t::Fill(const mdl_skin_rect_t& r, const std::function<uint8_t(int x, int y)>& texel) {
    for (int y = r.y; y < r.y + r.h && y < height; y++)
        for (int x = r.x; x < r.x + r.w && x < width; x++) texels[static_cast<size_t>(y * width + x)] = texel(x - r.x, y - r.y);
}
