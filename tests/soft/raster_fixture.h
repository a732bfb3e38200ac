// A small world for the rasteriser: W x H frame and depth buffers published in vid, a 90-degree
// view looking down +x from the origin, the sample palette and colour map, faces and textures on
// the hunk in a small cl.world, a surface pool, and spans in span_buffer.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/model.h"
#include "soft/raster_records.h"

struct surf_cache_block_t;

struct face_spec_t {
    world_texture_t* texture = nullptr;
    float s_axis[4] = {0, 1, 0, 0}; // direction and offset
    float t_axis[4] = {0, 0, -1, 0};
    int16_t tex_min[2] = {0, 0};
    int16_t tex_extent[2] = {64, 64};
    std::array<uint8_t, 4> styles = {255, 255, 255, 255};
    std::vector<uint8_t> samples; // all styles' samples, one after another; empty: none
    int32_t flags = 0;
    int32_t texmap_flags = 0;
};

class RasterTest : public testing::Test {
protected:
    static constexpr int SURFACE_SLOTS = 64;
    static constexpr int CACHE_BYTES = 1 << 20;

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A frame of its own size and view aspect (y scale over x scale); the view covers the frame.
    void SetFrame(int width, int height, float aspect = 1.0f);
    // The sample palette and colour map.
    static const std::vector<uint8_t>& Palette();
    static const std::vector<uint8_t>& Colormap();

    // Textures on the hunk: one of the sample set (or the checker of any other name), or one of
    // the given size whose every mip texel is generate(mip, x, y).
    world_texture_t* SampleTexture(const std::string& name);
    world_texture_t* MakeTexture(const std::string& name, int width, int height,
                                 uint8_t (*generate)(int mip, int x, int y));
    // A face of cl.world; its number is its index.
    world_face_t* AddFace(const face_spec_t& spec);
    int FaceNumber(const world_face_t* face) const;
    void SetLighting(bool present);

    // A surface of the face, its flags taken from the face, with the 1/z gradients of the plane
    // normal . p = dist as the edge scan computes them.
    span_surface_t* AddSurface(int face, const float normal[3], float dist, float near_inv_z = 0.01f);
    span_surface_t* Background() { return &pool_[SURFACE_BACKGROUND]; }
    // Spans are pushed at the head of the surface's list, as the edge scan does.
    void AddSpan(span_surface_t* surface, int u, int v, int count);
    // One span per run of pixels of each row where inside(u, v) holds.
    void AddSpansWhere(span_surface_t* surface, const std::function<bool(int, int)>& inside);
    const span_rec_t* Spans(const span_surface_t* surface) const { return D_SpanAt(surface->spans); }

    uint8_t Pixel(int u, int v) const { return frame_[static_cast<size_t>(v) * width_ + u]; }
    int16_t Depth(int u, int v) const { return depth_[static_cast<size_t>(v) * width_ + u]; }
    void FillFrame(uint8_t value);
    void FillDepth(int16_t value);

    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> frame_;
    std::vector<int16_t> depth_;
    std::vector<uint8_t> cache_region_;
    std::vector<world_face_t*> faces_;
    model_rec_t world_{};
    span_surface_t pool_[SURFACE_SLOTS]{};
    int span_count_ = 0;
    int hunk_mark_ = 0;
};

// CRC-32 (IEEE) of bytes, for table fingerprints.
uint32_t Crc32(const void* data, size_t size);
