// World collision on compiled box maps: linking into the area tree, the hull a mover is traced
// with, traces against a direct evaluation of the boxes and against entities, and touches.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

#include "core/mathlib.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/core/model_fixture.h"
#include "tests/server/level_fixture.h"
#include "tests/support/box_oracle.h"
#include "tests/support/golden_map.h"

namespace {

// One empty function, for tests that need a loaded level but no game code.
const char* const kIdleProgram = "function idle()\nend\n";

// A hall with a row of thin pillars: a box along the row reaches more leaves than an edict keeps.
std::string ThinPillars() {
    // The hall is open from 0 to 768 in x, 0 to 256 in y and 0 to 128 in z, with 16-unit slabs
    // around it.
    std::string text = R"(
{
"spawn_class" "world"
box -16 -16 -16 784 272 0 floor
box -16 -16 128 784 272 144 ceiling
box -16 -16 0 0 272 128 stone
box 768 -16 0 784 272 128 stone
box 0 -16 0 768 0 128 stone
box 0 256 0 768 272 128 stone
)";
    // Pillars stand at x 32, 64 and so on up to 736, which makes 23, each 2 units thick. Every one
    // splits the space along the row again, and that is where the many leaves come from.
    for (int x = 32; x < 768; x += 32)
        text += "box " + std::to_string(x) + " 120 0 " + std::to_string(x + 2) + " 136 128 metal\n";
    // Closes the world entity and adds the start, at x 16 and so short of the first pillar at 32.
    text += "}\n{\n\"spawn_class\" \"player_start\"\n\"position\" \"16 16 24\"\n}\n";
    return text;
}

std::string SourceFile(const std::string& name) {
    std::ifstream in(std::string(MORVEK_SOURCE_DIR) + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Unlinking clears prev_link, so a null there means the edict is in no area list.
bool Linked(const edict_rec_t* e) { return e->area_link.prev_link != nullptr; }

// The node whose list holds the edict, or null.
const area_tree_node_t* NodeOf(const edict_rec_t* e) {
    // The lists are rings that end at their own head. The null check on l covers nodes that were
    // not set up, whose links are still null.
    for (const area_tree_node_t& node : sv_area_nodes)
        for (const area_link_t* head : {&node.trigger_list, &node.solid_list})
            for (const area_link_t* l = head->next_link; l && l != head; l = l->next_link)
                if (l == &e->area_link) return &node;
    return nullptr;
}

// Serves as both corners of a mover without size, which makes the trace a point trace.
const float kZero[3] = {0, 0, 0};

trace_result_t PointTrace(const float* from, const float* to, int kind = TRACE_ALL, edict_rec_t* ignore = nullptr) {
    return SV_TraceMove(from, kZero, kZero, to, kind, ignore);
}

using WorldRelink = testing::Test;

TEST_F(WorldRelink, ItemsReachFurtherSidewaysThanOtherEdicts) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    struct Case {
        int flags;
        float xy, z;
    };
    // The half size is 16. Ordinary edicts grow by 1 on each side, to 17; items grow by 15
    // sideways and not at all in height, to 31 and 16.
    for (Case c : {Case{ENT_IS_ITEM, 31, 16}, Case{0, 17, 17}, Case{ENT_IS_MONSTER, 17, 17}}) {
        edict_rec_t* e = Level_Box(0, 0, 0, 16, SOLID_TOUCH_ONLY, c.flags);
        for (int axis = 0; axis < 3; axis++) {
            float expected = axis < 2 ? c.xy : c.z;
            EXPECT_EQ(e->v.world_box_min[axis], -expected) << c.flags << " axis " << axis;
            EXPECT_EQ(e->v.world_box_max[axis], expected) << c.flags << " axis " << axis;
        }
    }
}

TEST_F(WorldRelink, BoxesGoAsDeepAsTheyFitAndStraddlersStayAbove) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    const area_tree_node_t& root = sv_area_nodes[0];
    // The next steps place boxes relative to the root's split, so the root must not be a leaf
    // node.
    ASSERT_NE(root.split_axis, -1);
    int used = 0;
    // Nodes in use have list heads that point somewhere. 31 is 1 + 2 + 4 + 8 + 16, a full tree
    // with four levels of splits above its leaf nodes.
    for (const area_tree_node_t& node : sv_area_nodes) used += node.trigger_list.next_link != nullptr;
    EXPECT_EQ(used, 31);

    float where[3] = {200, 200, 64};
    where[root.split_axis] = root.split_at;
    // Widened by 1, the box reaches 9 units to both sides of the split, so neither child can hold
    // it.
    edict_rec_t* straddler = Level_Box(where[0], where[1], where[2], 8, SOLID_BLOCK_BOX);
    EXPECT_EQ(NodeOf(straddler), &root);
    // The same box wholly on one side sinks to a leaf node, in the list of its solid kind.
    where[root.split_axis] = root.split_at + 100;
    edict_rec_t* solid = Level_Box(where[0], where[1], where[2], 8, SOLID_BLOCK_BOX);
    edict_rec_t* trigger = Level_Box(where[0], where[1], where[2], 8, SOLID_TOUCH_ONLY);
    const area_tree_node_t* node = NodeOf(solid);
    ASSERT_NE(node, nullptr);
    // An axis of -1 marks a node without children.
    EXPECT_EQ(node->split_axis, -1);
    // Solid and trigger boxes sink by the same rule; what differs is the list they join inside the
    // node.
    EXPECT_EQ(node, NodeOf(trigger));
    EXPECT_EQ(node->solid_list.next_link, &solid->area_link);
    EXPECT_EQ(node->trigger_list.next_link, &trigger->area_link);
}

TEST_F(WorldRelink, PassThroughEdictsAndTheWorldStayUnlinkedAndFreedOnesLeave) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    edict_rec_t* ghost = Level_Box(200, 200, 64, 8, SOLID_PASS_THROUGH);
    EXPECT_FALSE(Linked(ghost));
    // Its box and leaves are still kept for the snapshots.
    EXPECT_EQ(ghost->v.world_box_min[0], 191);
    SV_RelinkEntity(EDICT_NUM(0), false);
    EXPECT_FALSE(Linked(EDICT_NUM(0)));

