// Model table: world maps, brush submodels, alias models and sprites, loaded by name. Brush data
// lives on the low hunk with the level; an alias model lives in the cache as one pointer-free
// block; a sprite lives on the hunk.
#pragma once

#include <cstdint>

#include "core/zone.h"

// The table's records; each renderer allows a number of them (R_ModelTableSize).
constexpr int MAX_MOD_KNOWN = 512;
constexpr int MODEL_NAME_SIZE = 64;
constexpr int BSP_FILE_VERSION = 29;
constexpr int BSP_LUMP_COUNT = 15;
constexpr int BSP_HEADER_SIZE = 4 + BSP_LUMP_COUNT * 8;
constexpr int MAX_MAP_HULLS = 4;
// Visibility rows live in fixed buffers of this many bytes, so maps have at most 8192 leaves.
constexpr int MOD_VIS_ROW_BYTES = 1024;
constexpr int MOD_MAX_VIS_LEAVES = MOD_VIS_ROW_BYTES * 8;
constexpr int MOD_STACK_BUFFER_SIZE = 1024;
// Levels a map's node tree may have: the renderers' walkers recurse once per level.
constexpr int MOD_MAX_NODE_DEPTH = 1024;

constexpr int ALIAS_VERSION = 6;
constexpr int SPRITE_VERSION = 1;
constexpr int ALIAS_MAX_SKIN_HEIGHT = 480;
constexpr int ALIAS_MAX_VERTICES = 2000;
constexpr int ALIAS_NORMAL_COUNT = 162;
// Rows after each skin in the cache block, repeating its last.
constexpr int ALIAS_SKIN_PAD_ROWS = 2;
constexpr int SPRITE_MAX_FRAME_SIDE = 8192;
// Sprite orientations 0 to 4.
constexpr int SPRITE_LAST_KIND = 4;
constexpr int TEXTURE_NAME_SIZE = 16;
constexpr int TEXTURE_MAX_SIDE = 4096;
constexpr int MIP_LEVELS = 4;
constexpr int MAX_FACE_STYLES = 4;
constexpr int AMBIENT_CHANNELS = 4;
// Bytes of mip 0 the warp drawer reads from every liquid texture (a 64 x 64 window).
constexpr int WARP_TEXEL_BYTES = 64 * 64;
constexpr int FACE_MAX_EXTENT = 256;
constexpr int WARP_TEX_EXTENT = 16384;
constexpr int WARP_TEX_MIN = -8192;

// "ZUPO" and "ZUSP" read as little-endian words.
constexpr int32_t ALIAS_MAGIC = ('O' << 24) | ('P' << 16) | ('U' << 8) | 'Z';
constexpr int32_t SPRITE_MAGIC = ('P' << 24) | ('S' << 16) | ('U' << 8) | 'Z';

enum model_load_state_t : int32_t { MODEL_PRESENT = 0, MODEL_NEEDS_LOAD = 1, MODEL_UNREFERENCED = 2 };
enum model_kind_t : int32_t { MODEL_BRUSH = 0, MODEL_SPRITE = 1, MODEL_ALIAS = 2 };

constexpr int CONT_EMPTY = -1;
constexpr int CONT_SOLID = -2;
constexpr int CONT_WATER = -3;
constexpr int CONT_SLIME = -4;
constexpr int CONT_LAVA = -5;
constexpr int CONT_SKY = -6;
constexpr int CONT_CURRENT_FIRST = -9;
constexpr int CONT_CURRENT_LAST = -14;

constexpr int TEXMAP_SPECIAL = 1; // no light map, no extent limit

// world_face_t flags.
constexpr int FACE_PLANE_BACK = 2;
constexpr int FACE_SKY = 4;
constexpr int FACE_WARPED = 16;
constexpr int FACE_TILED = 32;

