/*
 * Converts pictures to and from their byte layout, checking on both sides that the size and the
 * texels agree.
 */
#include "tools/lib/picture.h"

#include <stdexcept>

namespace tool {

Bytes BuildLmp(const Picture& picture) {
    if (picture.width < 0 || picture.height < 0 ||
        picture.texels.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height)) {
        throw std::invalid_argument("picture size does not match its texels");
    }
    Bytes out;
    PutLE32(out, static_cast<uint32_t>(picture.width));
    PutLE32(out, static_cast<uint32_t>(picture.height));
    PutBytes(out, picture.texels);
    return out;
}

Picture ReadLmp(const Bytes& bytes) {
    if (bytes.size() < 8) throw std::runtime_error("picture shorter than its header");
    int32_t w = GetLE32(bytes.data());
    int32_t h = GetLE32(bytes.data() + 4);
    // The product is taken in 64 bits, so a huge width and height cannot wrap around to a small
    // size. Bytes after the last texel are accepted and ignored.
    if (w < 0 || h < 0 || 8 + int64_t{w} * h > static_cast<int64_t>(bytes.size())) {
        throw std::runtime_error("picture header larger than the file");
    }
    Picture p(w, h);
    std::copy(bytes.begin() + 8, bytes.begin() + 8 + static_cast<int64_t>(w) * h, p.texels.begin());
    return p;
}

} // namespace tool
