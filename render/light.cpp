/*
 * Turns style patterns into brightness levels, marks the faces that dynamic lights reach, and
 * reads or builds light values from face samples. R_AnimateLightStyles must run before sampling
 * for the levels to match the clock. R_PushDynamicLights sets a new r_dlight_frame and walks the
 * world tree for each live light, leaving one bit per light slot on the faces;
 * R_AddDynamicLightsToBlock later turns those bits into light. Positions in a face's light data
 * count one sample per 16 texture units.
 */
#include "render/light.h"

#include <cmath>

#include "client/client.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "render/renderer.h"

int32_t r_light_style_levels[LIGHT_STYLE_VALUES];
int32_t r_dlight_frame;

namespace {

// Toward zero; NaN and values past the 32-bit range give INT32_MIN, which every caller below
// treats as out of range.
int32_t WholePart(double value) {
    // The range is tested before the cast because converting an out-of-range double is undefined;
    // NaN fails both comparisons.
    if (value >= -2147483648.0 && value < 2147483648.0) return static_cast<int32_t>(value);
    return INT32_MIN;
}

int32_t StyleLevel(int style) { return style >= 0 && style < LIGHT_STYLE_VALUES ? r_light_style_levels[style] : 0; }

struct point_t {
    float v[3];
};

// The level of the first lit face the segment crosses, or -1 when it crosses none.
int32_t TraceLightLevel(const model_rec_t* world, world_node_common_t* node, point_t start, const point_t& end) {
    for (;;) {
        if (IsLeaf(node)) return -1;
        world_node_t* n = AsNode(node);
        const world_plane_t* plane = n->plane;
        float front = DotProduct(start.v, plane->normal) - plane->distance;
        float back = DotProduct(end.v, plane->normal) - plane->distance;
        int side = front < 0;
        // Both ends lie on the same side of the plane, so only that child can hold a crossing.
        if ((back < 0) == side) {
            node = n->children[side];
            continue;
        }

        // The ends have different signs here, so the divisor is never zero: front 30 and back -10
        // give 0.75.
        float fraction = front / (front - back);
        point_t mid;
        for (int i = 0; i < 3; i++) mid.v[i] = start.v[i] + (end.v[i] - start.v[i]) * fraction;
        // The half nearer the start goes first, so the first crossing along the segment wins over
        // later ones.
        int32_t level = TraceLightLevel(world, n->children[side], start, mid);
        if (level >= 0) return level;

        for (int i = 0; i < n->face_count; i++) {
            const world_face_t* face = &world->faces[n->face_start + i];
            if (face->flags & FACE_TILED) continue;
            const world_texmap_t* texmap = face->texmap;
            int32_t s = WholePart(DotProduct(mid.v, texmap->axes[0]) + texmap->axes[0][3]);
            int32_t t = WholePart(DotProduct(mid.v, texmap->axes[1]) + texmap->axes[1][3]);
            if (s == INT32_MIN || t == INT32_MIN) continue;
            if (s < face->tex_min[0] || t < face->tex_min[1]) continue;
            int32_t ds = s - face->tex_min[0];
            int32_t dt = t - face->tex_min[1];
            // The crossing point lies on the plane but outside this face's texture rectangle;
            // another face of the node may still hold it.
            if (ds > face->tex_extent[0] || dt > face->tex_extent[1]) continue;
            const uint8_t* samples = face->light_samples;
            // A face without samples still stops the trace: 0 means dark, while -1 would let the
            // search go on.
            if (!samples) return 0;

            // An extent of 32 gives 3 samples in a row, because both edges have one.
            const int32_t row = (face->tex_extent[0] >> 4) + 1;
            const int32_t style_size = row * ((face->tex_extent[1] >> 4) + 1);
            // With 3 samples in a row, ds 20 and dt 33 pick sample 2 * 3 + 1 = 7.
            samples += (dt >> 4) * row + (ds >> 4);
            int64_t sum = 0;
            for (int style = 0; style < MAX_FACE_STYLES && face->light_styles[style] != 255; style++) {
                sum += static_cast<int64_t>(*samples) * StyleLevel(face->light_styles[style]);
                // Each style has a whole sample map of its own, stored one after another, so this
                // step reaches the same spot in the next map.
                samples += style_size;
            }
            // Level 256 keeps a sample as it is: 200 * 256 >> 8 is 200.
            return static_cast<int32_t>(sum >> 8);
        }

        node = n->children[!side];
        start = mid;
    }
}

} // namespace

void R_AnimateLightStyles() {
    const int32_t step = WholePart(cl.time * 10.0);
    for (int j = 0; j < LIGHT_STYLE_SLOTS; j++) {
        const style_ramp_t& ramp = cl_style_ramps[j];
        int32_t length = ramp.length < STYLE_PATTERN_SIZE ? ramp.length : STYLE_PATTERN_SIZE;
        if (length <= 0) {
            r_light_style_levels[j] = LIGHT_STYLE_NORMAL;
            continue;
        }
        // A server's negative clock still picks a letter of the pattern.
        int32_t position = step % length;
        // The remainder takes the sign of step: -3 with length 10 gives -3, which becomes position
        // 7.
        if (position < 0) position += length;
        int letter = static_cast<unsigned char>(ramp.pattern[position]);
        // Levels index the colour map's rows: letters past 'a'..'z' count as the nearest end.
        if (letter < 'a') letter = 'a';
        if (letter > 'z') letter = 'z';
        // For example 'a' gives 0, 'm' gives 12 * 22 = 264 and 'z' gives 550.
        r_light_style_levels[j] = (letter - 'a') * LIGHT_STYLE_STEP;
    }
}