    edict_rec_t* a = Level_Box(200, 200, 64, 8, SOLID_BLOCK_BOX);
    edict_rec_t* b = Level_Box(200, 200, 64, 8, SOLID_BLOCK_BOX);
    // Looked up before the free, because afterwards the edict leads to no node.
    const area_tree_node_t* node = NodeOf(a);
    ED_FreeEdict(a);
    EXPECT_FALSE(Linked(a));
    EXPECT_EQ(NodeOf(a), nullptr);
    // With the first box gone, the second is alone in the ring, so head and edict must point at
    // each other.
    EXPECT_EQ(node->solid_list.next_link, &b->area_link);
    EXPECT_EQ(b->area_link.prev_link, &node->solid_list);
    // A free edict is not linked again.
    SV_RelinkEntity(a, false);
    EXPECT_FALSE(Linked(a));
}

// Every open leaf a box reaches, in the walk order of the leaf collection (front child first).
void LeavesOfBox(world_node_common_t* node, const float* lo, const float* hi, const model_rec_t* world,
                 std::vector<int>* out) {
    // Solid leaves are dropped before they are counted, so they use up none of an edict's places.
    if (node->contents == CONT_SOLID) return;
    if (IsLeaf(node)) {
        // Numbers are one below the leaf's index, as in leaf_numbers: leaf 1 is recorded as 0.
        out->push_back(static_cast<int>(AsLeaf(node) - world->leaves) - 1);
        return;
    }
    world_node_t* split = AsNode(node);
    const world_plane_t* plane = split->plane;
    // Bit 1 means the front child and bit 2 the back one. For an axial plane at 100, a box from
    // 100 to 150 gives 1, one from 50 to 100 gives 2, and one from 90 to 110 gives 3. Planes with
    // an axis of 3 or more need the general test.
    int sides = plane->axis < 3 ? (plane->distance <= lo[plane->axis] ? 1 : plane->distance >= hi[plane->axis] ? 2 : 3)
                                : BoxOnPlaneSide(lo, hi, plane);
    // The front child must come first: just the first sixteen leaves are kept, so another order
    // would give another set.
    if (sides & 1) LeavesOfBox(split->children[0], lo, hi, world, out);
    if (sides & 2) LeavesOfBox(split->children[1], lo, hi, world, out);
}

TEST_F(WorldRelink, AnEdictKeepsTheFirstSixteenLeavesItReaches) {
    Level_Start(kIdleProgram, ThinPillars());
    // The box spans x 4 to 764 and y 88 to 168, past all the pillars.
    const float position[3] = {384, 128, 64}, lo[3] = {-380, -40, -40}, hi[3] = {380, 40, 40};
    edict_rec_t* e = Level_Entity(position, lo, hi, SOLID_BLOCK_BOX);
    // Leaves are recorded for an edict with a model, so it is linked again once the number is set.
    e->v.model_number = 2;
    SV_RelinkEntity(e, false);
    std::vector<int> reached;
    LeavesOfBox(Level_Map()->nodes, e->v.world_box_min, e->v.world_box_max, Level_Map(), &reached);
    // With sixteen leaves or fewer the limit would not come into play and the test would prove
    // nothing.
    ASSERT_GE(reached.size(), 17u);
    ASSERT_EQ(e->leaf_count, EDICT_LEAF_MAX);
    for (int i = 0; i < EDICT_LEAF_MAX; i++) EXPECT_EQ(e->leaf_numbers[i], reached[i]) << i;

    // Without a model there is nothing to see, so no leaves.
    e->v.model_number = 0;
    SV_RelinkEntity(e, false);
    EXPECT_EQ(e->leaf_count, 0);
}

