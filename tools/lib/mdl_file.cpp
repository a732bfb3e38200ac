/*
 * Packs an alias model into the byte layout of its file. MDL_Write first gets one scale and offset
 * from MDL_PackingOf, then writes the header, skins, texture coordinates, triangles and frames in
 * that order. Frames pass through PackFrame, which turns positions into bytes and normals into
 * table indexes, so all poses share the packing stored in the header.
 */
#include "tools/lib/mdl_file.h"

#include <algorithm>
#include <cmath>

#include "core/vertex_normals.h"
#include "tools/lib/bsp_file.h"

using namespace mtools;

// Takes the largest dot product, which for a unit direction beats the start value of -2. Ties keep
// the lower index, and a zero vector gives 0.
int MDL_NearestNormal(const mdl_vec3& direction) {
    int best = 0;
    float best_dot = -2;
    for (int i = 0; i < 162; i++) {
        float d = direction[0] * vertex_normals[i][0] + direction[1] * vertex_normals[i][1] +
                  direction[2] * vertex_normals[i][2];
        if (d > best_dot) {
            best_dot = d;
            best = i;
        }
    }
    return best;
}

void MDL_PackingOf(const mdl_model_t& model, mdl_vec3* scale, mdl_vec3* offset) {
    mdl_vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (const auto& entry : model.frames)
        for (const auto& frame : entry.frames)
            for (const auto& p : frame.positions)
                for (int j = 0; j < 3; j++) {
                    lo[j] = std::min(lo[j], p[j]);
                    hi[j] = std::max(hi[j], p[j]);
                }
    // Bytes 0 to 255 span the bounds: from -10 to 41 the scale is 0.2, so 0 packs to 50. A flat
    // axis gets scale 1, since PackFrame divides by it, and a model without positions gets offset
    // 0.
    for (int j = 0; j < 3; j++) {
        if (lo[j] > hi[j]) lo[j] = hi[j] = 0;
        (*offset)[j] = lo[j];
        (*scale)[j] = hi[j] > lo[j] ? (hi[j] - lo[j]) / 255.0f : 1.0f;
    }
}

namespace {

// Three position bytes followed by the index of the normal.
struct packed_t {
    uint8_t v[4];
};

std::vector<packed_t> PackFrame(const mdl_frame_t& frame, const mdl_vec3& scale, const mdl_vec3& offset) {
    std::vector<packed_t> out;
    for (size_t i = 0; i < frame.positions.size(); i++) {
        packed_t p{};
        for (int j = 0; j < 3; j++) {
            float q = std::round((frame.positions[i][j] - offset[j]) / scale[j]);
            // The clamp comes before the cast because converting an out-of-range float to uint8_t
            // is undefined.
            p.v[j] = static_cast<uint8_t>(std::clamp(q, 0.0f, 255.0f));
        }
        p.v[3] = i < frame.normals.size() ? static_cast<uint8_t>(MDL_NearestNormal(frame.normals[i])) : 0;
        out.push_back(p);
    }
    return out;
}

// Writes the packed bounds as two four-byte vertices whose fourth byte is 0.
void PutBox(std::vector<uint8_t>& out, const std::vector<packed_t>& vertices) {
    uint8_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (const auto& v : vertices)
        for (int j = 0; j < 3; j++) {
            lo[j] = std::min(lo[j], v.v[j]);
            hi[j] = std::max(hi[j], v.v[j]);
        }
    // Without vertices lo would stay at 255, above hi.
    if (vertices.empty()) lo[0] = lo[1] = lo[2] = 0;
    for (int j = 0; j < 3; j++) Put8(out, lo[j]);
    Put8(out, 0);
    for (int j = 0; j < 3; j++) Put8(out, hi[j]);
    Put8(out, 0);
}

void PutFrame(std::vector<uint8_t>& out, const mdl_frame_t& frame, const mdl_vec3& scale, const mdl_vec3& offset) {
    std::vector<packed_t> packed = PackFrame(frame, scale, offset);
    PutBox(out, packed);
    PutName(out, frame.name, 16);
    for (const auto& p : packed)
        for (uint8_t b : p.v) Put8(out, b);
}

// Uses only the first pose of the first entry. One vertex index out of range makes the whole
// result 0.
float MeanTriangleArea(const mdl_model_t& model) {
    if (model.frames.empty() || model.frames[0].frames.empty() || model.triangles.empty()) return 0;
    const auto& positions = model.frames[0].frames[0].positions;
    double total = 0;
    for (const auto& t : model.triangles) {
        for (int k : t.vertex)
            if (k < 0 || static_cast<size_t>(k) >= positions.size()) return 0;
        const auto& a = positions[t.vertex[0]];
        const auto& b = positions[t.vertex[1]];
        const auto& c = positions[t.vertex[2]];
        double u[3], v[3];
        for (int j = 0; j < 3; j++) {
            u[j] = b[j] - a[j];
            v[j] = c[j] - a[j];
        }
        // Half the cross product's length is the area: edges (4, 0, 0) and (0, 3, 0) give z = 12
        // and area 6.
        double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
        total += std::sqrt(x * x + y * y + z * z) / 2;
    }
    return static_cast<float>(total / model.triangles.size());
}

} // namespace

