#include "gl/world.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "gl/lightmaps.h"
#include "gl/scene.h"
#include "gl/setup.h"
#include "gl/textures.h"
#include "gl/video.h"
#include "gl/warp.h"
#include "render/entity_frag.h"
#include "render/light.h"
#include "render/renderer.h"
#include "render/texture.h"

int32_t r_vis_frame_count;
world_leaf_t* r_marked_leaf;
world_face_t* r_sky_chain;
world_face_t* r_liquid_chain;
float r_entity_eye[3];

namespace {

bool multitexture_on;

bool WaterWarp() { return r_waterwarp.number != 0.0f; }
bool Rippled(const world_face_t* face) { return (face->flags & FACE_UNDERWATER) && WaterWarp(); }

void ResetBindings() {
    gl_textures.bound = -1;
    gl_textures.unit_bound[0] = gl_textures.unit_bound[1] = -1;
}

void ClearLightmapChains() {
    for (gl_surface_poly_t*& chain : gl_lightmaps.chains) chain = nullptr;
}

void BindLightmapBlock(int block) { GL_BindTextureNumber(gl_lightmaps.first_texture + static_cast<uint32_t>(block)); }

void BindFaceTexture(world_face_t* face) {
    GL_BindTextureNumber(R_TextureAnimation(face->texmap->texture)->gl_texture_number);
}

// The rippled position of a vertex under water.
void RippledPosition(const float* v, double now, float* out) {
    const float t = static_cast<float>(now);
    const float sz = std::sin(v[2] * 0.05f + t);
    out[0] = v[0] + 8 * sz * std::sin(v[1] * 0.05f + t);
    out[1] = v[1] + 8 * sz * std::sin(v[0] * 0.05f + t);
    out[2] = v[2];
}

// One polygon; coordinates 3 (texture) or 5 (light map).
void DrawPoly(const gl_surface_poly_t* poly, int coords) {
    glBegin(GL_POLYGON);
    for (int i = 0; i < poly->vertex_count; i++) {
        const float* v = GL_PolyVertex(poly, i);
        glTexCoord2f(v[coords], v[coords + 1]);
        glVertex3fv(v);
    }
    glEnd();
}

void DrawWarpedPoly(const gl_surface_poly_t* poly, int coords) {
    const double now = host_elapsed_time;
    glBegin(GL_TRIANGLE_FAN);
    for (int i = 0; i < poly->vertex_count; i++) {
        const float* v = GL_PolyVertex(poly, i);
        float p[3];
        RippledPosition(v, now, p);
        glTexCoord2f(v[coords], v[coords + 1]);
        glVertex3fv(p);
    }
    glEnd();
}

void DrawPolyBothUnits(const gl_surface_poly_t* poly, bool rippled) {
    const double now = host_elapsed_time;
    glBegin(rippled ? GL_TRIANGLE_FAN : GL_POLYGON);
    for (int i = 0; i < poly->vertex_count; i++) {
        const float* v = GL_PolyVertex(poly, i);
        GL_MTexCoord2fSGIS(GL_TEXTURE0_SGIS, v[3], v[4]);
        GL_MTexCoord2fSGIS(GL_TEXTURE1_SGIS, v[5], v[6]);
        if (rippled) {
            float p[3];
            RippledPosition(v, now, p);
            glVertex3fv(p);
        } else {
            glVertex3fv(v);
        }
    }
    glEnd();
}

// The blend state that lays a light map over the texture under it, per format, and back.
void BeginLightmapBlend() {
    switch (gl_lightmaps.format) {
    case GL_LUMINANCE: glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR); break;
    case GL_INTENSITY:
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glColor4f(0, 0, 0, 1);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    default: break;
    }
}

void EndLightmapBlend() {
    switch (gl_lightmaps.format) {
    case GL_LUMINANCE: glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
    case GL_INTENSITY:
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glColor4f(1, 1, 1, 1);
        break;
    default: break;
    }
}

// Steps 4 and 5 of the sorted drawing: the polygon on its block's chain, a stale light map rebuilt.
void UpdateSurfaceLightmap(world_face_t* face) {
    const int block = face->lightmap_block;
    if (block < 0) return;
    gl_surface_poly_t* poly = face->polygons;
    poly->chain = gl_lightmaps.chains[block];
    gl_lightmaps.chains[block] = poly;
    if (R_LightmapIsStale(face) && r_dynamic.number != 0.0f) R_RebuildSurfaceLightmap(face);
}