TEST_F(WorldRelink, LeavesPastTheVisibleOnesAreNotRecorded) {
    bsp_file_t file = Level_CompileMapFile(GOLDEN_MAP);
    // The world's leaf count comes from this field, while the tree keeps all its leaves. A walk
    // can therefore still reach leaves whose numbers are past the count.
    file.submodels[0].vis_leaves = 2;
    Level_Start(kIdleProgram, BSP_Write(file));
    ASSERT_EQ(Level_Map()->leaf_count, 2);
    const float position[3] = {400, 400, 64}, lo[3] = {-400, -400, -40}, hi[3] = {400, 400, 40};
    edict_rec_t* e = Level_Entity(position, lo, hi, SOLID_BLOCK_BOX);
    e->v.model_number = 2;
    SV_RelinkEntity(e, false);
    std::vector<int> reached;
    LeavesOfBox(Level_Map()->nodes, e->v.world_box_min, e->v.world_box_max, Level_Map(), &reached);
    // Makes sure that the box reaches at least one leaf that has to be left out.
    ASSERT_GT(reached.size(), 2u);
    std::vector<int> visible;
    for (int bit : reached)
        if (bit < 2 && visible.size() < EDICT_LEAF_MAX) visible.push_back(bit);
    // Comparing whole vectors checks the count and the order along with the numbers.
    EXPECT_EQ(std::vector<int>(e->leaf_numbers, e->leaf_numbers + e->leaf_count), visible);
}

using WorldHull = testing::Test;

TEST_F(WorldHull, TheMoverWidthPicksTheBrushHull) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    edict_rec_t* door = Level_BrushEntity("*1");
    const model_rec_t* model = server_level.model_refs[static_cast<int>(door->v.model_number)];
    struct Case {
        float width;
        int hull;
    };
    // Widths below 3 take hull 0, those up to and including 32 take hull 1, and larger ones hull
    // 2. The values sit on both sides of each limit.
    for (Case c : {Case{0, 0}, Case{0.5f, 0}, Case{2.9f, 0}, Case{3, 1}, Case{32, 1}, Case{33, 2}, Case{64, 2}}) {
        // The height stays at 8 throughout, so the choice can depend on the width alone.
        const float lo[3] = {-c.width / 2, -4, -4}, hi[3] = {c.width / 2, 4, 4};
        float offset[3];
        EXPECT_EQ(SV_ChooseEntityHull(door, lo, hi, offset), &model->hulls[c.hull]) << c.width;
        // The offset lines up the hull's lower corner with the mover's: hull_min minus the mover's
        // -4, hence + 4.
        EXPECT_EQ(offset[2], model->hulls[c.hull].hull_min[2] + 4) << c.width;
    }
}

TEST_F(WorldHull, ABrushEntityNeedsPushAndABrushModel) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    // Static because the level's model table keeps a pointer to it after this function returns.
    static model_rec_t alias_record;
    alias_record.kind = MODEL_ALIAS;
    server_level.model_refs[200] = &alias_record;
    float offset[3];
    edict_rec_t* door = Level_BrushEntity("*1");
    door->v.motion_kind = MOVETYPE_FIXED;
    // EXPECT_EXIT runs the call in a child process. The fatal error ends that child, and the test
    // goes on here with the same door.
    EXPECT_EXIT(SV_ChooseEntityHull(door, kZero, kZero, offset), testing::ExitedWithCode(1),
                FatalLine("SOLID_BSP without MOVETYPE_PUSH"));
    door->v.motion_kind = MOVETYPE_PUSH;
    // 200 is the alias record stored above. 1e10 does not fit an int and NaN has no integer value,
    // so both must be refused before the number is used as an index.
    for (float number : {300.0f, -1.0f, 200.0f, 150.0f, 1e10f, std::nanf("")}) {
        door->v.model_number = number;
        EXPECT_EXIT(SV_ChooseEntityHull(door, kZero, kZero, offset), testing::ExitedWithCode(1),
                    FatalLine("MOVETYPE_PUSH with a non bsp model"))
            << number;
    }
    // A fraction is cut off, not refused: 2.75 means model 2. The mover has no width, so hull 0 is
    // expected.
    door->v.model_number = 2.75f; // its integer part
    EXPECT_EQ(SV_ChooseEntityHull(door, kZero, kZero, offset), &server_level.model_refs[2]->hulls[0]);
}

TEST_F(WorldHull, ABoxComesToRestAnEpsilonAboveTheFloor) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    // The lower corner is at height 0, so the traced position is the height of the box's
    // underside.
    const float lo[3] = {-16, -16, 0}, hi[3] = {16, 16, 56};
    // The end lies far below the floor at 0, so the floor has to stop the move.
    const float from[3] = {200, 200, 40}, to[3] = {200, 200, -100};
    trace_result_t t = SV_TraceMove(from, lo, hi, to, TRACE_ALL, nullptr);
    EXPECT_FLOAT_EQ(t.end_position[2], DIST_EPSILON);
    EXPECT_EQ(t.hit_plane.surface_normal[2], 1);
    EXPECT_EQ(t.hit_entity, EDICT_NUM(0));
    EXPECT_FALSE(t.started_solid);
    EXPECT_TRUE(t.reached_open);
}

