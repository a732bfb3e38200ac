#include "gl/setup.h"

#include "core/cvar.h"

// Defined here, registered by R_Setup as the set-up takes them over; the screen update still
// owns r_drawviewmodel, gl_ringalpha, gl_clear and gl_polyblend.
cvar_rec_t r_norefresh = CVAR("r_norefresh", "0");
cvar_rec_t r_lightmap = CVAR("r_lightmap", "0");
cvar_rec_t r_fullbright = CVAR("r_fullbright", "0");
cvar_rec_t r_drawentities = CVAR("r_drawentities", "1");
cvar_rec_t r_truegunangle = CVAR("r_truegunangle", "0", 1);
cvar_rec_t r_shadows = CVAR("r_shadows", "0");
cvar_rec_t r_mirroralpha = CVAR("r_mirroralpha", "1");
cvar_rec_t r_wateralpha = CVAR("r_wateralpha", "1", 1);
cvar_rec_t r_dynamic = CVAR("r_dynamic", "1");
cvar_rec_t r_novis = CVAR("r_novis", "0", 1);
cvar_rec_t r_speeds = CVAR("r_speeds", "0");
cvar_rec_t r_waterwarp = CVAR("r_waterwarp", "1", 1);
cvar_rec_t gl_finish = CVAR("gl_finish", "0");
cvar_rec_t gl_texsort = CVAR("gl_texsort", "1");
cvar_rec_t gl_cull = CVAR("gl_cull", "1");
cvar_rec_t gl_smoothmodels = CVAR("gl_smoothmodels", "1");
cvar_rec_t gl_affinemodels = CVAR("gl_affinemodels", "0");
cvar_rec_t gl_flashblend = CVAR("gl_flashblend", "1", 1);
cvar_rec_t gl_playermip = CVAR("gl_playermip", "0", 1);
cvar_rec_t gl_nocolors = CVAR("gl_nocolors", "0");
cvar_rec_t gl_keeptjunctions = CVAR("gl_keeptjunctions", "0");
cvar_rec_t gl_reporttjunctions = CVAR("gl_reporttjunctions", "0");
cvar_rec_t gl_doubleeyes = CVAR("gl_doubleeyes", "1");

// Until the particles are drawn, the scene ends without them.
void R_DrawAndMoveParticles() {}

int gl_player_skin_texture_base;
