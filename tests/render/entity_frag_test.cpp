// Static entities linked into the leaves their boxes touch, and found again through the leaves
// the world walk sees.
#include <gtest/gtest.h>

#include <string>

#include "client/client.h"
#include "core/mathlib.h"
#include "render/entity_frag.h"
#include "render/renderer.h"
#include "tests/render/tiny_world.h"
#include "tests/support/engine.h"

namespace {

// Checks how an entity's box is turned into fragments, each joining one entity to one leaf. A
// fragment sits in two chains at once, the entity's own and the leaf's, and comes from a free list
// that the fixture rebuilds before each test. Tests place an entity on the x axis, link it, and
// then look at both chains and at what is left in the pool. The last tests go the other way, from
// a leaf's chain to the render list, where the frame number keeps an entity from being listed
// twice.
class EntityFragments : public TinyWorld {
protected:
    void SetUp() override {
        TinyWorld::SetUp();
        std::memset(cl_efrag_pool, 0, sizeof(cl_efrag_pool));
        // Chains each entry to the next; the last keeps the null from the memset, which ends the
        // free list.
        for (int i = 0; i < EFRAG_POOL_SIZE - 1; i++) cl_efrag_pool[i].next_of_entity = &cl_efrag_pool[i + 1];
        cl.free_fragments = cl_efrag_pool;
        cl_render_list.count = 0;
        crate_ = model_rec_t{};
        crate_.kind = MODEL_ALIAS;
        const float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
        VectorCopy(mins, crate_.bounds_min);
        VectorCopy(maxs, crate_.bounds_max);
    }

    // Every placed entity shares crate_, so a test that changes the crate's bounds must do so
    // before linking. The slot is reset first, which also drops any fragment chain it held.
    scene_entity_t* Place(int slot, float x) {
        scene_entity_t* entity = &cl_static_slots[slot];
        *entity = scene_entity_t{};
        entity->model = &crate_;
        entity->origin[0] = x;
        return entity;
    }

    // The free list uses the same next_of_entity link as an entity's chain, so a fragment can be
    // in only one of the two.
    static int FreeFragments() {
        int n = 0;
        for (entity_frag_t* f = cl.free_fragments; f; f = f->next_of_entity) n++;
        return n;
    }
    static std::vector<world_leaf_t*> LeavesOf(const scene_entity_t* entity) {
        std::vector<world_leaf_t*> leaves;
        for (entity_frag_t* f = entity->fragments; f; f = f->next_of_entity) leaves.push_back(f->leaf);
        return leaves;
    }

