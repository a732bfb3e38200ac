// The surface cache: its size, the rover's ring of blocks with its merging, splitting, wrapping
// and thrash marks, and when a face's block is rebuilt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "render/light.h"
#include "soft/raster_setup.h"
#include "soft/scene.h"
#include "soft/surface_cache.h"
#include "tests/soft/raster_fixture.h"
#include "tests/support/engine.h"

namespace {

// Runs with the words as the command line, then puts the test program's back.
template <typename F>
auto WithArgs(std::vector<std::string> words, F body) {
    // com_argv is the engine's own vector, which the set-up below overwrites: keep its words.
    std::vector<char*> saved(com_argv, com_argv + com_argc);
    // The program name takes place 0, as in a real command line. It goes in before any pointer is
    // taken, because inserting moves the strings.
    words.insert(words.begin(), "morvek-test");
    std::vector<char*> pointers;
    for (auto& w : words) pointers.push_back(w.data());
    // The closing null is not part of the count passed on, which comes from words.
    pointers.push_back(nullptr);
    COM_SetupArgs(static_cast<int>(words.size()), pointers.data());
    // The strings live only as long as this call, so the body's result is kept and the old
    // arguments go back before returning. The body has to return a value.
    auto result = body();
    COM_SetupArgs(static_cast<int>(saved.size()), saved.data());
    return result;
}

TEST(SurfaceCacheSize, FollowsTheFrameOrTheOption) {
    TestEngine_Init();
    // The base is 600 KB, and each pixel beyond 320x200 adds 3 bytes: 320x240 has 12800 more, so
    // 614400 + 38400 = 652800.
    EXPECT_EQ(D_SurfaceCacheSize(320, 200), 614400);
    EXPECT_EQ(D_SurfaceCacheSize(320, 240), 652800);
    EXPECT_EQ(D_SurfaceCacheSize(640, 480), 1344000);
    EXPECT_EQ(D_SurfaceCacheSize(800, 600), 1862400);
    EXPECT_EQ(WithArgs({"-surfcachesize", "4096"}, [] { return D_SurfaceCacheSize(320, 200); }), 4194304);
    EXPECT_EQ(WithArgs({"-surfcachesize", "65"}, [] { return D_SurfaceCacheSize(320, 200); }), 65 * 1024);
    // This is the largest KB count whose bytes fit a signed 32-bit int: 2097151 * 1024 =
    // 2147482624, and one more KB would make 2^31.
    EXPECT_EQ(WithArgs({"-surfcachesize", "2097151"}, [] { return D_SurfaceCacheSize(320, 200); }), 2097151 * 1024);
}

TEST(SurfaceCacheSize, RefusesSizesItCannotUse) {
    TestEngine_Init();
    // The values sit just outside both limits, are negative or not a number, or overflow even 64
    // bits.
    for (const char* value : {"64", "0", "-5", "abc", "2097152", "99999999999999999999"}) {
        SCOPED_TRACE(value);
        // The exit happens in a child process, so neither it nor the changed command line carries
        // over to the next value. Brackets are escaped because the expected text is a regular
        // expression.
        EXPECT_EXIT(WithArgs({"-surfcachesize", value}, [] { return D_SurfaceCacheSize(320, 200); }),
                    testing::ExitedWithCode(1), std::string("Bad -surfcachesize value: ") + value + " \\(65 to 2097151 KB\\)");
    }
    // With the option last on the line there is no value to print, hence the two spaces in the
    // message.
    EXPECT_EXIT(WithArgs({"-surfcachesize"}, [] { return D_SurfaceCacheSize(320, 200); }), testing::ExitedWithCode(1),
                "Bad -surfcachesize value:  \\(65 to 2097151 KB\\)");
}

// Most tests here swap the cache's memory for region_, whose size they choose, so that block
// offsets, neighbours and the guard can be checked to the byte. region_ is a member because the
// cache keeps using it after UseRegion returns.
class SurfaceCache : public RasterTest {
protected:
    void UseRegion(int size) {
        // The 0xAA filling makes sure that headers and guard bytes found later were written by the
        // set-up and were not zero by luck.
        region_.assign(static_cast<size_t>(size), 0xAA);
        D_SetupSurfaceCache(region_.data(), size);
    }
    // The rover and the next fields are offsets from the start of the region too, so the results
    // compare directly.
    uint32_t OffsetOf(const surf_cache_block_t* block) const {
        return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(block) - region_.data());
    }
    void ExpectGuard() const {
        // The guard is the last four bytes, holding 0, 1, 2, 3. A block written past its end would
        // change them.
        for (int i = 0; i < 4; i++) EXPECT_EQ(region_[region_.size() - 4 + i], i);
    }
    // A face whose block at mip 0 is width x height texels, lit by style 0.
    world_face_t* Face(int width, int height) {
        face_spec_t spec;
        // The texture is made on first use and then shared by the test's faces.
        spec.texture = texture_ ? texture_ : (texture_ = SampleTexture("brick"));
        spec.tex_extent[0] = static_cast<int16_t>(width);
        spec.tex_extent[1] = static_cast<int16_t>(height);
        spec.styles = {0, 255, 255, 255};
        // Light samples lie 16 texels apart with one more at the far edge, so a 64x16 face has 5 *
        // 2 = 10.
        spec.samples.assign(static_cast<size_t>((width / 16 + 1) * (height / 16 + 1)), 100);
        return AddFace(spec);
    }
    std::vector<uint8_t> region_;
    world_texture_t* texture_ = nullptr;
};

