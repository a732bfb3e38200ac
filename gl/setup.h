// GLMorvek's renderer set-up: its console variables, the particle pool and texture, the player
// skin texture numbers.
#pragma once

struct cvar_rec_t;

extern cvar_rec_t r_norefresh;
extern cvar_rec_t r_lightmap;
extern cvar_rec_t r_fullbright;
extern cvar_rec_t r_drawentities;
extern cvar_rec_t r_drawviewmodel;
extern cvar_rec_t gl_ringalpha;
extern cvar_rec_t r_truegunangle;
extern cvar_rec_t r_shadows;
extern cvar_rec_t r_mirroralpha;
extern cvar_rec_t r_wateralpha;
extern cvar_rec_t r_dynamic;
extern cvar_rec_t r_novis;
extern cvar_rec_t r_speeds;
extern cvar_rec_t r_waterwarp;
extern cvar_rec_t gl_finish;
extern cvar_rec_t gl_clear;
extern cvar_rec_t gl_texsort;
extern cvar_rec_t gl_cull;
extern cvar_rec_t gl_smoothmodels;
extern cvar_rec_t gl_affinemodels;
extern cvar_rec_t gl_polyblend;
extern cvar_rec_t gl_flashblend;
extern cvar_rec_t gl_playermip;
extern cvar_rec_t gl_nocolors;
extern cvar_rec_t gl_keeptjunctions;
extern cvar_rec_t gl_reporttjunctions;
extern cvar_rec_t gl_doubleeyes;

// The last step of the scene passes: draws the live particles and moves them on.
void R_DrawAndMoveParticles();

// The first of 16 consecutive texture numbers for the players' translated skins: player slot n
// uses the first + n.
extern int gl_player_skin_texture_base;
