// The box-map compiler: its input errors, leaks, light maps and styles, liquid surfaces, clip
// hulls, texture mappings and its determinism.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "core/model.h"
#include "tools/lib/map_compile.h"
#include "tools/lib/map_light.h"
#include "tools/lib/map_textures.h"

namespace {

// A sealed 256 x 256 x 128 room; extra text goes into the world entity.
std::string Room(const std::string& world_keys, const std::string& extra_boxes, const std::string& entities) {
    // Each string is spliced in as whole lines, so it must end in a newline. world_keys and
    // extra_boxes land inside the world's braces, while entities follow the closing one. The floor
    // and ceiling run out to 144 and so cover the wall tops and bottoms, and the brick walls fit
    // between the stone ones, so the shell touches everywhere without overlapping.
    return "{\n\"spawn_class\" \"world\"\n" + world_keys +
           "box -144 -144 -16 144 144 0 floor\n"
           "box -144 -144 128 144 144 144 ceiling\n"
           "box -144 -144 0 -128 144 128 stone\n"
           "box 128 -144 0 144 144 128 stone\n"
           "box -128 -144 0 128 -128 128 brick\n"
           "box -128 128 0 128 144 128 brick\n" +
           extra_boxes + "}\n" + entities;
}

const std::string START = "{\n\"spawn_class\" \"player_start\"\n\"position\" \"0 0 24\"\n}\n";

// A negative style leaves the key out altogether, which the compiler treats as style 0.
std::string Light(const std::string& position, int level, int style = -1) {
    std::string text = "{\n\"spawn_class\" \"light\"\n\"position\" \"" + position + "\"\n\"light\" \"" + std::to_string(level) + "\"\n";
    if (style >= 0) text += "\"style\" \"" + std::to_string(style) + "\"\n";
    return text + "}\n";
}

map_compile_options_t Options() {
    map_compile_options_t options;
    // Static, because the lambda below is kept in the returned options and runs after this
    // function has ended. A static also needs no capture.
    static const map_palette_t palette = MAP_DefaultPalette();
    options.textures = [](const std::string& name, bsp_miptex_rec* out) { return MAP_MakeTexture(name, palette, out); };
    options.known_texture = MAP_IsSampleTexture;
    return options;
}

// Parse and compile errors come back through the same string. The name t.box is the prefix that
// the expected parse messages carry.
bool CompileText(const std::string& text, bsp_file_t* out, std::string* error, map_compile_stats_t* stats = nullptr) {
    map_source_t source;
    if (!MAP_Parse(text, "t.box", &source, error)) return false;
    return MAP_Compile(source, Options(), out, stats, error);
}

// ASSERT_TRUE would not build in a function that returns a value, so a failed compile is recorded
// here and the caller still goes on with whatever is in out.
bsp_file_t MustCompile(const std::string& text, map_compile_stats_t* stats = nullptr) {
    bsp_file_t out;
    std::string error;
    EXPECT_TRUE(CompileText(text, &out, &error, stats)) << error;
    return out;
}

TEST(BoxMapSource, ErrorsNameTheFileAndLine) {
    struct Case {
        std::string text, error;
    };
    const Case cases[] = {
        {"{\nbox 0 0 0 1 1 1 t\nwhat\n}\n", "t.box:3: unknown line \"what\""},
        {"{\n\"key\" v\n}\n", "t.box:2: a key line is \"key\" \"value\""},
        {"{\n\"k\" \"v\n}\n", "t.box:2: unterminated quote"},
        {"\"k\" \"v\"\n", "t.box:1: text outside an entity"},
        {"{\nbox 0 0 0 8 0 8 t\n}\n", "t.box:2: the box has no volume"},
        {"{\nbox 0 0 0 8 x 8 t\n}\n", "t.box:2: bad number \"x\""},
        {"{\nbox 0 0 0 8 8 t\n}\n", "t.box:2: a box line is: box x0 y0 z0 x1 y1 z1 texture [scale]"},
        {"{\nbox 0 0 0 8 8 8 abcdefghijklmnop\n}\n", "t.box:2: texture names have 1 to 15 characters"},
        {"{\nbox 0 0 0 8 8 8 t 0\n}\n", "t.box:2: the scale lies in 1/64..64"},
        {"{\nbox 0 0 0 8 8 20000 t\n}\n", "t.box:2: the box reaches past +-16000"},
        {"{\n\"a\" \"1\"\n\"a\" \"2\"\n}\n", "t.box:3: key \"a\" given twice"},
        {"{\n{\n", "t.box:2: '{' inside an entity"},
        {"{\n\"a\" \"1\"\n", "t.box:2: entity without its '}'"},
        {"// nothing\n", "t.box:1: no entities"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so text left by an earlier failure cannot satisfy the comparison.
        map_source_t source;
        std::string error;
        EXPECT_FALSE(MAP_Parse(c.text, "t.box", &source, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
    map_source_t source;
    std::string error;
    // The accepted counterpart: a comment after the brace is dropped, but the two slashes inside
    // quotes stay part of the value.
    ASSERT_TRUE(MAP_Parse("{ // the world\n\"message\" \"a // b\"\nbox 8 8 8 0 0 0 t 2\n}\n", "t.box", &source, &error)) << error;
    EXPECT_EQ(*source.entities[0].Find("message"), "a // b");
    EXPECT_EQ(source.entities[0].boxes[0].mins[0], 0); // corners in any order
    EXPECT_EQ(source.entities[0].boxes[0].scale, 2);
}

TEST(BoxMapCompile, LeaksAndUnsealedWorldsAreRefused) {
    bsp_file_t out;
    std::string error;
    // The east wall is missing: the room reaches the outside.
    std::string leaky = "{\n\"spawn_class\" \"world\"\nbox -144 -144 -16 144 144 0 floor\nbox -144 -144 128 144 144 144 ceiling\n"
                        "box -144 -144 0 -128 144 128 stone\nbox -128 -144 0 128 -128 128 brick\n"
                        "box -128 128 0 128 144 128 brick\n}\n" + START;
    EXPECT_FALSE(CompileText(leaky, &out, &error));
    EXPECT_EQ(error, "leak: player_start on line 9 at (0 0 24) lies outside the sealed rooms");
    // A lone solid block with no other entity: nothing can leak, so the missing room itself is the
    // error.
    std::string open = "{\n\"spawn_class\" \"world\"\nbox 0 0 0 64 64 64 stone\n}\n";
    EXPECT_FALSE(CompileText(open, &out, &error));
    EXPECT_EQ(error, "the world has no sealed room: every open space reaches the outside");
    EXPECT_FALSE(CompileText("{\n\"spawn_class\" \"world\"\n}\n", &out, &error));
    EXPECT_EQ(error, "the world has no boxes");
}

TEST(BoxMapCompile, SameInputSameBytes) {
    // The text brings in a liquid, an animated texture and two light styles, so that more of the
    // compiler's tables take part in the comparison.
    std::string text = Room("", "box -64 -64 0 0 0 32 *water1\nbox 64 64 0 96 96 64 +0panel\n",
                            START + Light("0 0 100", 300) + Light("60 60 60", 200, 1));
    // Both sides parse and compile from scratch. Comparing written bytes also catches records that
    // hold the same data in another order.
    EXPECT_EQ(BSP_Write(MustCompile(text)), BSP_Write(MustCompile(text)));
}

// The face on the floor plane z = 0 seen from above, by its lower corner.
const bsp_face_rec* FloorFace(const bsp_file_t& f, float x, float y) {
    for (const auto& face : f.faces) {
        const bsp_plane_rec& p = f.planes[face.plane];
        // Plane type 2 is the z axis, and side 0 means the face looks along the plane's positive
        // normal, here upwards.
        if (p.type != 2 || p.dist != 0 || face.side != 0) continue;
        float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
        for (int k = 0; k < face.edge_count; k++) {
            int e = f.surfedges[face.first_edge + k];
            // A negative surface edge walks its edge backwards, so its starting corner is the
            // second vertex. Taking the start of each edge visits every corner of the face once.
            const auto& v = f.vertices[e >= 0 ? f.edges[e].v[0] : f.edges[-e].v[1]];
            for (int j = 0; j < 2; j++) {
                lo[j] = std::min(lo[j], v[j]);
                hi[j] = std::max(hi[j], v[j]);
            }
        }
        // The borders count as inside, so a point on the seam of two faces gives the one stored
        // first. The result points into f.faces and is valid only as long as f is.
        if (x >= lo[0] && x <= hi[0] && y >= lo[1] && y <= hi[1]) return &face;
    }
    return nullptr;
}

TEST(BoxMapCompile, LightIsTheSumOfLightMinusDistancePlusTheMinimum) {
    // The second light has level 20 but hangs 49 units above the sample height, so its share is
    // negative at every floor sample. It checks that a light out of reach adds nothing instead of
    // taking light away.
    bsp_file_t f = MustCompile(Room("\"light\" \"10\"\n", "", START + Light("0 0 100", 300) + Light("-100 -100 50", 20)));
    const bsp_face_rec* floor = FloorFace(f, 0, 0);
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(floor->styles[0], 0);
    // 255 marks an unused style slot, so the face has just one block of samples.
    EXPECT_EQ(floor->styles[1], 255);
    ASSERT_GE(floor->light_offset, 0);
    // The face is rebuilt from the written file so that MAP_FaceExtents gives the sample grid the
    // light map was laid out on.
    map_light_face_t probe{};
    probe.axis = 2;
    probe.plane = 0;
    const bsp_texmap_rec& t = f.texmaps[floor->texmap];
    std::memcpy(probe.vecs, t.vecs, sizeof(probe.vecs));
    double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
    for (int k = 0; k < floor->edge_count; k++) {
        int e = f.surfedges[floor->first_edge + k];
        const auto& v = f.vertices[e >= 0 ? f.edges[e].v[0] : f.edges[-e].v[1]];
        for (int j = 0; j < 2; j++) {
            lo[j] = std::min<double>(lo[j], v[j]);
            hi[j] = std::max<double>(hi[j], v[j]);
        }
    }
    // The z bounds stay at the zero set by the initializer, which is the height of the floor
    // plane.
    probe.lo[0] = lo[0], probe.lo[1] = lo[1], probe.hi[0] = hi[0], probe.hi[1] = hi[1];
    int tex_min[2], extent[2];
    MAP_FaceExtents(probe, tex_min, extent);
    // Samples sit every 16 texels with one on both ends: an extent of 256 gives 17 in a row.
    int smax = extent[0] / 16 + 1;
    // Sample (i, j) lies at s = x, t = -y, one unit above the floor.
    int checked = 0;
    for (int j = 0; j < extent[1] / 16 + 1; j++)
        for (int i = 0; i < smax; i++) {
            double x = tex_min[0] + 16.0 * i, y = -(tex_min[1] + 16.0 * j);
            if (x <= lo[0] + 1 || x >= hi[0] - 1 || y <= lo[1] + 1 || y >= hi[1] - 1) continue; // pulled onto the face
            // The lights hang at z 100 and 50 and the samples at z 1, hence the heights 99 and 49.
            double d1 = std::sqrt(x * x + y * y + 99.0 * 99.0);
            double d2 = std::sqrt((x + 100) * (x + 100) + (y + 100) * (y + 100) + 49.0 * 49.0);
            // At x = 0, y = 0 the first distance is 99, giving 10 + 201 + 0 = 211.
            double expected = 10 + std::max(0.0, 300 - d1) + std::max(0.0, 20 - d2);
            // The block is stored row by row, smax bytes to a row. The cap is written 255L because
            // std::lround returns long and std::min needs both arguments of one type.
            EXPECT_EQ(f.lighting[floor->light_offset + j * smax + i], std::min(255L, std::lround(expected))) << x << " " << y;
            checked++;
        }
    // Guards against a pass in which the skip above left nothing to compare.
    EXPECT_GT(checked, 4);
}

TEST(BoxMapCompile, StylesGetTheirOwnBlocksFourAtMost) {
    // Five lights of equal level, each with its own style and all within reach of the floor: 200
    // less the height of 99 leaves light to spare. One style more than a face can hold.
    std::string lights = Light("0 0 100", 200) + Light("10 0 100", 200, 1) + Light("20 0 100", 200, 2) +
                         Light("30 0 100", 200, 3) + Light("40 0 100", 200, 4);
    map_compile_stats_t stats;
    bsp_file_t f = MustCompile(Room("", "", START + lights), &stats);
    const bsp_face_rec* floor = FloorFace(f, 0, 0);
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(floor->styles[0], 0);
    EXPECT_EQ(floor->styles[1], 1);
    EXPECT_EQ(floor->styles[2], 2);
    EXPECT_EQ(floor->styles[3], 3);
    EXPECT_NE(stats.warnings.find("light styles beyond four a face were dropped"), std::string::npos);

    // A style-1 light alone: its block only, 255 after it.
    bsp_file_t g = MustCompile(Room("", "", START + Light("0 0 100", 300, 1)));
    const bsp_face_rec* lit = FloorFace(g, 0, 0);
    ASSERT_NE(lit, nullptr);
    EXPECT_EQ(lit->styles[0], 1);
    EXPECT_EQ(lit->styles[1], 255);
    // No light and no minimum: unlit.
    bsp_file_t dark = MustCompile(Room("", "", START));
    for (const auto& face : dark.faces) {
        EXPECT_EQ(face.light_offset, -1);
        EXPECT_EQ(face.styles[0], 255);
    }
    EXPECT_TRUE(dark.lighting.empty());
}

TEST(BoxMapCompile, LiquidSurfacesFaceBothWaysAndSpecialMappings) {
    // The water's top lies at z 32 inside the room, and the sky slab is one unit thick, just below
    // the ceiling.
    bsp_file_t f = MustCompile(Room("", "box -64 -64 0 0 0 32 *water1\nbox -128 -128 127 -64 -64 128 sky1\n",
                                    START + Light("0 0 100", 300)));
    int up = 0, down = 0;
    for (const auto& face : f.faces) {
        const bsp_texmap_rec& t = f.texmaps[face.texmap];
        const std::string& name = f.textures[t.miptex].name;
        // rfind with position 0 can only match at the start, so this is a prefix test.
        bool special = name[0] == '*' || name.rfind("sky", 0) == 0;
        // Compared as two truth values, so an ordinary texture that carries the flag fails just
        // like a special one that lacks it.
        EXPECT_EQ(t.flags == TEXMAP_SPECIAL, special) << name;
        if (special) {
            EXPECT_EQ(face.light_offset, -1);
        }
        const bsp_plane_rec& p = f.planes[face.plane];
        // Both sides share the plane at z 32, and the side field alone tells which way a face
        // looks.
        if (name == "*water1" && p.type == 2 && p.dist == 32) (face.side ? down : up)++;
    }
    EXPECT_GT(up, 0);   // seen from the air
    EXPECT_GT(down, 0); // seen from under the water
}

TEST(BoxMapCompile, ClipHullsAreStoredInPreOrder) {
    bsp_file_t f = MustCompile(Room("", "box -40 -40 0 40 40 40 stone\n", START));
    // The world is the only submodel, and the checks below index it, so a wrong count must stop
    // the test.
    ASSERT_EQ(f.submodels.size(), 1u);
    for (size_t i = 0; i < f.clipnodes.size(); i++)
        for (int16_t child : f.clipnodes[i].children)
            if (child >= 0) {
                // A child of zero or more is a clip node index, while a negative one is a contents
                // value and ends the branch. In pre-order a parent comes before its children, so
                // each index must be larger than its parent's.
                EXPECT_GT(child, static_cast<int>(i));
            }
    // The roots of hulls 1 to 3 must be real nodes. They rise because the hulls lie one after
    // another in the shared clip node array.
    for (int h = 1; h < 4; h++) EXPECT_GE(f.submodels[0].head_nodes[h], 0);
    EXPECT_LT(f.submodels[0].head_nodes[1], f.submodels[0].head_nodes[2]);
    EXPECT_LT(f.submodels[0].head_nodes[2], f.submodels[0].head_nodes[3]);
    for (const auto& p : f.planes) {
        EXPECT_GE(p.type, 0);
        EXPECT_LE(p.type, 2); // boxes only make axial planes, with positive normals
        // For an axial plane the type is also the index of its axis, so it picks the one component
        // that must be 1.
        EXPECT_EQ(p.normal[p.type], 1.0f);
    }
}

TEST(BoxMapCompile, AnimatedTexturesBringTheirOtherFrames) {
    // Only frame 0 is named in the source, so the other names can only have been added by the
    // compiler.
    bsp_file_t f = MustCompile(Room("", "box 64 64 0 96 96 64 +0panel\n", START));
    std::set<std::string> names;
    for (const auto& t : f.textures) names.insert(t.name);
    EXPECT_TRUE(names.count("+0panel"));
    EXPECT_TRUE(names.count("+1panel"));
    EXPECT_TRUE(names.count("+apanel"));
}

TEST(BoxMapCompile, ScaledTexturesSplitToFitTheExtentLimit) {
    // Texels a quarter unit wide make the 256-wide slab 1024 texels wide.
    bsp_file_t f = MustCompile(Room("", "box -128 -128 0 128 128 1 metal 0.25\n", START + Light("0 0 100", 300)));
    int pieces = 0;
    for (const auto& face : f.faces) {
        const bsp_texmap_rec& t = f.texmaps[face.texmap];
        if (f.textures[t.miptex].name != "metal") continue;
        map_light_face_t probe{};
        const bsp_plane_rec& p = f.planes[face.plane];
        // The slab may also show faces that stand upright, so the axis comes from the plane and
        // all three bounds are measured, unlike on the floor.
        probe.axis = p.type;
        probe.plane = p.dist;
        std::memcpy(probe.vecs, t.vecs, sizeof(probe.vecs));
        for (int j = 0; j < 3; j++) {
            probe.lo[j] = 1e9;
            probe.hi[j] = -1e9;
        }
        for (int k = 0; k < face.edge_count; k++) {
            int e = f.surfedges[face.first_edge + k];
            const auto& v = f.vertices[e >= 0 ? f.edges[e].v[0] : f.edges[-e].v[1]];
            for (int j = 0; j < 3; j++) {
                probe.lo[j] = std::min<double>(probe.lo[j], v[j]);
                probe.hi[j] = std::max<double>(probe.hi[j], v[j]);
            }
        }
        int tex_min[2], extent[2];
        MAP_FaceExtents(probe, tex_min, extent);
        // A face may span at most 256 texels each way. At scale 0.25 that is 64 units, so the 256
        // units of the top take four pieces in each direction.
        EXPECT_LE(extent[0], 256);
        EXPECT_LE(extent[1], 256);
        pieces++;
    }
    EXPECT_GE(pieces, 16); // the top alone needs 4 x 4 pieces
}

} // namespace