// The hull traces of each map agree with the boxes it was compiled from.
struct map_case_t {
    const char* name;
    // Goes both to the map parser, for the oracle, and to the level compiler, so the two sides
    // describe the same boxes.
    std::string text;
};
// googletest prints parameters through this function; without it a failure would not show the
// short name.
void PrintTo(const map_case_t& c, std::ostream* os) { *os << c.name; }

class WorldOracle : public testing::TestWithParam<map_case_t> {};

// Segments whose answer a tenth of a unit would not change: every component at least 0.3 of the
// length (a crossing point an epsilon short of a plane then moves at most 0.1 along the others),
// and the same first face, or none, with every box grown or shrunk by 0.2.
TEST_P(WorldOracle, TracesStopAtTheFirstFaceAnEpsilonShort) {
    // The oracle works from the parsed source boxes and does not use the compiled tree, so an
    // error in compiling or tracing cannot hide in both.
    map_source_t source;
    std::string error;
    ASSERT_TRUE(MAP_Parse(GetParam().text, "test.box", &source, &error)) << error;
    Level_Start(kIdleProgram, GetParam().text);
    const model_rec_t* world = Level_Map();
    // A fixed seed gives the same sequence of random bits in every run, so a failure can be
    // repeated.
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<float> unit(0, 1);
    std::uniform_real_distribution<float> step(-1, 1);
    // Many segments are filtered out below. These counters show at the end that enough were left
    // of each sort.
    int clear = 0, blocked = 0, on_faces = 0;
    for (int h = 0; h < 3; h++) {
        BoxOracle oracle(source, h);
        float lo[3], hi[3];
        // The mover gets exactly the hull's own box. The traced line then needs no shift and can
        // be compared with the oracle directly.
        for (int j = 0; j < 3; j++) {
            lo[j] = static_cast<float>(MAP_HULL_BOXES[h][0][j]);
            hi[j] = static_cast<float>(MAP_HULL_BOXES[h][1][j]);
        }
        for (int tries = 0; tries < 60000; tries++) {
            float a[3], b[3];
            // Short segments mostly stay clear, long ones mostly meet a face.
            float reach = tries % 2 ? 48.0f : 400.0f;
            for (int j = 0; j < 3; j++) {
                // The start is anywhere within the world's bounds, but the end may lie outside
                // them.
                a[j] = world->bounds_min[j] + unit(rng) * (world->bounds_max[j] - world->bounds_min[j]);
                b[j] = a[j] + reach * step(rng);
            }
            float length = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                                     (b[2] - a[2]) * (b[2] - a[2]));
            bool steep = true;
            // A segment of length 100 must move at least 30 along each axis to stay in.
            for (int j = 0; j < 3; j++) steep = steep && std::fabs(b[j] - a[j]) >= 0.3f * length;
            // Ends within 0.2 of a face could fall on either side through rounding, and a start in
            // opaque contents has no first entry to compare.
            if (!steep || oracle.NearBoundary(a, 0.2) || oracle.NearBoundary(b, 0.2) ||
                MAP_IsOpaque(oracle.Contents(a)))
                continue;
            // Sky is open to the point hull, and beyond it lies the void.
            if (h == 0 && oracle.SegmentMeets(a, b, CONT_SKY)) continue;
            double grown = 0, shrunk = 0;
            int axis = 0, sign = 0, shrunk_axis = 0, shrunk_sign = 0;
            // Growing the boxes brings the entry nearer and shrinking them puts it off. If both
            // give the same face, or none, the exact boxes do too.
            bool hits_grown = oracle.FirstEntry(a, b, 0.2, &grown, &axis, &sign);
            bool hits_shrunk = oracle.FirstEntry(a, b, -0.2, &shrunk, &shrunk_axis, &shrunk_sign);
            if (hits_grown != hits_shrunk || (hits_grown && (axis != shrunk_axis || sign != shrunk_sign))) continue;

            trace_result_t t = SV_TraceMove(a, lo, hi, b, TRACE_ALL, nullptr);
            ASSERT_FALSE(t.started_solid) << h;
            if (!hits_grown) {
                clear++;
                // A clear path must give exactly 1, with no tolerance.
                ASSERT_EQ(t.completed_fraction, 1.0f) << "hull " << h << " from " << a[0] << " " << a[1] << " " << a[2];
                continue;
            }
            blocked++;
            ASSERT_LT(t.completed_fraction, 1.0f) << "hull " << h;
            // The shrunken face lies deeper than the real one, so a trace that gets past it has
            // gone through the surface.
            ASSERT_LE(t.completed_fraction, shrunk) << "hull " << h;
            ASSERT_FALSE(MAP_IsOpaque(oracle.Contents(t.end_position)))
                << "hull " << h << " end " << t.end_position[0] << " " << t.end_position[1] << " " << t.end_position[2];
            double entry = 0;
            // Overwrites axis and sign with the face of the exact boxes, which the checks below
            // use.
            oracle.FirstEntry(a, b, 0, &entry, &axis, &sign);
            float hit[3];
            for (int j = 0; j < 3; j++) hit[j] = static_cast<float>(a[j] + entry * (b[j] - a[j]));
            // Near an edge another face could be the one that stops the mover. The axis of the hit
            // face is passed along because the point lies on that face by construction.
            if (oracle.NearBoundary(hit, 1.0, axis)) continue;
            on_faces++;
            // The gap is measured along the face's axis, not along the path: a slanting path stops
            // further back, but still DIST_EPSILON from the plane.
            EXPECT_NEAR(std::fabs(t.end_position[axis] - hit[axis]), DIST_EPSILON, 0.001) << "hull " << h;
            EXPECT_EQ(t.hit_plane.surface_normal[axis], static_cast<float>(sign)) << "hull " << h;
        }
    }
    // Lower limits for all three hulls together, out of 180000 tries per map. They fail the test
    // if the filters ever drop nearly everything.
    EXPECT_GT(clear, 1000);
    EXPECT_GT(blocked, 2000);
    EXPECT_GT(on_faces, 1000);
}