// Lumps of the BSP file.
enum bsp_lump_t : int {
    LUMP_ENTITIES = 0,
    LUMP_PLANES = 1,
    LUMP_TEXTURES = 2,
    LUMP_VERTICES = 3,
    LUMP_VISIBILITY = 4,
    LUMP_NODES = 5,
    LUMP_TEXMAPS = 6,
    LUMP_FACES = 7,
    LUMP_LIGHTING = 8,
    LUMP_CLIPNODES = 9,
    LUMP_LEAVES = 10,
    LUMP_MARKFACES = 11,
    LUMP_EDGES = 12,
    LUMP_SURFEDGES = 13,
    LUMP_SUBMODELS = 14,
};

// File record sizes.
constexpr int BSP_PLANE_SIZE = 20;
constexpr int BSP_VERTEX_SIZE = 12;
constexpr int BSP_NODE_SIZE = 24;
constexpr int BSP_TEXMAP_SIZE = 40;
constexpr int BSP_FACE_SIZE = 20;
constexpr int BSP_CLIPNODE_SIZE = 8;
constexpr int BSP_LEAF_SIZE = 28;
constexpr int BSP_MARKFACE_SIZE = 2;
constexpr int BSP_EDGE_SIZE = 4;
constexpr int BSP_SURFEDGE_SIZE = 4;
constexpr int BSP_SUBMODEL_SIZE = 64;
constexpr int BSP_MIPTEX_HEADER_SIZE = 40;

struct entity_frag_t;
struct surf_cache_block_t;

struct world_plane_t {
    float normal[3];
    float distance;
    uint8_t axis;          // 0-2 perpendicular to x, y, z; 3-5 other planes
    uint8_t negative_bits; // bit i set when normal[i] < 0
    uint8_t pad[2];
};

struct world_vertex_t {
    float position[3];
};

struct world_edge_t {
    uint16_t vertex[2];
    uint32_t edge_cache_offset;
};

// The texels of the four mip levels follow the record; mip_offset counts from its start.
struct world_texture_t {
    char name[TEXTURE_NAME_SIZE + 1]; // the file's 16 bytes, always terminated here
    uint32_t width;
    uint32_t height;
    int32_t cycle_length; // 0: not animated
    int32_t cycle_start;
    int32_t cycle_end;
    world_texture_t* cycle_next;
    world_texture_t* cycle_alternate;
    int32_t mip_offset[MIP_LEVELS];
};

inline uint8_t* TextureMip(world_texture_t* texture, int level) {
    return reinterpret_cast<uint8_t*>(texture) + texture->mip_offset[level];
}

struct world_texmap_t {
    float axes[2][4]; // s and t vectors, each with its offset
    float mip_bias;
    world_texture_t* texture;
    int32_t flags;
};

struct world_face_t {
    int32_t frame_mark;
    int32_t light_mark_frame;
    uint32_t light_mark_bits; // bit i: dynamic light i reaches the face in light_mark_frame
    world_plane_t* plane;
    int32_t flags;
    int32_t surface_edge_start;
    int32_t surface_edge_count;
    surf_cache_block_t* surf_cache[MIP_LEVELS];
    int16_t tex_min[2];
    int16_t tex_extent[2];
    world_texmap_t* texmap;
    uint8_t light_styles[MAX_FACE_STYLES];
    uint8_t* light_samples; // null when the face has no light samples
};

struct world_node_t;

// The start shared by nodes and leaves: a node's child is either, told apart by contents (0 for a
// node, a negative CONT_* value for a leaf).
struct world_node_common_t {
    int32_t contents;
    int32_t pvs_mark;
    int16_t box[6]; // min x, y, z, max x, y, z
    world_node_t* parent;
};

struct world_node_t : world_node_common_t {
    world_plane_t* plane;
    world_node_common_t* children[2]; // [0] front, [1] back
    uint16_t face_start;
    uint16_t face_count;
};

struct world_leaf_t : world_node_common_t {
    uint8_t* pvs_row; // compressed visibility row, null for none
    entity_frag_t* fragments;
    world_face_t** first_markface;
    int32_t markface_count;
    int32_t sort_key;
    uint8_t ambient_level[AMBIENT_CHANNELS];
};