bool R_DynamicLightIsLive(const dyn_light_t& light) {
    // A light whose expire_time equals the clock still shines, since only an earlier time ends it.
    return !(light.expire_time < cl.time) && light.radius != 0.0f;
}

void R_PushDynamicLights() {
    // A new stamp makes all older face marks stale at once, without a pass over the faces.
    r_dlight_frame = r_frame_count + 1;
    if (!cl.world || !cl.world->nodes) return;
    for (int i = 0; i < DYN_LIGHT_SLOTS; i++) {
        const dyn_light_t& light = cl_dyn_lights[i];
        if (!R_DynamicLightIsLive(light)) continue;
        // Bit i stands for slot i of cl_dyn_lights; R_AddDynamicLightsToBlock relies on the same
        // numbering.
        R_MarkDynamicLights(&light, 1u << i, cl.world->nodes, cl.world);
    }
}

void R_MarkDynamicLights(const dyn_light_t* light, uint32_t bit, world_node_common_t* node, model_rec_t* model) {
    while (!IsLeaf(node)) {
        world_node_t* n = AsNode(node);
        float d = DotProduct(light->origin, n->plane->normal) - n->plane->distance;
        // The whole sphere is in front of the plane, so neither the node's faces nor its back side
        // can be reached.
        if (d > light->radius) {
            node = n->children[0];
            continue;
        }
        if (d < -light->radius) {
            node = n->children[1];
            continue;
        }
        for (int i = 0; i < n->face_count; i++) {
            world_face_t* face = &model->faces[n->face_start + i];
            // The first light to reach a face this frame clears the old bits; later ones add
            // theirs.
            if (face->light_mark_frame != r_dlight_frame) {
                face->light_mark_bits = 0;
                face->light_mark_frame = r_dlight_frame;
            }
            face->light_mark_bits |= bit;
        }
        R_MarkDynamicLights(light, bit, n->children[0], model);
        node = n->children[1];
    }
}

int32_t R_SampleLightAtPoint(const float* point) {
    // This return comes before the ambient minimum, which is applied only to traced levels.
    if (!cl.world || !cl.world->lighting_data) return LIGHT_SAMPLE_UNLIT;
    const point_t start = {{point[0], point[1], point[2]}};
    const point_t end = {{point[0], point[1], point[2] - LIGHT_SAMPLE_DEPTH}};
    int32_t level = TraceLightLevel(cl.world, cl.world->nodes, start, end);
    if (level < 0) level = 0;
    return level < r_viewdef.ambient_level ? r_viewdef.ambient_level : level;
}

void R_AddDynamicLightsToBlock(const world_face_t* face, int32_t* block) {
    const int32_t smax = (face->tex_extent[0] >> 4) + 1;
    const int32_t tmax = (face->tex_extent[1] >> 4) + 1;
    const world_plane_t* plane = face->plane;
    const world_texmap_t* texmap = face->texmap;
    for (int i = 0; i < DYN_LIGHT_SLOTS; i++) {
        // The bits are read without a look at light_mark_frame, so the caller must know that the
        // face's stamp is current.
        if (!(face->light_mark_bits & (1u << i))) continue;
        const dyn_light_t& light = cl_dyn_lights[i];
        float dist = DotProduct(light.origin, plane->normal) - plane->distance;
        // The reach left at the plane: radius 300 at distance 100 leaves 200, and a light_floor of
        // 50 then limits the lit samples to distances under 150.
        float rad = light.radius - std::fabs(dist);
        if (rad < light.light_floor) continue;
        float minlight = rad - light.light_floor;
        float impact[3];
        // Moves the light's centre along the normal onto the face's plane, so that it can be
        // expressed in texture coordinates.
        for (int j = 0; j < 3; j++) impact[j] = light.origin[j] - plane->normal[j] * dist;
        float local_s = DotProduct(impact, texmap->axes[0]) + texmap->axes[0][3] - face->tex_min[0];
        float local_t = DotProduct(impact, texmap->axes[1]) + texmap->axes[1][3] - face->tex_min[1];
        for (int32_t t = 0; t < tmax; t++) {
            int32_t td = WholePart(std::fabs(local_t - static_cast<float>(t * 16)));
            if (td == INT32_MIN) continue;
            for (int32_t s = 0; s < smax; s++) {
                int32_t sd = WholePart(std::fabs(local_s - static_cast<float>(s * 16)));
                if (sd == INT32_MIN) continue;
                // Approximates the length without a square root as the longer side plus half the
                // shorter: 30 and 40 give 55, where the exact value is 50.
                int32_t distance = sd > td ? sd + (td >> 1) : td + (sd >> 1);
                if (static_cast<float>(distance) < minlight) {
                    // Block values carry 8 fraction bits, so a remainder of 145 adds 37120.
                    int32_t add = WholePart((rad - static_cast<float>(distance)) * 256.0f);
                    if (add == INT32_MIN) continue;
                    // Summed in 64 bits and capped, so that overlapping lights cannot wrap a
                    // sample to a negative value.
                    int64_t sum = static_cast<int64_t>(block[t * smax + s]) + add;
                    block[t * smax + s] = static_cast<int32_t>(sum > INT32_MAX ? INT32_MAX : sum);
                }
            }
        }
    }
}