    model_rec_t crate_{};
};

// The box reaches from x = 42 to 58, clear of both planes.
TEST_F(EntityFragments, ABoxInOneLeafGetsOneFragmentAndThatLeafAsItsSplitNode) {
    scene_entity_t* entity = Place(0, 50);
    R_LinkEntityFragments(entity);
    EXPECT_EQ(LeavesOf(entity), std::vector<world_leaf_t*>{&w_.leaves[LEAF_MIDDLE]});
    EXPECT_EQ(entity->split_node, &w_.leaves[LEAF_MIDDLE]);
    EXPECT_EQ(w_.leaves[LEAF_MIDDLE].fragments->entity, entity);
    EXPECT_EQ(FreeFragments(), EFRAG_POOL_SIZE - 1);
}

TEST_F(EntityFragments, ABoxAcrossAPlaneGetsAFragmentEachSideAndTheNodeAsItsSplitNode) {
    // The box reaches from x = 92 to 108, so only the plane of node 1 cuts it.
    scene_entity_t* entity = Place(0, 100);
    R_LinkEntityFragments(entity);
    // Child 0 (in front) first, in the entity's own order.
    EXPECT_EQ(LeavesOf(entity), (std::vector<world_leaf_t*>{&w_.leaves[LEAF_EAST], &w_.leaves[LEAF_MIDDLE]}));
    EXPECT_EQ(entity->split_node, &w_.nodes[1]);
    // A box across both planes splits first at the root.
    crate_.bounds_min[0] = -60;
    crate_.bounds_max[0] = 60;
    scene_entity_t* wide = Place(1, 50);
    R_LinkEntityFragments(wide);
    EXPECT_EQ(LeavesOf(wide).size(), 3u);
    EXPECT_EQ(wide->split_node, &w_.nodes[0]);
}

TEST_F(EntityFragments, NothingForTheWorldOrAnEntityWithoutAModel) {
    cl_entity_slots[0] = scene_entity_t{};
    // The world's slot gets a model here, so it must be passed over for being the world and not
    // for lacking a model.
    cl_entity_slots[0].model = &crate_;
    R_LinkEntityFragments(&cl_entity_slots[0]);
    scene_entity_t* empty = Place(0, 50);
    empty->model = nullptr;
    R_LinkEntityFragments(empty);
    EXPECT_EQ(FreeFragments(), EFRAG_POOL_SIZE);
    EXPECT_EQ(w_.leaves[LEAF_MIDDLE].fragments, nullptr);
}

TEST_F(EntityFragments, AnEmptyPoolPrintsOncePerLeafAndKeepsTheLinksMadeSoFar) {
    // All but one fragment in use: a box across a plane gets its first leaf only.
    for (int i = 0; i < EFRAG_POOL_SIZE - 1; i++) cl.free_fragments = cl.free_fragments->next_of_entity;
    crate_.bounds_min[0] = -60;
    crate_.bounds_max[0] = 60;
    scene_entity_t* entity = Place(0, 50);
    TestEngine_BeginCapture();
    R_LinkEntityFragments(entity);
    const std::string printed = TestEngine_EndCapture();
    // Three leaves and one fragment: the first leaf reached, the east one, gets it, and the other
    // two print a line each.
    EXPECT_EQ(printed, "Too many efrags!\nToo many efrags!\n");
    EXPECT_EQ(LeavesOf(entity), std::vector<world_leaf_t*>{&w_.leaves[LEAF_EAST]});
    EXPECT_EQ(FreeFragments(), 0);
}

TEST_F(EntityFragments, UnlinkingGivesEveryFragmentBackAndLeavesTheOthers) {
    crate_.bounds_min[0] = -60;
    crate_.bounds_max[0] = 60;
    scene_entity_t* wide = Place(0, 50);
    // Despite its name it has the same wide box, since both entities share crate_, so each takes
    // three fragments.
    scene_entity_t* small = Place(1, 50);
    R_LinkEntityFragments(wide);
    R_LinkEntityFragments(small);
    R_UnlinkEntityFragments(wide);
    EXPECT_EQ(wide->fragments, nullptr);
    EXPECT_EQ(FreeFragments(), EFRAG_POOL_SIZE - 3); // the small one's three stay
    EXPECT_EQ(w_.leaves[LEAF_MIDDLE].fragments->entity, small);
    // One entity is left in the leaf's chain, so unlinking has closed the gap wherever the other
    // one stood.
    EXPECT_EQ(w_.leaves[LEAF_MIDDLE].fragments->next_in_leaf, nullptr);
    R_UnlinkEntityFragments(small);
    EXPECT_EQ(FreeFragments(), EFRAG_POOL_SIZE);
    for (int i = 1; i < 4; i++) EXPECT_EQ(w_.leaves[i].fragments, nullptr);
}

TEST_F(EntityFragments, AnEntitySeenThroughThreeLeavesIsListedOnceAFrame) {
    crate_.bounds_min[0] = -60;
    crate_.bounds_max[0] = 60;
    scene_entity_t* wide = Place(0, 50);
    R_LinkEntityFragments(wide);
    r_frame_count = 7;
    // The first leaf lists the entity and sets its frame_mark to 7; the other two find the mark
    // equal to r_frame_count and skip it.
    for (int i = 1; i < 4; i++) R_StoreEfrags(w_.leaves[i].fragments);
    ASSERT_EQ(cl_render_list.count, 1);
    EXPECT_EQ(cl_render_list.entities[0], wide);
    EXPECT_EQ(wide->frame_mark, 7);
    // The next frame lists it again.
    r_frame_count = 8;
    R_StoreEfrags(w_.leaves[LEAF_WEST].fragments);
    // The count was not reset between the frames, so the second listing adds to the first.
    EXPECT_EQ(cl_render_list.count, 2);
}

TEST_F(EntityFragments, TheRenderListStopsAtItsSize) {
    cl_render_list.count = RENDER_LIST_SIZE;
    r_frame_count = 3;
    scene_entity_t* entity = Place(0, 50);
    R_LinkEntityFragments(entity);
    R_StoreEfrags(w_.leaves[LEAF_MIDDLE].fragments);
    EXPECT_EQ(cl_render_list.count, RENDER_LIST_SIZE);
    // An entity that found no room must not carry this frame's mark, which would say that it had
    // been listed.
    EXPECT_NE(entity->frame_mark, r_frame_count);
}

} // namespace
