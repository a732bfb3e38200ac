// Temporary entities read from server messages: each event's particles, light and sound, the
// beams and their segments, and what a flood of events does to the fixed pools.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/temp_entities.h"
#include "core/common.h"
#include "core/filesys.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "core/zone.h"
#include "render/renderer.h"
#include "tests/client/client_fixture.h"
#include "tests/support/particle_pool.h"
#include "tests/support/temp_dir.h"

namespace {

// Writes temporary entity events into message blocks, parses them as the client would, and checks
// the particles, lights, sounds and beams they leave behind. Point events take effect while they
// are parsed. A beam event just fills a slot in the beam table, and CL_UpdateTempEntities later
// turns the live beams into segment entities for the frame, so beam tests parse first and then
// call Segments. The pools and tables are globals that keep their contents between events, so
// tests that loop over cases clear or replace what the last case left.
constexpr double kStep = 1.0 / 64;
// Well above 1024, the largest burst tested, so a particle count is not cut short by a full pool.
constexpr int kPool = 8192;

class TempEntityTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        EnterLevel();
        UseParticlePool(kPool);
        CL_LoadTempEntitySounds();
        cl.time = 10;
        // A beam whose entity is the view entity starts from that entity's position, so the other
        // tests use different numbers to keep the start they sent.
        cl.view_ent_num = 1;
        // A zero radius marks an unused light, which is what the search for a lit one relies on.
        for (dyn_light_t& light : cl_dyn_lights) light = dyn_light_t{};
        Doubles_ClearTrace();
    }

    // The event goes through the protocol's own writer and then the parser. In the result, whole
    // tells whether the block was read to its end and out holds what was printed.
    parse_run_t Point(int event, const float at[3]) {
        return Parse(Block([&](sizebuf* out) { Proto_WriteTempPoint(out, event, at); }));
    }
    parse_run_t Beam(int entity, const float start[3], const float end[3], int event = TEV_BOLT_BEAM) {
        return Parse(Block([&](sizebuf* out) { Proto_WriteTempBeam(out, event, entity, start, end); }));
    }
    // The segments this frame's beam pass hands to the renderer.
    std::vector<const scene_entity_t*> Segments() {
        // The beam pass adds to the render list, and a list left full by an earlier pass would cut
        // the segments short.
        cl_render_list.count = 0;
        CL_UpdateTempEntities();
        std::vector<const scene_entity_t*> out;
        // These point into the shared slots, which the next pass fills again from the start, so a
        // result is good until Segments is called once more.
        for (int i = 0; i < cl_temp_entities_used; i++) out.push_back(&cl_temp_slots[i]);
        return out;
    }
};

