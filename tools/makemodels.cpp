// makemodels: writes the sample game's alias models and sprites, built from simple shapes.
//   makemodels [-palette gfx/palette.lmp] outdir
// Writes progs/player.mdl, progs/walker.mdl, progs/v_blaster.mdl, progs/v_launcher.mdl,
// progs/orb.mdl, progs/bolt.mdl, progs/bolt2.mdl, progs/bolt3.mdl, progs/beam.mdl, progs/flame.mdl,
// progs/flame2.mdl and progs/spark.spr.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/lib/map_textures.h"
#include "tools/lib/mdl_shapes.h"
#include "tools/lib/spr_file.h"

namespace {

constexpr float PI = 3.14159265358979f;

// main fills this before it calls the first builder, and Colour matches against it. Player does
// not go through Colour: its skin names palette indices directly, so another palette changes its
// look but not its texels.
map_palette_t palette;

// Gives a palette index, not a colour, so a texel is only right with the palette it was matched
// against.
uint8_t Colour(int r, int g, int b, bool bright = false) {
    return static_cast<uint8_t>(MAP_NearestColour(palette, r, g, b, bright));
}

// Small texel noise, the same on every run.
int Jitter(int x, int y, int seed, int range) {
    // The mixing is done in unsigned arithmetic, where overflow wraps by definition; in int it
    // would be undefined. The result lies between 0 and range - 1, so range must be above zero.
    // Within a model each noisy rectangle has its own seed, which keeps their patterns apart.
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^ static_cast<uint32_t>(seed) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return static_cast<int>((h >> 16) % static_cast<uint32_t>(range));
}

// Makes missing directories first, so the first model creates progs under the output directory. A
// stream error seen here is reported and returned as false, which stops main; create_directories
// throws instead.
bool Write(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::filesystem::path path = std::filesystem::path(dir) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "makemodels: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

mdl_frame_entry_t Single(mdl_frame_t frame) { return mdl_frame_entry_t{false, {std::move(frame)}, {}}; }

// ---- the player: shirt texels in palette row 1 (16-31), trousers in row 6 (96-111), so the
// client's colour translation shows the player's colours.

std::vector<uint8_t> Player() {
    const int W = 64, H = 48;
    // Seven rectangles that do not overlap share the skin. Left and right limbs use the same one,
    // so a change to it shows on both.
    const mdl_skin_rect_t shirt{0, 0, 32, 24}, pants{32, 0, 32, 24}, face{0, 24, 16, 16}, side{16, 24, 16, 16},
        hair{32, 24, 16, 16}, boots{48, 24, 16, 16}, hands{16, 40, 16, 8};
    mdl_skin_t skin(W, H, 4);
    skin.Fill(shirt, [](int x, int y) {
        // A lambda without a declared return type needs the same type from every return, hence the
        // uint8_t around the bare constants.
        if (y == 18 || y == 19) return uint8_t(18); // a belt line
        // 22, less 3 on every eighth column, plus 0 to 3 gives 19 to 25. Any change has to stay
        // within 16-31, or those texels drop out of the colour translation.
        return static_cast<uint8_t>(22 + (x % 8 == 0 ? -3 : 0) + Jitter(x, y, 1, 4));
    });
    // Gives 97 to 103, within the trouser row.
    skin.Fill(pants, [](int x, int y) { return static_cast<uint8_t>(100 + (x % 16 == 0 ? -3 : 0) + Jitter(x, y, 2, 4)); });
    skin.Fill(side, [](int x, int y) { return static_cast<uint8_t>(120 + Jitter(x, y, 3, 3)); });
    skin.Fill(hands, [](int x, int y) { return static_cast<uint8_t>(119 + Jitter(x, y, 4, 3)); });
    skin.Fill(hair, [](int x, int y) { return static_cast<uint8_t>(82 + Jitter(x, y, 5, 3)); });
    skin.Fill(boots, [](int x, int y) { return static_cast<uint8_t>(3 + Jitter(x, y, 6, 3)); });
    // Rows and columns count from the rectangle's own corner: the face starts at row 24 of the
    // skin, yet its eyes are tested at rows 6 to 8.
    skin.Fill(face, [](int x, int y) {
        if (y < 4) return uint8_t(83);                                  // hair line
        if (y >= 6 && y <= 8 && (x == 4 || x == 5 || x == 10 || x == 11)) return uint8_t(1); // eyes
        if (y == 12 && x >= 5 && x <= 10) return uint8_t(115);          // mouth
        return static_cast<uint8_t>(121 + Jitter(x, y, 7, 2));
    });

    mdl_mesh_t mesh;
    // The point given is the pivot the part turns about: the neck for the head, z 4 for the hips,
    // z 22 for the shoulders. The part numbers run from 0 to 5 and index the pose lists below,
    // which is why those hold six entries.
    int torso = MESH_AddPart(&mesh, {0, 0, 4});
    int head = MESH_AddPart(&mesh, {0, 0, 24});
    int left_leg = MESH_AddPart(&mesh, {0, 5, 4});
    int right_leg = MESH_AddPart(&mesh, {0, -5, 4});
    int left_arm = MESH_AddPart(&mesh, {0, 13, 22});
    int right_arm = MESH_AddPart(&mesh, {0, -13, 22});
    MESH_AddBox(&mesh, torso, {-5, -10, 4}, {5, 10, 24}, {shirt});
    MESH_AddBox(&mesh, head, {-5, -5, 24}, {5, 5, 33}, {side, face, side, side, side, hair});
    for (int leg : {left_leg, right_leg}) {
        // The left leg spans y 1 to 9 and the right -9 to -1, each centred on its pivot at 5 or
        // -5. Move box and pivot together, or the leg swings off its joint.
        float y0 = leg == left_leg ? 1 : -9;
        MESH_AddBox(&mesh, leg, {-4, y0, -16}, {4, y0 + 8, 4}, {pants});
        MESH_AddBox(&mesh, leg, {-4.5f, y0 - 0.5f, -24}, {5.5f, y0 + 8.5f, -16}, {boots});
    }
    for (int arm : {left_arm, right_arm}) {
        float y0 = arm == left_arm ? 10 : -16;
        MESH_AddBox(&mesh, arm, {-3, y0, 4}, {3, y0 + 6, 24}, {shirt});
        MESH_AddBox(&mesh, arm, {-2.5f, y0 + 0.5f, 0}, {2.5f, y0 + 5.5f, 4}, {hands});
    }
    std::vector<mdl_frame_entry_t> frames;
    frames.push_back(Single(MESH_Frame(mesh, "stand", {})));
    // s takes the values 0, 0.87, 0.87, 0, -0.87, -0.87, so the legs swing up to about 26 degrees
    // and the sixth frame leads back into the first. Each arm swings against the leg on its own
    // side.
    for (int i = 0; i < 6; i++) {
        float s = std::sin(2 * PI * i / 6);
        std::vector<mdl_pose_t> poses(6);
        poses[left_leg].angles = {0, 30 * s, 0};
        poses[right_leg].angles = {0, -30 * s, 0};
        poses[left_arm].angles = {0, -25 * s, 0};
        poses[right_arm].angles = {0, 25 * s, 0};
        // The upper body rises by up to 0.87 whenever the legs are apart, twice in a cycle; the
        // legs get no offset.
        float bob = std::fabs(s);
        for (auto* p : {&poses[torso], &poses[head], &poses[left_arm], &poses[right_arm]}) p->offset = {0, 0, bob};
        frames.push_back(Single(MESH_Frame(mesh, "run" + std::to_string(i + 1), poses)));
    }
    {
        std::vector<mdl_pose_t> poses(6);
        poses[left_leg].angles = {0, -20, 0};
        poses[right_leg].angles = {0, 15, 0};
        poses[left_arm].angles = {-40, 0, 0};
        poses[right_arm].angles = {40, 0, 0};
        frames.push_back(Single(MESH_Frame(mesh, "jump", poses)));
    }
    // Falling on his back: the whole body turns about the heels, arms flung out.
    const mdl_vec3 heels{-5, 0, -24};
    // Pitch goes -30, -60, -90. All parts take the same turn about the same point, so the body
    // stays rigid. The arms' poses are then replaced by ones with an added spread of 25, 50 and 75
    // degrees, mirrored left and right; that has to follow the loop that creates the entries.
    for (int i = 0; i < 3; i++) {
        float pitch = -30.0f * static_cast<float>(i + 1);
        std::vector<mdl_pose_t> poses;
        for (int part = 0; part < 6; part++) poses.push_back(MESH_PoseAbout(mesh, part, {0, pitch, 0}, heels));
        for (int arm : {left_arm, right_arm}) {
            mdl_vec3 spread{arm == left_arm ? -25.0f * (i + 1) : 25.0f * (i + 1), pitch, 0};
            poses[arm] = MESH_PoseAbout(mesh, arm, spread, heels);
        }
        frames.push_back(Single(MESH_Frame(mesh, "die" + std::to_string(i + 1), poses)));
    }
    // The frames are now stand at 0, run at 1 to 6, jump at 7 and die at 8 to 10; a frame inserted
    // between them shifts the later numbers. The list is moved from here, so it is not to be used
    // afterwards.
    mdl_model_t model = MESH_Model(mesh, W, H, {{false, {skin.texels}, {}}}, std::move(frames));
    model.eye_offset = {0, 0, 22};
    return MDL_Write(model);
}

// ---- the walker: a hunched, long-armed creature in the player's box (-16 -16 -24 .. 16 16 32),
// standing, then four walking frames.

std::vector<uint8_t> Walker() {
    const int W = 64, H = 32;
    const mdl_skin_rect_t hide{0, 0, 32, 24}, belly{32, 0, 16, 16}, face{48, 0, 16, 16}, limb{32, 16, 32, 16};
    mdl_skin_t skin(W, H, 0);
    skin.Fill(hide, [](int x, int y) { return Colour(70 + 6 * Jitter(x, y, 11, 5), 90 + 4 * Jitter(x, y, 12, 5), 40); });
    skin.Fill(belly, [](int x, int y) { return Colour(140 + 4 * Jitter(x, y, 13, 4), 130, 80); });
    skin.Fill(limb, [](int x, int y) { return Colour(55 + 5 * Jitter(x, y, 14, 4), 70, 30); });
    skin.Fill(face, [](int x, int y) {
        if (y >= 5 && y <= 7 && (x == 4 || x == 5 || x == 10 || x == 11)) return Colour(255, 210, 40, true); // eyes
        if (y == 11 && x >= 4 && x <= 11) return Colour(40, 10, 10);                                        // mouth
        return Colour(80 + 5 * Jitter(x, y, 15, 4), 100, 45);
    });

    mdl_mesh_t mesh;
    int body = MESH_AddPart(&mesh, {0, 0, 0});
    int head = MESH_AddPart(&mesh, {6, 0, 20});
    int left_leg = MESH_AddPart(&mesh, {0, 7, -4});
    int right_leg = MESH_AddPart(&mesh, {0, -7, -4});
    int left_arm = MESH_AddPart(&mesh, {4, 14, 18});
    int right_arm = MESH_AddPart(&mesh, {4, -14, 18});
    // At rest the boxes of all the parts span x -10 to 14, y -16 to 16 and z -24 to 30, so the
    // arms already touch the sides of the player's box.
    MESH_AddBox(&mesh, body, {-10, -12, -4}, {8, 12, 22}, {hide, hide, hide, hide, belly, hide});
    MESH_AddBox(&mesh, head, {2, -7, 18}, {14, 7, 30}, {hide, face, hide, hide, hide, hide});
    for (int leg : {left_leg, right_leg}) {
        float y0 = leg == left_leg ? 2 : -12;
        MESH_AddBox(&mesh, leg, {-5, y0, -24}, {5, y0 + 10, -4}, {limb});
    }
    for (int arm : {left_arm, right_arm}) {
        float y0 = arm == left_arm ? 12 : -16;
        MESH_AddBox(&mesh, arm, {0, y0, -10}, {8, y0 + 4, 20}, {limb});
    }
    std::vector<mdl_frame_entry_t> frames;
    frames.push_back(Single(MESH_Frame(mesh, "stand", {})));
    for (int i = 0; i < 4; i++) {
        // The PI / 4 shift keeps s away from zero: it is about 0.71, 0.71, -0.71, -0.71. So every
        // walking frame has the legs apart, at 25 * 0.71 = 18 degrees, and none repeats the
        // standing pose.
        float s = std::sin(2 * PI * i / 4 + PI / 4);
        std::vector<mdl_pose_t> poses(6);
        poses[left_leg].angles = {0, 25 * s, 0};
        poses[right_leg].angles = {0, -25 * s, 0};
        poses[left_arm].angles = {0, -20 * s, 0};
        poses[right_arm].angles = {0, 20 * s, 0};
        float sway = std::fabs(s);
        for (auto* p : {&poses[body], &poses[head], &poses[left_arm], &poses[right_arm]}) p->offset = {0, 0, sway};
        frames.push_back(Single(MESH_Frame(mesh, "walk" + std::to_string(i + 1), poses)));
    }
    mdl_model_t model = MESH_Model(mesh, W, H, {{false, {skin.texels}, {}}}, std::move(frames));
    model.eye_offset = {0, 0, 24};
    return MDL_Write(model);
}

// ---- the view weapons: drawn at the eye along +x, low on the right (-y); each has an idle
// frame and three of the kick after a shot.

std::vector<mdl_frame_entry_t> ViewWeaponFrames(const mdl_mesh_t& mesh, int gun, float kick_scale) {
    std::vector<mdl_frame_entry_t> frames;
    frames.push_back(Single(MESH_Frame(mesh, "idle", {})));
    const float kick[3] = {-3, -1.5f, -0.5f};
    for (int i = 0; i < 3; i++) {
        // Sized so that index gun exists; a mesh whose gun is part 0 gets one pose.
        std::vector<mdl_pose_t> poses(static_cast<size_t>(gun) + 1);
        // At scale 1 the gun jumps back 3, 1.5 and 0.5 units and turns by twice that in degrees,
        // easing towards the idle frame. At the launcher's 1.6 the first frame has 4.8 units and
        // 9.6 degrees.
        poses[gun].offset = {kick[i] * kick_scale, 0, 0};
        poses[gun].angles = {0, kick[i] * 2 * kick_scale, 0};
        frames.push_back(Single(MESH_Frame(mesh, "shot" + std::to_string(i + 1), poses)));
    }
    return frames;
}

std::vector<uint8_t> Blaster() {
    const int W = 32, H = 32;
    const mdl_skin_rect_t body{0, 0, 16, 16}, barrel{16, 0, 16, 16}, core{0, 16, 16, 16}, grip{16, 16, 16, 16};
    mdl_skin_t skin(W, H, 0);
    skin.Fill(body, [](int x, int y) { return Colour(110 + 4 * Jitter(x, y, 1, 5) + (y < 2 ? 40 : 0), 115 + (y < 2 ? 40 : 0), 130); });
    skin.Fill(barrel, [](int x, int y) { return Colour(70 + 3 * Jitter(x, y, 2, 5), 72, 80); });
    skin.Fill(core, [](int x, int y) { return Colour(120 + 8 * Jitter(x, y, 3, 6), 200, 255, true); });
    skin.Fill(grip, [](int x, int y) { return Colour(60 + 2 * Jitter(x, y, 4, 5), 45, 35); });
    mdl_mesh_t mesh;
    // All the shapes hang on this one part, so the kick moves them together. The barrel starts at
    // x 24, where the body box ends, and the core's centre lies one unit above the body's top, so
    // its lower part is sunk into it.
    int gun = MESH_AddPart(&mesh, {10, -6, -10});
    MESH_AddBox(&mesh, gun, {4, -9, -12}, {24, -3, -6}, {body});
    MESH_AddCylinder(&mesh, gun, 0, {24, -6, -9}, 8, 1.8f, 1.4f, 8, barrel);
    MESH_AddSphere(&mesh, gun, {15, -6, -5}, 2.2f, 4, 8, core);
    MESH_AddBox(&mesh, gun, {6, -8, -17}, {10, -4, -12}, {grip});
    return MDL_Write(MESH_Model(mesh, W, H, {{false, {skin.texels}, {}}}, ViewWeaponFrames(mesh, gun, 1)));
}

// A short, wide tube with a glowing orb showing at its mouth; it kicks harder than the blaster.
std::vector<uint8_t> Launcher() {
    const int W = 32, H = 32;
    const mdl_skin_rect_t tube{0, 0, 16, 16}, band{16, 0, 16, 16}, glow{0, 16, 16, 16}, grip{16, 16, 16, 16};
    mdl_skin_t skin(W, H, 0);
    skin.Fill(tube, [](int x, int y) { return Colour(90 + 3 * Jitter(x, y, 5, 5), 100 + (y % 8 == 0 ? 30 : 0), 70); });
    skin.Fill(band, [](int x, int y) { return Colour(150 + 4 * Jitter(x, y, 6, 5), 120, 50); });
    skin.Fill(glow, [](int x, int y) { return Colour(255, 140 + 10 * Jitter(x, y, 7, 8), 40, true); });
    skin.Fill(grip, [](int x, int y) { return Colour(60 + 2 * Jitter(x, y, 8, 5), 45, 35); });
    mdl_mesh_t mesh;
    int gun = MESH_AddPart(&mesh, {10, -7, -11});
    // The tube runs from x 2 to 24 and narrows from radius 3.4 to 3.0. The band's 3.8 is wider
    // than the tube at x 18, about 3.1, so it stands out. The glow is centred on the mouth and
    // reaches x 26.4, and the grip's top at z -12 ends inside the tube, which leaves no gap.
    MESH_AddCylinder(&mesh, gun, 0, {2, -7, -10}, 22, 3.4f, 3.0f, 10, tube);
    MESH_AddCylinder(&mesh, gun, 0, {18, -7, -10}, 3, 3.8f, 3.8f, 10, band);
    MESH_AddSphere(&mesh, gun, {24, -7, -10}, 2.4f, 4, 8, glow);
    MESH_AddBox(&mesh, gun, {7, -9, -18}, {11, -5, -12}, {grip});
    return MDL_Write(MESH_Model(mesh, W, H, {{false, {skin.texels}, {}}}, ViewWeaponFrames(mesh, gun, 1.6f)));
}

// ---- the projectile: a glowing ball that leaves a trail.

std::vector<uint8_t> Orb() {
    const int W = 16, H = 16;
    mdl_skin_t skin(W, H, 0);
    skin.Fill({0, 0, W, H}, [](int x, int y) { return Colour(255, 140 + 10 * Jitter(x, y, 1, 8), 40, true); });
    mdl_mesh_t mesh;
    int ball = MESH_AddPart(&mesh, {0, 0, 0});
    MESH_AddSphere(&mesh, ball, {0, 0, 0}, 4, 4, 8, {0, 0, W, H});
    std::vector<mdl_frame_entry_t> frames;
    frames.push_back(Single(MESH_Frame(mesh, "fly", {})));
    mdl_model_t model = MESH_Model(mesh, W, H, {{false, {skin.texels}, {}}}, std::move(frames));
    model.flags = 16; // a tracer trail
    return MDL_Write(model);
}

// ---- beam segments: 30 units along +x, drawn end to end with a random roll.

void Ribbon(mdl_mesh_t* mesh, int part, const std::vector<mdl_vec3>& points, float width, const mdl_skin_rect_t& rect) {
    // Written as i + 1 < size because size() - 1 would wrap on an empty list. Fewer than two
    // points add nothing.
    for (size_t i = 0; i + 1 < points.size(); i++) {
        const mdl_vec3& a = points[i];
        const mdl_vec3& b = points[i + 1];
        // Each segment becomes two crossing strips, one widened along y and one along z, so the
        // ribbon does not vanish when one of them is seen edge on. d does not depend on the
        // segment, so neighbouring strips share their end points. A width of 2.5 reaches 1.25 to
        // either side of the line.
        for (int plane = 0; plane < 2; plane++) {
            mdl_vec3 d{0, 0, 0};
            d[plane + 1] = width / 2;
            mdl_vec3 a0{a[0] - d[0], a[1] - d[1], a[2] - d[2]}, a1{a[0] + d[0], a[1] + d[1], a[2] + d[2]};
            mdl_vec3 b0{b[0] - d[0], b[1] - d[1], b[2] - d[2]}, b1{b[0] + d[0], b[1] + d[1], b[2] + d[2]};
            // Both faces of the flat strip.
            mdl_vec3 side{0, 0, 0};
            side[2 - plane] = 1;
            for (float s : {1.0f, -1.0f}) {
                // A strip has no thickness, so the inside point is put one unit to one side of it
                // and then to the other, once for each face. That makes 2 * 2 * 2 = 8 triangles a
                // segment, 48 for a bolt of six.
                mdl_vec3 inside{a[0] - side[0] * s, a[1] - side[1] * s, a[2] - side[2] * s};
                MESH_AddTriangle(mesh, part, {a0, b0, b1}, inside, rect);
                MESH_AddTriangle(mesh, part, {a0, b1, a1}, inside, rect);
            }
        }
    }
}

std::vector<uint8_t> Bolt(int seed, int r, int g, int b, float width) {
    const int W = 16, H = 8;
    mdl_skin_t skin(W, H, 0);
    skin.Fill({0, 0, W, H}, [&](int x, int y) {
        // Row 4 loses nothing, row 7 loses 72 and row 0 loses 96, which darkens the skin towards
        // its edges. The max calls stop a weak channel from going negative, as 60 - 96 would in
        // the second bolt.
        int edge = std::abs(y - H / 2) * 24;
        return Colour(std::max(0, r - edge), std::max(0, g - edge), std::max(0, b - edge) + Jitter(x, y, seed, 20), true);
    });
    mdl_mesh_t mesh;
    int part = MESH_AddPart(&mesh, {0, 0, 0});
    std::vector<mdl_vec3> points;
    for (int i = 0; i <= 6; i++) {
        float x = 5.0f * i;
        // Both ends stay on the x axis, so segments drawn end to end meet whatever their roll. The
        // five points between them move by at most 4 * 0.8 = 3.2 units in y and z.
        bool end = i == 0 || i == 6;
        float y = end ? 0 : (Jitter(i, 0, seed, 9) - 4) * 0.8f;
        float z = end ? 0 : (Jitter(i, 1, seed, 9) - 4) * 0.8f;
        points.push_back({x, y, z});
    }
    Ribbon(&mesh, part, points, width, {0, 0, W, H});
    return MDL_Write(MESH_Model(mesh, W, H, {{false, {skin.texels}, {}}}, {Single(MESH_Frame(mesh, "bolt", {}))}));
}

std::vector<uint8_t> Beam() {
    const int W = 16, H = 8;
    mdl_skin_t skin(W, H, 0);
    skin.Fill({0, 0, W, H}, [](int x, int y) { return Colour(150 + 10 * ((x / 2) % 2) + Jitter(x, y, 9, 20), 150, 160); });
    mdl_mesh_t mesh;
    int part = MESH_AddPart(&mesh, {0, 0, 0});
    // As long as a bolt and equally thick at both ends, so one segment continues the last.
    MESH_AddCylinder(&mesh, part, 0, {0, 0, 0}, 30, 1.5f, 1.5f, 6, {0, 0, W, H});
    return MDL_Write(MESH_Model(mesh, W, H, {{false, {skin.texels}, {}}}, {Single(MESH_Frame(mesh, "beam", {}))}));
}

// ---- torches: full-bright flames that flicker through their frames.

std::vector<uint8_t> Flame(bool big) {
    const int W = 32, H = 16;
    const mdl_skin_rect_t wood{0, 0, 16, 16}, fire{16, 0, 16, 16};
    mdl_skin_t skin(W, H, 0);
    skin.Fill(wood, [](int x, int y) { return Colour(100 + 4 * Jitter(x, y, 1, 6), 64, 36); });
    // Green runs from 120 to 208 in row 0 but only from 60 to 148 in row 15, so the fire gets
    // redder down the rectangle.
    skin.Fill(fire, [](int x, int y) { return Colour(255, 120 + 8 * Jitter(x, y, 2, 12) - 4 * y, 20, true); });
    mdl_mesh_t mesh;
    int stand = MESH_AddPart(&mesh, {0, 0, 0});
    std::vector<int> flames;
    if (big) {
        // The bowl widens from radius 6 to 10 and ends at z -24 + 8 = -16, where the flames stand,
        // 3 units from the axis and a third of a turn apart.
        MESH_AddCylinder(&mesh, stand, 2, {0, 0, -24}, 8, 6, 10, 8, wood);
        for (int k = 0; k < 3; k++) {
            float a = 2 * PI * k / 3;
            mdl_vec3 base{3 * std::cos(a), 3 * std::sin(a), -16};
            flames.push_back(MESH_AddPart(&mesh, base));
            MESH_AddCylinder(&mesh, flames.back(), 2, base, 14, 4, 0, 6, fire);
        }
    } else {
        // The stick ends at z -20 + 22 = 2, where the flame and its pivot start; change these
        // together.
        MESH_AddCylinder(&mesh, stand, 2, {0, 0, -20}, 22, 1.5f, 2, 6, wood);
        flames.push_back(MESH_AddPart(&mesh, {0, 0, 2}));
        MESH_AddCylinder(&mesh, flames.back(), 2, {0, 0, 2}, 10, 3, 0, 6, fire);
    }
    std::vector<mdl_frame_entry_t> frames;
    for (int i = 0; i < 6; i++) {
        // Two parts for the small torch, four for the big one. The stand's pose is left at its
        // default, so only the flames move.
        std::vector<mdl_pose_t> poses(mesh.pivots.size());
        for (size_t k = 0; k < flames.size(); k++) {
            // Each flame runs two frames, a third of the cycle, ahead of the one before it: in the
            // first frame the three have first angles of 0, 6.9 and -6.9 degrees. As the pivots
            // are at the bases, the tips sway and the feet stay put.
            float phase = 2 * PI * (i + 2 * k) / 6;
            poses[flames[k]].angles = {8 * std::sin(phase), 8 * std::cos(phase * 1.3f), 20.0f * i};
        }
        frames.push_back(Single(MESH_Frame(mesh, "burn" + std::to_string(i + 1), poses)));
    }
    mdl_model_t model = MESH_Model(mesh, W, H, {{false, {skin.texels}, {}}}, std::move(frames));
    model.sync_kind = 1;
    return MDL_Write(model);
}

// ---- the spark: a group of four 16 x 16 bursts; 255 is transparent.

std::vector<uint8_t> Spark() {
    spr_model_t sprite;
    sprite.kind = 2; // faces the view plane
    // Cumulative times, so each picture lasts 0.05. There must be one for each picture added in
    // the loop below.
    spr_frame_entry_t group{true, {}, {0.05f, 0.1f, 0.15f, 0.2f}};
    for (int f = 0; f < 4; f++) {
        std::vector<uint8_t> texels(16 * 16, 255);
        float reach = 3.0f + 1.5f * f;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                // 7.5 is the middle of columns 0 to 15, so the burst is symmetric and no texel has
                // dx 0. Upright and level rays are therefore two texels wide (dx -0.5 and 0.5),
                // diagonal ones a single texel.
                float dx = x - 7.5f, dy = y - 7.5f;
                float r = std::sqrt(dx * dx + dy * dy);
                bool ray = std::fabs(dx) < 1 || std::fabs(dy) < 1 || std::fabs(std::fabs(dx) - std::fabs(dy)) < 1;
                // The core is the same in all four pictures, while the rays reach 3, 4.5, 6 and
                // then 7.5. Texels that fail the test keep the transparent 255.
                if (r < 2.0f || (ray && r < reach))
                    texels[static_cast<size_t>(y * 16 + x)] = Colour(255, static_cast<int>(240 - r * 14), static_cast<int>(160 - r * 12), true);
            }
        group.pictures.push_back(SPR_CentredPicture(16, 16, std::move(texels)));
    }
    // The sprite's width and height stay 0, so SPR_Write takes 16 x 16 from the pictures.
    sprite.frames.push_back(std::move(group));
    return SPR_Write(sprite);
}

} // namespace

