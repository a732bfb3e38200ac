// The frame choosers: an animated wall texture's frame by the client's clock and the entity's
// frame, and a sprite's frame by its number and group timing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/model.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "tests/support/engine.h"
#include "tests/support/scene_world.h"

namespace {

// Makes entity_ the current entity, from which both choosers take the frame and timing they need
// besides the clock. The engine and the sample scene are set up once for the suite.
class Choosers : public testing::Test {
protected:
    static void SetUpTestSuite() {
        TestEngine_Init();
        SceneWorld_Setup(MORVEK_SAMPLE_DIR);
    }
    void SetUp() override {
        entity_ = scene_entity_t{};
        currententity = &entity_;
    }
    void TearDown() override {
        // entity_ is destroyed with the fixture, so the global pointer must move to an entity that
        // outlives it.
        currententity = &cl_entity_slots[0];
        cl.time = 0;
    }
    scene_entity_t entity_{};
};

// Four frames chained as the map loader chains them: total 8, frame k over steps 2k and 2k + 1.
TEST_F(Choosers, AnAnimatedTextureShowsTheFrameOfItsStep) {
    world_texture_t frames[4]{};
    for (int k = 0; k < 4; k++) {
        frames[k].cycle_length = 8;
        frames[k].cycle_start = 2 * k;
        frames[k].cycle_end = 2 * k + 2;
        frames[k].cycle_next = &frames[(k + 1) % 4];
    }
    // A step lasts a tenth of a second and the steps repeat after 8: 1.25 is step 12, 12 mod 8 =
    // 4, frame 2. Negative times round down, so -0.05 is step -1, which wraps to 7 and frame 3.
    // The last time lies far outside the range of a 32-bit step count.
    struct {
        double time;
        int frame;
    } cases[] = {{0, 0}, {0.15, 0}, {0.2, 1}, {1.25, 2}, {0.79, 3}, {0.8, 0}, {-0.05, 3}, {-0.3, 2}, {-1e12, 0}};
    for (const auto& c : cases) {
        cl.time = c.time;
        // The clock alone picks the frame, so the answer must be the same from whichever frame of
        // the ring the search begins.
        for (int start = 0; start < 4; start++)
            EXPECT_EQ(R_TextureAnimation(&frames[start]), &frames[c.frame]) << c.time << " from " << start;
    }
}

// The start map's panel: "+0panel" and "+1panel", with "+apanel" for entities whose frame is
// not 0.
TEST_F(Choosers, AnEntityFrameOtherThanZeroTakesTheAlternateCycle) {
    SceneWorld_Reset();
    model_rec_t* world = SceneWorld_LoadSampleMap("maps/start.bsp");
    world_texture_t* first = nullptr;
    // Slots in the texture table can be null, hence the check before the name is read.
    for (int i = 0; i < world->numtextures; i++)
        if (world->textures[i] && std::strcmp(world->textures[i]->name, "+0panel") == 0) first = world->textures[i];
    ASSERT_NE(first, nullptr);
    cl.time = 0.25;
    EXPECT_STREQ(R_TextureAnimation(first)->name, "+1panel");
    entity_.frame = 1;
    EXPECT_STREQ(R_TextureAnimation(first)->name, "+apanel");
    SceneWorld_Reset();
}

TEST_F(Choosers, ASpriteFrameFollowsItsNumberAndGroupTime) {
    sprite_image_t single{}, a{}, b{}, c{};
    sprite_image_t* members[3] = {&a, &b, &c};
    float intervals[3] = {0.1f, 0.2f, 0.3f};
    // The intervals are end times counted from the start of the group, not durations; the last
    // one, 0.3, is the length of the loop. Time 0.35 wraps to 0.05 and shows a.
    sprite_group_t group = {3, intervals, members};
    struct sprite_t {
        sprite_hdr_t header;
        sprite_frame_ref_t refs[2];
    } sprite{};
    sprite.header.frame_count = 2;
    sprite.header.frames = sprite.refs;
    sprite.refs[0] = {0, &single};
    sprite.refs[1] = {1, &group};
    entity_.frame = 1;
    for (const auto& [time, frame] : {std::pair{0.15, &b}, {0.35, &a}, {0.05, &a}, {0.25, &c}}) {
        cl.time = time;
        EXPECT_EQ(R_SelectSpriteFrame(&sprite.header), frame) << time;
    }
    cl.time = 0.1;
    // The entity's phase is added to the clock: 0.1 + 0.05 = 0.15 falls in the second interval.
    entity_.anim_phase = 0.05f;
    EXPECT_EQ(R_SelectSpriteFrame(&sprite.header), &b);
    // With two frames the valid numbers are 0 and 1. One below and one above both fall back to
    // frame 0 and print a message.
    for (int wrong : {-1, 2}) {
        entity_.frame = wrong;
        TestEngine_BeginCapture();
        EXPECT_EQ(R_SelectSpriteFrame(&sprite.header), &single);
        const std::string out = TestEngine_EndCapture();
        EXPECT_EQ(out, "R_DrawSprite: no such frame " + std::to_string(wrong) + "\n");
    }
}

} // namespace
