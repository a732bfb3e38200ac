// Host commands that run the game, on a server in the test process: the cheats and who may use
// them, "give", "kill", "ping", "status", "identify", the signon order, level changes and the
// model viewer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/common.h"
#include "core/host.h"
#include "core/model.h"
#include "net/net.h"
#include "server/iplog.h"
#include "server/progs.h"
#include "tests/server/host_command_fixture.h"
#include "tests/support/engine.h"

namespace {

// Checks the commands that run or report on a game by writing the starting state straight into
// player edicts, slots or globals, running one command, and reading back the fields, prints or
// console text. Start has to load a level and a client has to sign on before Player or Field can
// be used, since both go through the slot's edict. The expansion flags change what "give" means,
// and the IP log decides whether "identify" can answer, so TearDown resets them. The scoreboard
// and model viewer tests pass Typed a client state and use the client's own tables.
class HostControl : public HostCommandTest {
protected:
    void SetUp() override {
        HostCommandTest::SetUp();
        // Keeps developer messages out of the exact comparisons; the "begin" test turns them on to
        // see its refusal.
        Cvar_Set("developer", "0");
    }
    void TearDown() override {
        harlune_game = 0;
        wendel_game = 0;
        IPLog_Reset();
        HostCommandTest::TearDown();
    }
    // Kept out of SetUp because some tests must act before a level loads, for example to add their
    // own progs.dat, or need no level at all.
    void Start(int slots = 4, const std::string& map = "start") {
        StartGame(slots);
        Map(map);
    }
    entity_vars_t& Player(int n) { return Slot(n).player_edict->v; }
    // Looks the field up by name, for fields that only a test's own program declares. The loaded
    // program must have the field, as the result is used directly.
    float Field(int n, const char* name) { return ED_FindFieldValue(Slot(n).player_edict, name)->f; }
};

TEST_F(HostControl, CheatsAreForEveryoneOutsideDeathmatchAndForThePrivilegedIn) {
    Start();
    SignedOn("cheater");
    for (int deathmatch_mode : {0, 1}) {
        for (int privilege : {0, 1}) {
            SCOPED_TRACE("deathmatch " + std::to_string(deathmatch_mode) + ", privilege " + std::to_string(privilege));
            bool allowed = deathmatch_mode == 0 || privilege == 1;
            // Writing the program's global switches the mode at once, without loading a new level.
            pr_global_struct->deathmatch_mode = static_cast<float>(deathmatch_mode);
            Slot(0).has_privilege = privilege;
            const struct {
                const char* line;
                // A null answer means the command prints nothing even when it is allowed, as with
                // "give".
                const char* answer;
            } cases[] = {{"god", "godmode ON\n"}, {"notarget", "notarget ON\n"}, {"noclip", "noclip ON\n"},
                         {"fly", "flymode ON\n"}, {"give h 77", nullptr}};
            // One flag is set beforehand to show that the cheats add their own bits and keep the
            // rest: 8 | 64 | 128 = 200 when allowed, and still 8 when refused.
            Player(0).state_flags = 8;
            Player(0).motion_kind = MOVETYPE_PLAYER;
            Player(0).hit_points = 100;
            TakePrints(0);
            for (const auto& c : cases) {
                AsSlot(0, c.line);
                std::vector<std::string> prints = TakePrints(0);
                std::vector<std::string> expected;
                // A refused cheat gives no answer at all, so the expected list stays empty.
                if (allowed && c.answer) expected.push_back(c.answer);
                EXPECT_EQ(prints, expected) << c.line;
                // "fly" comes after "noclip" and takes its place.
                if (std::string(c.line) == "noclip") {
                    EXPECT_EQ(Player(0).motion_kind, static_cast<float>(allowed ? MOVETYPE_GHOST : MOVETYPE_PLAYER));
                }
            }
            EXPECT_EQ(PR_TruncToInt(Player(0).state_flags), allowed ? 8 | 64 | 128 : 8);
            EXPECT_EQ(Player(0).motion_kind, static_cast<float>(allowed ? MOVETYPE_AIRBORNE : MOVETYPE_PLAYER));
            EXPECT_EQ(Player(0).hit_points, allowed ? 77 : 100);

            // "kick" follows the same rule as the cheats. A victim who was not kicked has to leave
            // by hand, so that the next round starts with the slot free.
            TestClient& victim = SignedOn("victim");
            AsSlot(0, "kick victim");
            Frames(2);
            EXPECT_EQ(victim.disconnected, allowed);
            if (!allowed) {
                victim.Disconnect();
                Frames(2);
            }
        }
    }
    // Turned off again by the same command.
    pr_global_struct->deathmatch_mode = 0;
    // The last round, deathmatch with privilege, left both cheats on, so these two commands switch
    // them off.
    AsSlot(0, "god");
    AsSlot(0, "fly");
    EXPECT_EQ(TakePrints(0), (std::vector<std::string>{"godmode OFF\n", "flymode OFF\n"}));
    EXPECT_EQ(Player(0).motion_kind, static_cast<float>(MOVETYPE_PLAYER));
}

TEST_F(HostControl, GiveSetsItemsArmourHealthAndAmmunition) {
    Start();
    SignedOn("taker");
    // A digit n from 2 to 9 gives the bit 1 << (n - 2): 2 gives 1 and 9 gives 128. The three
    // armour bits exclude each other while other items stay: 0xA001 holds two of them and item 1,
    // and "give a 120" turns it into 0x4001. Amounts of 201 and -1 are refused and leave
    // everything as it was.
    const struct {
        const char* line;
        int items_before;
        int items;
        float armor_factor, armor;
    } items[] = {
        {"give 2", 0, 1, 0, 0},
        {"give 9", 0, 128, 0, 0},
        {"give 0", 0, 0, 0, 0},
        {"give 1", 0, 0, 0, 0},
        {"give 6a", 0, 16, 0, 0},
        {"give a 50", 0, 0x2000, 0.3f, 50},
        {"give a 120", 0xA001, 0x4001, 0.6f, 120},
        {"give a 180", 0x6000, 0x8000, 0.8f, 180},
        {"give a 201", 0x2000, 0x2000, 0, 0},
        {"give a -1", 0x2000, 0x2000, 0, 0},
    };
    for (const auto& c : items) {
        Player(0).item_bits = static_cast<float>(c.items_before);
        Player(0).armor_factor = 0;
        Player(0).armor_points = 0;
        AsSlot(0, c.line);
        EXPECT_EQ(PR_TruncToInt(Player(0).item_bits), c.items) << c.line;
        EXPECT_FLOAT_EQ(Player(0).armor_factor, c.armor_factor) << c.line;
        EXPECT_EQ(Player(0).armor_points, c.armor) << c.line;
    }
    // The same digits now mean other items: "6a" differs from plain "6", "9" gets a bit of its
    // own, and the old bit of "9", 0x80, moves to "0".
    wendel_game = 1;
    const struct {
        const char* line;
        int items;
    } wendel[] = {{"give 6a", 0x10000}, {"give 9", 0x800000}, {"give 0", 0x80}, {"give 6", 16}, {"give 1", 0}};
    for (const auto& c : wendel) {
        Player(0).item_bits = 0;
        AsSlot(0, c.line);
        EXPECT_EQ(PR_TruncToInt(Player(0).item_bits), c.items) << c.line;
    }
    // Each amount is different, so a value written to the wrong field would show. The 10 for "l"
    // turns up in none of the counts, because that letter means nothing without the other
    // expansion.
    AsSlot(0, "give h 5");
    AsSlot(0, "give s 6");
    AsSlot(0, "give n 7");
    AsSlot(0, "give r 8");
    AsSlot(0, "give c 9");
    AsSlot(0, "give l 10");
    EXPECT_EQ(Player(0).hit_points, 5);
    EXPECT_EQ(Player(0).shells_count, 6);
    EXPECT_EQ(Player(0).nails_count, 7);
    EXPECT_EQ(Player(0).rockets_count, 8);
    EXPECT_EQ(Player(0).cells_count, 9);

    // The expansion's counts need the program's fields; without them only shells are given.
    harlune_game = 1;
    for (const char* line : {"give n 70", "give l 71", "give r 72", "give m 73", "give c 74", "give p 75"})
        AsSlot(0, line);
    AsSlot(0, "give s 76");
    // The earlier 7, 8 and 9 are still there, so none of the amounts from 70 to 75 was stored.
    EXPECT_EQ(Player(0).nails_count, 7);
    EXPECT_EQ(Player(0).rockets_count, 8);
    EXPECT_EQ(Player(0).cells_count, 9);
    EXPECT_EQ(Player(0).shells_count, 76);
}

TEST_F(HostControl, TheExpansionsAmmunitionGoesWhereTheWeaponSetIs) {
    // The extra fields have to be in the program before Start, because the level loads it.
    AddFile("progs.dat", Server_SampleProgram({}, "field ammo_shells1 float\nfield ammo_nails1 float\n"
                                                  "field ammo_lava_nails float\nfield ammo_rockets1 float\n"
                                                  "field ammo_multi_rockets float\nfield ammo_cells1 float\n"
                                                  "field ammo_plasma float\n"));
    Start();
    SignedOn("taker");
    harlune_game = 1;
    // The named field takes the amount in each case, but the player's visible count follows only
    // when the active weapon belongs to the same set. Weapon 64 still counts as the ordinary set
    // and 128 as the expansion's: "give l 14" with weapon 64 stores 14 lava nails and leaves
    // nails_count alone.
    const struct {
        const char* line;
        float weapon;
        const char* field;
        float entity_vars_t::*count;
        bool count_set;
    } cases[] = {
        {"give n 11", 4, "ammo_nails1", &entity_vars_t::nails_count, true},
        {"give n 12", 128, "ammo_nails1", &entity_vars_t::nails_count, false},
        {"give l 13", 128, "ammo_lava_nails", &entity_vars_t::nails_count, true},
        {"give l 14", 64, "ammo_lava_nails", &entity_vars_t::nails_count, false},
        {"give r 15", 64, "ammo_rockets1", &entity_vars_t::rockets_count, true},
        {"give m 16", 65, "ammo_multi_rockets", &entity_vars_t::rockets_count, true},
        {"give c 17", 1, "ammo_cells1", &entity_vars_t::cells_count, true},
        {"give p 18", 1, "ammo_plasma", &entity_vars_t::cells_count, false},
        {"give s 19", 1, "ammo_shells1", &entity_vars_t::shells_count, true},
    };
    for (const auto& c : cases) {
        Player(0).active_weapon = c.weapon;
        // No case gives -1, so finding it afterwards proves the count was not written.
        Player(0).*c.count = -1;
        AsSlot(0, c.line);
        // Skips the seven characters of "give n " to read the amount from the line itself.
        float value = Str_ToFloat(c.line + 7);
        EXPECT_EQ(Field(0, c.field), value) << c.line;
        EXPECT_EQ(Player(0).*c.count, c.count_set ? value : -1) << c.line;
    }
}

TEST_F(HostControl, BeginCountsOnlyAfterThisLevelsSpawn) {
    Start();
    Cvar_Set("developer", "1");
    TestClient& client = NewClient("skipper");
    // The client must not answer the sign-on by itself, or it would send the "spawn" whose absence
    // is being tested.
    client.answer_signon = false;
    ASSERT_TRUE(Connect(client));
    Frames(2);
    EXPECT_EQ(AsSlot(0, "begin"), "begin not valid -- not spawned\n");
    EXPECT_EQ(Slot(0).in_game, 0);
    AsSlot(0, "spawn");
    AsSlot(0, "begin");
    EXPECT_EQ(Slot(0).in_game, 1);

    // A new level asks for a new spawn.
    Typed("changelevel start");
    Frames(2);
    EXPECT_EQ(Slot(0).in_game, 0);
    // The spawn done on the previous level must not carry over to this one.
    EXPECT_EQ(AsSlot(0, "begin"), "begin not valid -- not spawned\n");
}

TEST_F(HostControl, KillRunsTheProgramForTheLivingOnly) {
    Start();
    SignedOn("mortal");
    Player(0).hit_points = 30;
    // Sets up the slot as AsSlot does, but runs the line through Vm_InFrame, which also reports
    // whether the program aborted.
    current_client = &Slot(0);
    current_player = Slot(0).player_edict;
    TakePrints(0);
    EXPECT_FALSE(Vm_InFrame([] { Cmd_RunString("kill", CMD_SOURCE_CLIENT); }).aborted);
    // The sample program kills the player, who says so to everyone.
    EXPECT_EQ(Player(0).hit_points, 0);
    EXPECT_EQ(Player(0).solid_kind, SOLID_PASS_THROUGH);
    EXPECT_EQ(TakePrints(0), std::vector<std::string>{"mortal suicides\n"});

    TakePrints(0);
    Player(0).hit_points = 0;
    AsSlot(0, "kill");
    // A dead player gets only the refusal, with no second death message from the program.
    EXPECT_EQ(TakePrints(0), std::vector<std::string>{"Can't suicide -- already dead!\n"});
}

TEST_F(HostControl, PingListsEverySlotsAverage) {
    Start();
    SignedOn("fast");
    SignedOn("slow");
    // The average covers all 16 samples, zeros included: 8 * 0.2 / 16 = 0.1 seconds, shown as 100.
    // A constant 0.05 shows as 50.
    for (int i = 0; i < 16; i++) {
        Slot(0).ping_samples[i] = 0.05f;
        Slot(1).ping_samples[i] = i < 8 ? 0.2f : 0.0f;
    }
    TakePrints(0);
    AsSlot(0, "ping");
    EXPECT_EQ(TakePrints(0), (std::vector<std::string>{"Client ping times:\n", "  50 fast\n", " 100 slow\n"}));
}

TEST_F(HostControl, StatusReportsTheServerAndItsPlayers) {
    Start();
    SignedOn("first");
    SignedOn("second");
    Player(1).score = 12;
    double now = NET_SetTime();
    // The opening times are set back from one reading of the clock so the durations are known:
    // 3725 seconds is 3600 + 2 * 60 + 5, printed as 1:02:05.
    Slot(0).connection->opened_at = now - 59;
    Slot(1).connection->opened_at = now - 3725;
    std::string address0 = Slot(0).connection->address_text;
    std::string address1 = Slot(1).connection->address_text;
    // The hidden form expected further down is written out as 10.0.0.xxx, so the test address has
    // to start this way.
    ASSERT_EQ(address0.substr(0, 9), "10.0.0.9:");
    const std::string head = "host:    test\nversion: Calyrix 3.92 \nmap:     start\nplayers: 2 active (4 max)\n\n";
    EXPECT_EQ(Typed("status"), head + "#1  first               0   0:00:59\n   " + address0 +
                                   "\n#2  second             12   1:02:05\n   " + address1 + "\n");
    // A player asking sees the addresses' last number hidden.
    TakePrints(0);
    AsSlot(0, "status");
    std::string got;
    // The answer to a player arrives as several prints, which are joined to compare it with the
    // console's text.
    for (const std::string& p : TakePrints(0)) got += p;
    EXPECT_EQ(got, head + "#1  first               0   0:00:59\n   10.0.0.xxx\n#2  second             12   1:02:05\n"
                          "   10.0.0.xxx\n");
}

TEST_F(HostControl, IdentifyListsTheNamesOfAPlayersAddress) {
    Start();
    // The log must be running before anyone signs on, or the names would not be recorded.
    IPLog_Start(16);
    SignedOn("first");
    AsSlot(0, "name again");
    SignedOn("w1z4rd");
    // Both players share the address prefix 10.0.0, so either of them brings up all three names,
    // the one given up by the rename included.
    const std::string both = "known aliases for %s:\nfirst\nagain\nw1z4rd\n3 entries found\n";
    auto aliases = [&](const char* name) {
        std::string text = both;
        text.replace(text.find("%s"), 2, name);
        return text;
    };
    // Player numbers count from one, and the heading shows the name the player has now.
    EXPECT_EQ(Typed("identify 1"), aliases("again"));
    // Part of a name is enough, case does not matter, and the digit 1 matches the letter L.
    EXPECT_EQ(Typed("identify WLZ"), aliases("w1z4rd"));
    EXPECT_EQ(Typed("identify 10.0.0"), aliases("10.0.0"));
    // 300 is too large for a part of an address, so this is not taken as one, and no player has
    // such a name.
    EXPECT_EQ(Typed("identify 10.0.300"), "No such player\n");
    // Slot 3 is free, while 17 and -1 lie outside the four slots.
    for (const char* missing : {"identify 3", "identify 17", "identify -1", "identify nobody"})
        EXPECT_EQ(Typed(missing), "No such player\n") << missing;
    EXPECT_EQ(Typed("identify"), "usage: identify <player number or name>\n");
    // This text holds no numbers to build an address prefix from, so the log cannot be searched
    // although the player exists.
    Str_CopyBounded(Slot(0).connection->address_text, "LOCAL", sizeof(Slot(0).connection->address_text));
    EXPECT_EQ(Typed("identify 1"), "Could not determine IP information for again\n");

    IPLog_Reset();
    EXPECT_EQ(Typed("identify 1"), "IP logging not available\nRemove -noiplog command line option\n");
}

TEST_F(HostControl, IdentifyOnAClientReadsTheScoreboard) {
    StartGame(4);
    IPLog_Start(16);
    IPLog_Record(0x0A0B0C, "alice");
    static player_score_t scores[3];
    // The prefix holds the first three numbers of an address, one byte each: 0x0A0B0C is 10.11.12.
    scores[0] = player_score_t{.name = "a1ice", .ip_prefix = 0x0A0B0C};
    scores[1] = player_score_t{.name = "bob"};
    scores[2] = player_score_t{};
    cl.scores = scores;
    cl.maxclients = 3;
    // The digit 1 also passes for the letter I, so ALICE finds a1ice. A single alias is reported
    // as "entry", not "entries".
    EXPECT_EQ(Typed("identify ALICE", CONN_CONNECTED), "known aliases for a1ice:\nalice\n1 entry found\n");
    // Bob's record has no prefix, so the answer points to "status" instead.
    EXPECT_EQ(Typed("identify 2", CONN_CONNECTED), "No IP information for bob\nUse 'status'\n");
    for (const char* missing : {"identify 3", "identify 4", "identify zed"})
        EXPECT_EQ(Typed(missing, CONN_CONNECTED), "No such player\n") << missing;
    // Detaches the client from this test's table, which also gives the last case: a client without
    // a scoreboard finds nobody.
    cl.scores = nullptr;
    cl.maxclients = 0;
    EXPECT_EQ(Typed("identify 1", CONN_DISCONNECTED), "No such player\n");
}

TEST_F(HostControl, LevelChangesKeepTheirNamesToSixtyThreeCharacters) {
    StartGame(4);
    // Starts empty so that the loop below can tell that a failed "map" wrote no address.
    Str_CopyBounded(last_server_address, "", sizeof(last_server_address));
    EXPECT_EQ(Typed("changelevel start"), "Only the server may changelevel\n");
    EXPECT_EQ(Typed("changelevel"), "changelevel <levelname> : continue game on a new level\n");
    // A level that does not load leaves no server, and a listen server does not connect to it.
    for (const char* map : {"nosuchmap", "../x"}) {
        std::string out = Typed(std::string("map ") + map, CONN_DISCONNECTED);
        EXPECT_NE(out.find(std::string("Couldn't spawn server maps/") + map + ".bsp\n"), std::string::npos) << out;
        EXPECT_FALSE(server_level.running);
        EXPECT_STREQ(last_server_address, "");
    }
    Typed("map start", CONN_DISCONNECTED);
    EXPECT_TRUE(server_level.running);
    EXPECT_STREQ(last_server_address, "local");

    TestClient& stayer = SignedOn("stayer");
    std::string long_name(100, 'q');
    std::string out = Typed("changelevel " + long_name);
    // Only 63 of the 100 letters are kept, and the console names the shortened map.
    EXPECT_NE(out.find("Couldn't spawn server maps/" + long_name.substr(0, 63) + ".bsp\n"), std::string::npos);

    // The level with the long name did not load and left no server, so a new game is needed before
    // "restart".
    Typed("map start");
    SignedOn("again");
    // Moves the clock well ahead, so that a lower time afterwards proves the level really started
    // again.
    server_level.level_time = 30;
    Typed("restart");
    EXPECT_TRUE(server_level.running);
    EXPECT_LT(server_level.level_time, 30);
    EXPECT_TRUE(Slot(0).slot_taken) << "a restart keeps the players, who sign on again";
    EXPECT_EQ(Slot(0).in_game, 0);
    (void)stayer;
}

TEST_F(HostControl, TheModelViewerStaysWithinTheClientsTableAndTheModelsFrames) {
    Start();
    // The viewer works on the client's model table, so its commands are typed as a connected
    // client's.
    auto local = [&](const std::string& line) { return Typed(line, CONN_CONNECTED); };
    EXPECT_EQ(local("viewnext"), "No viewthing on map\n");
    // A viewthing as the map would spawn it.
    edict_rec_t* viewthing = ED_Alloc();
    viewthing->v.spawn_class = PR_SetEngineString("viewthing");
    // The program's spawn function works on self, so the new entity has to be made self before the
    // call.
    pr_global_struct->self_entity = EDICT_TO_PROG(viewthing);
    ASSERT_FALSE(Vm_Call("viewthing").aborted);
    // The entity's model number is also the index in the client's table where "viewmodel" puts
    // what it loads.
    int slot = PR_TruncToInt(viewthing->v.model_number);
    ASSERT_GT(slot, 0);
    // With the table cleared, an entry found later can only come from "viewmodel".
    std::memset(cl.precached_models, 0, sizeof(cl.precached_models));

    std::string missing = local("viewmodel progs/nosuch.mdl");
    EXPECT_NE(missing.find("Can't load progs/nosuch.mdl\n"), std::string::npos) << missing;
    local("viewmodel progs/player.mdl");
    model_rec_t* player = cl.precached_models[slot];
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->kind, MODEL_ALIAS);
    int last = player->frame_count - 1;