int main(int argc, char** argv) {
    std::string palette_path, out;
    for (int i = 1; i < argc; i++) {
        // As the last argument, -palette has no value and its dash keeps it from being taken as
        // the directory, so it ends in the usage message, as a second directory does.
        if (std::strcmp(argv[i], "-palette") == 0 && i + 1 < argc)
            palette_path = argv[++i];
        else if (out.empty() && argv[i][0] != '-')
            out = argv[i];
        else {
            std::fprintf(stderr, "usage: makemodels [-palette file] outdir\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "usage: makemodels [-palette file] outdir\n");
        return 2;
    }
    palette = MAP_DefaultPalette();
    if (!palette_path.empty()) {
        std::ifstream in(palette_path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // A file that cannot be opened reads as empty and ends here too. Bytes after the first 768
        // are ignored.
        if (bytes.str().size() < 768) {
            std::fprintf(stderr, "makemodels: %s is no palette (768 bytes needed)\n", palette_path.c_str());
            return 1;
        }
        std::memcpy(palette.data(), bytes.str().data(), 768);
    }
    // && stops at the first failure: later models are neither built nor written, while files
    // already written stay.
    bool ok = Write(out, "progs/player.mdl", Player()) && Write(out, "progs/walker.mdl", Walker()) &&
              Write(out, "progs/v_blaster.mdl", Blaster()) && Write(out, "progs/v_launcher.mdl", Launcher()) &&
              Write(out, "progs/orb.mdl", Orb()) && Write(out, "progs/bolt.mdl", Bolt(1, 180, 200, 255, 2.5f)) &&
              Write(out, "progs/bolt2.mdl", Bolt(2, 255, 140, 60, 2.5f)) &&
              Write(out, "progs/bolt3.mdl", Bolt(3, 220, 230, 255, 4.0f)) && Write(out, "progs/beam.mdl", Beam()) &&
              Write(out, "progs/flame.mdl", Flame(false)) && Write(out, "progs/flame2.mdl", Flame(true)) &&
              Write(out, "progs/spark.spr", Spark());
    return ok ? 0 : 1;
}
