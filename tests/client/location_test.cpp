// Location files: reading the boxes of a level's file, naming the place of a point, and the chat
// macros that name where the player stands and where he died.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/location.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/filesys.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "tests/client/client_fixture.h"
#include "tests/support/engine.h"
#include "tools/lib/pack.h"

namespace {

// The boxes of a file holding exactly these bytes.
void LoadText(const std::string& text) {
    std::string copy = text;
    FILE* stream = fmemopen(copy.data(), copy.size() + 1, "r");
    ASSERT_NE(stream, nullptr);
    Loc_ReadBoxes(stream, static_cast<long>(copy.size()));
    std::fclose(stream);
}

std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < loc_count; i++) names.emplace_back(loc_boxes[i].name);
    return names;
}

std::string NameAt(float x, float y, float z) {
    const float point[3] = {x, y, z};
    return Loc_NameForPoint(point);
}

TEST(LocationLookup, PointsAreNamedByTheBoxWhoseFacesAreNearest) {
    LoadText("0, 0, 0, 100, 100, 50, hall\n"
             "80, 80, 0, 40, 40, 50, inner\n" // corners in any order; overlaps the hall
             "1000, 0, 0, 0, 100, -100, long\n"
             "1030, 0, 0, 1040, 100, -100, short\n"
             "5000000, 0, 0, 5000010, 10, 10, far\n");
    ASSERT_EQ(loc_count, 5);
    EXPECT_FLOAT_EQ(loc_boxes[1].mins[0], 40);
    EXPECT_FLOAT_EQ(loc_boxes[1].maxs[0], 80);
    EXPECT_FLOAT_EQ(loc_boxes[1].extent_sum, 130); // 40 + 40 + 50, before the widening
    EXPECT_FLOAT_EQ(loc_boxes[1].mins[2], -32);
    EXPECT_FLOAT_EQ(loc_boxes[1].maxs[2], 82);

    const struct {
        float x, y, z;
        const char* name;
    } cases[] = {
        {50, 50, 70, "hall"},    // 20 above the given top: inside the widened range
        {50, 50, 83, "hall"},    // 1 above the widened tops of the hall and the inner box: equal d, the first
        {60, 60, 25, "hall"},    // inside both overlapping boxes: the one listed first
        {1010, 50, -50, "long"}, // 10 from the long box's face, 20 from the short one's nearer centre
        {1025, 50, -50, "short"},
        {5000005, 5, 5, "far"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NameAt(c.x, c.y, c.z), c.name);
    }
}

TEST(LocationLookup, NoBoxOrNoneWithinReachIsSomewhere) {
    LoadText("");
    EXPECT_EQ(NameAt(0, 0, 0), "somewhere");
    // d grows by twice the distance to the faces: 64 + 2 x 500000 is past the limit.
    LoadText("0, 0, 0, 10, 10, 10, box\n");
    EXPECT_EQ(NameAt(500010, 5, 5), "somewhere");
    EXPECT_EQ(NameAt(499900, 5, 5), "box");
}