TEST_F(SurfaceCache, SetUpPrintsItsSizeAndFormsOneFreeBlock) {
    TestEngine_BeginCapture();
    UseRegion(614400);
    EXPECT_EQ(TestEngine_EndCapture(), "600k surface cache\n");
    EXPECT_EQ(d_cache_size, 614400 - SURF_CACHE_GUARD_SIZE);
    EXPECT_EQ(d_cache_rover, 0u);
    auto* block = reinterpret_cast<surf_cache_block_t*>(region_.data());
    EXPECT_EQ(block->size, d_cache_size);
    // A next of 0 marks the last block, since no block can follow at the region's start.
    EXPECT_EQ(block->next, 0u);
    EXPECT_EQ(block->owner_slot, 0u);
    ExpectGuard();
}

TEST_F(SurfaceCache, LeftoversBelow257BytesStayWithTheirBlock) {
    constexpr int usable = 4096 - SURF_CACHE_GUARD_SIZE;
    // The size is chosen so that header and texels end exactly 256 bytes before the guard.
    const int texels = usable - SURF_CACHE_HEADER_SIZE - 256;
    UseRegion(4096);
    surf_cache_block_t* kept = D_SCAlloc(16, texels);
    EXPECT_EQ(kept->size, usable) << "256 bytes over: kept";
    EXPECT_EQ(kept->next, 0u);
    // The height is worked out from the whole block, so it counts the rows that the kept leftover
    // adds.
    EXPECT_EQ(kept->height, (usable - SURF_CACHE_HEADER_SIZE) / 16);
    EXPECT_EQ(d_cache_rover, static_cast<uint32_t>(d_cache_size)) << "the next allocation starts over";
    ExpectGuard();

    // One more byte in the region raises the leftover from 256 to 257, enough for a block of its
    // own.
    UseRegion(4096 + 1);
    surf_cache_block_t* split = D_SCAlloc(16, texels);
    EXPECT_EQ(split->size, SURF_CACHE_HEADER_SIZE + texels);
    ASSERT_EQ(split->next, static_cast<uint32_t>(split->size)) << "257 bytes over: a free block";
    auto* rest = reinterpret_cast<surf_cache_block_t*>(region_.data() + split->next);
    EXPECT_EQ(rest->size, 257);
    EXPECT_EQ(rest->owner_slot, 0u);
    EXPECT_EQ(rest->width, 0);
    EXPECT_EQ(d_cache_rover, split->next);
    ExpectGuard();
}

