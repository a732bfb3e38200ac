/*
 * Copies the rendered view to the screen through two index tables, rebuilt on each call of
 * D_WarpView that has something to draw, while a wave table shifts the lookups so the picture
 * sways.
 */
#include "soft/warp.h"

#include <cstring>

#include "client/client.h"
#include "render/screen.h"
#include "soft/raster_math.h"
#include "soft/raster_setup.h"
#include "soft/special_spans.h"

ptrdiff_t d_warp_rows[VID_MAX_HEIGHT + WARP_TABLE_EXTRA];
int32_t d_warp_columns[VID_MAX_WIDTH + WARP_TABLE_EXTRA];

// Dividing by h + WARP_TABLE_EXTRA keeps displaced indices inside the view: with 200 rows on both
// sides, index 205 gives 205 * 200 / 206, which truncates to 199.
void D_BuildWarpTables(const view_rect_t& view, int32_t screen_width, int32_t screen_height, int32_t stride) {
    const float w = static_cast<float>(view.width), h = static_cast<float>(view.height);
    const float wr = w / static_cast<float>(screen_width);
    const float hr = h / static_cast<float>(screen_height);
    for (int32_t i = 0; i < screen_height + WARP_TABLE_EXTRA; i++)
        d_warp_rows[i] = static_cast<ptrdiff_t>(stride) *
                         (view.y + D_Truncate(static_cast<float>(i) * h * hr / (h + WARP_TABLE_EXTRA)));
    for (int32_t i = 0; i < screen_width + WARP_TABLE_EXTRA; i++)
        d_warp_columns[i] = view.x + D_Truncate(static_cast<float>(i) * w * wr / (w + WARP_TABLE_EXTRA));
}

void D_WarpView() {
    const view_rect_t& screen = scr_view_rect;
    int32_t screen_width = screen.width, screen_height = screen.height;
    if (screen_width > VID_MAX_WIDTH) screen_width = VID_MAX_WIDTH;
    if (screen_height > VID_MAX_HEIGHT) screen_height = VID_MAX_HEIGHT;
    if (screen_width <= 0 || screen_height <= 0 || !vid.buffer) return;
    D_BuildWarpTables(r_viewdef.view_rect, screen_width, screen_height, d_target_stride);
    // The start moves 20 entries per unit of cl.time and wraps at 128, so the wave table needs at
    // least 127 entries more than the larger screen side.
    const int32_t* wave = view_wave_table + (D_Truncate(cl.time * 20.0) & 127);
    const uint8_t* source = d_target_buffer;
    uint8_t* dest = vid.buffer + static_cast<ptrdiff_t>(screen.y) * vid.row_stride + screen.x;
    for (int32_t j = 0; j < screen_height; j++, dest += vid.row_stride) {
        const int32_t* column = d_warp_columns + wave[j];
        for (int32_t i = 0; i < screen_width; i++) dest[i] = source[d_warp_rows[j + wave[i]] + column[i]];
    }
}