inline bool IsLeaf(const world_node_common_t* node) { return node->contents < 0; }
inline world_node_t* AsNode(world_node_common_t* node) { return static_cast<world_node_t*>(node); }
inline world_leaf_t* AsLeaf(world_node_common_t* node) { return static_cast<world_leaf_t*>(node); }

struct hull_node_t {
    int32_t plane_index;
    int16_t children[2]; // >= 0 a clip node, < 0 a CONT_* value
};

struct collision_hull_t {
    hull_node_t* nodes;
    world_plane_t* planes;
    int32_t root_node;
    int32_t last_node;
    float hull_min[3];
    float hull_max[3];
    int32_t usable;
};

struct world_submodel_t {
    float bounds_min[3];
    float bounds_max[3];
    float origin[3];
    int32_t hull_roots[MAX_MAP_HULLS];
    int32_t vis_leaves;
    int32_t face_start;
    int32_t face_count;
};

struct model_rec_t {
    char name[MODEL_NAME_SIZE];
    int32_t load_state;
    int32_t kind;
    int32_t frame_count;
    int32_t sync_kind;
    int32_t flags;
    float bounds_min[3];
    float bounds_max[3];
    float radius;

    int32_t face_start;
    int32_t face_count;
    int32_t submodel_count;
    world_submodel_t* submodel_table;
    int32_t plane_count;
    world_plane_t* planes;
    int32_t leaf_count; // after loading, the visible-leaf count of this model's submodel entry
    world_leaf_t* leaves;
    int32_t leaf_total; // the leaves of the file
    int32_t vertex_count;
    world_vertex_t* vertices;
    int32_t edge_count;
    world_edge_t* edges;
    int32_t node_count;
    world_node_t* nodes;
    int32_t texmap_count;
    world_texmap_t* texmaps;
    int32_t face_total;
    world_face_t* faces;
    int32_t surface_edge_count;
    int32_t* surface_edges; // negative: the edge walked backwards
    int32_t hull_node_count;
    hull_node_t* hull_nodes;
    int32_t markface_count;
    world_face_t** markfaces;
    collision_hull_t hulls[MAX_MAP_HULLS];
    int32_t numtextures;
    world_texture_t** textures; // entries may be null
    uint8_t* visibility_data;
    int32_t visibility_size;
    uint8_t* lighting_data;
    int32_t lighting_size;
    char* entity_text;

    cache_handle_t cache; // alias: the cache block; sprite: its hunk data in the data word
};

// Alias models in the cache: one block, every link an i32 offset from its start.
struct packed_vertex_t {
    uint8_t v[3];
    uint8_t normal_index;
};

struct alias_file_hdr_t {
    int32_t magic;
    int32_t version;
    float scale[3];
    float scale_offset[3];
    float bound_radius;
    float eye_offset[3];
    int32_t skin_count;
    int32_t skinwidth;
    int32_t skin_rows;
    int32_t vertex_count;
    int32_t triangle_count;
    int32_t frame_count;
    int32_t sync_kind;
    int32_t flags;
    float size;
};

struct alias_frame_entry_t {
    int32_t kind; // 0 single, 1 group
    packed_vertex_t box_min;
    packed_vertex_t box_max;
    int32_t data_ofs; // the packed vertices, or the alias_frame_group_t
    char name[16];
};

// Followed by frame_count alias_frame_entry_t.
struct alias_cache_hdr_t {
    int32_t header_ofs;
    int32_t texcoord_ofs;
    int32_t skin_ofs;
    int32_t triangle_ofs;
};

struct alias_texcoord_t {
    int32_t seam_flag;
    int32_t s; // 16.16
    int32_t t;
};

struct alias_triangle_t {
    int32_t front_facing;
    int32_t vertex[3];
};

struct alias_skin_entry_t {
    int32_t kind; // 0 single, 1 group
    int32_t cache_ref;
    int32_t data_ofs; // the texels, or the alias_skin_group_t
};

// Followed by count alias_skin_entry_t.
struct alias_skin_group_t {
    int32_t count;
    int32_t intervals_ofs;
};