const world_texture_t* MirrorTexture() {
    const model_rec_t* world = cl.world;
    const int n = r_mirror_texture_number;
    if (!world || n < 0 || n >= world->numtextures) return nullptr;
    return world->textures[n];
}

void NoteMirrorSurface(world_face_t* face) {
    if (r_mirror_frame) return;
    r_mirror_frame = 1;
    r_mirror_plane = face->plane;
}

float PlaneDistance(const world_plane_t* plane, const float* point) {
    if (plane->axis < 3) return point[plane->axis] - plane->distance;
    return DotProduct(point, plane->normal) - plane->distance;
}

void WalkWorldNodes(model_rec_t* world, world_node_common_t* node) {
    if (node->contents == CONT_SOLID) return;
    if (node->pvs_mark != r_vis_frame_count) return;
    float mins[3], maxs[3];
    for (int j = 0; j < 3; j++) {
        mins[j] = node->box[j];
        maxs[j] = node->box[j + 3];
    }
    if (R_BoxOutsideFrustum(mins, maxs)) return;

    if (IsLeaf(node)) {
        world_leaf_t* leaf = AsLeaf(node);
        for (int i = 0; i < leaf->markface_count; i++) leaf->first_markface[i]->frame_mark = r_frame_count;
        if (leaf->fragments) R_StoreEfrags(leaf->fragments);
        return;
    }

    world_node_t* n = AsNode(node);
    const float dot = PlaneDistance(n->plane, r_entity_eye);
    const int side = dot >= 0 ? 0 : 1;
    WalkWorldNodes(world, n->children[side]);

    const bool sorted = R_TextureSorting();
    const world_texture_t* mirror = MirrorTexture();
    for (int i = 0; i < n->face_count; i++) {
        world_face_t* face = &world->faces[n->face_start + i];
        if (face->frame_mark != r_frame_count) continue;
        if (!Rippled(face) && (dot < 0) != ((face->flags & FACE_PLANE_BACK) != 0)) continue;
        if (!sorted) {
            if (face->flags & FACE_SKY) {
                face->chain_next = r_sky_chain;
                r_sky_chain = face;
            } else if (face->flags & FACE_WARPED) {
                face->chain_next = r_liquid_chain;
                r_liquid_chain = face;
            } else {
                R_DrawSurfaceSinglePass(face);
            }
            continue;
        }
        world_texture_t* texture = face->texmap->texture;
        if (r_in_mirror_pass && texture == mirror) continue;
        face->chain_next = texture->draw_chain;
        texture->draw_chain = face;
    }

    WalkWorldNodes(world, n->children[!side]);
}

void DrawSortedChains(model_rec_t* world) {
    if (!R_TextureSorting()) {
        GL_MultitextureOff();
        if (r_sky_chain) R_DrawSkySurfaces(r_sky_chain);
        r_sky_chain = nullptr;
        return;
    }
    GL_MultitextureOff();
    const world_texture_t* mirror = MirrorTexture();
    for (int i = 0; i < world->numtextures; i++) {
        world_texture_t* texture = world->textures[i];
        if (!texture || !texture->draw_chain) continue;
        world_face_t* chain = texture->draw_chain;
        if (chain->flags & FACE_SKY) {
            R_DrawSkySurfaces(chain);
        } else if (texture == mirror && r_mirroralpha.number != 1.0f) {
            NoteMirrorSurface(chain);
            continue; // kept for the mirror pass
        } else if ((chain->flags & FACE_WARPED) && r_wateralpha.number != 1.0f) {
            continue; // kept for the translucent liquids
        } else {
            for (world_face_t* face = chain; face; face = face->chain_next) R_DrawBrushSurface(face);
        }
        texture->draw_chain = nullptr;
    }
}

} // namespace

bool R_TextureSorting() { return gl_texsort.number != 0.0f; }

void GL_MultitextureOff() {
    if (!multitexture_on) return;
    glDisable(GL_TEXTURE_2D);
    GL_SelectTextureUnit(GL_TEXTURE0_SGIS);
    multitexture_on = false;
}

void GL_MultitextureOn() {
    if (!gl_video.multitexture) return;
    GL_SelectTextureUnit(GL_TEXTURE1_SGIS);
    glEnable(GL_TEXTURE_2D);
    multitexture_on = true;
}