TEST_F(TempEntityTest, EachEventsParticlesLightAndSound) {
    const float at[3] = {64, -32, 16};
    struct Case {
        int event;
        size_t particles;
        int color_low, color_high; // every particle's colour lies within
        bool light;
        const char* sound; // null: none; "impact": tink or ric
    } cases[] = {
        {TEV_SPIKE, 10, 0, 7, false, "impact"},
        {TEV_SUPER_SPIKE, 20, 0, 7, false, "impact"},
        {TEV_GUNSHOT, 20, 0, 7, false, nullptr},
        {TEV_EXPLOSION, 1024, 111, 111, true, "weapons/r_exp3.wav"},
        {TEV_TAR_EXPLOSION, 1024, 66, 155, false, "weapons/r_exp3.wav"},
        {TEV_WIZARD_SPIKE, 30, 16, 23, false, "wizard/hit.wav"},
        {TEV_KNIGHT_SPIKE, 20, 224, 231, false, "hknight/hit.wav"},
        {TEV_LAVA_SPLASH, 1024, 224, 231, false, nullptr},
        {TEV_TELEPORT, 896, 7, 14, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // Pool, lights and trace start afresh for each row, so the counts belong to this event
        // alone.
        UseParticlePool(kPool);
        for (dyn_light_t& light : cl_dyn_lights) light = dyn_light_t{};
        Doubles_ClearTrace();
        ASSERT_TRUE(Point(c.event, at).whole);

        const auto particles = ActiveParticles();
        EXPECT_EQ(particles.size(), c.particles);
        for (const particle_rec_t* p : particles) {
            EXPECT_GE(p->color, c.color_low);
            EXPECT_LE(p->color, c.color_high);
        }
        if (c.event == TEV_EXPLOSION) {
            for (const particle_rec_t* p : particles)
                EXPECT_TRUE(p->kind == PARTICLE_BURST || p->kind == PARTICLE_BURST_FAST);
        }
        if (c.event == TEV_TAR_EXPLOSION) {
            // The table's range of 66 to 155 covers two separate bands: the slower kind stays at
            // 71 or below and the fast kind at 150 or above. A particle of a third kind fails too.
            for (const particle_rec_t* p : particles)
                EXPECT_TRUE(p->kind == PARTICLE_BLOB ? p->color <= 71 : p->kind == PARTICLE_BLOB_FAST && p->color >= 150);
        }

        const dyn_light_t* light = nullptr;
        for (const dyn_light_t& l : cl_dyn_lights)
            if (l.radius != 0) light = &l;
        ASSERT_EQ(light != nullptr, c.light);
        if (light) {
            EXPECT_EQ(light->owner_key, 0);
            EXPECT_EQ(light->radius, 350);
            // The light lives half a second from the cl.time of 10 set in SetUp.
            EXPECT_FLOAT_EQ(light->expire_time, 10.5f);
            EXPECT_EQ(light->decay, 300);
            EXPECT_TRUE(VectorCompare(light->origin, at));
        }

        const auto sounds = Traced("S_PlaySound");
        if (!c.sound) {
            EXPECT_TRUE(sounds.empty());
        } else {
            ASSERT_EQ(sounds.size(), 1u);
            // Entity -1, channel 0, full volume, normal attenuation.
            EXPECT_EQ(sounds[0].rfind("S_PlaySound -1 0 1.000000 1.000000 ", 0), 0u) << sounds[0];
            // The spike sounds are picked at random, so here they are checked up to the name; the
            // test over many seeds checks the names.
            if (std::string(c.sound) != "impact") {
                EXPECT_NE(sounds[0].find(c.sound), std::string::npos);
            }
        }
    }
}

// The direction is scaled by 15 to give the velocity, so -0.5 becomes -7.5. The colour is spread
// over its group of eight, so 73 gives 72 to 79.
TEST_F(TempEntityTest, TheServersParticleMessage) {
    const float at[3] = {16, 32, 48};
    const float dir[3] = {1, 0, -0.5f};
    ASSERT_TRUE(Parse(Block([&](sizebuf* out) { Proto_WriteParticle(out, at, dir, 12, 73); })).whole);
    auto particles = ActiveParticles();
    ASSERT_EQ(particles.size(), 12u);
    for (const particle_rec_t* p : particles) {
        EXPECT_EQ(p->kind, PARTICLE_SLOW_FALL);
        EXPECT_GE(p->color, 72);
        EXPECT_LE(p->color, 79);
        EXPECT_FLOAT_EQ(p->velocity[0], 15);
        EXPECT_FLOAT_EQ(p->velocity[2], -7.5f);
    }
    // The full count (the byte 255) is an explosion.
    UseParticlePool(kPool);
    ASSERT_TRUE(Parse(Block([&](sizebuf* out) { Proto_WriteParticle(out, at, dir, PARTICLE_COUNT_FULL, 73); })).whole);
    particles = ActiveParticles();
    ASSERT_EQ(particles.size(), 1024u);
    // The burst has the count and colour of TEV_EXPLOSION; the 73 that was sent plays no part in
    // this particle.
    EXPECT_EQ(particles[0]->color, 111);
}

TEST_F(TempEntityTest, ImpactsTinkFourTimesInFiveAndRicochetOtherwise) {
    const float at[3] = {0, 0, 0};
    int tinks = 0;
    std::set<std::string> heard;
    // Fixed seeds make the outcome the same on every run. Four in five of 400 is 320, and the
    // limits below allow 40 to either side.
    for (uint32_t seed = 0; seed < 400; seed++) {
        UseParticlePool(kPool);
        // Seeding comes right before the event, so the sound depends on this seed and not on the
        // rounds before it.
        COM_SeedRand(seed);
        Doubles_ClearTrace();
        ASSERT_TRUE(Point(TEV_SPIKE, at).whole);
        const auto sounds = Traced("S_PlaySound");
        ASSERT_EQ(sounds.size(), 1u);
        // The sound's name is the last field of the entry, after the final space.
        const std::string name = sounds[0].substr(sounds[0].rfind(' ') + 1);
        heard.insert(name);
        if (name == "weapons/tink1.wav") tinks++;
    }
    EXPECT_EQ(heard, (std::set<std::string>{"weapons/tink1.wav", "weapons/ric1.wav", "weapons/ric2.wav",
                                            "weapons/ric3.wav"}));
    EXPECT_GT(tinks, 280);
    EXPECT_LT(tinks, 360);
}

// The first colour and the count describe a run of palette entries. From 250 with ten colours the
// sixth is 255 and the seventh wraps to 0. A count of 0 must not end in a division by zero or an
// empty run.
TEST_F(TempEntityTest, ColourExplosionsStayWithinThePalette) {
    const float at[3] = {0, 0, 0};
    struct Case {
        int first, count;
        std::set<int> colours;
    } cases[] = {
        {40, 0, {40}},                                                 // no colours counts as one
        {250, 10, {250, 251, 252, 253, 254, 255, 0, 1, 2, 3}},          // wraps within a byte
        {8, 3, {8, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        UseParticlePool(kPool);
        Doubles_ClearTrace();
        ASSERT_TRUE(Parse(Block([&](sizebuf* out) { Proto_WriteTempColorExplosion(out, at, c.first, c.count); })).whole);
        std::set<int> colours;
        const auto particles = ActiveParticles();
        EXPECT_EQ(particles.size(), 512u);
        for (const particle_rec_t* p : particles) {
            EXPECT_EQ(p->kind, PARTICLE_BLOB);
            colours.insert(static_cast<int>(p->color));
        }
        EXPECT_EQ(colours, c.colours);
        EXPECT_EQ(Traced("S_PlaySound").size(), 1u);
    }
}

// A segment is placed for every 30 units begun: 45 gives two, exactly 30 gives one, 60.5 gives
// three, and a beam of no length gives none.
TEST_F(TempEntityTest, BeamsAreChainsOfThirtyUnitSegments) {
    const float start[3] = {8, 8, 8};
    struct Case {
        float length;
        size_t segments;
    } cases[] = {{45, 2}, {30, 1}, {0, 0}, {60.5f, 3}};
    int entity = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // 0.6 and 0.8 form a unit direction, so the end lies the wanted length away.
        const float end[3] = {start[0] + c.length * 0.6f, start[1] + c.length * 0.8f, start[2]};
        ASSERT_TRUE(Beam(entity++, start, end).whole);
        const auto segments = Segments();
        ASSERT_EQ(segments.size(), c.segments);
        for (size_t i = 0; i < segments.size(); i++) {
            // The wire keeps eighths of a unit, which turns the direction a little.
            EXPECT_NEAR(segments[i]->origin[0], start[0] + 30.0f * i * 0.6f, 0.05);
            EXPECT_NEAR(segments[i]->origin[1], start[1] + 30.0f * i * 0.8f, 0.05);
            EXPECT_EQ(segments[i]->model, Mod_ForName("progs/bolt.mdl"));
            EXPECT_EQ(segments[i]->colormap, vid.colormap);
        }
        // Time stands still in this test, so without clearing the table the old beams would add
        // their segments to the next case.
        for (active_beam_t& beam : cl_active_beams) beam = active_beam_t{};
    }
}

// Angles drop their fraction toward zero before 360 is added to negative ones. For (-3, -1, 0) the
// yaw is -161.57, which becomes -161 and then 199. A vertical beam has yaw 0 and pitch 90 or 270.
TEST_F(TempEntityTest, BeamAnglesAreWholeDegrees) {
    const float start[3] = {0, 0, 0};
    struct Case {
        float d[3];
        float pitch, yaw;
    } cases[] = {
        {{0, 0, -5}, 270, 0}, {{0, 0, 5}, 90, 0}, {{2, 1, 1}, 24, 26}, {{-3, -1, 0}, 0, 199}, {{1, -2, -2}, 319, 297},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        // Entity 7 sends every beam, so each replaces the one before and no clearing is needed.
        // The lengths are all below 30, which gives one segment.
        ASSERT_TRUE(Beam(7, start, c.d).whole);
        const auto segments = Segments();
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0]->angles[0], c.pitch);
        EXPECT_EQ(segments[0]->angles[1], c.yaw);
    }
}