struct alias_group_frame_t {
    packed_vertex_t box_min;
    packed_vertex_t box_max;
    int32_t data_ofs;
};

// Followed by count alias_group_frame_t.
struct alias_frame_group_t {
    int32_t count;
    int32_t intervals_ofs;
};

template <typename T>
inline T* AliasAt(void* block, int32_t offset) {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(block) + offset);
}
inline alias_frame_entry_t* AliasFrameEntries(alias_cache_hdr_t* header) {
    return reinterpret_cast<alias_frame_entry_t*>(header + 1);
}
inline alias_skin_entry_t* AliasSkinGroupEntries(alias_skin_group_t* group) {
    return reinterpret_cast<alias_skin_entry_t*>(group + 1);
}
inline alias_group_frame_t* AliasGroupFrames(alias_frame_group_t* group) {
    return reinterpret_cast<alias_group_frame_t*>(group + 1);
}

// Sprites on the hunk, with plain pointers.
struct sprite_image_t {
    int32_t width;
    int32_t height;
    void* cache_ref;
    float up;
    float down;
    float left;
    float right;
    uint8_t* texels;        // software: width x height x r_pixbytes bytes, right after the record
    int32_t texture_number; // OpenGL: the frame's texture (it keeps no texels)
};

struct sprite_group_t {
    int32_t count;
    float* intervals;        // count cumulative end times
    sprite_image_t** frames; // count frames
};

struct sprite_frame_ref_t {
    int32_t kind; // 0 single (image), 1 group
    void* data;   // sprite_image_t or sprite_group_t
};

struct sprite_hdr_t {
    int32_t kind;
    int32_t widest;
    int32_t tallest;
    int32_t frame_count;
    float beam_span;
    void* cache_ref;
    sprite_frame_ref_t* frames; // frame_count entries, right after the record
};

extern model_rec_t mod_known[MAX_MOD_KNOWN];
extern int mod_numknown;
extern model_rec_t* loadmodel;
extern char loadname[32];

// Fills the all-visible row and registers "mcache"; once at host start-up.
void Mod_InitNoVis();
// Marks every record unreferenced at a level change.
void Mod_ResetCache();
// Empties the model table, freeing the cached data of alias models: the table as before any load.
// For tools, tests and benchmarks that load one model after another.
void Mod_ClearModels();
model_rec_t* Mod_ForName(const char* name);
model_rec_t* Mod_NumForName(model_rec_t* model, int must_exist);
model_rec_t* Mod_FindAndLoad(const char* name, int must_exist);
void Mod_TouchCached(const char* name);
void* Mod_Extradata(model_rec_t* model);
world_leaf_t* Mod_PointInLeaf(const float* point, model_rec_t* model);
// Both return a row of leaf bits in a buffer the next call of either overwrites.
uint8_t* Mod_LeafVisibility(world_leaf_t* leaf, model_rec_t* model);
uint8_t* Mod_ExpandVisRow(const uint8_t* row, model_rec_t* model);

// Loads file bytes into a claimed record, as Mod_NumForName does once it has read the file.
model_rec_t* Mod_LoadFromBytes(model_rec_t* model, const uint8_t* data, int length);
void Mod_LoadBrushModel(model_rec_t* model, const uint8_t* data, int length);
void Mod_LoadAliasModel(model_rec_t* model, const uint8_t* data, int length);
void Mod_LoadSpriteModel(model_rec_t* model, const uint8_t* data, int length);
float Mod_BoundsRadius(const float* mins, const float* maxs);
void Mod_PrintCache();

// Load errors. Inside a peer scope (models a server or a demo named) they are host errors, so
// the client disconnects; elsewhere they are fatal.
[[noreturn]] void Mod_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
struct mod_peer_scope_t {
    mod_peer_scope_t();
    ~mod_peer_scope_t();
    mod_peer_scope_t(const mod_peer_scope_t&) = delete;
    mod_peer_scope_t& operator=(const mod_peer_scope_t&) = delete;
};
bool Mod_InPeerScope();