TEST(LocationFile, LinesAreReadOneByOne) {
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> names;
    } cases[] = {
        {"quotes", "1,2,3,4,5,6, \"pool\"\n", {"pool"}},
        {"inner quotes", "1,2,3,4,5,6,\t\" \"the \"big\" hall\" rest\n", {"the \"big\" hall"}},
        {"an opening quote alone", "1,2,3,4,5,6, \"hall\n", {""}},
        {"40 characters", "1,2,3,4,5,6, " + std::string(40, 'n') + "\n", {std::string(31, 'n')}},
        {"blanks after each comma", "1, \t2,3,  4,5,6,name with blanks  \n", {"name with blanks  "}},
        {"numbers as strtof reads them", "-1.5e1,+2,.5,0x10,5.,6,x\n", {"x"}},
        {"CRLF", "1,2,3,4,5,6, hall\r\n7,8,9,10,11,12, pool\r\n", {"hall", "pool"}},
        {"a lone CR ends a line", "1,2,3,4,5,6, hall\r7,8,9,10,11,12, pool", {"hall", "pool"}},
        {"a nameless line keeps its own line", "1,2,3,4,5,6,\n7,8,9,10,11,12, next\n", {"", "next"}},
        {"bad lines",
         "1,2,3,4,5, five\n"
         "1 ,2,3,4,5,6, blank before a comma\n"
         "a,2,3,4,5,6, letter\n"
         "1,2,3,4,5,6 no comma\n"
         "// a comment\n"
         "\n"
         "1,2,3,4,5,6, good\n",
         {"good"}},
        {"a long line's rest is no line",
         "1,2,3,4,5,6, \"start\"" + std::string(1200, '-') + "7,8,9,10,11,12, hidden\n1,2,3,4,5,6, after\n",
         {"start", "after"}},
        // Box-like text from character 264 on, where a 256-character read of the name would stop.
        {"300 characters",
         "1,2,3,4,5,6, " + std::string(250, 'x') + "7,8,9,10,11,12, hidden" + std::string(15, 'z') +
             "\n1,2,3,4,5,6, after",
         {std::string(31, 'x'), "after"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoadText(c.text);
        EXPECT_EQ(Names(), c.names);
    }
}

TEST(LocationFile, ReadingStopsAtSixtyFourBoxesAndAtTheGivenLength) {
    std::string text;
    for (int i = 0; i < 65; i++) text += std::to_string(i) + ",0,0,1,1,1, box" + std::to_string(i) + "\n";
    LoadText(text);
    ASSERT_EQ(loc_count, LOC_MAX_BOXES);
    EXPECT_STREQ(loc_boxes[63].name, "box63");

    // Only the first line's bytes belong to the file; the next line lies behind it.
    std::string bytes = "1,2,3,4,5,6, mine\n7,8,9,10,11,12, behind\n";
    FILE* stream = fmemopen(bytes.data(), bytes.size(), "r");
    ASSERT_NE(stream, nullptr);
    Loc_ReadBoxes(stream, 18);
    std::fclose(stream);
    EXPECT_EQ(Names(), std::vector<std::string>{"mine"});
}

// Loading by the world's name through the search path of the client's test game.
class LocationLoad : public ClientTest {
protected:
    void TearDown() override {
        for (const auto& f : written_) std::filesystem::remove(f);
        cl.world = nullptr;
        loc_count = 0;
        ClientTest::TearDown();
    }
    void WriteGameFile(const std::string& name, const std::string& bytes) {
        std::filesystem::path path = std::filesystem::path(com_gamedir) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        written_.push_back(path);
    }
    // Loads for a world of that name; what the load printed.
    std::string LoadFor(const char* world_name) {
        static model_rec_t world;
        Str_CopyBounded(world.name, world_name, sizeof(world.name));
        cl.world = &world;
        loc_count = -1;
        TestEngine_BeginCapture();
        Loc_LoadForMap();
        return TestEngine_EndCapture();
    }
    std::vector<std::filesystem::path> written_;
};

TEST_F(LocationLoad, TheWorldsNameGivesThePath) {
    WriteGameFile("locs/room.loc", "0,0,0,10,10,10, room\n");
    WriteGameFile("locs/Room.loc", "0,0,0,10,10,10, capital\n");
    WriteGameFile("locs/x.loc", "0,0,0,10,10,10, escaped\n");
    const struct {
        const char* world;
        std::vector<std::string> names;
    } cases[] = {
        {"maps/room.bsp", {"room"}},
        {"MAPS/room.bsp", {"room"}}, // the prefix in any case
        {"maps/Room.bsp", {"capital"}},
        {"maps/room", {"room"}},
        {"maps/room.x.bsp", {}},
        {"progs/room.bsp", {}},
        {"maps/none.bsp", {}},
        {"maps/../x.bsp", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.world);
        LoadFor(c.world);
        EXPECT_EQ(Names(), c.names);
    }
    EXPECT_NE(LoadFor("maps/../x.bsp").find("Refusing unsafe path locs/../x.loc"), std::string::npos);
    EXPECT_EQ(NameAt(5, 5, 5), "somewhere");
}

TEST_F(LocationLoad, AFileInAPackEndsWithItsEntry) {
    std::vector<tool::PackEntry> entries = {
        {"locs/packed.loc", tool::ToBytes("0,0,0,10,10,10, packed")},
        {"zz/after.txt", tool::ToBytes("\n1,2,3,4,5,6, next entry\n")},
    };
    std::string pack_path = std::string(com_gamedir) + "/loctest.pak";
    WriteGameFile("loctest.pak", tool::ToString(tool::BuildPack(entries)));
    pack_rec_t* pack = COM_OpenPackFile(pack_path.c_str());
    ASSERT_NE(pack, nullptr);
    search_path_t front{nullptr, pack, com_searchpaths};
    com_searchpaths = &front;
    LoadFor("maps/packed.bsp");
    com_searchpaths = front.next;
    Sys_FileCloseHandle(pack->handle);
    EXPECT_EQ(Names(), std::vector<std::string>{"packed"});
}

TEST_F(LocationLoad, TeamChatNamesWhereThePlayerStandsAndDied) {
    WriteGameFile("locs/corridor.loc", "-64, -64, 0, 64, 64, 64, \"hall\"\r\n"
                                       "64, -64, 0, 512, 64, 64, \"far end\"\r\n");
    EnterLevel();
    ASSERT_EQ(loc_count, 2);
    scene_entity_t& player = cl_entity_slots[cl.view_ent_num];
    player.origin[0] = 10;
    player.origin[1] = 0;
    player.origin[2] = 24;
    cl.death_location[0] = 300;
    cl.death_location[1] = 0;
    cl.death_location[2] = 24;
    SZ_Reset(&cl_conn.outgoing);
    Cmd_RunString("say_team at %l, died at %d", CMD_SOURCE_LOCAL);
    std::string sent(reinterpret_cast<const char*>(cl_conn.outgoing.data), static_cast<size_t>(cl_conn.outgoing.length));
    EXPECT_EQ(sent, std::string("\x04" "say_team at hall, died at far end") + std::string(1, '\0'));
}

} // namespace
