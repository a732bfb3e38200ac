// Starting a level: the spawn's variables, maps that cannot be started, the level information
// a slot is sent and the spawn parameters a slot starts with.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/protocol.h"
#include "core/common.h"
#include "core/cvar.h"
#include "net/net.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/server/level_fixture.h"
#include "tests/server/server_fixture.h"
#include "tests/support/golden_map.h"
#include "tools/lib/bsp_file.h"

namespace {

// Tests that start whole levels through the server's map command and read the results from its
// variables, its printed output and what a client receives. ServerLevelInfo below skips the spawn
// in order to compare exact bytes.
class ServerSpawn : public ServerTest {};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(ServerSpawn, SkillIsRoundedAndClampedAndCoopRulesOutDeathmatch) {
    StartGame(4);
    // The skill is rounded to the nearest whole number and then held between 0 and 3: 2.6 becomes
    // 3 and 1.49 becomes 1, while -1 and 7 go to the ends.
    struct {
        const char* skill;
        const char* spawned;
    } cases[] = {{"2.6", "3"}, {"-1", "0"}, {"1.49", "1"}, {"7", "3"}};
    for (auto& c : cases) {
        Cvar_Set("skill", c.skill);
        // The variable is set before the map because the spawn reads it, and writes the corrected
        // value back for the check below.
        Map("start");
        EXPECT_STREQ(Cvar_StringOf("skill"), c.spawned) << c.skill;
        // The level's own skill must agree with the variable after the correction.
        EXPECT_EQ(level_skill, std::stoi(c.spawned));
    }

