// The sample game's start level run for 300 physics frames with its own program: a player steered
// from the start through the door and up the steps to the ledge, the door, the platform and the
// walker, dumped every ten frames against a checked-in record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "server/monster.h"
#include "server/physics.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/server/level_fixture.h"
#include "tests/support/harness.h"

namespace {

const char* const kDumpPath = MORVEK_SOURCE_DIR "/tests/server/golden/physics_replay.txt";

constexpr int kFrames = 300;
constexpr float kSpeed = 200;

// A point of the player's route, and the frame he waits there for.
struct waypoint_t {
    float x, y;
    int until_frame;
};

// From the start through the door and the corridor, round the lava pit and up the steps onto the
// ledge, where he stays.
const std::vector<waypoint_t> kToTheLedge = {{0, 520, 0}, {150, 560, 0}, {150, 800, 0}};
// Round the pit the other way to wait beside the platform until it is up, then under it until
// well after it should have sunk, then out again.
const std::vector<waypoint_t> kUnderThePlatform = {
    {0, 520, 0}, {-150, 540, 0}, {-150, 736, 92}, {0, 736, 170}, {-150, 736, 0}};

class PhysicsReplay : public testing::Test {
protected:
    void SetUp() override {
        mount_ = Level_MountSample();
        Level_StartFromSearchPath("maps/start.bsp");
        Harness_TakeSlot(0);
        server_persistent.client_slots[0].in_game = 1;
        static const char* text;
        text = server_level.map_model->entity_text;
        vm_run_t run = Vm_InFrame([] { ED_LoadFromFile(text); });
        ASSERT_FALSE(run.aborted) << run.out;
        server_level.phase = LEVEL_ACTIVE;
        player_ = EDICT_NUM(1);
        // As the signon spawns him: his parameters, then the program's connect and spawn.
        pr_global_struct->self_entity = EDICT_TO_PROG(player_);
        ASSERT_FALSE(Vm_Call(pr_global_struct->new_parms_fn).aborted);
        ASSERT_FALSE(Vm_Call(pr_global_struct->client_connect_fn).aborted);
        ASSERT_FALSE(Vm_Call(pr_global_struct->client_spawn_fn).aborted);
        // The walker bites once it has caught up; the replay is about where everything goes.
        player_->v.state_flags = static_cast<float>(PR_TruncToInt(player_->v.state_flags) | ENT_GOD_MODE);
        door_ = Spawned("door");
        platform_ = Spawned("platform");
        walker_ = Spawned("walker");
        ASSERT_TRUE(door_ && platform_ && walker_);
        // The walker's chase draws random numbers, as does every host frame.
        COM_SeedRand(12);
    }
    void TearDown() override { Level_UnmountSample(mount_); }

    static edict_rec_t* Spawned(const char* cls) {
        for (int n = 0; n < server_level.num_edicts; n++) {
            edict_rec_t* e = EDICT_NUM(n);
            if (!e->is_free && std::strcmp(PR_GetString(e->v.spawn_class), cls) == 0) return e;
        }
        return nullptr;
    }
    // Sets the player's velocity toward the next point of the route, keeping what physics made
    // of its z; the index of the point he heads for or waits at.
    size_t Steer(const std::vector<waypoint_t>& route, int frame) {
        while (leg_ < route.size()) {
            const waypoint_t& w = route[leg_];
            float dx = w.x - player_->v.position[0], dy = w.y - player_->v.position[1];
            float d = std::sqrt(dx * dx + dy * dy);
            if (d > 1) {
                // Slower for the last frame, so he stops on the point.
                float speed = std::min(kSpeed, d * 10);
                player_->v.linear_velocity[0] = dx / d * speed;
                player_->v.linear_velocity[1] = dy / d * speed;
                player_->v.look_angles[1] = static_cast<float>(std::atan2(dy, dx) * 180 / M_PI_DOUBLE);
                return leg_;
            }
            if (frame < w.until_frame) break;
            leg_++;
        }
        player_->v.linear_velocity[0] = player_->v.linear_velocity[1] = 0;
        return leg_;
    }
    // One line per edict that moves.
    static std::string Dump(int frame) {
        std::string text;
        for (int n = 1; n < server_level.num_edicts; n++) {
            edict_rec_t* e = EDICT_NUM(n);
            if (e->is_free || PR_TruncToInt(e->v.motion_kind) == MOVETYPE_FIXED) continue;
            char line[160];
            std::snprintf(line, sizeof(line), "%d %d %s %.1f %.1f %.1f %d\n", frame, n, PR_GetString(e->v.spawn_class),
                          static_cast<double>(e->v.position[0]), static_cast<double>(e->v.position[1]),
                          static_cast<double>(e->v.position[2]), PR_TruncToInt(e->v.state_flags));
            text += line;
        }
        return text;
    }
    static bool Frame(int frame) {
        vm_run_t run = Vm_InFrame([] {
            host_frame_delta = 0.1;
            SV_Physics();
        });
        EXPECT_FALSE(run.aborted) << "frame " << frame << ": " << run.out;
        EXPECT_EQ(run.out.find("NULL function"), std::string::npos) << "frame " << frame << ": " << run.out;
        return !run.aborted;
    }