TEST_F(TempEntityTest, OneBeamPerShooterAndAFullTableDropsTheNew) {
    const float start[3] = {0, 0, 0};
    const float end[3] = {10, 0, 0};
    const float other_end[3] = {0, 10, 0};
    ASSERT_TRUE(Beam(5, start, end).whole);
    ASSERT_TRUE(Beam(5, start, other_end).whole);
    auto segments = Segments();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0]->angles[1], 90); // the second bolt replaced the first

    // Together with entity 5 these fill the table exactly.
    for (int e = 6; e < 6 + BEAM_SLOTS - 1; e++) ASSERT_TRUE(Beam(e, start, end).whole);
    parse_run_t run = Beam(99, start, end);
    // The extra beam is dropped with a message, but its bytes must still be read, or whatever
    // follows in the block would be misread.
    EXPECT_TRUE(run.whole);
    EXPECT_EQ(run.out, "beam list overflow!\n");
    EXPECT_EQ(Segments().size(), static_cast<size_t>(BEAM_SLOTS));
}

TEST_F(TempEntityTest, ABeamLastsAFifthOfASecondFromItsLastEvent) {
    const float start[3] = {0, 0, 0};
    const float end[3] = {10, 0, 0};
    ASSERT_TRUE(Beam(5, start, end).whole);
    // Steps of 1/64 are exact in binary, so the times carry no rounding. The renewal at 10.125
    // moves the end from 10.2 to 10.325, which leaves the beam alive at 10.3125 and gone at
    // 10.328.
    cl.time = 10 + 8 * kStep;
    ASSERT_TRUE(Beam(5, start, end).whole); // renewed by the shooter's next event
    cl.time = 10 + 20 * kStep;
    EXPECT_EQ(Segments().size(), 1u);
    cl.time = 10 + 21 * kStep;
    EXPECT_EQ(Segments().size(), 0u);
    // An expired slot is free again.
    ASSERT_TRUE(Beam(6, start, end).whole);
    EXPECT_EQ(Segments().size(), 1u);
}

