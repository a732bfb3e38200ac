/*
 * Builds small predictable inputs for model loader tests: a skin whose texels follow from their
 * index, and a one-frame model whose coordinates and triangles follow from the vertex number.
 */
#include "tests/gl/gl_model_fixture.h"

std::vector<uint8_t> GlTestPicture(int width, int height, int seed) {
    std::vector<uint8_t> p(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < p.size(); i++) p[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(seed)) & 0xFF);
    return p;
}

mdl_model_t GlTestModel(int vertices, int width, int height) {
    mdl_model_t m;
    m.skin_width = width;
    m.skin_height = height;
    m.skins.push_back({false, {GlTestPicture(width, height, 1)}, {}});
    for (int i = 0; i < vertices; i++) m.texcoords.push_back({i % 2, (i * 3) % (width + 1), (i * 5) % (height + 1)});
    // One or two vertices still give one triangle, with wrapped corners: two vertices give 0, 1,
    // 0.
    for (int i = 0; i + 2 < std::max(vertices, 3); i++) m.triangles.push_back({i % 2, {0, (i + 1) % vertices, (i + 2) % vertices}});
    mdl_frame_t frame;
    frame.name = "still";
    for (int i = 0; i < vertices; i++)
        frame.positions.push_back({static_cast<float>(i % 256), static_cast<float>((i * 7) % 256), static_cast<float>((i * 3) % 256)});
    // Needs at least one vertex. The two pinned corners stretch the frame over 0 to 255.
    frame.positions[0] = {0, 0, 0};
    if (vertices > 1) frame.positions[1] = {255, 255, 255};
    m.frames.push_back({false, {frame}, {}});
    m.size = 22;
    return m;
}