void R_MarkVisibleLeaves() {
    if ((r_view_leaf == r_marked_leaf && r_novis.number == 0.0f) || r_in_mirror_pass) return;
    model_rec_t* world = cl.world;
    if (!world || !r_view_leaf) return;
    r_vis_frame_count++;
    r_marked_leaf = r_view_leaf;

    static uint8_t all_visible[MOD_VIS_ROW_BYTES];
    const uint8_t* row;
    if (r_novis.number != 0.0f) {
        std::memset(all_visible, 0xFF, static_cast<size_t>((world->leaf_count + 7) / 8));
        row = all_visible;
    } else {
        row = Mod_LeafVisibility(r_view_leaf, world);
    }
    // Bits past the visible-leaf count name leaves the world does not have.
    int visible = world->leaf_count;
    if (visible > world->leaf_total - 1) visible = world->leaf_total - 1;
    for (int i = 0; i < visible; i++) {
        if (!(row[i >> 3] & (1 << (i & 7)))) continue;
        world_node_common_t* node = &world->leaves[i + 1];
        do {
            if (node->pvs_mark == r_vis_frame_count) break;
            node->pvs_mark = r_vis_frame_count;
            node = node->parent;
        } while (node);
    }
}

void R_DrawWorldModel() {
    model_rec_t* world = cl.world;
    if (!world || !world->nodes) return;
    static scene_entity_t world_entity;
    world_entity = scene_entity_t{};
    world_entity.model = world;
    currententity = &world_entity;
    VectorCopy(r_view_origin, r_entity_eye);
    ResetBindings();
    glColor3f(1, 1, 1);
    ClearLightmapChains();
    WalkWorldNodes(world, world->nodes);
    DrawSortedChains(world);
    R_ApplyLightmapChains();
}

void R_DrawBrushSurface(world_face_t* surface) {
    r_brush_polygon_count++;
    if (surface->flags & FACE_SKY) {
        R_DrawSkySurface(surface);
        return;
    }
    BindFaceTexture(surface);
    if (surface->flags & FACE_WARPED) {
        R_DrawTurbulentPolys(surface);
        return;
    }
    if (!surface->polygons) return;
    if (Rippled(surface))
        DrawWarpedPoly(surface->polygons, 3);
    else
        DrawPoly(surface->polygons, 3);
    UpdateSurfaceLightmap(surface);
}

void R_DrawSurfaceSinglePass(world_face_t* surface) {
    if (surface->flags & FACE_SKY) {
        R_DrawSkySurface(surface);
    } else if (surface->flags & FACE_WARPED) {
        GL_MultitextureOff();
        BindFaceTexture(surface);
        R_DrawTurbulentPolys(surface);
    } else if (surface->polygons) {
        r_brush_polygon_count++;
        UpdateSurfaceLightmap(surface);
        const bool rippled = Rippled(surface);
        const int block = surface->lightmap_block;
        const gl_surface_poly_t* poly = surface->polygons;
        if (gl_video.multitexture && block >= 0) {
            GL_SelectTextureUnit(GL_TEXTURE0_SGIS);
            BindFaceTexture(surface);
            glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            GL_MultitextureOn();
            BindLightmapBlock(block);
            GL_CommitLightmapBlock(block);
            glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
            DrawPolyBothUnits(poly, rippled);
        } else {
            GL_MultitextureOff();
            BindFaceTexture(surface);
            if (rippled)
                DrawWarpedPoly(poly, 3);
            else
                DrawPoly(poly, 3);
            // A face without a place in the blocks is drawn with its texture alone.
            if (block >= 0) {
                BindLightmapBlock(block);
                // One unit and no sorting: nothing else uploads a changed block.
                GL_CommitLightmapBlock(block);
                BeginLightmapBlend();
                glEnable(GL_BLEND);
                if (rippled)
                    DrawWarpedPoly(poly, 5);
                else
                    DrawPoly(poly, 5);
                EndLightmapBlend();
            }
        }
    }
    glDisable(GL_BLEND);
}

