// The underwater view: the view rendered into the warp buffer is copied to the screen's view
// rectangle with every row and column displaced by a moving sine, stretched on the way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/renderer.h"

// Room for an index displaced by up to six.
constexpr int WARP_TABLE_EXTRA = 6;
// Offsets of the rendered rows in the warp buffer, and the rendered columns, by screen index.
extern ptrdiff_t d_warp_rows[VID_MAX_HEIGHT + WARP_TABLE_EXTRA];
extern int32_t d_warp_columns[VID_MAX_WIDTH + WARP_TABLE_EXTRA];

// Builds both tables for a rendered view (x, y, w, h) shown at Ws x Hs; the sizes are kept to
// the tables.
void D_BuildWarpTables(const view_rect_t& view, int32_t screen_width, int32_t screen_height, int32_t stride);
void D_WarpView();