    level_sample_mount_t mount_{};
    edict_rec_t* player_ = nullptr;
    edict_rec_t* door_ = nullptr;
    edict_rec_t* platform_ = nullptr;
    edict_rec_t* walker_ = nullptr;
    size_t leg_ = 0;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

// The lines that differ, "-" expected and "+" actual, with their line numbers.
std::string LineDiff(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    std::string diff;
    int shown = 0;
    for (size_t i = 0; i < std::max(expected.size(), actual.size()) && shown < 40; i++) {
        const std::string* e = i < expected.size() ? &expected[i] : nullptr;
        const std::string* a = i < actual.size() ? &actual[i] : nullptr;
        if (e && a && *e == *a) continue;
        diff += "line " + std::to_string(i + 1) + ":\n";
        if (e) diff += "- " + *e + "\n";
        if (a) diff += "+ " + *a + "\n";
        shown++;
    }
    return diff;
}

TEST_F(PhysicsReplay, TheStartLevelPlaysAsRecorded) {
    std::string dump = "# frame, edict, class, position, state flags; every tenth of 300 frames of 0.1 s\n";
    float door_top = 0, platform_top = 0, platform_bottom = 1000;
    bool door_closed_again = false;
    for (int frame = 1; frame <= kFrames; frame++) {
        Steer(kToTheLedge, frame);
        ASSERT_TRUE(Frame(frame));
        door_top = std::max(door_top, door_->v.position[2]);
        door_closed_again = door_closed_again || (door_top > 95 && door_->v.position[2] == 0);
        platform_top = std::max(platform_top, platform_->v.position[2]);
        if (platform_top > 127) platform_bottom = std::min(platform_bottom, platform_->v.position[2]);
        if (frame % 10 == 0) dump += Dump(frame);
    }
    // What the record shows, said plainly.
    // Both rise by tenths of their travel, so their tops are that near.
    EXPECT_NEAR(door_top, 96, 1e-3f);
    EXPECT_TRUE(door_closed_again);
    EXPECT_NEAR(platform_top, 128, 1e-3f);
    EXPECT_EQ(platform_bottom, 0);
    EXPECT_GT(player_->v.position[1], 776);
    EXPECT_FLOAT_EQ(player_->v.position[2], 128 + 24 + DIST_EPSILON);
    EXPECT_FLOAT_EQ(walker_->v.position[2], 128 + 24 + DIST_EPSILON);
    EXPECT_TRUE(SV_WithinReach(walker_, player_, 10));
    EXPECT_EQ(PR_TruncToInt(walker_->v.state_flags) & ENT_ON_GROUND, ENT_ON_GROUND);
    EXPECT_EQ(walker_->v.hostile_entity, EDICT_TO_PROG(player_));
    EXPECT_GE(walker_->v.anim_frame, 1);

    std::ofstream("physics_replay.actual.txt") << dump;
    std::vector<std::string> expected = Lines(ReadFile(kDumpPath)), actual = Lines(dump);
    EXPECT_EQ(expected.size(), actual.size());
    EXPECT_TRUE(expected == actual) << "the replay differs from " << kDumpPath
                                    << " (this run's dump: physics_replay.actual.txt)\n"
                                    << LineDiff(expected, actual);
}

TEST_F(PhysicsReplay, APlatformWithoutABlockedFunctionWaitsForThePlayerUnderIt) {
    // Without the walker, which would corner him there.
    ED_FreeEdict(walker_);
    std::vector<float> held;
    int left_at = 0, down_at = 0;
    for (int frame = 1; frame <= kFrames && !down_at; frame++) {
        size_t leg = Steer(kUnderThePlatform, frame);
        ASSERT_TRUE(Frame(frame));
        if (leg == 3 && frame > 130) held.push_back(platform_->v.position[2]);
        if (leg == 4 && !left_at && player_->v.position[0] < -64) left_at = frame;
        if (left_at && platform_->v.position[2] == 0) down_at = frame;
    }
    // Above his head, not moving, for as long as he stood there.
    ASSERT_FALSE(held.empty());
    EXPECT_GT(held.front(), 56);
    EXPECT_LT(held.front(), 128);
    for (float z : held) EXPECT_EQ(z, held.front());
    EXPECT_GT(left_at, 0);
    EXPECT_GT(down_at, left_at);
}

} // namespace