TEST_F(TempEntityTest, TheViewEntitysBeamFollowsIt) {
    const float start[3] = {0, 0, 0};
    const float end[3] = {100, 0, 0};
    ASSERT_TRUE(Beam(1, start, end).whole);
    // Moving the entity 40 units along the beam replaces the start but not the end, so 60 of the
    // 100 units remain, with segments at 40 and 70.
    cl_entity_slots[1].origin[0] = 40;
    cl_entity_slots[1].origin[1] = 0;
    cl_entity_slots[1].origin[2] = 0;
    const auto segments = Segments();
    ASSERT_EQ(segments.size(), 2u); // 60 units left
    EXPECT_FLOAT_EQ(segments[0]->origin[0], 40);
    EXPECT_FLOAT_EQ(segments[1]->origin[0], 70);
}

TEST_F(TempEntityTest, SixtyFourSegmentsAFrameAtMost) {
    const float start[3] = {0, 0, 0};
    const float end[3] = {900, 0, 0};
    // Each beam of 900 units needs 30 segments, 90 in all, so the third is cut off after four.
    for (int e = 10; e < 13; e++) ASSERT_TRUE(Beam(e, start, end).whole);
    EXPECT_EQ(Segments().size(), static_cast<size_t>(TEMP_ENTITY_SLOTS));
    EXPECT_EQ(cl_render_list.count, TEMP_ENTITY_SLOTS);
    // A nearly full render list leaves room for what it holds.
    cl_render_list.count = RENDER_LIST_SIZE - 3;
    // Called directly because Segments would empty the list and lose the count just set.
    CL_UpdateTempEntities();
    EXPECT_EQ(cl_temp_entities_used, 3);
    EXPECT_EQ(cl_render_list.count, RENDER_LIST_SIZE);
}