    struct {
        const char* coop;
        const char* deathmatch;
        int game_type;
        // With coop on, deathmatch is turned off before the level information is built, so the
        // first case also reports game type 0. Type 1 is left for deathmatch without coop.
        const char* deathmatch_after;
    } rules[] = {{"1", "1", 0, "0"}, {"0", "1", 1, "1"}, {"0", "0", 0, "0"}};
    for (auto& r : rules) {
        Cvar_Set("coop", r.coop);
        Cvar_Set("deathmatch", r.deathmatch);
        Map("start");
        EXPECT_STREQ(Cvar_StringOf("deathmatch"), r.deathmatch_after);
        TestClient& client = NewClient();
        ASSERT_TRUE(Connect(client));
        // The level information reaches the client through the server's frames, not through
        // Connect itself.
        Frames(2);
        const ServerMessage* info = client.Last(svc_serverinfo);
        ASSERT_NE(info, nullptr) << client.error;
        EXPECT_EQ(info->numbers[0], GAME_PROTOCOL);
        EXPECT_EQ(info->numbers[1], 4); // player slots
        EXPECT_EQ(info->numbers[2], r.game_type) << r.coop << " " << r.deathmatch;
        EXPECT_EQ(info->texts[1], "maps/start.bsp");
        // Each round begins with no clients. The reference `client` must not be used past this
        // point.
        clients.clear();
    }
}

TEST_F(ServerSpawn, AMapThatCannotStartLeavesNoLevelAndStopsNothing) {
    // With "maps/" and ".bsp" around it, this name makes a path of 69 characters, the case of a
    // name that is too long.
    std::string sixty(60, 'm');
    struct {
        std::string name;
        std::string line;
    } cases[] = {
        {"none", "Couldn't spawn server maps/none.bsp\n"},
        {"../x", "Couldn't spawn server maps/../x.bsp\n"},
        {sixty, "Couldn't spawn server maps/" + sixty + ".bsp\n"},
    };
    StartGame(4);
    for (auto& c : cases) {
        // A running level comes first in each round, so that finding none afterwards shows the
        // failed map ended it.
        Map("start");
        ASSERT_TRUE(server_level.running);
        server_run_t run = Map(c.name);
        EXPECT_FALSE(run.aborted) << run.out;
        EXPECT_TRUE(Has(run.out, c.line)) << run.out;
        EXPECT_FALSE(server_level.running);
        // Only a level that runs is joined.
        EXPECT_FALSE(Has(run.out, "connect")) << run.out;
    }
}

TEST_F(ServerSpawn, AMapWithMoreModelsThanTheListHoldsStartsNoLevel) {
    // Copies of submodel 1 fill the list up to 256, one more than the 255 allowed. The rest of the
    // map stays as compiled, so the count is what stops it.
    bsp_file_t file = Level_CompileMapFile(GOLDEN_MAP);
    while (file.submodels.size() < 256) file.submodels.push_back(file.submodels[1]);
    AddFile("maps/many.bsp", BSP_Write(file));
    StartGame(4);
    server_run_t run = Map("many");
    // Unlike a missing map, this one ends the server frame with an error, but it too leaves no
    // level running.
    EXPECT_TRUE(run.aborted);
    EXPECT_TRUE(Has(run.out, "has 256 submodels, at most 255")) << run.out;
    EXPECT_FALSE(server_level.running);
}

TEST_F(ServerSpawn, TheSampleMapsSpawnCleanly) {
    StartGame(8);
    // Set so that the spawn's progress lines are in the output checked below.
    Cvar_Set("developer", "1");
    for (const char* map : {"start", "arena"}) {
        server_run_t run = Map(map);
        EXPECT_FALSE(run.aborted) << run.out;
        EXPECT_TRUE(Has(run.out, "SV_SpawnServer: ")) << run.out;
        EXPECT_TRUE(Has(run.out, std::string("SpawnServer: ") + map + "\n")) << run.out;
        EXPECT_TRUE(Has(run.out, "Server spawned.\n")) << run.out;
        EXPECT_FALSE(Has(run.out, "is not a field")) << run.out;
        EXPECT_FALSE(Has(run.out, "Program error")) << run.out;
        EXPECT_TRUE(server_level.running);
        EXPECT_EQ(server_level.phase, LEVEL_ACTIVE);
        // Two settling frames of a tenth of a second.
        EXPECT_NEAR(server_level.level_time, 1.2, 1e-9);
    }
}

// One room and nothing else.
const char* const kRoom = R"(
{
"spawn_class" "world"
box -16 -16 -16 272 272 0 floor
box -16 -16 128 272 272 144 ceiling
box -16 -16 0 0 272 128 stone
box 256 -16 0 272 272 128 stone
box 0 -16 0 256 0 128 stone
box 0 256 0 256 272 128 stone
}
)";

// A level of a room without brush entities under "maps/t.bsp" with one slot, set up without the
// spawn, so that the level information holds nothing but the map.
class ServerLevelInfo : public testing::Test {
protected:
    void SetUp() override {
        // The title goes into the world entity, edict 0, and the single slot plays edict 1.
        Level_Start("function idle()\nend\n", Level_CompileMap(kRoom), 1, "maps/t.bsp");
        EDICT_NUM(0)->v.message_text = PR_SetEngineString("Test");
        // A plain client is the default here because it is the kind that gets the pitch command;
        // one test changes this.
        connection.client_kind = CLIENT_KIND_PLAIN;
        Slot().connection = &connection;
        Slot().player_edict = EDICT_NUM(1);
        // Empties the stream, so that Sent() shows just what the call under test writes.
        SV_ResetReliableOut(&Slot());
    }
    static client_slot_t& Slot() { return server_persistent.client_slots[0]; }
    std::string Sent() { return Level_Hex(Level_Bytes(Slot().reliable_out)); }
    // A member, so it lives as long as the slot that points to it during a test.
    KSocket connection{};
};

// Strings travel with their closing zero, which is added here before the bytes become hex.
std::string TextHex(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return Level_Hex(bytes);
}