    // Frames are held within 0 and the last one: -3 becomes 0 and 100000 becomes the last frame.
    local("viewframe -3");
    EXPECT_EQ(viewthing->v.anim_frame, 0);
    local("viewframe 100000");
    EXPECT_EQ(viewthing->v.anim_frame, last);
    // Compares only "frame " and the number, since the name that follows depends on the model. At
    // the last frame "viewnext" stays there and does not wrap to 0.
    EXPECT_EQ(local("viewnext").substr(0, 6 + std::to_string(last).size()), "frame " + std::to_string(last));
    EXPECT_EQ(viewthing->v.anim_frame, last);
    local("viewframe 0");
    EXPECT_EQ(local("viewprev").substr(0, 8), "frame 0:");
    EXPECT_EQ(viewthing->v.anim_frame, 0);

    // A sprite moves through its frames without naming them.
    local("viewmodel progs/spark.spr");
    model_rec_t* spark = cl.precached_models[slot];
    ASSERT_EQ(spark->kind, MODEL_SPRITE);
    // Two steps more than there are frames run past the end, so the check below shows that sprites
    // stop at their last frame too.
    for (int i = 0; i < spark->frame_count + 2; i++) EXPECT_EQ(local("viewnext"), "");
    EXPECT_EQ(viewthing->v.anim_frame, spark->frame_count - 1);

    // A model number outside the table, and a server without a client, touch nothing.
    viewthing->v.model_number = 300;
    EXPECT_EQ(local("viewmodel progs/player.mdl"), "The viewthing's model number 300 is no model slot\n");
    EXPECT_EQ(local("viewnext"), "The viewthing's model number 300 is no model slot\n");
    // With a valid number again, the next refusal can only come from the missing client.
    viewthing->v.model_number = static_cast<float>(slot);
    EXPECT_EQ(Typed("viewframe 1"), "The model viewer needs a client\n");
    // The client's table outlives the test, so no model pointers are left in it.
    std::memset(cl.precached_models, 0, sizeof(cl.precached_models));
}

} // namespace