// The rolls come out the same for the same time without any seeding, so redrawing a frame does not
// make the bolt flicker. The second time is 2.2 billion milliseconds, more than a signed 32-bit
// number holds.
TEST_F(TempEntityTest, SegmentRollsRepeatForEqualTimes) {
    const float start[3] = {0, 0, 0};
    const float end[3] = {100, 0, 0};
    struct Case {
        double time;
        float rolls[4];
    } cases[] = {{12.5, {170, 319, 101, 186}}, {2200000, {162, 251, 298, 313}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // Set before the event, since a beam's life is counted from the time at which it is
        // parsed.
        cl.time = c.time;
        ASSERT_TRUE(Beam(3, start, end).whole);
        for (int repeat = 0; repeat < 2; repeat++) {
            const auto segments = Segments();
            ASSERT_EQ(segments.size(), 4u);
            for (int i = 0; i < 4; i++) EXPECT_EQ(segments[i]->angles[2], c.rolls[i]) << i;
        }
    }
}

TEST_F(TempEntityTest, ABeamModelTheGameCannotLoadDisconnects) {
    // A game directory in front whose bolt is no model: the server's event ends the connection
    // with the loader's words, and the program goes on.
    TempDir mod;
    mod.Write("progs/bolt3.mdl", "not a model at all");
    // Pushing a game directory changes both the search path and com_gamedir, so both are saved
    // here and put back straight after the parse.
    search_path_t* const saved_paths = com_searchpaths;
    const std::string saved_gamedir = com_gamedir;
    COM_PushGameDir(mod.path().c_str());
    const float start[3] = {0, 0, 0};
    const float end[3] = {10, 0, 0};
    // No other test here sends TEV_BOLT3_BEAM, so the model has not already been loaded from the
    // regular files by one of them.
    parse_run_t run = Beam(5, start, end, TEV_BOLT3_BEAM);
    com_searchpaths = saved_paths;
    std::snprintf(com_gamedir, sizeof(com_gamedir), "%s", saved_gamedir.c_str());
    EXPECT_FALSE(run.whole);
    EXPECT_NE(run.out.find("progs/bolt3.mdl"), std::string::npos) << run.out;
    // The failed load must not leave a beam in the table that has no model to draw.
    EXPECT_EQ(Segments().size(), 0u);
}

TEST_F(TempEntityTest, AFloodKeepsEveryPoolFixed) {
    int low_mark = -1, high_mark = -1;
    for (int frame = 0; frame < 200; frame++) {
        Bytes block = Block([&](sizebuf* out) {
            int n = 0;
            // Stopping 32 bytes short leaves room for the last event, so the block stays within
            // 8192 bytes.
            while (out->length < 8192 - 32) {
                const float at[3] = {static_cast<float>(n % 50), 0, 0};
                const float end[3] = {static_cast<float>(n % 50), 500, 0};
                switch (n % 3) {
                case 0: Proto_WriteTempPoint(out, TEV_EXPLOSION, at); break;
                // Forty shooter numbers take turns, so beams are both renewed and competing for
                // slots.
                case 1: Proto_WriteTempBeam(out, TEV_BOLT2_BEAM, 100 + (n / 3) % 40, at, end); break;
                default: Proto_WriteTempColorExplosion(out, at, 250, 0); break;
                }
                n++;
            }
        });
        ASSERT_GE(block.size(), 8000u);
        parse_run_t run = Parse(block);
        ASSERT_TRUE(run.whole) << run.out;
        cl_render_list.count = 0;
        CL_UpdateTempEntities();
        R_AdvanceParticles(static_cast<float>(kStep), 800, nullptr);
        // 200 steps come to a little over three seconds, long enough for beams to expire and their
        // slots to be reused during the flood.
        cl.time += kStep;
        EXPECT_LE(cl_temp_entities_used, TEMP_ENTITY_SLOTS);
        EXPECT_LE(cl_render_list.count, RENDER_LIST_SIZE);
        EXPECT_LE(ActiveParticles().size(), static_cast<size_t>(kPool));
        // The first frame may still load models, so the memory marks are taken after it; from then
        // on neither end of the hunk may move.
        if (frame == 0) {
            low_mark = Hunk_GetLowUsed();
            high_mark = Hunk_GetHighUsed();
        } else {
            ASSERT_EQ(Hunk_GetLowUsed(), low_mark);
            ASSERT_EQ(Hunk_GetHighUsed(), high_mark);
        }
    }
}

} // namespace