TEST_F(ServerLevelInfo, OnTheWire) {
    std::string greeting = "08 " + TextHex(Proto_GreetingLine(0)) + " 08 " + TextHex(Proto_GreetingLine(1));
    // 0F 00 00 00 is protocol 15, low byte first, then one player slot and game type 0. The title
    // and the map path follow. The last two zeros end the model list, which holds only the map,
    // and the empty sound list.
    std::string info = "0B 0F 00 00 00 01 00 " + TextHex("Test") + " " + TextHex("maps/t.bsp") + " 00 00";
    // 20 carries two track bytes, both 0, and 05 sets the view to entity 1, the slot's player.
    std::string tail = "20 00 00 05 01 00";
    std::string stuff = "09 " + TextHex("cx_fullpitch 0; cl_fullpitch 0\n");

    SV_SendLevelInfo(&Slot());
    // 19 01 closes the message with signon stage 1, so it has to come after everything the client
    // must load.
    EXPECT_EQ(Sent(), greeting + " " + info + " " + tail + " " + stuff + " 19 01");
    // The slot now waits for the client's answer and is not in the game yet.
    EXPECT_EQ(Slot().signon_pending, 1);
    EXPECT_EQ(Slot().in_game, 0);

    // The proxy keeps its own pitch rules.
    SV_ResetReliableOut(&Slot());
    connection.client_kind = CLIENT_KIND_BRANDLE;
    SV_SendLevelInfo(&Slot());
    EXPECT_EQ(Sent(), greeting + " " + info + " " + tail + " 19 01");
}

TEST_F(ServerLevelInfo, ATitleIsCutToWhatAClientReads) {
    std::string long_title(3000, 't');
    EDICT_NUM(0)->v.message_text = PR_SetEngineString(long_title.c_str());
    SV_SendLevelInfo(&Slot());
    std::vector<ServerMessage> messages;
    std::string error;
    ASSERT_TRUE(DecodeServerMessages(Slot().reliable_out.data, Slot().reliable_out.length, &messages, &error)) << error;
    // Index 2, because the two greeting lines come first.
    ASSERT_EQ(messages[2].code, svc_serverinfo);
    // Of the 3000 characters, 2047 remain, which with the closing zero fill 2048 bytes.
    EXPECT_EQ(messages[2].texts[0], std::string(2047, 't'));
}

TEST_F(ServerSpawn, ASlotOfASavedGameKeepsItsSpawnParameters) {
    StartGame(4);
    Map("start");
    KSocket connection{};
    Str_CopyBounded(connection.address_text, "10.0.0.5:27001", sizeof(connection.address_text));
    for (int saved : {1, 0}) {
        server_level.from_saved_game = saved;
        // Each round starts from a fresh slot, so the second cannot pass on values left by the
        // first.
        Slot(0) = client_slot_t{};
        for (int i = 0; i < 16; i++) Slot(0).saved_parms[i] = static_cast<float>(i + 1);
        Slot(0).connection = &connection;
        // A marker no slot parameter has: if it survives, the program did not compute new
        // parameters.
        pr_global_struct->spawn_parm[0] = -5;
        Server_InFrame([] { SV_InitClientSlot(0); });
        EXPECT_EQ(Slot(0).slot_taken, 1);
        EXPECT_STREQ(Slot(0).name_text, "unconnected");
        if (saved) {
            // The program's new parameters were never asked for.
            EXPECT_EQ(pr_global_struct->spawn_parm[0], -5);
            for (int i = 0; i < 16; i++) EXPECT_EQ(Slot(0).saved_parms[i], i + 1);
        } else {
            // 17 differs from the 1 stored in the slot above, so it must come from the program: 16
            // + 1, one bit for each weapon.
            EXPECT_EQ(Slot(0).saved_parms[0], 17); // the sample's new parameters: its two weapons
        }
    }
    // The slot still points to `connection`, a local of this test, and must let go of it before
    // the test ends.
    Slot(0) = client_slot_t{};
}

} // namespace
