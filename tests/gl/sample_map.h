// A map of the sample game shown as the client shows it once signed on: the client's world and
// entity 0, its light styles and the renderer's map start. The search path must hold the sample.
#pragma once

#include "client/client.h"
#include "core/model.h"
#include "render/renderer.h"

inline model_rec_t* GlShowSampleMap(const char* name) {
    model_rec_t* world = Mod_FindAndLoad(name, 1);
    cl.world = world;
    cl.precached_models[1] = world;
    if (cl.maxclients < 1) cl.maxclients = 1;
    for (style_ramp_t& ramp : cl_style_ramps) ramp.length = 0;
    R_StartMap();
    return world;
}