void R_ApplyLightmapChains() {
    if (r_fullbright.number != 0.0f || !R_TextureSorting()) return;
    glDepthMask(GL_FALSE);
    BeginLightmapBlend();
    if (r_lightmap.number == 0.0f) glEnable(GL_BLEND);
    for (int block = 0; block < GL_LIGHTMAP_BLOCKS; block++) {
        gl_surface_poly_t* poly = gl_lightmaps.chains[block];
        if (!poly) continue;
        BindLightmapBlock(block);
        GL_CommitLightmapBlock(block);
        for (; poly; poly = poly->chain) {
            if ((poly->flags & FACE_UNDERWATER) && WaterWarp())
                DrawWarpedPoly(poly, 5);
            else
                DrawPoly(poly, 5);
        }
    }
    glDisable(GL_BLEND);
    EndLightmapBlend();
    glDepthMask(GL_TRUE);
}

void R_DrawBrushEntity(scene_entity_t* entity) {
    model_rec_t* model = entity->model;
    if (!model) return;
    currententity = entity;
    ResetBindings();
    const bool rotated = entity->angles[0] != 0 || entity->angles[1] != 0 || entity->angles[2] != 0;
    float mins[3], maxs[3];
    for (int j = 0; j < 3; j++) {
        mins[j] = entity->origin[j] + (rotated ? -model->radius : model->bounds_min[j]);
        maxs[j] = entity->origin[j] + (rotated ? model->radius : model->bounds_max[j]);
    }
    if (R_BoxOutsideFrustum(mins, maxs)) return;

    glColor3f(1, 1, 1);
    ClearLightmapChains();
    float eye[3];
    VectorSubtract(r_view_origin, entity->origin, eye);
    if (rotated) {
        float forward[3], right[3], up[3];
        AnglesToVectors(entity->angles, forward, right, up);
        const float turned[3] = {DotProduct(eye, forward), -DotProduct(eye, right), DotProduct(eye, up)};
        VectorCopy(turned, eye);
    }
    VectorCopy(eye, r_entity_eye);

    if (model->face_start != 0 && gl_flashblend.number == 0.0f) {
        const int root = model->hulls[0].root_node;
        if (root >= 0 && root < model->node_count)
            for (int k = 0; k < DYN_LIGHT_SLOTS; k++)
                if (R_DynamicLightIsLive(cl_dyn_lights[k]))
                    R_MarkDynamicLights(&cl_dyn_lights[k], 1u << k, &model->nodes[root], model);
    }

    glPushMatrix();
    entity->angles[0] = -entity->angles[0];
    R_ApplyEntityTransform(entity);
    entity->angles[0] = -entity->angles[0];
    const bool sorted = R_TextureSorting();
    for (int i = 0; i < model->face_count; i++) {
        world_face_t* face = &model->faces[model->face_start + i];
        const float dot = DotProduct(eye, face->plane->normal) - face->plane->distance;
        const bool back = (face->flags & FACE_PLANE_BACK) != 0;
        if (!((back && dot < -0.01f) || (!back && dot > 0.01f))) continue;
        if (sorted)
            R_DrawBrushSurface(face);
        else
            R_DrawSurfaceSinglePass(face);
    }
    R_ApplyLightmapChains();
    glPopMatrix();
}

void R_DrawLiquidChain() {
    const float alpha = r_wateralpha.number;
    const bool sorted = R_TextureSorting();
    if (alpha == 1.0f && sorted) return;
    glLoadMatrixf(r_world_matrix);
    const bool translucent = alpha < 1.0f;
    if (translucent) {
        glEnable(GL_BLEND);
        glColor4f(1, 1, 1, alpha);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    GL_MultitextureOff();
    auto draw_chain = [](world_face_t* chain) {
        for (world_face_t* face = chain; face; face = face->chain_next) {
            GL_BindTextureNumber(face->texmap->texture->gl_texture_number);
            R_DrawTurbulentPolys(face);
        }
    };
    if (!sorted) {
        draw_chain(r_liquid_chain);
        r_liquid_chain = nullptr;
    } else if (model_rec_t* world = cl.world) {
        for (int i = 0; i < world->numtextures; i++) {
            world_texture_t* texture = world->textures[i];
            if (!texture || !texture->draw_chain || !(texture->draw_chain->flags & FACE_WARPED)) continue;
            draw_chain(texture->draw_chain);
            texture->draw_chain = nullptr;
        }
    }
    if (translucent) {
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glColor4f(1, 1, 1, 1);
        glDisable(GL_BLEND);
    }
}
