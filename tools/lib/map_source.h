// Box-brush map descriptions: entity blocks of "key" "value" pairs with optional lines
//   box x0 y0 z0 x1 y1 z1 texture [scale]
// The first entity is the world; its boxes are the world's geometry. Every other entity with
// boxes becomes a brush submodel "*N". A box's contents follow its texture: "*slime..." slime,
// "*lava..." lava, any other "*..." water, "sky..." sky, everything else solid.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct map_box_t {
    double mins[3];
    double maxs[3];
    std::string texture;
    double scale = 1; // world units per texel
    int line = 0;
};

struct map_entity_t {
    std::vector<std::pair<std::string, std::string>> keys;
    std::vector<map_box_t> boxes;
    int line = 0;

    // The value of a key, or null.
    const std::string* Find(const std::string& key) const;
    void Set(const std::string& key, const std::string& value);
};

struct map_source_t {
    std::vector<map_entity_t> entities;
};

// Keys the compiler reads (the game program's field names).
inline constexpr const char* MAP_KEY_CLASS = "spawn_class";
inline constexpr const char* MAP_KEY_POSITION = "position";
inline constexpr const char* MAP_KEY_MODEL = "model_path";
inline constexpr const char* MAP_KEY_LIGHT = "light";
inline constexpr const char* MAP_KEY_STYLE = "style";

// False with "NAME:LINE: text" in error.
bool MAP_Parse(const std::string& text, const std::string& file_name, map_source_t* out, std::string* error);
int MAP_ContentsOfTexture(const std::string& texture);
// Higher wins where boxes overlap: solid, sky, lava, slime, water, empty.
int MAP_ContentsRank(int contents);
bool MAP_IsOpaque(int contents);
// Reads "x y z"; false when the text is not three numbers.
bool MAP_ParseVector(const std::string& text, double out[3]);
