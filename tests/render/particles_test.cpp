// The particle pool: its size from the command line, the spawners, the motion walk each renderer
// runs, and the point file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/common.h"
#include "core/zone.h"
#include "render/particles.h"
#include "server/server.h"
#include "tests/core/filesys_fixture.h"
#include "tests/support/particle_pool.h"

namespace {

// The particle tests watch two global lists, free_particles and active_particles. A spawner takes
// records off the free list and puts them at the head of the active one, so ActiveParticles gives
// the newest first and many checks index from the back. R_AdvanceParticles then walks the active
// list, frees the expired records, hands the others to the plot callback and moves them. Tests
// call UseParticlePool to start again with all records free. The point file tests fill the same
// pool from maps/t.pts and also compare the printed text.
constexpr float kStep = 1.0f / 64;

class ParticleTest : public FileSystemTest {
protected:
    void SetUp() override {
        FileSystemTest::SetUp();
        UseParticlePool(PARTICLE_MIN_COUNT);
        // Expected die times count from this clock: an explosion particle that lives 5 seconds
        // dies at 15.
        cl.time = 10;
        // The counter runs on from trail to trail and decides a tracer's side and colour, so a
        // test needs a known start.
        particle_tracer_count = 0;
    }
};

TEST_F(ParticleTest, PoolSizeFromTheCommandLine) {
    // The largest count whose size in bytes still fits a signed 32-bit integer.
    const int most = static_cast<int>(INT32_MAX / sizeof(particle_rec_t));
    // Values below 512, negative ones included, are raised to 512. A -particles with no value
    // after it counts as absent and gives the default 2048.
    struct Case {
        std::vector<std::string> args;
        int count;
    } cases[] = {
        {{}, 2048},
        {{"-particles", "100"}, 512},
        {{"-particles", "-7"}, 512},
        {{"-particles", "5000"}, 5000},
        {{"-particles", std::to_string(most)}, most},
        {{"-particles"}, 2048}, // the last word, without a value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "none");
        SetArgs(c.args);
        EXPECT_EQ(R_ParticleCountFromArgs(), c.count);
    }
    // One record more would overflow the byte size, so this value ends the program and is not
    // lowered to the limit. EXPECT_EXIT runs the call in a child process, which leaves the test
    // run alive.
    SetArgs({"-particles", std::to_string(most + 1)});
    EXPECT_EXIT(R_ParticleCountFromArgs(), ::testing::ExitedWithCode(1),
                "Bad -particles value: " + std::to_string(most + 1) + " \\(512 to " + std::to_string(most) + "\\)");
}

TEST_F(ParticleTest, TheAllocatedPoolHoldsCountRecordsAndStartsFree) {
    SetArgs({"-particles", "600"});
    const int before = Hunk_GetLowUsed();
    R_AllocParticles();
    // A lower bound only, as the hunk may add its own header and rounding to the 600 records.
    EXPECT_GE(Hunk_GetLowUsed() - before, static_cast<int>(600 * sizeof(particle_rec_t)));
    int free_count = 0;
    for (particle_rec_t* p = free_particles; p; p = p->next) free_count++;
    EXPECT_EQ(free_count, 600);
    EXPECT_EQ(active_particles, nullptr);
    // Puts the test's pool back in place of the one just allocated on the hunk.
    UseParticlePool(PARTICLE_MIN_COUNT);
}

TEST_F(ParticleTest, SpawnersStopQuietlyOnAnEmptyPool) {
    const float at[3] = {0, 0, 0};
    // The explosion uses up all 512 records. The splash and the trail after it find none, and must
    // return with the active list unchanged.
    R_SpawnExplosion(at);
    EXPECT_EQ(ActiveParticles().size(), 512u);
    EXPECT_EQ(free_particles, nullptr);
    R_SpawnTeleportSplash(at);
    float start[3] = {0, 0, 0};
    const float end[3] = {100, 0, 0};
    R_SpawnTrail(start, end, 0);
    EXPECT_EQ(ActiveParticles().size(), 512u);
}

TEST_F(ParticleTest, ExplosionsAndEffects) {
    const float at[3] = {100, 200, 300};
    const float dir[3] = {1, -2, 0.5f};
    R_SpawnParticleEffect(at, dir, 1024, 1024); // the server's full count is an explosion
    auto all = ActiveParticles();
    ASSERT_EQ(all.size(), 512u);
    for (size_t i = 0; i < all.size(); i++) {
        const particle_rec_t* p = all[i];
        EXPECT_EQ(p->color, 111);
        EXPECT_FLOAT_EQ(p->die_time, 15);
        EXPECT_GE(p->ramp, 0);
        EXPECT_LE(p->ramp, 3);
        for (int k = 0; k < 3; k++) {
            // Offsets run from -16 to 15 on each axis and speeds from -256 to 255, so the upper
            // ends are one short of the lower ones.
            EXPECT_GE(p->origin[k], at[k] - 16);
            EXPECT_LE(p->origin[k], at[k] + 15);
            EXPECT_GE(p->velocity[k], -256);
            EXPECT_LE(p->velocity[k], 255);
        }
    }
    // Newest first: the last taken was number 511, odd, a slow burst.
    EXPECT_EQ(all[0]->kind, PARTICLE_BURST);
    EXPECT_EQ(all[1]->kind, PARTICLE_BURST_FAST);

    UseParticlePool(PARTICLE_MIN_COUNT);
    R_SpawnParticleEffect(at, dir, 75, 12);
    all = ActiveParticles();
    ASSERT_EQ(all.size(), 12u);
    for (const particle_rec_t* p : all) {
        EXPECT_EQ(p->kind, PARTICLE_SLOW_FALL);
        // The colour varies within its group of eight: 75 with its low three bits cleared is 72,
        // which gives 72 to 79.
        EXPECT_GE(p->color, 72);
        EXPECT_LE(p->color, 79);
        // The velocity is the direction times 15, here -2 * 15.
        EXPECT_FLOAT_EQ(p->velocity[1], -30);
        EXPECT_LE(p->die_time, 10.4f + 1e-4f);
        for (int k = 0; k < 3; k++) EXPECT_LE(std::fabs(p->origin[k] - at[k]), 8);
    }
}

// Starts from a full free list each time, so the result counts this trail alone and the pool's
// size does not cut it short.
int CountTrail(int kind, float length) {
    UseParticlePool(PARTICLE_MIN_COUNT);
    float start[3] = {0, 0, 0};
    const float end[3] = {length, 0, 0};
    R_SpawnTrail(start, end, kind);
    return static_cast<int>(ActiveParticles().size());
}

TEST_F(ParticleTest, TrailsSpaceTheirParticles) {
    // Kind 0 spends 3 units of length on each particle, so 10, 7, 4 and 1 left give four. Adding
    // 128 to the kind lowers that to 1 unit and gives ten, and kind 4 spends more and gives two. A
    // trail of no length makes none.
    EXPECT_EQ(CountTrail(0, 10), 4);
    EXPECT_EQ(CountTrail(128, 10), 10);
    EXPECT_EQ(CountTrail(4, 10), 2);
    EXPECT_EQ(CountTrail(2, 0), 0);

    // A spacing of 3 still advances one unit each: the four lie about 0, 1, 2 and 3 out.
    UseParticlePool(PARTICLE_MIN_COUNT);
    float start[3] = {0, 0, 0};
    const float end[3] = {10, 0, 0};
    R_SpawnTrail(start, end, 0);
    const auto trail = ActiveParticles();
    for (size_t i = 0; i < trail.size(); i++) {
        // The list is newest first, so the last entry was spawned first and lies about 0 units
        // along; with four particles, entry 0 lies about 3 along.
        const float along = static_cast<float>(trail.size() - 1 - i);
        EXPECT_GE(trail[i]->origin[0], along - 3);
        EXPECT_LE(trail[i]->origin[0], along + 2);
        EXPECT_EQ(trail[i]->kind, PARTICLE_FIRE);
        EXPECT_FLOAT_EQ(trail[i]->die_time, 12);
    }
    EXPECT_FLOAT_EQ(start[0], 4); // advanced in place

    // Unused kinds get only the common set-up.
    UseParticlePool(PARTICLE_MIN_COUNT);
    float odd[3] = {5, 5, 5};
    R_SpawnTrail(odd, end, 77);
    const auto plain = ActiveParticles();
    ASSERT_FALSE(plain.empty());
    // The last entry is the first one spawned, so it sits at the start point itself, with no
    // random offset from a kind's own rule.
    EXPECT_EQ(plain.back()->kind, PARTICLE_STILL);
    EXPECT_EQ(plain.back()->color, 0);
    EXPECT_FLOAT_EQ(plain.back()->origin[0], 5);
}

TEST_F(ParticleTest, TracersAlternateSidesAndColourByTheCounter) {
    float start[3] = {0, 0, 0};
    // Tracers take 3 units of length each: 24 / 3 = 8.
    const float end[3] = {24, 0, 0}; // eight particles along +x
    R_SpawnTrail(start, end, 3);
    auto trail = ActiveParticles();
    ASSERT_EQ(trail.size(), 8u);
    for (int n = 0; n < 8; n++) {
        // Undoes the newest-first order, so n counts in the order of spawning.
        const particle_rec_t* p = trail[7 - n];
        SCOPED_TRACE(n);
        // The colour follows bit 2 of the counter: 0 to 3 give 52, and 4 to 7 give 52 + 8 = 60.
        EXPECT_EQ(p->color, n < 4 ? 52 : 60);
        EXPECT_EQ(p->kind, PARTICLE_STILL);
        // Counter odd after the first: (30 v.y, -30 v.x) then the other side.
        EXPECT_EQ(p->velocity[1], n % 2 == 0 ? -30 : 30);
        EXPECT_FLOAT_EQ(p->die_time, 10.5f);
    }
    // A new pool does not reset the tracer counter, which goes on at 8. Bit 2 is clear there, so
    // the trail's first particle has kind 5's lower colour.
    UseParticlePool(PARTICLE_MIN_COUNT);
    float again[3] = {0, 0, 0};
    R_SpawnTrail(again, end, 5);
    trail = ActiveParticles();
    EXPECT_EQ(trail.back()->color, 230); // counter 8
}

TEST_F(ParticleTest, TheEntityFieldSurroundsTheEntity) {
    scene_entity_t entity{};
    entity.origin[0] = 10;
    entity.origin[1] = 20;
    entity.origin[2] = 30;
    R_SpawnEntityParticles(&entity);
    const auto field = ActiveParticles();
    ASSERT_EQ(field.size(), 162u);
    for (const particle_rec_t* p : field) {
        float d[3] = {p->origin[0] - 10, p->origin[1] - 20, p->origin[2] - 30};
        const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // The shell lies 64 units out, give or take 16; the small margin absorbs rounding in the
        // coordinates and the square root.
        EXPECT_GE(distance, 48 - 1e-3);
        EXPECT_LE(distance, 80 + 1e-3);
        EXPECT_EQ(p->kind, PARTICLE_BURST);
        EXPECT_EQ(p->color, 111);
    }
}

// Spawning through the real effect links the record into the active list, where it becomes the
// head. Every field the tests depend on is then overwritten, since the spawner picks some at
// random. A free record is needed, or the head would be some older particle.
particle_rec_t* Make(int kind, float velocity = 64) {
    const float at[3] = {0, 0, 0};
    const float dir[3] = {0, 0, 0};
    R_SpawnParticleEffect(at, dir, 0, 1);
    particle_rec_t* p = active_particles;
    p->kind = kind;
    p->origin[0] = p->origin[1] = p->origin[2] = 0;
    p->velocity[0] = p->velocity[1] = p->velocity[2] = velocity;
    p->ramp = 0;
    p->die_time = 100;
    return p;
}

TEST_F(ParticleTest, EachKindMovesByItsRule) {
    struct Case {
        int kind;
        // Gravity takes 0.625 off a falling kind: 64 - 0.625 = 63.375. A burst first grows by 4
        // times its speed per second, 64 + 4 = 68 and 67.375 upwards, and a fast burst shrinks by
        // its speed once, to 63 and 62.375. Fire rises by 0.625. The fast blob is slowed sideways
        // only, so vx is 60 while vz only falls.
        float vx, vz; // after one step of 1/64 s from 64 on each axis, gravity 800 (g 0.625)
        float color;  // -1: unchanged
    } cases[] = {
        {PARTICLE_STILL, 64, 64, -1},
        {PARTICLE_FALL, 64, 63.375f, -1},
        {PARTICLE_SLOW_FALL, 64, 63.375f, -1},
        {PARTICLE_FIRE, 64, 64.625f, 109},
        {PARTICLE_BURST, 68, 67.375f, 111},
        {PARTICLE_BURST_FAST, 63, 62.375f, 111},
        {PARTICLE_BLOB, 68, 67.375f, -1},
        {PARTICLE_BLOB_FAST, 60, 63.375f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        UseParticlePool(PARTICLE_MIN_COUNT);
        particle_rec_t* p = Make(c.kind);
        // Colour 33 is in none of the expected ramps, so finding it afterwards proves that the
        // kind left the colour alone.
        p->color = 33;
        R_AdvanceParticles(kStep, 800, nullptr);
        EXPECT_FLOAT_EQ(p->origin[0], 1); // moved before its velocity changed
        EXPECT_FLOAT_EQ(p->velocity[0], c.vx);
        EXPECT_FLOAT_EQ(p->velocity[2], c.vz);
        EXPECT_EQ(p->color, c.color < 0 ? 33 : c.color);
    }
}

TEST_F(ParticleTest, ABurstFromRampZeroEndsAfterFiftyTwoSteps) {
    particle_rec_t* p = Make(PARTICLE_BURST, 0);
    int plotted = 0;
    // The callback captures nothing, so it reaches the local count through a static pointer, set
    // anew before the walk.
    static int* counter;
    counter = &plotted;
    for (int step = 1; step <= 53; step++) {
        cl.time += kStep;
        R_AdvanceParticles(kStep, 800, [](const particle_rec_t*) { (*counter)++; });
        SCOPED_TRACE(step);
        // At step 52 the ramp runs out: the particle is still plotted and then gets die_time -1.
        // Step 53 finds it expired and frees it without plotting, so the count ends at 52.
        const float expected = step < 52 ? 100.0f : -1.0f;
        if (step <= 52) {
            EXPECT_EQ(p->die_time, expected);
        } else {
            EXPECT_EQ(active_particles, nullptr);
        }
    }
    EXPECT_EQ(plotted, 52);
    EXPECT_EQ(free_particles, p);
}

TEST_F(ParticleTest, ExpiredParticlesAreFreedWhereverTheyLie) {
    // Active list, newest first: dead, alive, dead, dead, alive, dead.
    std::vector<particle_rec_t*> made;
    // Given in spawning order, while the walk starts from the last entry. It meets two dead
    // records at the head, one between the live ones and one at the tail, so each way of unlinking
    // is used.
    const bool alive[] = {false, true, false, true, false, false};
    for (bool a : alive) {
        particle_rec_t* p = Make(PARTICLE_STILL, 0);
        // The clock stands at 10, so 11 is still to come and 9 has passed.
        p->die_time = a ? 11.0f : 9.0f;
        made.push_back(p);
    }
    std::vector<const particle_rec_t*> plotted;
    static std::vector<const particle_rec_t*>* sink;
    sink = &plotted;
    R_AdvanceParticles(kStep, 800, [](const particle_rec_t* p) { sink->push_back(p); });
    EXPECT_EQ(plotted, (std::vector<const particle_rec_t*>{made[3], made[1]}));
    EXPECT_EQ(ActiveParticles(), plotted);
    int free_count = 0;
    for (particle_rec_t* p = free_particles; p; p = p->next) free_count++;
    // All four expired records must be back on the free list: 512 - 2 = 510.
    EXPECT_EQ(free_count, PARTICLE_MIN_COUNT - 2);
}

TEST_F(ParticleTest, TimeRunningBackwardsKeepsRampsInTheirTables) {
    // A rewound demo: each kind's ramp falls below 0 and the colour stays the table's first.
    const float at[3] = {0, 0, 0};
    R_SpawnExplosion(at);
    float start[3] = {0, 0, 0};
    const float end[3] = {30, 0, 0};
    R_SpawnTrail(start, end, 0);
    // Four steps take the ramps two seconds back while cl.time stays at 10, so no particle expires
    // by the clock. A ramp below 0 used as it is would read in front of the colour table.
    for (int i = 0; i < 4; i++) R_AdvanceParticles(-0.5f, 800, nullptr);
    for (const particle_rec_t* p : ActiveParticles()) {
        EXPECT_EQ(p->color, p->kind == PARTICLE_FIRE ? 109 : 111);
    }
}

class PointFileTest : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        // The command builds its file name from this, which gives maps/t.pts.
        std::snprintf(server_level.map_base_name, sizeof(server_level.map_base_name), "t");
    }
    std::string Load(const std::string& text) {
        base_.Write("zu1/maps/t.pts", text);
        Mount();
        return Run();
    }
    // What the command prints, without the file system's own lines.
    static std::string Run() {
        TestEngine_BeginCapture();
        R_PointFile_f();
        const std::string out = TestEngine_EndCapture();
        std::string kept;
        for (size_t at = 0; at < out.size();) {
            size_t end = out.find('\n', at);
            // One past the newline, or the end of the text when the last line has none, so each
            // round moves forward and the loop ends.
            end = end == std::string::npos ? out.size() : end + 1;
            if (out.compare(at, 9, "FindFile:") != 0) kept += out.substr(at, end - at);
            at = end;
        }
        return kept;
    }
    static std::string Lines(int n) {
        std::string text;
        for (int i = 0; i < n; i++) text += std::to_string(i) + " -2.5 1e2\n";
        return text;
    }
};