INSTANTIATE_TEST_SUITE_P(WorldMaps, WorldOracle,
                         testing::Values(map_case_t{"golden", GOLDEN_MAP},
                                         map_case_t{"start", SourceFile("sample/maps/start.box")},
                                         map_case_t{"arena", SourceFile("sample/maps/arena.box")}),
                         [](const testing::TestParamInfo<map_case_t>& info) { return std::string(info.param.name); });

using WorldTrace = testing::Test;

TEST_F(WorldTrace, APointAgainstABoxEntityGivesTheExactCrossing) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    const float p[3] = {150, 200, 64};
    edict_rec_t* box = Level_Box(p[0], p[1], p[2], 8, SOLID_BLOCK_BOX);
    const float from[3] = {p[0] + 64, p[1], p[2]};
    trace_result_t t = PointTrace(from, p);
    // The face is 8 from the centre and the point stops 0.03125 before it. Of the 64 units it
    // covers 64 - 8.03125 = 55.96875, and 55.96875 / 64 = 0.87451171875.
    EXPECT_EQ(t.completed_fraction, 0.87451171875f);
    EXPECT_EQ(t.end_position[0], p[0] + 8.03125f);
    EXPECT_EQ(t.end_position[1], p[1]);
    EXPECT_EQ(t.hit_plane.surface_normal[0], 1);
    EXPECT_EQ(t.hit_plane.surface_normal[1], 0);
    // The plane is given relative to the box's own position: 8, not 158.
    EXPECT_EQ(t.hit_plane.distance, 8);
    EXPECT_EQ(t.hit_entity, box);
    EXPECT_FALSE(t.started_solid);
    EXPECT_FALSE(t.fully_solid);

    // Leaving the box from inside: started in solid, with the box as what was hit.
    t = PointTrace(p, from);
    EXPECT_TRUE(t.started_solid);
    EXPECT_EQ(t.hit_entity, box);
    EXPECT_EQ(SV_EntityStuck(box), nullptr); // a box never hits itself
}

TEST_F(WorldTrace, StartingInsideABrushEntityReportsIt) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    edict_rec_t* door = Level_BrushEntity("*1");
    // The door's near face is at x 400, so 408 is 8 units inside it and 300 is in front.
    const float inside[3] = {408, 128, 48}, outside[3] = {300, 128, 48};
    trace_result_t t = PointTrace(inside, outside);
    EXPECT_TRUE(t.started_solid);
    EXPECT_EQ(t.hit_entity, door);
    // From outside, the door's face stops the point.
    t = PointTrace(outside, inside);
    EXPECT_EQ(t.hit_entity, door);
    // Brush models stop a point the same epsilon short as boxes do, on the side it came from.
    EXPECT_FLOAT_EQ(t.end_position[0], 400 - DIST_EPSILON);
    EXPECT_EQ(t.hit_plane.surface_normal[0], -1);
}

