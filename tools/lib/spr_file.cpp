/*
 * Turns a sprite model into the bytes of its file. One pass over the pictures settles the header's
 * width and height, then the header and the frames are appended to a single buffer, with
 * PutPicture serving single frames and groups alike. Nothing is patched afterwards, so the order
 * of the Put calls is the file layout.
 */
#include "tools/lib/spr_file.h"

#include <algorithm>

#include "tools/lib/bsp_file.h"

using namespace mtools;

namespace {

void PutPicture(std::vector<uint8_t>& out, const spr_picture_t& p) {
    Put32(out, p.origin_x);
    Put32(out, p.origin_y);
    Put32(out, p.width);
    Put32(out, p.height);
    out.insert(out.end(), p.texels.begin(), p.texels.end());
}

} // namespace

// Halves round towards zero: 16 x 16 gives the origin (-8, 8), a width of 5 gives -2.
spr_picture_t SPR_CentredPicture(int32_t width, int32_t height, std::vector<uint8_t> texels) {
    spr_picture_t p;
    p.width = width;
    p.height = height;
    p.origin_x = -(width / 2);
    p.origin_y = height / 2;
    p.texels = std::move(texels);
    return p;
}

std::vector<uint8_t> SPR_Write(const spr_model_t& sprite) {
    int32_t width = sprite.width, height = sprite.height;
    for (const auto& entry : sprite.frames)
        for (const auto& p : entry.pictures) {
            if (!sprite.width) width = std::max(width, p.width);
            if (!sprite.height) height = std::max(height, p.height);
        }
    std::vector<uint8_t> out;
    PutName(out, "ZUSP", 4);
    Put32(out, sprite.version);
    Put32(out, sprite.kind);
    PutFloat(out, sprite.bound_radius);
    Put32(out, width);
    Put32(out, height);
    Put32(out, static_cast<int32_t>(sprite.frames.size()));
    PutFloat(out, sprite.beam_length);
    Put32(out, sprite.sync_kind);
    for (const auto& entry : sprite.frames) {
        Put32(out, entry.group ? 1 : 0);
        if (!entry.group) {
            if (!entry.pictures.empty()) PutPicture(out, entry.pictures[0]);
            continue;
        }
        // One count covers both lists, so a group needs as many intervals as pictures.
        Put32(out, static_cast<int32_t>(entry.pictures.size()));
        for (float i : entry.intervals) PutFloat(out, i);
        for (const auto& p : entry.pictures) PutPicture(out, p);
    }
    return out;
}