TEST_F(PointFileTest, EachLineIsAStillPointColouredDownwards) {
    EXPECT_EQ(Load(Lines(20)), "Reading maps/t.pts...\n20 points read\n");
    const auto points = ActiveParticles();
    ASSERT_EQ(points.size(), 20u);
    for (int n = 0; n < 20; n++) {
        const particle_rec_t* p = points[19 - n];
        SCOPED_TRACE(n);
        // For n = 16 the difference is -1, whose low four bits are 15, so the colours start again
        // from the top.
        EXPECT_EQ(p->color, (15 - n) & 15); // 15 .. 0, then 15 .. 12
        EXPECT_EQ(p->kind, PARTICLE_STILL);
        // Far beyond any clock value used here, so the points stay in view.
        EXPECT_EQ(p->die_time, 99999);
        EXPECT_EQ(p->origin[0], n);
        EXPECT_EQ(p->origin[1], -2.5f);
        EXPECT_EQ(p->origin[2], 100);
    }
}

TEST_F(PointFileTest, AMissingFileSaysSo) {
    Mount();
    // The file is loaded at the high end of the hunk; an unchanged mark shows that the command
    // left nothing there.
    const int high = Hunk_GetHighUsed();
    TestEngine_BeginCapture();
    R_PointFile_f();
    const std::string out = TestEngine_EndCapture();
    EXPECT_NE(out.find("couldn't open maps/t.pts\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Reading"), std::string::npos);
    EXPECT_EQ(Hunk_GetHighUsed(), high);
}