TEST_F(WorldTrace, WhoIsHitDependsOnKindOwnerAndSize) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    const float from[3] = {150, 200, 64}, to[3] = {250, 200, 64};
    // At y 214 the line passes 14 units from the centre at 200, outside the real half size of 8.
    const float passing_from[3] = {150, 214, 64}, passing_to[3] = {250, 214, 64};
    edict_rec_t* monster = Level_Box(200, 200, 64, 8, SOLID_SLIDING_BOX, ENT_IS_MONSTER);
    edict_rec_t* shooter = Level_Box(100, 100, 64, 8, SOLID_SLIDING_BOX);
    // Half size 0 makes this a point entity, which the last three traces depend on.
    edict_rec_t* missile = Level_Box(100, 120, 64, 0, SOLID_BLOCK_BOX);
    missile->v.owner_entity = EDICT_TO_PROG(shooter);

    // A missile passing 14 units beside a monster hits the enlarged box; a non-monster's real
    // box it misses.
    EXPECT_EQ(PointTrace(passing_from, passing_to, TRACE_MISSILE).hit_entity, monster);
    EXPECT_EQ(PointTrace(passing_from, passing_to, TRACE_ALL).hit_entity, nullptr);
    // Clearing the flags makes it an ordinary box, and the same missile trace now passes.
    monster->v.state_flags = 0;
    EXPECT_EQ(PointTrace(passing_from, passing_to, TRACE_MISSILE).hit_entity, nullptr);

    // No monsters: box entities are passed, brush entities are not.
    EXPECT_EQ(PointTrace(from, to, TRACE_ALL).hit_entity, monster);
    EXPECT_EQ(PointTrace(from, to, TRACE_NO_MONSTERS).hit_entity, nullptr);
    edict_rec_t* door = Level_BrushEntity("*1");
    const float before_door[3] = {300, 128, 48}, behind_door[3] = {500, 128, 48};
    EXPECT_EQ(PointTrace(before_door, behind_door, TRACE_NO_MONSTERS).hit_entity, door);

    // The owner and what it owns pass through each other, both ways.
    edict_rec_t* owned = Level_Box(160, 100, 64, 4, SOLID_BLOCK_BOX);
    owned->v.owner_entity = EDICT_TO_PROG(shooter);
    // This line also crosses the point missile at y 120. It does not show in the results, because
    // both edicts ignored here have a box.
    const float at_shooter[3] = {100, 60, 64}, past_shooter[3] = {100, 140, 64};
    const float at_owned[3] = {160, 60, 64}, past_owned[3] = {160, 140, 64};
    EXPECT_EQ(PointTrace(at_shooter, past_shooter, TRACE_ALL, owned).hit_entity, nullptr);
    // The same line with an unrelated edict ignored hits the shooter, which shows that ownership
    // made the difference above.
    EXPECT_EQ(PointTrace(at_shooter, past_shooter, TRACE_ALL, monster).hit_entity, shooter);
    EXPECT_EQ(PointTrace(at_owned, past_owned, TRACE_ALL, shooter).hit_entity, nullptr);
    EXPECT_EQ(PointTrace(at_owned, past_owned, TRACE_ALL, monster).hit_entity, owned);

    // A mover with a box never hits a point entity; one without a box does.
    const float lo[3] = {-4, -4, -4}, hi[3] = {4, 4, 4};
    const float beside_missile[3] = {60, 120, 64}, past_missile[3] = {110, 120, 64};
    // The three calls differ in the ignored edict alone: the shooter, which has a box and owns the
    // missile; the missile itself; and none, where the missile is hit.
    EXPECT_EQ(SV_TraceMove(beside_missile, lo, hi, past_missile, TRACE_ALL, shooter).hit_entity, nullptr);
    EXPECT_EQ(SV_TraceMove(beside_missile, lo, hi, past_missile, TRACE_ALL, missile).hit_entity, nullptr);
    EXPECT_EQ(SV_TraceMove(beside_missile, lo, hi, past_missile, TRACE_ALL, nullptr).hit_entity, missile);
}

TEST_F(WorldTrace, TheSignBitDecidesTheSideOfAPointOnThePlane) {
    // One node is the whole hull: its front side is empty and its back side solid.
    hull_node_t node{0, {CONT_EMPTY, CONT_SOLID}};
    world_plane_t planes[2] = {};
    planes[0].normal[0] = 1;
    planes[0].axis = 0;
    planes[1].normal[0] = 1;
    planes[1].axis = 3; // the same plane, taken as a general one
    for (int p = 0; p < 2; p++) {
        node.plane_index = p;
        collision_hull_t hull{&node, planes, 0, 0, {}, {}, 1};
        const float negative_zero[3] = {-0.0f, 0, 0}, positive_zero[3] = {0.0f, 0, 0};
        // On the axial plane -0 minus 0 stays -0, and its sign bit puts the point behind. The
        // general plane adds the products of all three axes, and -0 + 0 is +0, so the same point
        // is in front.
        EXPECT_EQ(SV_HullPointContentsUnchecked(&hull, 0, negative_zero), p == 0 ? CONT_SOLID : CONT_EMPTY) << p;
        EXPECT_EQ(SV_HullPointContentsUnchecked(&hull, 0, positive_zero), CONT_EMPTY) << p;
    }
    // A plane turned round keeps its zero components positive.
    const float from[3] = {-8, 0, 0}, to[3] = {8, 0, 0};
    // Now the front is solid. A move from -8 to 8 enters it from behind, so the reported plane has
    // to be turned to face the mover.
    hull_node_t turned{0, {CONT_SOLID, CONT_EMPTY}};
    collision_hull_t hull{&turned, planes, 0, 0, {}, {}, 1};
    trace_result_t t{};
    // The walk is handed a result that says the whole way was covered and all of it was solid, and
    // it corrects that as it goes.
    t.completed_fraction = 1;
    t.fully_solid = 1;
    EXPECT_FALSE(SV_RecursiveHullCheck(&hull, 0, 0, 1, from, to, &t));
    EXPECT_EQ(t.hit_plane.surface_normal[0], -1);
    // Plain negation would turn 0 into -0, which compares equal to 0; only the sign bit shows it.
    EXPECT_FALSE(std::signbit(t.hit_plane.surface_normal[1]));
    EXPECT_FALSE(std::signbit(t.hit_plane.distance));
}

