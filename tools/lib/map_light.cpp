/*
 * Computes how strongly lights reach a grid of points on each face and packs the results as bytes.
 * MAP_FaceExtents fixes the grid's origin and size in texture space, PointOfTexel maps a grid
 * point back to the world, and Clamp keeps it on the face. MAP_LightFaces sums in doubles per
 * style and rounds when a style is appended to the shared lighting buffer, whose length beforehand
 * becomes the face's offset.
 */
#include "tools/lib/map_light.h"

#include <algorithm>
#include <cmath>
#include <map>

// Projects the rectangle's four corners through both texture axes, then widens the bounds outward
// to multiples of 16. A range of 5 to 70 gives low 0 and high 5, so tex_min is 0 and tex_extent is
// 80.
void MAP_FaceExtents(const map_light_face_t& face, int tex_min[2], int tex_extent[2]) {
    int a = face.axis, u = (a + 1) % 3, v = (a + 2) % 3;
    double mins[2] = {1e30, 1e30}, maxs[2] = {-1e30, -1e30};
    for (int k = 0; k < 4; k++) {
        float p[3];
        p[a] = static_cast<float>(face.plane);
        p[u] = static_cast<float>(k & 1 ? face.hi[u] : face.lo[u]);
        p[v] = static_cast<float>(k & 2 ? face.hi[v] : face.lo[v]);
        for (int j = 0; j < 2; j++) {
            // The engine's arithmetic: float inputs, double products.
            double value = static_cast<double>(p[0]) * face.vecs[j][0] + static_cast<double>(p[1]) * face.vecs[j][1] +
                           static_cast<double>(p[2]) * face.vecs[j][2] + face.vecs[j][3];
            mins[j] = std::min(mins[j], value);
            maxs[j] = std::max(maxs[j], value);
        }
    }
    for (int j = 0; j < 2; j++) {
        double low = std::floor(mins[j] / 16);
        double high = std::ceil(maxs[j] / 16);
        tex_min[j] = static_cast<int>(low * 16);
        tex_extent[j] = static_cast<int>((high - low) * 16);
    }
}

namespace {

// The world point of texture coordinates (s, t) on the face's plane.
void PointOfTexel(const map_light_face_t& face, double s, double t, double out[3]) {
    int a = face.axis, u = (a + 1) % 3, v = (a + 2) % 3;
    // With the axis coordinate fixed by the plane, the two mapping equations leave a 2 x 2 system
    // in u and v, solved by Cramer's rule.
    double rs = s - face.vecs[0][3] - face.vecs[0][a] * face.plane;
    double rt = t - face.vecs[1][3] - face.vecs[1][a] * face.plane;
    double m00 = face.vecs[0][u], m01 = face.vecs[0][v], m10 = face.vecs[1][u], m11 = face.vecs[1][v];
    double det = m00 * m11 - m01 * m10;
    out[a] = face.plane;
    // A mapping seen edge-on cannot be inverted, so the face's centre stands in and the division
    // by det is skipped.
    if (std::fabs(det) < 1e-12) {
        out[u] = (face.lo[u] + face.hi[u]) / 2;
        out[v] = (face.lo[v] + face.hi[v]) / 2;
        return;
    }
    out[u] = (rs * m11 - rt * m01) / det;
    out[v] = (m00 * rt - m10 * rs) / det;
}

double Clamp(double x, double lo, double hi) {
    // Samples beyond the face are pulled onto it, a unit in from its edges where there is room.
    double margin = std::min(1.0, (hi - lo) / 2);
    // On a face from 0 to 10, -3 becomes 1. On one from 0 to 1 the margin is 0.5 and both limits
    // meet in the middle, so they do not cross.
    return std::clamp(x, lo + margin, hi - margin);
}

} // namespace

void MAP_LightFaces(const map_tree_t& world, const std::vector<map_light_t>& lights, double minimum,
                    std::vector<map_light_face_t>* faces, std::vector<uint8_t>* lighting, int* dropped_styles) {
    *dropped_styles = 0;
    for (map_light_face_t& face : *faces) {
        for (uint8_t& s : face.styles) s = 255;
        face.light_offset = -1;
        if (face.special) continue;

        int tex_min[2], tex_extent[2];
        MAP_FaceExtents(face, tex_min, tex_extent);
        // Samples sit on both ends of the extent, hence the extra one: an extent of 80 gives 6.
        int smax = tex_extent[0] / 16 + 1;
        int tmax = tex_extent[1] / 16 + 1;
        int a = face.axis, u = (a + 1) % 3, v = (a + 2) % 3;

        // Per style, the summed light of every sample.
        std::map<int, std::vector<double>> styles;
        if (minimum > 0) styles[0].assign(static_cast<size_t>(smax * tmax), minimum);
        for (int j = 0; j < tmax; j++) {
            for (int i = 0; i < smax; i++) {
                double point[3];
                PointOfTexel(face, tex_min[0] + 16.0 * i, tex_min[1] + 16.0 * j, point);
                point[u] = Clamp(point[u], face.lo[u], face.hi[u]);
                point[v] = Clamp(point[v], face.lo[v], face.hi[v]);
                // One unit in front of the plane, so the visibility trace does not start on the
                // surface of the solid behind the face.
                point[a] = face.plane + face.normal_dir * 1.0;
                for (const map_light_t& light : lights) {
                    double toward = (light.origin[a] - point[a]) * face.normal_dir;
                    if (toward <= 0) continue;
                    double d[3] = {light.origin[0] - point[0], light.origin[1] - point[1], light.origin[2] - point[2]};
                    double distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    double value = light.level - distance;
                    if (value <= 0) continue;
                    if (!MAP_SegmentClear(world, point, light.origin)) continue;
                    std::vector<double>& samples = styles[light.style];
                    // A style's grid is created when the first light of that style reaches the
                    // face, so styles that contribute nothing take no slot.
                    if (samples.empty()) samples.assign(static_cast<size_t>(smax * tmax), light.style == 0 ? minimum : 0);
                    samples[static_cast<size_t>(j * smax + i)] += value;
                }
            }
        }
        int used = 0;
        size_t start = lighting->size();
        // The map iterates in ascending style number, which decides the styles that get the four
        // slots when there are more.
        for (const auto& [style, samples] : styles) {
            bool lit = false;
            // 0.5 is the smallest sum that lround turns into 1, so a style whose bytes would be
            // all zero is not stored.
            for (double s : samples)
                if (s >= 0.5) lit = true;
            if (!lit) continue;
            if (used == 4) {
                (*dropped_styles)++;
                continue;
            }
            face.styles[used++] = static_cast<uint8_t>(style);
            for (double s : samples) lighting->push_back(static_cast<uint8_t>(std::clamp(std::lround(s), 0L, 255L)));
        }
        if (used) face.light_offset = static_cast<int32_t>(start);
    }
}