TEST_F(PointFileTest, AFullPoolStopsTheReadingAndReleasesTheFile) {
    base_.Write("zu1/maps/t.pts", Lines(600));
    Mount();
    const int high = Hunk_GetHighUsed();
    const std::string out = Run();
    // The count goes up before a record is taken, so the line that finds the pool empty is counted
    // too: 512 points made and one refused.
    EXPECT_EQ(out, "Reading maps/t.pts...\nNot enough free particles\n513 points read\n");
    EXPECT_EQ(ActiveParticles().size(), 512u);
    EXPECT_EQ(Hunk_GetHighUsed(), high);
}

TEST_F(PointFileTest, TheFirstLineThatIsNoPointEndsTheReading) {
    // Each of these must end the reading, so that "4 5 6" after it is not read. In the "1 2" case
    // the missing third number must not be taken from the next line, where the 4 would complete a
    // point.
    const char* enders[] = {"1 2\n", "nan 0 0\n", "0 inf 0\n", "1 2 x\n", "a b c\n", "1,5 2 3\n", "\n"};
    for (const char* ender : enders) {
        SCOPED_TRACE(ender);
        UseParticlePool(PARTICLE_MIN_COUNT);
        EXPECT_EQ(Load("1 2 3\n" + std::string(ender) + "4 5 6\n"), "Reading maps/t.pts...\n1 points read\n");
        // The next Load mounts the search path again, so this one has to be taken down first.
        COM_ShutdownSearchPath();
    }
    // Blanks around the numbers, a carriage return, a last line without its newline.
    UseParticlePool(PARTICLE_MIN_COUNT);
    EXPECT_EQ(Load("  1\t2 +3 \r\n-4 5.5 6"), "Reading maps/t.pts...\n2 points read\n");
}

} // namespace