TEST_F(WorldTrace, CurrentsAreWaterToTheServerButNotToTheWalker) {
    // The step is the distance between the two constants, so the loop runs for the first and the
    // last current and then ends.
    for (int current = CONT_CURRENT_FIRST; current >= CONT_CURRENT_LAST; current -= CONT_CURRENT_FIRST - CONT_CURRENT_LAST) {
        bsp_file_t file = Level_CompileMapFile(GOLDEN_MAP);
        // Relabels the pool's leaves in the compiled file before loading, with the geometry
        // unchanged.
        for (auto& leaf : file.leaves)
            if (leaf.contents == CONT_WATER) leaf.contents = current;
        Level_Start(kIdleProgram, BSP_Write(file));
        const float pool[3] = {64, 64, 24};
        const collision_hull_t* hull = &Level_Map()->hulls[0];
        // The server's query folds currents into water, while the walker below returns the leaf's
        // contents as stored.
        EXPECT_EQ(SV_ContentsAtPoint(pool), CONT_WATER) << current;
        EXPECT_EQ(SV_HullPointContentsUnchecked(hull, hull->root_node, pool), current);
        const float lava[3] = {680, 680, 8};
        // Contents that are not a current come through unchanged.
        EXPECT_EQ(SV_ContentsAtPoint(lava), CONT_LAVA);
    }
}

TEST_F(WorldTrace, EndsThatAreNotFiniteHoldTheMoverWhereItIs) {
    Level_Start(kIdleProgram, SourceFile("sample/maps/start.box"));
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const float lo[3] = {-16, -16, -24}, hi[3] = {16, 16, 32};
    struct Case {
        float from[3], to[3];
    };
    // Infinity and NaN are each tried at both ends of the move, on different axes.
    for (const Case& c : {Case{{0, 0, 64}, {inf, 0, 64}}, Case{{0, 0, 64}, {0, nan, 64}},
                          Case{{nan, 0, 64}, {0, 0, 64}}, Case{{0, -inf, 64}, {0, 0, 64}}}) {
        trace_result_t t = SV_TraceMove(c.from, lo, hi, c.to, TRACE_ALL, nullptr);
        EXPECT_TRUE(t.fully_solid);
        EXPECT_TRUE(t.started_solid);
        EXPECT_EQ(t.completed_fraction, 0);
        // Compared as bytes because NaN is not equal to itself; the start must come back bit for
        // bit.
        EXPECT_EQ(std::memcmp(t.end_position, c.from, sizeof(c.from)), 0);
        EXPECT_EQ(t.hit_entity, EDICT_NUM(0));
    }
    // The walker itself ends too, whatever it is given.
    const collision_hull_t* hull = &Level_Map()->hulls[1];
    // These calls skip SV_TraceMove and its handling of such ends. That the walk returns at all is
    // the main thing tested.
    for (const Case& c : {Case{{0, 0, 64}, {inf, 0, 64}}, Case{{0, 0, 64}, {nan, nan, nan}},
                          Case{{inf, -inf, 64}, {0, 0, 64}}}) {
        trace_result_t t{};
        t.completed_fraction = 1;
        t.fully_solid = 1;
        SV_RecursiveHullCheck(hull, hull->root_node, 0, 1, c.from, c.to, &t);
        EXPECT_FALSE(t.completed_fraction > 1);
    }
}

// Touch functions that relink and free what the walk has yet to reach.
const char* const kTouchProgram = R"(
builtin 2 set_position(e entity, where vector)
builtin 15 delete_entity(e entity)
field tag float
global log float
global mover entity
global victim entity
global moved_to vector
function log_self()
  local t float
  INDIRECT_F self_entity .tag t
  MUL_F log 10 log
  ADD_F log t log
end
function touch_plain()
  CALL0 log_self
end
function touch_moves_and_frees()
  CALL0 log_self
  STORE_ENT mover GLOBAL_ARG0
  STORE_V moved_to GLOBAL_ARG1
  CALL2 set_position
  STORE_ENT victim GLOBAL_ARG0
  CALL1 delete_entity
end
function touch_frees_toucher()
  CALL0 log_self
  STORE_ENT other_entity GLOBAL_ARG0
  CALL1 delete_entity
end
)";

using WorldTouch = testing::Test;

