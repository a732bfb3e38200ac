// The software frame's particles: the projection the plotter reads, then the shared walk with
// the depth-tested plotter; and the crosshair, one console character.
#include "client/client.h"
#include "core/mathlib.h"
#include "render/particles.h"
#include "render/renderer.h"
#include "server/physics.h"
#include "soft/depth_fill.h"
#include "soft/scene.h"

void R_DrawAndMoveParticles() {
    // The world's axes: a brush entity drawn before may have turned the view's.
    VectorScaleTo(r_base_view_right, r_proj_shrunk_scale_x, r_particle_right);
    VectorScaleTo(r_base_view_up, r_proj_shrunk_scale_y, r_particle_up);
    VectorCopy(r_base_view_forward, r_particle_forward);
    R_AdvanceParticles(static_cast<float>(cl.time - cl.prev_time), sv_gravity.number, D_PlotParticle);
}

void R_DrawCrosshair(int x, int y) { Draw_CharAt(x, y, '+'); }
