// The span drawers on any gradients (NaN and infinities included), offsets and limits: the
// textured drawers over an exactly allocated block of 1..256 x 1..256 texels, the liquid over an
// exact 64 x 64 window, the sky, the depth fill and the particle plot, on valid spans of a
// 320 x 200 frame. Nothing may be read outside the block or written outside the spans.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "render/particle.h"
#include "render/renderer.h"
#include "soft/depth_fill.h"
#include "soft/raster_records.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"
#include "soft/sky.h"
#include "soft/span_drawers.h"
#include "soft/special_spans.h"
#include "tests/support/harness.h"

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 200;
// A pixel outside the spans that no longer holds its mark was written by a drawer. Both buffers
// are refilled with these marks for each input.
constexpr uint8_t SENTINEL = 0xA5;
constexpr int16_t DEPTH_SENTINEL = 0x5A5A;

// Hands out the input's bytes in the order of the calls. Past the end it yields zeros instead of
// failing, so a short input still sets up a complete case; adding or moving a read shifts the
// meaning of the bytes after it.
struct reader_t {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint32_t U32() {
        uint32_t value = 0;
        // The first byte is the lowest: 01 02 00 00 reads as 513.
        for (int i = 0; i < 4; i++) value |= static_cast<uint32_t>(at < size ? data[at++] : 0) << (8 * i);
        return value;
    }
    uint8_t U8() { return at < size ? data[at++] : 0; }
    // The bits are copied unchanged, so NaN, infinities and denormals come through.
    float F32() {
        uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    // The remainder keeps the result within both ends: Range(1, 256) on 300 gives 1 + 300 % 256 =
    // 45. The high end must not lie below the low one, or the divisor can become zero.
    int32_t Range(int32_t low, int32_t high) { // inclusive
        return low + static_cast<int32_t>(U32() % static_cast<uint32_t>(high - low + 1));
    }
};

std::vector<uint8_t> frame(WIDTH * HEIGHT);
std::vector<int16_t> depth(WIDTH * HEIGHT);
std::vector<uint8_t> covered(WIDTH * HEIGHT);

void Init() {
    Harness_BootCore("fuzz", 16 * 1024 * 1024, true);
    R_BuildSineTables();
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

void SetView(reader_t& in) {
    vid.buffer = frame.data();
    vid.row_stride = WIDTH;
    vid.width = WIDTH;
    vid.height = HEIGHT;
    d_depth_buffer = depth.data();
    r_viewdef.view_rect = view_rect_t{0, 0, WIDTH, HEIGHT, nullptr};
    r_viewdef.rect_right = WIDTH;
    r_viewdef.rect_bottom = HEIGHT;
    r_proj_scale_x = WIDTH / 2.0f;
    r_proj_inv_scale_x = 1 / r_proj_scale_x;
    // Runs from 0.5 to about 2.49, and a byte of 64 gives 1. It is never zero, so the inverse
    // scale below stays finite.
    r_proj_aspect = 0.5f + static_cast<float>(in.U8()) / 128.0f;
    r_proj_scale_y = r_proj_aspect * r_proj_scale_x;
    r_proj_inv_scale_y = 1 / r_proj_scale_y;
    r_proj_center_x = WIDTH * 0.5f - 0.5f;
    r_proj_center_y = HEIGHT * 0.5f - 0.5f;
    r_warp_active = 0;
    // These two calls come last, once the buffers, the rectangle and the projection above are in
    // place.
    D_OnViewChange();
    D_StartFrame();
}

void ReadGradients(reader_t& in) {
    float* values[] = {&d_s_over_z_step_u, &d_s_over_z_step_v, &d_s_over_z_origin, &d_t_over_z_step_u,
                       &d_t_over_z_step_v, &d_t_over_z_origin, &d_inv_z_step_u,    &d_inv_z_step_v,
                       &d_inv_z_origin};
    // Nine raw floats and then two offsets, 44 bytes of input, with no value filtered out.
    for (float* value : values) *value = in.F32();
    d_s_offset = static_cast<int32_t>(in.U32());
    d_t_offset = static_cast<int32_t>(in.U32());
}

// Up to 16 valid spans, linked in span_buffer; marks the pixels they cover.
const span_rec_t* ReadSpans(reader_t& in) {
    // Marks left from an earlier input would hide stray writes.
    std::fill(covered.begin(), covered.end(), 0);
    int count = 1 + in.U8() % 16;
    // Slot 0 is never filled, so index 0 can end the chain. Each span links to the one made before
    // it: three spans run 3, 2, 1, 0 from the returned head.
    uint32_t next = 0;
    for (int i = 1; i <= count; i++) {
        int32_t v = in.Range(0, HEIGHT - 1);
        int32_t u = in.Range(0, WIDTH - 1);
        // Limited by what is left of the row: at u = 300, at most 20 pixels. Spans may overlap,
        // since marking a pixel twice changes nothing.
        int32_t pixels = in.Range(1, WIDTH - u);
        span_buffer[i] = span_rec_t{u, v, pixels, next};
        next = static_cast<uint32_t>(i);
        std::memset(&covered[static_cast<size_t>(v) * WIDTH + u], 1, static_cast<size_t>(pixels));
    }
    return &span_buffer[next];
}

// Looks only at pixels that no span covers; what was drawn inside the spans is not judged.
void CheckOnlySpansWritten() {
    for (size_t i = 0; i < frame.size(); i++)
        if (!covered[i] && frame[i] != SENTINEL) std::abort();
}

void CheckOnlySpanDepthsWritten() {
    for (size_t i = 0; i < depth.size(); i++)
        if (!covered[i] && depth[i] != DEPTH_SENTINEL) std::abort();
}

void DrawTextured(reader_t& in, span_drawer_t drawer) {
    int32_t width = in.Range(1, 256);
    int32_t height = in.Range(1, 256);
    std::vector<uint8_t> block(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<uint8_t>(i);
    d_texels = block.data();
    d_texel_stride = width;
    ReadGradients(in);
    // The remainder keeps the whole part of each limit below its side: for a width of 3 the limit
    // is under 196608, so limit >> 16 is at most 2.
    d_s_limit = static_cast<int32_t>(in.U32() % (static_cast<uint32_t>(width) << 16));
    d_t_limit = static_cast<int32_t>(in.U32() % (static_cast<uint32_t>(height) << 16));
    const span_rec_t* spans = ReadSpans(in);
    drawer(spans);
    CheckOnlySpansWritten();
}

void DrawTurbulent(reader_t& in) {
    std::vector<uint8_t> window(64 * 64);
    for (size_t i = 0; i < window.size(); i++) window[i] = static_cast<uint8_t>(i * 7);
    d_texels = window.data();
    d_texel_stride = 64;
    ReadGradients(in);
    // Unlike in DrawTextured, the limits are any 32 bits and are not tied to the window's sides.
    d_s_limit = static_cast<int32_t>(in.U32());
    d_t_limit = static_cast<int32_t>(in.U32());
    uint64_t bits = static_cast<uint64_t>(in.U32()) | static_cast<uint64_t>(in.U32()) << 32;
    // Any bit pattern can become the time, NaN and huge values included.
    std::memcpy(&cl.time, &bits, sizeof(cl.time));
    const span_rec_t* spans = ReadSpans(in);
    D_DrawTurbulentSpans(spans);
    CheckOnlySpansWritten();
}

// Each axis is three raw floats, so the axes need not be of unit length or at right angles.
void DrawSky(reader_t& in) {
    for (float* axis : {r_view_forward, r_view_right, r_view_up})
        for (int i = 0; i < 3; i++) axis[i] = in.F32();
    r_sky_time = in.F32();
    const span_rec_t* spans = ReadSpans(in);
    D_DrawSkySpans(spans);
    CheckOnlySpansWritten();
}

void FillDepth(reader_t& in) {
    ReadGradients(in);
    const span_rec_t* spans = ReadSpans(in);
    D_FillSpanDepth(spans);
    // This drawer's output is depth, so the depth marks are compared and not the frame's.
    CheckOnlySpanDepthsWritten();
}

// Particles are not tied to spans, so there is no coverage to compare after plotting.
void PlotParticles(reader_t& in) {
    for (float* v : {r_eye_origin, r_particle_right, r_particle_up, r_particle_forward})
        for (int i = 0; i < 3; i++) v[i] = in.F32();
    int count = 1 + in.U8() % 8;
    for (int n = 0; n < count; n++) {
        particle_rec_t particle{};
        for (float& c : particle.origin) c = in.F32();
        particle.color = in.F32();
        D_PlotParticle(&particle);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static's initializer runs Init on the first input only; later inputs reuse the booted
    // core and tables.
    static bool ready = (Init(), true);
    (void)ready;
    reader_t in{data, size};
    // Takes the first input byte for the aspect; the next byte picks the drawer, so a 7 there
    // picks case 1.
    SetView(in);
    std::fill(frame.begin(), frame.end(), SENTINEL);
    std::fill(depth.begin(), depth.end(), DEPTH_SENTINEL);
    switch (in.U8() % 6) {
    case 0: DrawTextured(in, D_TexturedSpans8); break;
    case 1: DrawTextured(in, D_TexturedSpans16); break;
    case 2: DrawTurbulent(in); break;
    case 3: DrawSky(in); break;
    case 4: FillDepth(in); break;
    default: PlotParticles(in); break;
    }
    return 0;
}
