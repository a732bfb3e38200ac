/*
 * Storage for the span buffer and the surface pool pointers.
 */
#include "soft/raster_records.h"

alignas(32) span_rec_t span_buffer[SPAN_BUFFER_SPANS + 1];
span_surface_t* surface_pool;
span_surface_t* surface_cursor;
span_surface_t* surface_pool_end;
