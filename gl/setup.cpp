/*
 * Prepares the renderer's state, recolours player skins and draws the particles. R_Setup has to
 * come first: it registers the variables and reserves the texture numbers that R_TranslateSkin and
 * R_DrawAndMoveParticles later bind. R_StartMap then clears what refers to the previous map. A
 * skin goes from palette indices through a colour translation and a resample to a texture, while
 * particles reach OpenGL through PlotParticle, called back between glBegin and glEnd. Without a
 * usable context R_Setup and R_TranslateSkin skip their uploads, but the texture numbering stays
 * the same.
 */
#include "gl/setup.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "gl/lightmaps.h"
#include "gl/model_alias.h"
#include "gl/scene.h"
#include "gl/screen_update.h"
#include "gl/textures.h"
#include "gl/video.h"
#include "gl/world.h"
#include "render/light.h"
#include "render/particles.h"
#include "render/renderer.h"
#include "server/physics.h"

// The screen update owns r_drawviewmodel, gl_ringalpha, gl_clear and gl_polyblend; R_Setup
// registers all of the renderer's variables in one order.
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

int gl_player_skin_texture_base;
int gl_particle_texture;
int32_t r_envmap_active;
int32_t r_sky_texture_number = -1;

namespace {

constexpr int kEnvmapSide = 256;
constexpr int kEnvmapBytes = kEnvmapSide * kEnvmapSide * 4;
constexpr int kTimeRefreshViews = 128;
constexpr int kPlayerSkinSlots = 16;
constexpr int kMaxPlayerMip = 16;

bool HaveContext() { return gl_video.usable; }

// Times a full turn of the view in 128 steps of 2.8125 degrees. The views go to the front buffer,
// so no present falls inside the timed span.
void TimeRefresh_f() {
    if (!HaveContext()) return;
    if (!cl.world) {
        Console_Print("timerefresh: no map is shown\n");
        return;
    }
    glDrawBuffer(GL_FRONT);
    // Waits for drawing already queued, so the clock starts on an idle pipeline; the call after
    // the loop makes the time include the last view's completion, not just its submission.
    glFinish();
    const double start = Sys_Seconds();
    for (int i = 0; i < kTimeRefreshViews; i++) {
        r_viewdef.eye_angles[1] = static_cast<float>(i) * (360.0f / kTimeRefreshViews);
        R_RenderView();
    }
    glFinish();
    const double seconds = Sys_Seconds() - start;
    Console_Print("%f seconds (%f fps)\n", seconds, kTimeRefreshViews / seconds);
    glDrawBuffer(GL_BACK);
    VID_Present(nullptr);
}

// Each view a file; the view definition is as it was after the last.
void Envmap_f() {
    if (Cmd_FromRemote()) {
        Console_Print("envmap can only be used from the local console\n");
        return;
    }
    if (!HaveContext()) return;
    struct view_t {
        const char* name;
        float pitch, yaw;
    };
    static const view_t kViews[6] = {{"env0.rgb", 0, 0},   {"env1.rgb", 0, 90},   {"env2.rgb", 0, 180},
                                     {"env3.rgb", 0, 270}, {"env4.rgb", -90, 0}, {"env5.rgb", 90, 0}};
    const view_def_t saved = r_viewdef;
    // The back buffer stands in for the front: covered front-buffer pixels are undefined here.
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    r_envmap_active = 1;
    r_viewdef.view_rect.x = 0;
    r_viewdef.view_rect.y = 0;
    r_viewdef.view_rect.width = kEnvmapSide;
    r_viewdef.view_rect.height = kEnvmapSide;
    std::vector<uint8_t> texels(kEnvmapBytes);
    for (const view_t& view : kViews) {
        r_viewdef.eye_angles[0] = view.pitch;
        r_viewdef.eye_angles[1] = view.yaw;
        r_viewdef.eye_angles[2] = 0;
        int x, y, width, height;
        VID_BeginFrame(&x, &y, &width, &height);
        R_RenderView();
        // Each view is read back before the next one draws over it. OpenGL returns the bottom row
        // first, and the texels are passed on in that order.
        glReadPixels(0, 0, kEnvmapSide, kEnvmapSide, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        COM_WriteFile(view.name, texels.data(), kEnvmapBytes);
    }
    r_envmap_active = 0;
    r_viewdef = saved;
    VID_Present(nullptr);
}

void Register(cvar_rec_t* variable) { Cvar_RegisterVariable(variable, nullptr); }

void MakeParticleTexture() {
    // Taken before the context check, so later texture numbers are the same with and without a
    // context.
    gl_particle_texture = static_cast<int>(GL_ReserveTextureNumbers(1));
    if (!HaveContext()) return;
    uint8_t texels[8 * 8 * 4];
    R_BuildParticleTexels(texels);
    GL_BindTextureNumber(gl_particle_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // GL_MODULATE multiplies the white texels by the colour PlotParticle sets.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// Particle vertices of the frame being drawn.
float particle_up[3];
float particle_right[3];

// Emits one triangle with the particle's origin at one corner and the others offset along the
// view's up and right vectors, so it faces the viewer. It runs inside glBegin, where only vertex
// data may be issued.
void PlotParticle(const particle_rec_t* particle) {
    const float scale = R_ParticleScale(particle->origin);
    const float c = particle->color;
    // A colour outside 0 to 255, or NaN, takes palette entry 0, which keeps the cast defined and
    // the table read in bounds; 111.7 gives entry 111.
    const int index = c >= 0 && c < 256 ? static_cast<int>(c) : 0;
    glColor3ubv(gl_video.table_8to24 + index * 4);
    const float* o = particle->origin;
    glTexCoord2f(0, 0);
    glVertex3fv(o);
    glTexCoord2f(1, 0);
    glVertex3f(o[0] + particle_up[0] * scale, o[1] + particle_up[1] * scale, o[2] + particle_up[2] * scale);
    glTexCoord2f(0, 1);
    glVertex3f(o[0] + particle_right[0] * scale, o[1] + particle_right[1] * scale, o[2] + particle_right[2] * scale);
}

} // namespace

void R_Setup() {
    Cmd_AddCommand("timerefresh", TimeRefresh_f);
    Cmd_AddCommand("envmap", Envmap_f);
    Cmd_AddCommand("pointfile", R_PointFile_f);
    for (cvar_rec_t* v : {&r_norefresh, &r_lightmap, &r_fullbright, &r_drawentities, &r_drawviewmodel, &gl_ringalpha,
                          &r_truegunangle, &r_shadows, &r_mirroralpha, &r_wateralpha, &r_dynamic, &r_novis, &r_speeds,
                          &r_waterwarp, &gl_finish, &gl_clear, &gl_texsort}) {
        Register(v);
    }
    // Set by name, so this must follow the loop that registers the variable; with multitexture its
    // default of 1 becomes 0.
    if (gl_video.multitexture) Cvar_SetFloat("gl_texsort", 0);
    for (cvar_rec_t* v : {&gl_cull, &gl_smoothmodels, &gl_affinemodels, &gl_polyblend, &gl_flashblend, &gl_playermip,
                          &gl_nocolors, &gl_keeptjunctions, &gl_reporttjunctions, &gl_doubleeyes}) {
        Register(v);
    }
    R_AllocParticles();
    MakeParticleTexture();
    gl_player_skin_texture_base = static_cast<int>(GL_ReserveTextureNumbers(kPlayerSkinSlots));
}

void R_StartMap() {
    for (int32_t& level : r_light_style_levels) level = 264;
    cl_entity_slots[0] = scene_entity_t{};
    cl_entity_slots[0].model = cl.world;
    if (cl.world)
        for (int32_t i = 0; i < cl.world->leaf_total; i++) cl.world->leaves[i].fragments = nullptr;
    // These point into the previous map's leaves, so they are cleared before a view of the new one
    // is drawn.
    r_view_leaf = nullptr;
    r_old_view_leaf = nullptr;
    R_ResetParticles();
    GL_CreateLightmaps();
    // Both go back to -1 before the early return, so a map without such a texture does not inherit
    // the last map's index.
    r_sky_texture_number = -1;
    r_mirror_texture_number = -1;
    if (!cl.world) return;
    for (int32_t i = 0; i < cl.world->numtextures; i++) {
        const world_texture_t* texture = cl.world->textures[i];
        if (!texture) continue;
        // Only the prefix is compared, and with several matches the last in the list is kept.
        if (std::strncmp(texture->name, "sky", 3) == 0) r_sky_texture_number = i;
        if (std::strncmp(texture->name, "window02_1", 10) == 0) r_mirror_texture_number = i;
    }
}

// With colors 0x4C the top nibble gives row 64 and the bottom nibble row 192: entries 16 to 31
// become 64 to 79, and 96 to 111 become 207 down to 192.
void R_BuildPlayerTranslation(int colors, uint8_t* translation) {
    const int top = colors & 0xF0;
    const int bottom = (colors & 0x0F) << 4;
    for (int i = 0; i < 256; i++) translation[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 16; i++) {
        translation[16 + i] = static_cast<uint8_t>(top < 128 ? top + i : top + 15 - i);
        translation[96 + i] = static_cast<uint8_t>(bottom < 128 ? bottom + i : bottom + 15 - i);
    }
}

// The sides start from 512 x 256, are capped by the maximum size and then halved mip times. A
// maximum of 1024 with mip 1 gives 256 x 128; a maximum of 1 with mip 1 shifts to 0 and is raised
// to 1.
void R_PlayerSkinSize(int* width, int* height) {
    // A negative, huge or NaN mip level or maximum size would leave a side of 0 to divide by.
    const float mip_value = gl_playermip.number;
    const int mip = mip_value >= 0 && mip_value <= kMaxPlayerMip ? static_cast<int>(mip_value)
                    : mip_value > kMaxPlayerMip                   ? kMaxPlayerMip
                                                                  : 0;
    const float max_value = gl_max_size.number;
    const int max_size = max_value >= 1 && max_value < 65536 ? static_cast<int>(max_value) : max_value >= 65536 ? 65536 : 1;
    *width = std::max(1, std::min(max_size, 512) >> mip);
    *height = std::max(1, std::min(max_size, 256) >> mip);
}

void R_ResamplePlayerSkin(const uint8_t* skin, int skin_width, int skin_height, const uint8_t* translation,
                          uint8_t* out, int width, int height) {
    // Columns are stepped in 16.16 fixed point from half a step in. From 296 to 512 columns the
    // step is 37888, so x = 0 reads column 0 and x = 511 reads column 295, the last one.
    const int64_t step = static_cast<int64_t>(skin_width) * 65536 / width;
    for (int y = 0; y < height; y++) {
        const uint8_t* row = skin + static_cast<int64_t>(y) * skin_height / height * skin_width;
        for (int x = 0; x < width; x++) out[static_cast<size_t>(y) * width + x] = translation[row[(step / 2 + x * step) >> 16]];
    }
}

// Rebuilds one player's texture from the entity's current skin and the slot's colours. Nothing is
// remembered between calls, so it has to run again after either changes.
void R_TranslateSkin(int slot) {
    GL_MultitextureOff();
    // cl.maxclients limits the players in the game and kPlayerSkinSlots the reserved texture
    // numbers, so both are checked.
    if (slot < 0 || slot >= kPlayerSkinSlots || slot >= cl.maxclients || !cl.scores) return;
    uint8_t translation[256];
    R_BuildPlayerTranslation(cl.scores[slot].colors, translation);

    scene_entity_t* entity = &cl_entity_slots[slot + 1];
    model_rec_t* model = entity->model;
    if (!model || model->kind != MODEL_ALIAS) return;
    auto* header = static_cast<gl_alias_hdr_t*>(Mod_Extradata(model));
    int skin = entity->skin;
    if (skin < 0 || skin >= header->skin_count) {
        Console_Print("(%d): Invalid player skin #%d\n", slot, skin);
        skin = 0;
    }
    const int skin_width = header->skin_width;
    const int skin_height = header->skin_height;
    if ((static_cast<int64_t>(skin_width) * skin_height) & 3) Sys_FatalError("R_TranslateSkin: s&3");
    const uint8_t* texels = GL_AliasSkinTexels(header, skin);

    int width, height;
    R_PlayerSkinSize(&width, &height);
    std::vector<uint8_t> indexed(static_cast<size_t>(width) * height);
    R_ResamplePlayerSkin(texels, skin_width, skin_height, translation, indexed.data(), width, height);
    if (!HaveContext()) return;
    GL_BindTextureNumber(gl_player_skin_texture_base + slot);
    if (VID_UsesPalettedTextures()) {
        GL_Upload8Paletted(indexed.data(), width, height, 0);
        return;
    }
    std::vector<uint8_t> rgba(indexed.size() * 4);
    // Copies all four bytes of the palette entry; the internal format of 3 below then drops the
    // fourth, leaving the skin opaque.
    for (size_t i = 0; i < indexed.size(); i++) std::memcpy(&rgba[i * 4], gl_video.table_8to24 + indexed[i] * 4, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// Distance is measured along the view direction, not straight to the particle, so it is negative
// behind the eye and gives 1. At 250 units the scale is 1 + 250 * 0.004 = 2.
float R_ParticleScale(const float* origin) {
    float d = 0;
    for (int i = 0; i < 3; i++) d += (origin[i] - r_view_origin[i]) * r_view_forward[i];
    return d < 20 ? 1.0f : 1.0f + d * 0.004f;
}

// The dot fills 12 texels of the 4 x 4 corner at texture coordinate (0, 0). PlotParticle's
// triangle covers s + t up to 1, so that corner, ending at (0.5, 0.5), just fits inside it.
void R_BuildParticleTexels(uint8_t* out) {
    static const uint8_t kPattern[4][4] = {{0, 1, 1, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 1, 1, 0}};
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            uint8_t* texel = out + (y * 8 + x) * 4;
            // White even where transparent, so linear filtering fades the dot's edge by alpha
            // alone without darkening it.
            texel[0] = texel[1] = texel[2] = 255;
            texel[3] = x < 4 && y < 4 && kPattern[y][x] ? 255 : 0;
        }
    }
}

void R_DrawAndMoveParticles() {
    GL_BindTextureNumber(gl_particle_texture);
    glEnable(GL_BLEND);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBegin(GL_TRIANGLES);
    // PlotParticle reads these vectors, so they are set before R_AdvanceParticles calls it.
    for (int i = 0; i < 3; i++) {
        particle_up[i] = r_view_up[i] * 1.5f;
        particle_right[i] = r_view_right[i] * 1.5f;
    }
    R_AdvanceParticles(static_cast<float>(cl.time - cl.prev_time), sv_gravity.number, PlotParticle);
    glEnd();
    glDisable(GL_BLEND);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}