TEST_F(SurfaceCache, TheRoverFillsWrapsAndReportsThrashing) {
    constexpr int region = 4096;
    constexpr int usable = region - SURF_CACHE_GUARD_SIZE;
    constexpr uint32_t block = SURF_CACHE_HEADER_SIZE + 64 * 16;
    constexpr int big = SURF_CACHE_HEADER_SIZE + 192 * 16;
    // Three blocks fit, a fourth does not; the big one does not fit after the first block but
    // does over the three.
    static_assert(3 * block <= usable && 4 * block > usable);
    // The leftover after the big block is 3 * block - big, which comes to two headers because the
    // texels cancel: 3 * 1024 = 192 * 16.
    static_assert(usable - block < big && big <= 3 * block && 3 * block - big < SURF_CACHE_MIN_FRAGMENT);
    UseRegion(region);
    world_face_t* f[3] = {Face(64, 16), Face(64, 16), Face(64, 16)};
    for (uint32_t i = 0; i < 3; i++) {
        // Each block starts where the last one ended, and the face and the block point at each
        // other from then on.
        surf_cache_block_t* b = D_GetSurfaceBlock(f[i], 0);
        EXPECT_EQ(OffsetOf(b), block * i);
        EXPECT_EQ(b->size, static_cast<int32_t>(block));
        EXPECT_EQ(f[i]->surf_cache[0], b);
        ExpectGuard();
    }
    D_StartFrame(); // the rover stands after the third block
    EXPECT_EQ(d_cache_rover_at_frame, 3 * block);
    world_face_t* fourth = Face(64, 16);
    surf_cache_block_t* wrapped = D_GetSurfaceBlock(fourth, 0);
    EXPECT_EQ(OffsetOf(wrapped), 0u) << "no room at the end: wrapped";
    EXPECT_EQ(f[0]->surf_cache[0], nullptr) << "its owner forgets it";
    EXPECT_EQ(d_cache_rover_wrapped, 1);
    EXPECT_EQ(d_cache_thrashed, 0);
    ExpectGuard();

    // A second wrap this frame, absorbing all three blocks.
    world_face_t* large = Face(192, 16);
    // The rover stands at the end of the fourth face's block, and what follows is too short for
    // the big one. It wraps again and takes over the blocks at 0, block and 2 * block, whose
    // owners must all lose their pointers.
    surf_cache_block_t* merged = D_GetSurfaceBlock(large, 0);
    EXPECT_EQ(OffsetOf(merged), 0u);
    EXPECT_EQ(merged->size, static_cast<int32_t>(3 * block)) << "a small leftover: kept";
    EXPECT_EQ(fourth->surf_cache[0], nullptr);
    EXPECT_EQ(f[1]->surf_cache[0], nullptr);
    EXPECT_EQ(f[2]->surf_cache[0], nullptr);
    EXPECT_EQ(d_cache_thrashed, 1);
    ExpectGuard();

    // Next frame, from the same place: fill the end, wrap, and pass that place again.
    d_cache_thrashed = 0;
    D_StartFrame();
    // This request is 16 bytes short of the room left at the end, too little to split off, so the
    // rover goes to the end of the region.
    D_SCAlloc(16, usable - 3 * block - SURF_CACHE_HEADER_SIZE - 16);
    EXPECT_EQ(d_cache_rover, static_cast<uint32_t>(d_cache_size)) << "the rest stays: the rover ends the region";
    EXPECT_EQ(d_cache_rover_wrapped, 0);
    // After the wrap two blocks still end short of 3 * block, where the frame began, so nothing
    // from this frame has been overwritten yet.
    for (uint32_t end : {block, 2 * block}) {
        D_SCAlloc(64, 64 * 16);
        EXPECT_EQ(d_cache_rover, end);
        EXPECT_EQ(d_cache_rover_wrapped, 1);
        EXPECT_EQ(d_cache_thrashed, 0);
    }
    D_SCAlloc(64, 64 * 16);
    EXPECT_EQ(d_cache_rover, 3 * block);
    EXPECT_EQ(d_cache_thrashed, 1) << "back where the frame began";
    ExpectGuard();
}