TEST_F(WorldTouch, TouchesThatRelinkOrFreeLeaveTheWalkWhole) {
    // Each touch runs log = log * 10 + tag, so the digits of the log are the tags in the order of
    // the calls.
    Level_Start(kTouchProgram, GOLDEN_MAP);
    const area_tree_node_t& root = sv_area_nodes[0];
    float on_split[3] = {200, 200, 64};
    on_split[root.split_axis] = root.split_at;
    float aside[3];
    VectorCopy(on_split, aside);
    // Widened, the trigger covers 7 to 17 past the split and the toucher reaches 7. They just
    // meet, and meeting counts as overlap.
    aside[root.split_axis] += 12; // wholly above the split, still overlapping the toucher

    auto trigger = [&](const float* at, int tag, const char* touch) {
        edict_rec_t* e = Level_Box(at[0], at[1], at[2], 4, SOLID_TOUCH_ONLY);
        Vm_Field(e, "tag").f = static_cast<float>(tag);
        e->v.touch_fn = Vm_Function(touch);
        // Links again without touching, so no touch function runs during the setup.
        SV_RelinkEntity(e, false);
        return e;
    };
    edict_rec_t* a = trigger(on_split, 1, "touch_moves_and_frees");
    edict_rec_t* b = trigger(aside, 2, "touch_plain");
    edict_rec_t* c = trigger(on_split, 3, "touch_plain");
    edict_rec_t* d = trigger(on_split, 4, "touch_plain");
    // The first trigger must be in the root's list and the second below it, so that the move takes
    // the second into a list the walk has already begun.
    ASSERT_EQ(NodeOf(a), &root);
    ASSERT_NE(NodeOf(b), &root);
    // Entity globals hold the value of EDICT_TO_PROG, not an index. The vector below is three
    // words in a row, reached from the address of the first.
    Vm_Global("mover").i = EDICT_TO_PROG(b);
    Vm_Global("victim").i = EDICT_TO_PROG(c);
    (&Vm_Global("moved_to"))[0].f = on_split[0];
    (&Vm_Global("moved_to"))[1].f = on_split[1];
    (&Vm_Global("moved_to"))[2].f = on_split[2];

    edict_rec_t* toucher = Level_Box(on_split[0], on_split[1], on_split[2], 6, SOLID_SLIDING_BOX);
    // Passing true runs the touch functions; the frame catches a host error that one of them might
    // raise.
    vm_run_t run = Vm_InFrame([toucher] { SV_RelinkEntity(toucher, true); });
    ASSERT_FALSE(run.aborted) << run.out;
    EXPECT_EQ(run.out, "");
    // A, then D (C was freed), then B where the walk found it before it moved.
    EXPECT_EQ(Vm_Global("log").f, 142);
    EXPECT_TRUE(c->is_free);
    // Shows that the move really took place during the walk.
    EXPECT_EQ(NodeOf(b), &root);
    // Each touch call sets self_entity, so the walk has to put back the value from before.
    EXPECT_EQ(pr_global_struct->self_entity, 0);

    // Freeing the toucher ends the walk.
    Vm_Global("log").f = 0;
    // The first trigger is still the first one reached. The others still overlap, so a log of 1
    // means that none was called after the toucher was gone.
    a->v.touch_fn = Vm_Function("touch_frees_toucher");
    vm_run_t second = Vm_InFrame([toucher] { SV_RelinkEntity(toucher, true); });
    ASSERT_FALSE(second.aborted) << second.out;
    EXPECT_EQ(Vm_Global("log").f, 1);
    EXPECT_TRUE(toucher->is_free);
    (void)d;
}

TEST_F(WorldTouch, OnlyOverlappingTriggersWithATouchFunctionAreTouched) {
    Level_Start(kTouchProgram, GOLDEN_MAP);
    auto trigger = [](float x, int tag, bool with_function) {
        edict_rec_t* e = Level_Box(x, 200, 64, 4, SOLID_TOUCH_ONLY);
        Vm_Field(e, "tag").f = static_cast<float>(tag);
        if (with_function) e->v.touch_fn = Vm_Function("touch_plain");
        return e;
    };
    trigger(200, 1, true);
    trigger(200, 2, false);
    trigger(260, 3, true);  // out of reach
    trigger(214, 4, true);  // boxes touching after the one-unit widening
    // Widened, the toucher covers 191 to 209. The trigger at 214 covers 209 to 219 and just meets
    // it; the one at 260 starts at 255.
    edict_rec_t* toucher = Level_Box(200, 200, 64, 8, SOLID_SLIDING_BOX);
    vm_run_t run = Vm_InFrame([toucher] { SV_RelinkEntity(toucher, true); });
    ASSERT_FALSE(run.aborted) << run.out;
    // Tag 1, then 1 * 10 + 4. Tag 2 overlaps but has no function, so it adds no digit.
    EXPECT_EQ(Vm_Global("log").f, 14);
    // A trigger is not touched by itself.
    Vm_Global("log").f = 0;
    // Placed at 400, away from the other triggers, so that the edict itself is the one candidate
    // for a touch.
    edict_rec_t* self_toucher = trigger(400, 5, true);
    vm_run_t own = Vm_InFrame([self_toucher] { SV_RelinkEntity(self_toucher, true); });
    ASSERT_FALSE(own.aborted) << own.out;
    EXPECT_EQ(Vm_Global("log").f, 0);
}

} // namespace
