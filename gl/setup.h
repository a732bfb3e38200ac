// GLMorvek's renderer set-up: its console variables, the particle pool and texture, the player
// skin texture numbers.
#pragma once

#include <cstdint>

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

// The texture drawn for every particle, made by R_Setup.
extern int gl_particle_texture;
// Set while "envmap" draws its six views: the scene then uses a 256 x 256 viewport and leaves
// the view weapon out.
extern int32_t r_envmap_active;
// The world's sky texture, found at map start (-1: none).
extern int32_t r_sky_texture_number;

// A player's colour translation: identity, with the shirt row (16..31) and trousers row
// (96..111) taken from the colours' top and bottom nibbles, rows 128 and above reversed.
void R_BuildPlayerTranslation(int colors, uint8_t* translation);
// The translated skin's upload size under gl_max_size and gl_playermip, each side at least 1.
void R_PlayerSkinSize(int* width, int* height);
// The skin's texels resampled to width x height by nearest texel through the translation.
void R_ResamplePlayerSkin(const uint8_t* skin, int skin_width, int skin_height, const uint8_t* translation,
                          uint8_t* out, int width, int height);
// The drawn size of a particle at this origin: 1 near the eye, growing with the distance.
float R_ParticleScale(const float* origin);
// The particle texture's 8 x 8 RGBA texels.
void R_BuildParticleTexels(uint8_t* out);