std::vector<uint8_t> MDL_Write(const mdl_model_t& model) {
    mdl_vec3 scale, offset;
    MDL_PackingOf(model, &scale, &offset);
    float radius = 0;
    size_t vertex_count = 0;
    for (const auto& entry : model.frames)
        for (const auto& frame : entry.frames) {
            // The header has one vertex count for all frames, so the largest is taken, raised to
            // the number of texture coordinates if that is greater.
            vertex_count = std::max(vertex_count, frame.positions.size());
            // The radius is measured from the model's origin, not from the middle of its bounds.
            for (const auto& p : frame.positions) radius = std::max(radius, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
        }
    if (vertex_count < model.texcoords.size()) vertex_count = model.texcoords.size();

    std::vector<uint8_t> out;
    PutName(out, "ZUPO", 4);
    Put32(out, model.version);
    for (float s : scale) PutFloat(out, s);
    for (float o : offset) PutFloat(out, o);
    PutFloat(out, radius);
    for (float e : model.eye_offset) PutFloat(out, e);
    Put32(out, static_cast<int32_t>(model.skins.size()));
    Put32(out, model.skin_width);
    Put32(out, model.skin_height);
    Put32(out, static_cast<int32_t>(vertex_count));
    Put32(out, static_cast<int32_t>(model.triangles.size()));
    Put32(out, static_cast<int32_t>(model.frames.size()));
    Put32(out, model.sync_kind);
    Put32(out, model.flags);
    PutFloat(out, model.size != 0 ? model.size : MeanTriangleArea(model));

    for (const auto& skin : model.skins) {
        Put32(out, skin.group ? 1 : 0);
        if (skin.group) {
            // Only the number of pictures is written, so intervals needs one entry per picture for
            // the data after it to line up.
            Put32(out, static_cast<int32_t>(skin.pictures.size()));
            for (float i : skin.intervals) PutFloat(out, i);
        }
        for (const auto& picture : skin.pictures) out.insert(out.end(), picture.begin(), picture.end());
    }
    for (const auto& t : model.texcoords) {
        Put32(out, t.on_seam);
        Put32(out, t.s);
        Put32(out, t.t);
    }
    for (const auto& t : model.triangles) {
        Put32(out, t.faces_front);
        for (int32_t v : t.vertex) Put32(out, v);
    }
    for (const auto& entry : model.frames) {
        Put32(out, entry.group ? 1 : 0);
        if (!entry.group) {
            if (!entry.frames.empty()) PutFrame(out, entry.frames[0], scale, offset);
            continue;
        }
        Put32(out, static_cast<int32_t>(entry.frames.size()));
        // The group's box covers all its poses, so they are packed once here for the bounds and
        // again in PutFrame for output.
        std::vector<packed_t> all;
        for (const auto& frame : entry.frames) {
            auto packed = PackFrame(frame, scale, offset);
            all.insert(all.end(), packed.begin(), packed.end());
        }
        PutBox(out, all);
        for (float i : entry.intervals) PutFloat(out, i);
        for (const auto& frame : entry.frames) PutFrame(out, frame, scale, offset);
    }
    return out;
}
