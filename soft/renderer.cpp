#include "render/renderer.h"

#include "core/common.h"
#include "core/sys/sys.h"
#include "soft/video.h"
#include "soft/view_geometry.h"

view_def_t r_viewdef;
float r_view_forward[3];
float r_view_right[3];
float r_view_up[3];

// The rasteriser's target and buffers; the video layer points them at each mode change and lock.
uint8_t* d_target_buffer;
int32_t d_target_stride;
int16_t* d_depth_buffer;
uint8_t* r_warp_source;
int32_t r_warp_active;
float r_model_tex_scale = 1.0f;
int32_t d_cache_thrashed;

namespace {
constexpr int kSmallFramePixels = 64000;
constexpr int kSmallFrameCache = 614400;
constexpr int kCacheBase = 422400;
constexpr int64_t kMinCacheKB = 65; // the largest block and its header must fit
constexpr int64_t kMaxCacheKB = 2097151;
} // namespace

void R_Setup() {
    r_viewdef.x_center = 0.5f;
    r_viewdef.y_center = 0.5f;
}
void R_StartMap() {}
void R_RenderView() {}
void R_InitSkyTexture(world_texture_t*) {}
void D_FlushSurfaceCache() {}
void D_SetupSurfaceCache(void*, int) {}

int D_SurfaceCacheSize(int width, int height) {
    int at = COM_FindArg("-surfcachesize");
    if (at) {
        const char* value = at + 1 < com_argc ? com_argv[at + 1] : "";
        int64_t kilobytes = Sys_TextToInt64(value);
        if (kilobytes < kMinCacheKB || kilobytes > kMaxCacheKB)
            Sys_FatalError("Bad -surfcachesize value: %s (65 to 2097151 KB)", value);
        return static_cast<int>(kilobytes * 1024);
    }
    int64_t pixels = int64_t{width} * height;
    if (pixels <= kSmallFramePixels) return kSmallFrameCache;
    return static_cast<int>(pixels * 3 + kCacheBase);
}

void D_BeginBufferAccess() { VID_LockFrameBuffer(); }
void D_EndBufferAccess() { VID_UnlockFrameBuffer(); }

const char* R_BuildStamp() { return "Exe: " __TIME__ " " __DATE__ "\n"; }
// The software video start-up starts sound itself.
void R_StartSoundAfterSetup() {}