TEST_F(SurfaceCache, FacesABlockCannotHoldGetNone) {
    struct row_t {
        const char* what;
        int16_t width, height;
    };
    // The last row needs (16 / 16 + 1) * (4096 / 16 + 1) = 2 * 257 = 514 samples, although its
    // texels come to exactly 64 KB.
    for (const row_t& row : {row_t{"wider than 256", 272, 16}, {"no texels", 16, 0}, {"over 64 KB", 256, 512},
                             {"514 light samples", 16, 4096}}) {
        SCOPED_TRACE(row.what);
        face_spec_t spec;
        spec.texture = SampleTexture("brick");
        spec.texmap_flags = TEXMAP_SPECIAL;
        spec.tex_extent[0] = row.width;
        spec.tex_extent[1] = row.height;
        world_face_t* face = AddFace(spec);
        int before = r_cache_blocks_built;
        // A face that cannot be held is answered with null and no build, whereas a bad direct call
        // to D_SCAlloc ends the program, as the next test shows.
        EXPECT_EQ(D_GetSurfaceBlock(face, 0), nullptr);
        EXPECT_EQ(face->surf_cache[0], nullptr);
        EXPECT_EQ(r_cache_blocks_built, before);
    }
}

TEST_F(SurfaceCache, AllocationFailuresOfTheEnginesOwnCallsAreFatal) {
    UseRegion(4096);
    // 4096 texels alone exceed what the guard leaves of the region, and the header is added to the
    // figure in the message.
    const std::string too_big = std::to_string(SURF_CACHE_HEADER_SIZE + 4096);
    EXPECT_EXIT(D_SCAlloc(256, 4096), testing::ExitedWithCode(1), "D_SCAlloc: " + too_big + " > cache size");
    EXPECT_EXIT(D_SCAlloc(257, 16), testing::ExitedWithCode(1), "D_SCAlloc: bad cache width 257");
    EXPECT_EXIT(D_SCAlloc(16, 0), testing::ExitedWithCode(1), "D_SCAlloc: bad cache size 0");
    // This overwrites the guard's third byte, which should be 2. It comes last because the damage
    // stays in the parent process, while the failures above ran in children.
    region_[region_.size() - 2] = 7;
    EXPECT_EXIT(D_SCAlloc(16, 16), testing::ExitedWithCode(1), "D_CheckCacheGuard: failed");
}

TEST_F(SurfaceCache, BlocksAreRebuiltExactlyWhenTheirLightOrFrameChanges) {
    world_face_t* face = Face(64, 64);
    // Returns how many blocks one request built, so 0 means that the cached block was reused.
    auto built = [&] {
        int before = r_cache_blocks_built;
        D_GetSurfaceBlock(face, 0);
        return r_cache_blocks_built - before;
    };
    EXPECT_EQ(built(), 1);
    EXPECT_EQ(built(), 0) << "nothing changed";
    r_light_style_levels[0] = 300;
    EXPECT_EQ(built(), 1) << "a style level";
    EXPECT_EQ(built(), 0);
    r_light_style_levels[1] = 12; // a style the face does not have
    EXPECT_EQ(built(), 0);

    face->texmap->texture = SampleTexture("stone");
    EXPECT_EQ(built(), 1) << "another texture frame";

    // A dynamic light may change between uses, so a marked face is rebuilt at each one. The first
    // use after the marked frame builds once more to take the light out of the cached texels, and
    // then reuse begins again.
    face->light_mark_frame = r_frame_count;
    EXPECT_EQ(built(), 1) << "a dynamic light this frame";
    EXPECT_EQ(built(), 1) << "still lit this frame";
    r_frame_count++;
    EXPECT_EQ(built(), 1) << "the next use after the light";
    EXPECT_EQ(built(), 0);

    world_face_t* other = Face(32, 32);
    // A block at mip 1 shows that the flush clears the owner's pointer at the right mip and not
    // just at mip 0.
    D_GetSurfaceBlock(other, 1);
    D_FlushSurfaceCache();
    EXPECT_EQ(face->surf_cache[0], nullptr);
    EXPECT_EQ(other->surf_cache[1], nullptr);
    EXPECT_EQ(built(), 1) << "after a flush";
}

} // namespace
