// The built-in functions, called one at a time on compiled levels: their results, the bytes
// they write, the texts of their errors and what no program value can make them do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "server/builtins.h"
#include "server/physics.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/core/model_fixture.h"
#include "tests/server/level_fixture.h"
#include "tests/support/golden_map.h"
#include "tests/support/harness.h"

namespace {

// Calls the engine's built-ins by number on levels compiled from map texts, and checks their
// results, message bytes and errors. Each test starts a level first, then puts arguments into the
// program's global words, makes the call and reads the result from the same block. Arguments stay
// there between calls, so many checks change one and reuse the others. The globals, the server
// state and the console variables are shared as well, which is why some tests put values back. A
// failure shows up in one of three ways: a run error that aborts the call, a printed warning, or
// an exit of the whole process.
const char* const kIdleProgram = "function idle()\nend\n";

// A tall room with one square pillar in its middle.
const char* const kPillarRoom = R"(
{
"spawn_class" "world"
box -16 -16 -16 528 528 0 floor
box -16 -16 512 528 528 528 ceiling
box -16 -16 0 0 528 512 stone
box 512 -16 0 528 528 512 stone
box 0 -16 0 512 0 512 stone
box 0 512 0 512 528 512 stone
box 224 224 0 288 288 512 stone
}
{
"spawn_class" "player_start"
"position" "64 64 24"
}
)";

bool Has(const vm_run_t& run, const std::string& text) { return run.out.find(text) != std::string::npos; }

// Runs a built-in expected to end in a run error with the text.
void ExpectRunError(int number, int args, const std::string& text) {
    // The arguments must already be in place; args only tells the built-in how many of them to
    // count.
    vm_run_t run = Level_CallBuiltin(number, args);
    EXPECT_TRUE(run.aborted) << number;
    // The text has to fill whole lines: it follows a line end or opens the output, and a line end
    // follows it. A text that is merely part of a longer line does not pass.
    EXPECT_TRUE(Has(run, "\n" + text + "\n") || run.out.rfind(text + "\n", 0) == 0) << number << ": " << run.out;
}

// Checks only that the call was not aborted. A built-in that prints a warning and returns passes
// too, so callers that care about the output use Level_CallBuiltin and look at it themselves.
void ExpectRuns(int number, int args) {
    vm_run_t run = Level_CallBuiltin(number, args);
    EXPECT_FALSE(run.aborted) << number << ": " << run.out;
}

// ---- the table

TEST(BuiltinTable, EveryNumberIsFilledAndTheGapsSayUnimplemented) {
    // The program does nothing; it is there because a level needs one before its built-ins can be
    // called.
    Level_Start(kIdleProgram, GOLDEN_MAP);
    for (int i = 0; i < BUILTIN_COUNT; i++) EXPECT_NE(pr_engine_builtins[i], nullptr) << i;
    // Starting a level must leave the interpreter with the engine's full table, entry for entry.
    EXPECT_EQ(std::memcmp(pr_builtin_table, pr_engine_builtins, sizeof(pr_builtin_table)), 0);
    // The gaps hold a function that raises this error rather than a null pointer, so a program
    // that calls one ends in a run error. The text is matched letter for letter.
    for (int n : {0, 5, 33, 39, 42, 50, 60, 61, 62, 63, 64, 65, 66, 71}) ExpectRunError(n, 0, "unimplemented bulitin");
    EXPECT_EQ(pr_engine_builtins[67], &SV_MoveToGoalBuiltin);

    // Numbers past the table stay the interpreter's error.
    Level_Start("builtin 79 beyond()\nfunction f()\n  CALL0 beyond\nend\n", GOLDEN_MAP);
    // The call goes through a compiled CALL0, because the limit on the number is checked by the
    // interpreter and not by the table.
    vm_run_t run = Vm_Call("f");
    EXPECT_TRUE(run.aborted);
    EXPECT_TRUE(Has(run, "\nBad builtin call number\n")) << run.out;
}

// ---- numbers and texts

TEST(BuiltinText, NumbersAndVectorsShareOneTextBuffer) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    char big[64];
    // The expected text comes from the same format, as 1e38f has 39 digits before the point. With
    // the point, one decimal and the terminator that is 42 bytes, well inside the 64.
    std::snprintf(big, sizeof(big), "%5.1f", static_cast<double>(1e38f));
    struct Case {
        float value;
        std::string text;
    };
    const float nan = std::nanf("");
    // Whole values that fit an int print without a point, so 3 gives "3" and the lowest int still
    // prints whole. Others take five places and one decimal: -2.5 gets one leading space, and 0.04
    // becomes "  0.0". 1e38f is whole but too large for an int, so it takes the second form, as
    // does nan.
    for (const Case& c : {Case{3, "3"}, Case{-2.5f, " -2.5"}, Case{0.04f, "  0.0"}, Case{1e38f, big},
                          Case{-7, "-7"}, Case{0, "0"}, Case{nan, "  nan"}, Case{-2147483648.0f, "-2147483648"}}) {
        Level_ArgFloat(0, c.value);
        ExpectRuns(26, 1);
        EXPECT_EQ(Level_ResultString(), c.text) << c.value;
    }

    Level_ArgVector(0, 1, 2, 3);
    ExpectRuns(27, 1);
    EXPECT_STREQ(Level_ResultString(), "'  1.0   2.0   3.0'");
    Level_ArgVector(0, -3.4e38f, -3.4e38f, -3.4e38f);
    ExpectRuns(27, 1);
    std::string whole(200, 0);
    // Each number takes 42 characters: a sign, 39 digits, the point and one decimal. Three of them
    // with two spaces and two quotes make 130, so the full text is longer than the 127 characters
    // the built-in keeps.
    whole.resize(static_cast<size_t>(std::snprintf(whole.data(), whole.size(), "'%5.1f %5.1f %5.1f'", double{-3.4e38f},
                                                   double{-3.4e38f}, double{-3.4e38f})));
    ASSERT_GT(whole.size(), 127u);
    EXPECT_EQ(Level_ResultString(), whole.substr(0, 127));

    // Both results name the same buffer, so the number's text is gone once a vector is made.
    Level_ArgFloat(0, 5);
    ExpectRuns(26, 1);
    // The word is a reference to the text and not a copy of it, so it can be resolved again after
    // the next call.
    int32_t number_text = Level_ResultWord();
    Level_ArgVector(0, 4, 5, 6);
    ExpectRuns(27, 1);
    EXPECT_EQ(Level_ResultWord(), number_text);
    EXPECT_STREQ(PR_GetString(number_text), "'  4.0   5.0   6.0'");
}

TEST(BuiltinMath, YawsAnglesRoundingAndRandomNumbers) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    struct Yaw {
        float x, y, z, yaw;
    };
    // Yaws are cut to whole degrees before a negative one gets 360 added. For -1, -0.001 the angle
    // is about -179.94, which is cut to -179 and becomes 181. A direction straight up has no yaw
    // and gives 0.
    for (Yaw c : {Yaw{0, 0, 5, 0}, Yaw{0, -1, 0, 270}, Yaw{-1, -0.001f, 0, 181}, Yaw{1, 1, 0, 45}, Yaw{-1, 0, 0, 180}}) {
        Level_ArgVector(0, c.x, c.y, c.z);
        ExpectRuns(13, 1);
        EXPECT_EQ(Level_ResultFloat(), c.yaw) << c.x << " " << c.y;
    }
    struct Angles {
        float x, y, z, pitch, yaw;
    };
    // With no sideways part the pitch is 90 for up and 270 for everything else, the zero vector
    // included. Otherwise it is the angle above the horizon, with 360 added when negative: 1, 0,
    // -1 gives -45 and so 315.
    for (Angles c : {Angles{0, 0, -1, 270, 0}, Angles{0, 0, 1, 90, 0}, Angles{0, 0, 0, 270, 0}, Angles{1, 0, 1, 45, 0},
                     Angles{1, 0, -1, 315, 0}, Angles{0, -3, 0, 0, 270}}) {
        Level_ArgVector(0, c.x, c.y, c.z);
        ExpectRuns(51, 1);
        EXPECT_EQ(Level_ResultVector()[0], c.pitch) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(Level_ResultVector()[1], c.yaw) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(Level_ResultVector()[2], 0);
    }
    struct Round {
        int builtin;
        float in, out;
    };
    // Built-in 36 rounds halves away from zero, 37 rounds down, 38 rounds up and 43 drops the
    // sign. 1e10 does not fit an int, and the result expected for it is the lowest int.
    for (Round c : {Round{36, 2.5f, 3}, Round{36, -2.5f, -3}, Round{36, 0.4f, 0}, Round{36, -0.4f, 0},
                    Round{37, -1.5f, -2}, Round{38, -1.5f, -1}, Round{43, -4.25f, 4.25f}, Round{36, 1e10f, -2147483648.0f}}) {
        Level_ArgFloat(0, c.in);
        ExpectRuns(c.builtin, 1);
        EXPECT_EQ(Level_ResultFloat(), c.out) << c.builtin << " of " << c.in;
    }
    // A vector without length must come back as zero instead of being divided by its length.
    Level_ArgVector(0, 0, 0, 0);
    ExpectRuns(9, 1);
    EXPECT_EQ(Level_ResultVector()[0], 0);
    EXPECT_EQ(Level_ResultVector()[2], 0);
    // The length is 5, so the parts become 3/5 and -4/5.
    Level_ArgVector(0, 3, 0, -4);
    ExpectRuns(9, 1);
    EXPECT_FLOAT_EQ(Level_ResultVector()[0], 0.6f);
    EXPECT_FLOAT_EQ(Level_ResultVector()[2], -0.8f);
    // Reads the same argument as the call before: the length of 3, 0, -4.
    ExpectRuns(12, 1);
    EXPECT_EQ(Level_ResultFloat(), 5);

    // Seeded inside the frame: the frame itself may draw numbers before.
    vm_run_t random = Vm_InFrame([] {
        // With seed 1 the first number drawn is 41, and the built-in divides by 32767 to get a
        // fraction. Any draw between the seeding and the call would change the result.
        COM_SeedRand(1);
        pr_builtin_table[7]();
    });
    ASSERT_FALSE(random.aborted) << random.out;
    EXPECT_EQ(Level_ResultFloat(), 41.0f / 32767.0f);
}

TEST(BuiltinMath, TurningIsLimitedByTheRateAndGoesTheShortWay) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    edict_rec_t* self = ED_Alloc();
    // The built-in takes no arguments: it turns self, using the angle, target and rate in its
    // fields.
    pr_global_struct->self_entity = EDICT_TO_PROG(self);
    struct Case {
        float from, target, rate, to;
    };
    // Angles are kept in 65536 steps to the circle, about 0.0055 degrees each, so results are
    // compared to within two steps.
    const float step = 360.0f / 65536;
    // From 350 to 10 the short way is 20 degrees up through 0, which a rate of 30 covers. From 0
    // to 180 both ways are equally long, and the turn goes down: 0 - 20 is 340. A start of 370 is
    // first brought back to 10, so a rate of 5 ends at 15.
    for (Case c : {Case{350, 10, 30, 10}, Case{0, 180, 20, 340}, Case{10, 350, 30, 350}, Case{90, 90, 10, 90},
                   Case{0, 90, 20, 20}, Case{370, 30, 5, 15}}) {
        self->v.angles[1] = c.from;
        self->v.target_yaw = c.target;
        self->v.turn_rate = c.rate;
        ExpectRuns(49, 0);
        EXPECT_NEAR(self->v.angles[1], c.to, 2 * step) << c.from << " to " << c.target;
    }
}

// ---- precaching and models

TEST(BuiltinPrecache, NamesAreCheckedCopiedAndEnteredOnce) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    // Static because the program's string reference points at these characters, and writable
    // because the test changes them later.
    static char name[] = "misc/a.wav";
    Level_ArgString(0, name);
    ExpectRuns(19, 1);
    // The built-in hands its argument back, so a program can precache a name and use the result in
    // one go.
    EXPECT_EQ(Level_ResultWord(), PR_SetEngineString(name));
    // Built-in 76 enters names in the same sound list as 19. The name is already in slot 1, so
    // slot 2 must stay empty.
    ExpectRuns(76, 1);
    ASSERT_NE(server_level.sound_names[1], nullptr);
    EXPECT_STREQ(server_level.sound_names[1], "misc/a.wav");
    EXPECT_EQ(server_level.sound_names[2], nullptr);
    // The list holds its own copy, so a text that changes later does not change it.
    EXPECT_NE(server_level.sound_names[1], name);
    name[0] = 'X';
    EXPECT_STREQ(server_level.sound_names[1], "misc/a.wav");

    static const char unsafe[] = "../x.wav";
    // Calls the table entry directly, so the argument count that Level_CallBuiltin would otherwise
    // set has to be set here.
    vm_run_t refused = Vm_InFrame([] {
        Level_ArgString(0, unsafe);
        pr_arg_count = 1;
        pr_builtin_table[19]();
    });
    EXPECT_FALSE(refused.aborted);
    EXPECT_EQ(refused.out, "Refusing unsafe path ../x.wav\n");
    EXPECT_EQ(server_level.sound_names[2], nullptr);
    // A refused path is still returned, so the program goes on as if nothing had happened, but the
    // name is not in the list.
    EXPECT_EQ(Level_ResultWord(), PR_SetEngineString(unsafe));

    // A name may have 63 characters: 64 is refused by both lists, while 63 is entered further
    // down.
    static const std::string long_name(64, 'a');
    static const std::string longest(63, 'b');
    struct Case {
        int builtin;
        const char* name;
        const char* error;
    };
    // The error names the list and not the number called: 19 reports the sound function, and 75
    // the model function.
    for (const Case& c : {Case{19, " x", "Bad string"}, Case{20, "", "Bad string"},
                          Case{19, long_name.c_str(), "PF_precache_sound: name too long"},
                          Case{75, long_name.c_str(), "PF_precache_model: name too long"}}) {
        Level_ArgString(0, c.name);
        ExpectRunError(c.builtin, 1, c.error);
    }
    Level_ArgString(0, longest.c_str());
    ExpectRuns(76, 1);
    // Slot 2 also shows that none of the refused names took a place.
    EXPECT_EQ(server_level.sound_names[2], longest);

    // A full list.
    for (int i = 0; i < PRECACHE_SLOTS; i++)
        if (!server_level.model_names[i]) server_level.model_names[i] = "progs/filler.mdl";
    Level_ArgString(0, "progs/new.mdl");
    ExpectRunError(20, 1, "PF_precache_model: overflow");

    // Once the level runs, even a known name is refused.
    server_level.phase = LEVEL_ACTIVE;
    for (int n : {19, 20, 75, 76}) {
        Level_ArgString(0, "misc/a.wav");
        ExpectRunError(n, 1, "PF_Precache_*: Precache can only be done in spawn functions");
    }
    // The file stubs only hand the name back.
    for (int n : {68, 77}) {
        Level_ArgString(0, "gfx/file.lmp");
        ExpectRuns(n, 1);
        EXPECT_STREQ(Level_ResultString(), "gfx/file.lmp");
    }
}

TEST(BuiltinModel, AModelNeedsAPrecacheAndGivesItsBox) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    edict_rec_t* e = ED_Alloc();
    Level_ArgEntity(0, e);
    Level_ArgString(1, "progs/none.mdl");
    // The message ends in its own line end, so the check wants an empty line after it.
    ExpectRunError(3, 2, "no precache: progs/none.mdl\n");

    // A "*" name stands for a part of the map itself. The map fills slot 1 of the list, so "*1" is
    // in slot 2 without a precache by the program.
    Level_ArgString(1, "*1");
    ExpectRuns(3, 2);
    const model_rec_t* door = server_level.model_refs[2];
    EXPECT_EQ(e->v.model_number, 2);
    EXPECT_STREQ(PR_GetString(e->v.model_path), "*1");
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(e->v.box_min[i], door->bounds_min[i]);
        EXPECT_EQ(e->v.box_size[i], door->bounds_max[i] - door->bounds_min[i]);
    }
    EXPECT_EQ(e->leaf_count > 0, true); // relinked with its model
    Level_ArgString(1, "");
    ExpectRuns(3, 2);
    EXPECT_EQ(e->v.model_number, 0);
    EXPECT_EQ(e->v.box_max[0], 0);
    EXPECT_EQ(e->v.box_size[2], 0);

    // Boxes the wrong way round.
    Level_ArgVector(1, 0, 0, 8);
    // Only the z axis is reversed, 8 against 4. One bad axis is enough to refuse the box.
    Level_ArgVector(2, 4, 4, 4);
    ExpectRunError(4, 3, "backwards mins/maxs");
    Level_ArgVector(1, -1, -2, -3);
    // The entity and the upper corner 4, 4, 4 are still in place from the refused call, so the y
    // size is 4 - -2 = 6.
    ExpectRuns(4, 3);
    EXPECT_EQ(e->v.box_size[1], 6);
}

TEST(BuiltinModel, SubmodelsFillTheListUpToItsEnd) {
    bsp_file_t file = Level_CompileMapFile(GOLDEN_MAP);
    // Slot 0 is not used and the map takes slot 1, so submodel n goes to slot n + 1. With 255
    // submodels, the world counted as number 0, the last is "*254" in slot 255. One more would
    // need slot 256, past the end.
    for (size_t count : {size_t{255}, size_t{256}}) {
        bsp_file_t copy = file;
        while (copy.submodels.size() < count) copy.submodels.push_back(file.submodels[1]);
        // A normal level is started first, and then its map is swapped for the enlarged one. The
        // lists are cleared because the start has already filled them for the first map.
        Level_Start(kIdleProgram, GOLDEN_MAP);
        std::vector<uint8_t> bytes = BSP_Write(copy);
        server_level.map_model = Level_LoadMap(bytes, "maps/many.bsp");
        Str_CopyBounded(server_level.map_model_path, "maps/many.bsp", sizeof(server_level.map_model_path));
        std::memset(server_level.model_names, 0, sizeof(server_level.model_names));
        std::memset(server_level.model_refs, 0, sizeof(server_level.model_refs));
        vm_run_t run = Vm_InFrame([] { SV_FillMapPrecache(); });
        if (count == 255) {
            ASSERT_FALSE(run.aborted) << run.out;
            EXPECT_STREQ(server_level.model_names[1], "maps/many.bsp");
            EXPECT_STREQ(server_level.model_names[2], "*1");
            EXPECT_STREQ(server_level.model_names[255], "*254");
            // The list must hold the same model that a lookup by name finds, not a second copy.
            EXPECT_EQ(server_level.model_refs[255], Mod_FindAndLoad("*254", 0));
        } else {
            EXPECT_TRUE(run.aborted);
            EXPECT_TRUE(Has(run, "SV_SpawnServer: maps/many.bsp has 256 submodels, at most 255")) << run.out;
            // The count is checked before anything is entered, so a refused map leaves both lists
            // empty.
            for (int i = 0; i < PRECACHE_SLOTS; i++) {
                ASSERT_EQ(server_level.model_names[i], nullptr) << i;
                ASSERT_EQ(server_level.model_refs[i], nullptr) << i;
            }
        }
    }
}

// ---- message bytes

class BuiltinBytes : public testing::Test {
protected:
    void SetUp() override {
        // Two client slots with only slot 0 taken. Slot 1 stands for a client that never
        // connected, and its buffer has to stay empty in the tests below.
        Level_Start(kIdleProgram, GOLDEN_MAP, 2);
        Harness_TakeSlot(0);
    }
    static std::string Hex(const sizebuf& b) { return Level_Hex(Level_Bytes(b)); }
    static sizebuf& Reliable(int slot) { return server_persistent.client_slots[slot].reliable_out; }
};

TEST_F(BuiltinBytes, RawWritesReachTheirDestinations) {
    // The order is the order of the destination numbers: 0 is the unreliable frame data, 1 the
    // client in message_target, 2 the reliable data for everyone and 3 the signon data for clients
    // that join later.
    sizebuf* buffers[4] = {&server_level.frame_datagram, &Reliable(0), &server_level.frame_reliable,
                           &server_level.signon_buffer};
    // Clients are the edicts right after the world, so edict 1 belongs to slot 0.
    pr_global_struct->message_target = EDICT_TO_PROG(EDICT_NUM(1));
    for (int dest = 0; dest < 4; dest++) {
        Level_ArgFloat(0, static_cast<float>(dest));
        // 300.75 is cut to 300, which is 0x12C, and the low byte is 2C.
        Level_ArgFloat(1, 300.75f); // bytes keep their low 8 bits
        ExpectRuns(52, 2);
        EXPECT_EQ(Hex(*buffers[dest]), "2C") << dest;
    }
    // Every kind of value, to the signon buffer.
    SZ_Reset(&server_level.signon_buffer);
    Level_ArgFloat(0, 3);
    struct Case {
        int builtin;
        std::function<void()> set;
        const char* bytes;
    };
    // An edict far past those in use; its number is written as it is.
    edict_rec_t* far_edict = EDICT_NUM(1999);
    // Numbers go out low byte first. Coordinates are sent in eighths of a unit, so -1.5 is -12, or
    // F4 FF. Angles are sent in 256 steps to the circle, so 90 degrees is 64, or 40. Texts carry
    // their terminator, and an entity is sent as its number: 1999 is 0x7CF.
    const Case cases[] = {
        {53, [] { Level_ArgFloat(1, -1); }, "FF"},
        {54, [] { Level_ArgFloat(1, -2); }, "FE FF"},
        {55, [] { Level_ArgFloat(1, 65537); }, "01 00 01 00"},
        {56, [] { Level_ArgFloat(1, -1.5f); }, "F4 FF"},
        {57, [] { Level_ArgFloat(1, 90); }, "40"},
        {58, [] { Level_ArgString(1, "hi"); }, "68 69 00"},
        {59, [far_edict] { Level_ArgEntity(1, far_edict); }, "CF 07"},
    };
    for (const Case& c : cases) {
        SZ_Reset(&server_level.signon_buffer);
        c.set();
        ExpectRuns(c.builtin, 2);
        EXPECT_EQ(Hex(server_level.signon_buffer), c.bytes) << c.builtin;
    }
}

TEST_F(BuiltinBytes, DestinationOneNeedsAClientAndForgetsSlotsNeverTaken) {
    Level_ArgFloat(1, 7);
    Level_ArgFloat(0, 1);
    // With two slots, edicts 1 and 2 are clients. Edict 5 lies past them, and edict 0 is the
    // world.
    pr_global_struct->message_target = EDICT_TO_PROG(EDICT_NUM(5));
    ExpectRunError(52, 2, "WriteDest: not a client");
    pr_global_struct->message_target = EDICT_TO_PROG(EDICT_NUM(0));
    ExpectRunError(52, 2, "WriteDest: not a client");
    // References are byte offsets into the edict block. 3 is not the start of an edict, so it
    // fails before the question of a client comes up.
    pr_global_struct->message_target = 3;
    ExpectRunError(52, 2, "bad entity reference 3");
    // Slot 1 was never taken: the writes go nowhere, and no buffer fills up.
    pr_global_struct->message_target = EDICT_TO_PROG(EDICT_NUM(2));
    static const std::string text(4000, 'x');
    for (int i = 0; i < 3; i++) {
        Level_ArgString(1, text.c_str());
        ExpectRuns(58, 2);
    }
    EXPECT_EQ(Reliable(1).length, 0);
    EXPECT_EQ(server_level.frame_datagram.length + server_level.frame_reliable.length + server_level.signon_buffer.length, 0);
    // 4 is the first number past the valid destinations. The nan must end in the same error and
    // not pass a range check by comparing false.
    for (float dest : {7.0f, -1.0f, 4.0f, std::nanf("")}) {
        Level_ArgFloat(0, dest);
        ExpectRunError(52, 2, "WriteDest: bad destination");
    }
}

TEST_F(BuiltinBytes, StaticEntitiesAndSoundsGoToTheSignonBuffer) {
    edict_rec_t* e = ED_Alloc();
    e->v.model_path = PR_SetEngineString("*1");
    e->v.anim_frame = 1;
    e->v.position[0] = 8;
    e->v.position[1] = -16;
    e->v.position[2] = 24.5f;
    e->v.angles[1] = 90;
    Level_ArgEntity(0, e);
    ExpectRuns(69, 1);
    // After the message code come model slot 2, frame 1 and two zero bytes. Then each coordinate
    // is followed by its angle: 8 is 64 eighths, or 40 00; -16 is -128, or 80 FF, with 90 degrees
    // as 40; 24.5 is 196, or C4 00.
    EXPECT_EQ(Hex(server_level.signon_buffer), "14 02 01 00 00 40 00 00 80 FF 40 C4 00 00");
    // The entity lives on only in the signon message, so its edict is given back.
    EXPECT_TRUE(e->is_free);

    // Names fill the list from slot 1, so "c.wav" gets number 3.
    for (const char* s : {"a.wav", "b.wav", "c.wav"}) SV_EnterPrecacheName(server_level.sound_names, s);
    SZ_Reset(&server_level.signon_buffer);
    Level_ArgVector(0, 0, 32, -8);
    Level_ArgString(1, "c.wav");
    Level_ArgFloat(2, 0.5f);
    Level_ArgFloat(3, 1.5f);
    ExpectRuns(74, 4);
    // The position is 0, 256 and -64 in eighths. After it come sound 3, the volume 0.5 * 255 cut
    // to 127, or 7F, and the attenuation 1.5 * 64 = 96, or 60.
    EXPECT_EQ(Hex(server_level.signon_buffer), "1D 00 00 00 01 C0 FF 03 7F 60");

    SZ_Reset(&server_level.signon_buffer);
    Level_ArgString(1, "d.wav");
    vm_run_t run = Level_CallBuiltin(74, 4);
    EXPECT_FALSE(run.aborted);
    EXPECT_EQ(run.out, "no precache: d.wav\n");
    // The name is looked up before the first byte is written, so no half message is left in the
    // buffer.
    EXPECT_EQ(server_level.signon_buffer.length, 0);
}

TEST_F(BuiltinBytes, LightStylesGoToTakenSlotsOnceTheLevelRuns) {
    Level_ArgFloat(0, 5);
    Level_ArgString(1, "abc");
    ExpectRuns(35, 2);
    EXPECT_STREQ(server_level.light_patterns[5], "abc");
    EXPECT_EQ(Reliable(0).length, 0);
    // Until now the pattern was only stored, as joining clients are sent the stored ones. Once the
    // level runs, a change must also go to the clients already there.
    server_level.phase = LEVEL_ACTIVE;
    ExpectRuns(35, 2);
    EXPECT_EQ(Hex(Reliable(0)), "0C 05 61 62 63 00");
    EXPECT_EQ(Reliable(1).length, 0);
    for (float style : {64.0f, -1.0f}) {
        // The style number is an index into the stored patterns, so it has to be refused before
        // anything is stored.
        Level_ArgFloat(0, style);
        ExpectRunError(35, 2, "PF_SetLightStyle: bad style " + std::to_string(static_cast<int>(style)));
    }
}

TEST_F(BuiltinBytes, SoundsGoToTheFrameDatagramFromTheBoxCentre) {
    // The world and two clients hold edicts 0 to 2, and these two take 3 and 4. The sound's entity
    // is then number 5, which the bytes below depend on.
    for (int i = 0; i < 2; i++) ED_Alloc();
    edict_rec_t* e = ED_Alloc();
    ASSERT_EQ(PR_EntityNumberOf(EDICT_TO_PROG(e)), 5);
    // The box is uneven in height, so its centre lies at z 8 and not at the entity's position.
    const float lo[3] = {-8, -8, -8}, hi[3] = {8, 8, 24};
    VectorCopy(lo, e->v.box_min);
    VectorCopy(hi, e->v.box_max);
    e->v.position[0] = 16;
    e->v.position[1] = 32;
    for (const char* s : {"a.wav", "b.wav", "c.wav"}) SV_EnterPrecacheName(server_level.sound_names, s);
    Level_ArgEntity(0, e);
    Level_ArgFloat(1, 2);
    Level_ArgString(2, "c.wav");
    Level_ArgFloat(3, 1);
    Level_ArgFloat(4, 1);
    ExpectRuns(8, 5);
    // The second byte is 00 because volume and attenuation are the usual 1. Entity and channel
    // share a word, 5 * 8 + 2 = 42, or 2A 00. Sound 3 and the centre 16, 32, 8 in eighths follow.
    EXPECT_EQ(Hex(server_level.frame_datagram), "06 00 2A 00 03 80 00 00 01 40 00");

    // Quieter and further: both optional bytes.
    SZ_Reset(&server_level.frame_datagram);
    Level_ArgFloat(3, 0.5f);
    Level_ArgFloat(4, 2);
    ExpectRuns(8, 5);
    // The flags 03 announce both extra bytes: the volume 0.5 * 255 as 7F and the attenuation 2 *
    // 64 as 80.
    EXPECT_EQ(Hex(server_level.frame_datagram), "06 03 7F 80 2A 00 03 80 00 00 01 40 00");

    SZ_Reset(&server_level.frame_datagram);
    Level_ArgString(2, "d.wav");
    vm_run_t run = Level_CallBuiltin(8, 5);
    EXPECT_EQ(run.out, "SV_StartSound: d.wav not precacheed\n");
    EXPECT_EQ(server_level.frame_datagram.length, 0);
    // A nearly full frame datagram drops the sound.
    Level_ArgString(2, "c.wav");
    // Only the length is set, since the call must return before it touches the data.
    server_level.frame_datagram.length = 1009;
    ExpectRuns(8, 5);
    EXPECT_EQ(server_level.frame_datagram.length, 1009);
}

TEST_F(BuiltinBytes, SoundArgumentsOutOfRangeAreFatal) {
    for (const char* s : {"a.wav"}) SV_EnterPrecacheName(server_level.sound_names, s);
    edict_rec_t* e = ED_Alloc();
    struct Case {
        float channel, volume, attenuation;
        const char* text;
    };
    // The volume is checked after scaling to a byte: 1.1 * 255 is 280.5, reported as 280.
    // Attenuation may not pass 4, and channels run from 0 to 7, the three bits beside the entity
    // number.
    for (const Case& c : {Case{0, 1.1f, 1, "SV_StartSound: volume = 280"}, Case{0, 1, 4.5f, "SV_StartSound: attenuation = 4.500000"},
                          Case{8, 1, 1, "SV_StartSound: channel = 8"}, Case{-1, 1, 1, "SV_StartSound: channel = -1"}}) {
        Level_ArgEntity(0, e);
        Level_ArgFloat(1, c.channel);
        Level_ArgString(2, "a.wav");
        Level_ArgFloat(3, c.volume);
        Level_ArgFloat(4, c.attenuation);
        // These errors end the process and not just the call, so each case runs in a child process
        // and the arguments set here are unaffected.
        EXPECT_EXIT(Level_CallBuiltin(8, 5), testing::ExitedWithCode(1), FatalLine(c.text));
    }
}

TEST_F(BuiltinBytes, PrintsGoToTakenClientsOnly) {
    server_persistent.client_slots[0].in_game = 1;
    static const std::string half(150, 'h');
    struct Case {
        int builtin;
        int target;
        const char* code;
    };
    // The first byte tells the client what to do with the text, and it is the main difference
    // between these three calls.
    for (const Case& c : {Case{24, 1, "08"}, Case{73, 1, "1A"}, Case{21, 1, "09"}}) {
        SZ_Reset(&Reliable(0));
        Level_ArgEntity(0, EDICT_NUM(1));
        Level_ArgString(1, "one ");
        Level_ArgString(2, "two");
        ExpectRuns(c.builtin, 3);
        // The stuffed text is argument 1 alone; the prints join every argument after the client.
        EXPECT_EQ(Hex(Reliable(0)), std::string(c.code) + (c.builtin == 21 ? " 6F 6E 65 20 00" : " 6F 6E 65 20 74 77 6F 00"))
            << c.builtin;
        // A slot never taken gets nothing.
        Level_ArgEntity(0, EDICT_NUM(2));
        ExpectRuns(c.builtin, 3);
        EXPECT_EQ(Reliable(1).length, 0);
    }
    // Not a client at all.
    for (int n : {24, 73}) {
        Level_ArgEntity(0, EDICT_NUM(3));
        // The two prints only warn and go on when the edict is not a client. Stuffing a command,
        // built-in 21, raises a run error instead.
        vm_run_t run = Level_CallBuiltin(n, 2);
        EXPECT_FALSE(run.aborted);
        EXPECT_EQ(run.out, "tried to sprint to a non-client\n");
    }
    Level_ArgEntity(0, EDICT_NUM(0));
    ExpectRunError(21, 2, "Parm 0 not a client");

    // The joined text stops at 255 characters.
    SZ_Reset(&Reliable(0));
    Level_ArgEntity(0, EDICT_NUM(1));
    Level_ArgString(1, half.c_str());
    Level_ArgString(2, half.c_str());
    ExpectRuns(24, 3);
    // The two halves make 300 characters and are cut to 255. The message code comes before them
    // and the terminator after, so the last kept character is at index 255.
    ASSERT_EQ(Reliable(0).length, 1 + 255 + 1);
    EXPECT_EQ(Reliable(0).data[255], 'h');
    EXPECT_EQ(Reliable(0).data[256], 0);

    SZ_Reset(&Reliable(0));
    Level_ArgString(0, "all ");
    Level_ArgString(1, "of you");
    // This print goes to everyone, so it has no client argument and joins its texts from argument
    // 0 on.
    ExpectRuns(23, 2);
    EXPECT_EQ(Hex(Reliable(0)), "08 61 6C 6C 20 6F 66 20 79 6F 75 00");
}

// ---- commands and queries

TEST(BuiltinCommand, ALevelChangeIsQueuedOnceAndQuoted) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    // The command buffer outlives a test, and the comparison below is with everything in it.
    Cbuf_Clear();
    // Returns what the built-in printed, so an empty result means that nothing was refused. The
    // call is made directly, with the argument count set by hand.
    auto queue = [](const char* name) {
        Level_ArgString(0, name);
        pr_arg_count = 1;
        return Vm_Capture([] { pr_builtin_table[70](); });
    };
    EXPECT_EQ(queue("e2"), "");
    // A program may ask for a new level several times before the command runs. The flag set by the
    // first request makes this one do nothing, and so "e2" stays.
    EXPECT_EQ(queue("e3"), "");
    char pending[256];
    Cbuf_CopyPending(pending, sizeof(pending));
    EXPECT_STREQ(pending, "changelevel \"e2\"\n");
    EXPECT_EQ(server_persistent.level_change_queued, 1);
    Cbuf_Clear();
    // The name ends up between quotes in a console command. A quote, a line end or a semicolon in
    // it could end the command early and start another.
    for (const char* bad : {"a;quit", "a\nb", "a\"b", "", "x\x7f"}) {
        server_persistent.level_change_queued = 0;
        EXPECT_EQ(queue(bad), "Refusing level change to a bad map name\n") << bad;
        EXPECT_EQ(Cbuf_PendingLength(), 0) << bad;
        // A refusal sets the flag as well, so the program's next request is ignored. That is why
        // the loop clears it before each name.
        EXPECT_EQ(server_persistent.level_change_queued, 1) << bad;
    }
}

TEST(BuiltinCommand, CvarsAreReadAndSetButNeverCreated) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    Level_ArgString(0, "sv_aim");
    ExpectRuns(45, 1);
    EXPECT_FLOAT_EQ(Level_ResultFloat(), 0.93f);
    Level_ArgString(0, "no_such_variable");
    // An unknown variable reads as 0, which a program cannot tell from a variable set to 0.
    ExpectRuns(45, 1);
    EXPECT_EQ(Level_ResultFloat(), 0);

    Level_ArgString(0, "no_such_variable");
    Level_ArgString(1, "5");
    Level_ArgFloat(2, 1);
    vm_run_t run = Level_CallBuiltin(72, 3);
    EXPECT_EQ(run.out, "Cvar_Set: variable no_such_variable not found\n");
    EXPECT_EQ(Cvar_Lookup("no_such_variable"), nullptr);

    Level_ArgString(0, "sv_aim");
    Level_ArgString(1, "0.5");
    // The optional third argument is the notify flag, cut to a whole number: 1.75 becomes 1.
    Level_ArgFloat(2, 1.75f);
    ExpectRuns(72, 3);
    EXPECT_FLOAT_EQ(sv_aim.number, 0.5f);
    EXPECT_EQ(sv_aim.notify_flag, 1);
    Level_ArgString(1, "0.93");
    // Called with two arguments, the built-in leaves the notify flag as it was. This also puts
    // back the value read at the start, because the variable is shared with other tests.
    ExpectRuns(72, 2);
    EXPECT_EQ(sv_aim.notify_flag, 1);
    sv_aim.notify_flag = 0;
}

TEST(BuiltinQuery, FindAndNextWalkEdictsInUseInNumberOrder) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    edict_rec_t* e[8];
    // The classes differ in case, and e[0] and e[6] are changed below, so each way of being
    // skipped appears between two matches.
    const char* classes[8] = {"door", "Door", "door", "light", "door", "", "door", "door"};
    for (int i = 0; i < 8; i++) {
        e[i] = ED_Alloc();
        e[i]->v.spawn_class = PR_SetEngineString(classes[i]);
    }
    ED_FreeEdict(e[0]);
    e[0]->v.spawn_class = PR_SetEngineString("door"); // free: never found
    e[6]->v.spawn_class = 987654;                      // names no string: never equal
    // Programs name a field by its index in 4-byte words, not by its byte offset.
    const int field = static_cast<int>(offsetof(entity_vars_t, spawn_class) / 4);
    auto find = [&](const edict_rec_t* after, const char* text) {
        Level_ArgEntity(0, after);
        // Each argument takes three words, enough for a vector, so argument 1 starts at word 3 and
        // argument 2 at word 6.
        pr_global_block[GLOBAL_ARG0 + 3].i = field;
        Level_ArgString(2, text);
        ExpectRuns(18, 3);
        return Level_ResultWord();
    };
    // The search starts after the given edict. It passes e[0], which is free, and e[1], whose
    // class differs in case.
    EXPECT_EQ(find(EDICT_NUM(0), "door"), EDICT_TO_PROG(e[2]));
    EXPECT_EQ(find(e[2], "door"), EDICT_TO_PROG(e[4]));
    EXPECT_EQ(find(e[4], "door"), EDICT_TO_PROG(e[7]));
    // The end of the search is the world, reference 0, which a program tests as false.
    EXPECT_EQ(find(e[7], "door"), 0);
    EXPECT_EQ(find(EDICT_NUM(0), "Door"), EDICT_TO_PROG(e[1]));
    EXPECT_EQ(find(e[4], ""), EDICT_TO_PROG(e[5]));
    // From the last edict of the block, far past the ones in use.
    EXPECT_EQ(find(EDICT_NUM(EDICT_LIMIT - 1), "door"), 0);

    pr_global_block[GLOBAL_ARG0 + 6].i = 987654;
    ExpectRunError(18, 3, "PF_Find: bad search string");
    Level_ArgEntity(0, EDICT_NUM(0));
    Level_ArgString(2, "door");
    // Fields are numbered from 0, so the count itself is the first number past the end.
    pr_global_block[GLOBAL_ARG0 + 3].i = pr_progs.entity_field_count;
    ExpectRunError(18, 3, "bad field offset " + std::to_string(pr_progs.entity_field_count));

    Level_ArgEntity(0, EDICT_NUM(1));
    ExpectRuns(47, 1);
    EXPECT_EQ(Level_ResultWord(), EDICT_TO_PROG(e[1])); // e[0] is free
    Level_ArgEntity(0, e[7]);
    ExpectRuns(47, 1);
    EXPECT_EQ(Level_ResultWord(), 0);
    Level_ArgEntity(0, EDICT_NUM(EDICT_LIMIT - 1));
    ExpectRuns(47, 1);
    EXPECT_EQ(Level_ResultWord(), 0);
    // Printing an edict past num_edicts is no fatal error either.
    ExpectRuns(31, 1);
}

TEST(BuiltinQuery, TheRadiusChainRunsInDecreasingNumber) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    edict_rec_t* near1 = Level_Box(100, 100, 40, 4, SOLID_BLOCK_BOX);
    edict_rec_t* ghost = Level_Box(100, 100, 40, 4, SOLID_PASS_THROUGH);
    edict_rec_t* far = Level_Box(300, 100, 40, 4, SOLID_BLOCK_BOX);
    edict_rec_t* near2 = Level_Box(110, 100, 40, 4, SOLID_TOUCH_ONLY);
    edict_rec_t* near3 = Level_Box(100, 150, 40, 4, SOLID_BLOCK_BOX);
    ED_FreeEdict(Level_Box(100, 100, 40, 4, SOLID_BLOCK_BOX));
    // The sphere reaches 50 units from the first box. near2 is 10 away and near3 exactly 50, which
    // still counts, while far is 200 away. The ghost lies in range but is passed over for being
    // not solid.
    Level_ArgVector(0, 100, 100, 40);
    Level_ArgFloat(1, 50);
    ExpectRuns(22, 2);
    // Each find is put in front of those before it, so the chain starts at the highest number and
    // ends at the world.
    EXPECT_EQ(Level_ResultWord(), EDICT_TO_PROG(near3));
    EXPECT_EQ(near3->v.chain_next, EDICT_TO_PROG(near2));
    EXPECT_EQ(near2->v.chain_next, EDICT_TO_PROG(near1));
    EXPECT_EQ(near1->v.chain_next, 0);
    EXPECT_EQ(ghost->v.chain_next, 0);
    EXPECT_EQ(far->v.chain_next, 0);
    Level_ArgFloat(1, 1);
    Level_ArgVector(0, 0, 600, 40);
    ExpectRuns(22, 2);
    // With nothing in range the chain is the world alone, so a program's loop over it ends at
    // once.
    EXPECT_EQ(Level_ResultWord(), 0);
}

// ---- world built-ins

TEST(BuiltinWorld, ATraceWritesEveryTraceGlobal) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    edict_rec_t* box = Level_Box(150, 200, 64, 8, SOLID_BLOCK_BOX);
    edict_rec_t* shooter = Level_Box(50, 200, 64, 8, SOLID_BLOCK_BOX);
    program_globals_t* g = pr_global_struct;
    // Fills the trace results with a value no check expects, so a global the built-in forgets to
    // write is noticed.
    auto spoil = [g] {
        for (float* f : {&g->tr_all_solid, &g->tr_start_solid, &g->tr_fraction, &g->tr_in_open, &g->tr_in_water,
                         &g->tr_plane_distance, &g->tr_end_position[0], &g->tr_end_position[1], &g->tr_end_position[2],
                         &g->tr_plane_normal[0], &g->tr_plane_normal[1], &g->tr_plane_normal[2]})
            *f = 99;
        g->tr_hit_entity = 99;
    };
    spoil();
    // The line runs 64 units towards the box, whose near face is at 150 + 8 = 158. It stops 1/32
    // short of that, at 158.03125, after 55.96875 units, and 55.96875 / 64 is the fraction below.
    Level_ArgVector(0, 214, 200, 64);
    Level_ArgVector(1, 150, 200, 64);
    Level_ArgFloat(2, 0);
    Level_ArgEntity(3, shooter);
    ExpectRuns(16, 4);
    EXPECT_EQ(g->tr_all_solid, 0);
    EXPECT_EQ(g->tr_start_solid, 0);
    EXPECT_EQ(g->tr_fraction, 0.87451171875f);
    EXPECT_EQ(g->tr_in_open, 1);
    EXPECT_EQ(g->tr_in_water, 0);
    EXPECT_EQ(g->tr_end_position[0], 158.03125f);
    EXPECT_EQ(g->tr_end_position[1], 200);
    EXPECT_EQ(g->tr_end_position[2], 64);
    EXPECT_EQ(g->tr_plane_normal[0], 1);
    EXPECT_EQ(g->tr_plane_normal[1], 0);
    EXPECT_EQ(g->tr_plane_normal[2], 0);
    // Measured from the centre of the box that was hit, not from the world's origin, where it
    // would be 158.
    EXPECT_EQ(g->tr_plane_distance, 8);
    EXPECT_EQ(g->tr_hit_entity, EDICT_TO_PROG(box));

    // No monsters: through the box into the water, and nothing hit.
    spoil();
    Level_ArgVector(0, 214, 200, 64);
    Level_ArgVector(1, 64, 64, 24);
    // This turns monsters off for the trace; the shooter is still in argument 3 from the first
    // call.
    Level_ArgFloat(2, 1);
    ExpectRuns(16, 4);
    EXPECT_EQ(g->tr_fraction, 1);
    EXPECT_EQ(g->tr_in_water, 1);
    EXPECT_EQ(g->tr_end_position[1], 64);
    EXPECT_EQ(g->tr_plane_normal[0], 0);
    EXPECT_EQ(g->tr_plane_distance, 0);
    EXPECT_EQ(g->tr_hit_entity, 0);
}

TEST(BuiltinWorld, SettlingFindsAFloorWithin256Units) {
    Level_Start(kIdleProgram, kPillarRoom);
    const float lo[3] = {-16, -16, -24}, hi[3] = {16, 16, 32};
    // The feet are 24 below the position. From 400 they are at 376, and 256 further down is still
    // above the floor. From 200 they are at 176, so the floor is in reach.
    const float high[3] = {100, 100, 400}, low[3] = {100, 100, 200};
    edict_rec_t* self = Level_Entity(high, lo, hi, SOLID_SLIDING_BOX);
    pr_global_struct->self_entity = EDICT_TO_PROG(self);
    ExpectRuns(34, 0);
    EXPECT_EQ(Level_ResultFloat(), 0);
    // Without a floor the entity must stay where it was, not end up at the bottom of the search.
    EXPECT_EQ(self->v.position[2], 400);
    EXPECT_EQ(PR_TruncToInt(self->v.state_flags) & ENT_ON_GROUND, 0);

    VectorCopy(low, self->v.position);
    // A value that is no edict, so the check for the world's 0 below cannot pass by accident.
    self->v.standing_on = 12345;
    ExpectRuns(34, 0);
    EXPECT_EQ(Level_ResultFloat(), 1);
    // The feet rest a small gap above the floor, so the next trace does not start inside it.
    EXPECT_FLOAT_EQ(self->v.position[2], 24 + DIST_EPSILON);
    EXPECT_EQ(PR_TruncToInt(self->v.state_flags) & ENT_ON_GROUND, ENT_ON_GROUND);
    EXPECT_EQ(self->v.standing_on, 0);
    // The linked box is one unit larger than the entity on each side, so its lower edge is 1 below
    // the feet.
    EXPECT_FLOAT_EQ(self->v.world_box_min[2], DIST_EPSILON - 1); // relinked where it landed

    // On a crate: standing on the crate.
    edict_rec_t* crate = Level_Box(100, 100, 16, 16, SOLID_BLOCK_BOX);
    VectorCopy(low, self->v.position);
    ExpectRuns(34, 0);
    EXPECT_EQ(self->v.standing_on, EDICT_TO_PROG(crate));
    // The crate is 32 high, and the position is 24 above the feet: 32 + 24 = 56, plus the gap.
    EXPECT_FLOAT_EQ(self->v.position[2], 56 + DIST_EPSILON);
}

TEST(BuiltinWorld, AutoAimTurnsTowardsAVisibleEnemyInTheCone) {
    Level_Start(kIdleProgram, kPillarRoom);
    edict_rec_t* shooter = Level_Box(64, 256, 40, 16, SOLID_SLIDING_BOX);
    // The search takes only entities with damage mode 2, which is why each target below gets it
    // too.
    shooter->v.damage_mode = 2;
    // The aim starts from this global direction and not from the shooter's angles, so it has to be
    // set before the call.
    pr_global_struct->axis_forward[0] = 1;
    pr_global_struct->axis_forward[1] = 0;
    pr_global_struct->axis_forward[2] = 0;
    auto aim = [shooter] {
        Level_ArgEntity(0, shooter);
        Level_ArgFloat(1, 1000);
        ExpectRuns(44, 2);
        return std::vector<float>(Level_ResultVector(), Level_ResultVector() + 3);
    };
    const std::vector<float> ahead = {1, 0, 0};
    edict_rec_t* hidden = Level_Box(400, 256, 60, 16, SOLID_SLIDING_BOX);
    hidden->v.damage_mode = 2;
    EXPECT_EQ(aim(), ahead); // behind the pillar
    // This box is 86 ahead and 64 to the side, so the cosine of the angle is about 0.8, below the
    // 0.93 of sv_aim.
    edict_rec_t* wide = Level_Box(150, 320, 60, 16, SOLID_SLIDING_BOX);
    wide->v.damage_mode = 2;
    EXPECT_EQ(aim(), ahead); // outside the cone

    // At 136 ahead and 34 to the side the cosine is about 0.96, inside the cone, and the pillar
    // does not stand between.
    edict_rec_t* target = Level_Box(200, 290, 60, 16, SOLID_SLIDING_BOX);
    target->v.damage_mode = 2;
    std::vector<float> turned = aim();
    EXPECT_NEAR(turned[0], 136 / std::sqrt(136.0f * 136 + 20 * 20), 1e-5);
    // Only the height of the aim is changed: it keeps its heading and points 20 up over 136 ahead.
    // The player still has to turn sideways alone.
    EXPECT_EQ(turned[1], 0);
    EXPECT_NEAR(turned[2], 20 / std::sqrt(136.0f * 136 + 20 * 20), 1e-5);

    // A team mate is no target.
    teamplay.number = 1;
    shooter->v.team_number = 3;
    target->v.team_number = 3;
    EXPECT_EQ(aim(), ahead);
    // Console variables outlive the test, so team play is turned off again. The same target then
    // counts once more, which shows that the team was the reason.
    teamplay.number = 0;
    EXPECT_NE(aim(), ahead);
}

// The check client as monsters see it: who is picked, when, and from where.
TEST(BuiltinWorld, TheVisibleClientRotatesEveryTenthOfASecond) {
    Level_Start(kIdleProgram, GOLDEN_MAP, 2);
    edict_rec_t* client1 = EDICT_NUM(1);
    edict_rec_t* client2 = EDICT_NUM(2);
    // The second client starts as a free edict, so at first there is only one to pick.
    client2->is_free = 1;
    client1->v.hit_points = 100;
    edict_rec_t* self = ED_Alloc();
    pr_global_struct->self_entity = EDICT_TO_PROG(self);
    const float room_a[3] = {200, 200, 40}, room_b[3] = {600, 600, 64}, in_wall[3] = {-8, 100, 64};
    struct Step {
        double time;
        std::function<void()> change;
        const float* self_at;
        int expected; // edict number, 0 the world
    };
    // The steps build on each other. A client is picked at most every tenth of a second, and what
    // can be seen from its place is saved with it; each call then asks whether self stands in that
    // saved area. At 1.2 client 1 is picked again in room b, so room a no longer sees it. At 1.3
    // the turn passes to client 2 in room a, and at 1.41 back to client 1.
    const Step steps[] = {
        {1.0, [&] { VectorCopy(room_a, client1->v.position); }, room_a, 1},
        // Within a tenth of a second the saved row stays, wherever the client went.
        {1.05, [&] { VectorCopy(room_b, client1->v.position); }, room_a, 1},
        {1.2, [] {}, room_a, 0},
        {1.25, [] {}, room_b, 1},
        {1.3, [&] {
             client2->is_free = 0;
             client2->v.hit_points = 50;
             VectorCopy(room_a, client2->v.position);
         },
         room_b, 0},
        {1.3, [] {}, room_a, 2},
        // An eye inside a wall is in leaf 0, which no row has a bit for.
        {1.3, [] {}, in_wall, 0},
        {1.41, [&] { client2->v.hit_points = 0; }, room_a, 0},
        {1.45, [] {}, room_b, 1},
        // Nobody else is left, so the last one stays whatever its state.
        {1.6, [&] { client1->v.state_flags = ENT_NO_TARGET; }, room_b, 1},
        {1.65, [&] { client1->v.hit_points = 0; }, room_b, 0},
    };
    // Counts the steps for the failure message, as several share the same time.
    int i = 0;
    for (const Step& s : steps) {
        server_level.level_time = s.time;
        s.change();
        VectorCopy(s.self_at, self->v.position);
        ExpectRuns(17, 0);
        // Reference 0 is the world, which programs take to mean that no client is in sight.
        EXPECT_EQ(Level_ResultWord(), s.expected ? EDICT_TO_PROG(EDICT_NUM(s.expected)) : 0) << "step " << i;
        i++;
    }
}

TEST(BuiltinWorld, NoClientIsVisibleFromALeafPastTheVisibleOnes) {
    bsp_file_t file = Level_CompileMapFile(GOLDEN_MAP);
    // The map now claims that only two leaves have visibility data, while the leaves themselves
    // stay.
    file.submodels[0].vis_leaves = 2;
    Level_Start(kIdleProgram, BSP_Write(file));
    const float room_a[3] = {200, 200, 40};
    // The test means something only if the room's leaf lies past those two.
    ASSERT_GT(Mod_PointInLeaf(room_a, Level_Map()) - Level_Map()->leaves, 2);
    edict_rec_t* client = EDICT_NUM(1);
    client->v.hit_points = 100;
    // Client and monster stand on the same spot, so only the leaf number can make the client
    // invisible.
    VectorCopy(room_a, client->v.position);
    edict_rec_t* self = ED_Alloc();
    VectorCopy(room_a, self->v.position);
    pr_global_struct->self_entity = EDICT_TO_PROG(self);
    ExpectRuns(17, 0);
    EXPECT_EQ(Level_ResultWord(), 0);
}

TEST(BuiltinWorld, TheEyeRowCoversWholeWordsOfLeavesWithinTheRow) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    const float room_a[3] = {200, 200, 64};
    SV_EyeVisibility(room_a);
    // The count is rounded up to whole 32-bit words: 33 leaves would take 8 bytes, not 5.
    EXPECT_EQ(sv_eye_row_bytes, (Level_Map()->leaf_count + 31) / 32 * 4);
    const uint8_t* own = Mod_LeafVisibility(Mod_PointInLeaf(room_a, Level_Map()), Level_Map());
    // The row may have more bits than the eye's own leaf, as it also covers leaves close to the
    // eye, but it must not lack one of them.
    for (int i = 0; i < sv_eye_row_bytes; i++) EXPECT_EQ(sv_eye_row[i] & own[i], own[i]) << i;
    for (int i = sv_eye_row_bytes; i < MOD_VIS_ROW_BYTES; i++) ASSERT_EQ(sv_eye_row[i], 0) << i;

    // The most leaves a row holds: the count stays inside it.
    Level_Map()->leaf_count = MOD_MAX_VIS_LEAVES;
    // Called again with the largest count, where rounding up must not lead past the end of the
    // row.
    SV_EyeVisibility(room_a);
    EXPECT_EQ(sv_eye_row_bytes, MOD_VIS_ROW_BYTES);
}

// ---- errors raised by the program

const char* const kErrorProgram = R"(
builtin 10 game_error(text string, ...)
builtin 11 entity_error(text string, ...)
builtin 25 developer_print(text string, ...)
global ran float
function fail_game()
  STORE_S "bad " GLOBAL_ARG0
  STORE_S "thing" GLOBAL_ARG1
  CALL2 game_error
end
function fail_entity()
  STORE_S "gone" GLOBAL_ARG0
  CALL1 entity_error
end
function after()
  STORE_F 1 ran
end
)";

TEST(BuiltinError, ProgramErrorsPrintSelfAndEndTheCall) {
    Level_Start(kErrorProgram, GOLDEN_MAP);
    edict_rec_t* self = ED_Alloc();
    // A value that is easy to find again in the printed fields of self.
    self->v.hit_points = 42;
    pr_global_struct->self_entity = EDICT_TO_PROG(self);
    vm_run_t game = Vm_Call("fail_game");
    EXPECT_TRUE(game.aborted);
    EXPECT_TRUE(Has(game, "======SERVER ERROR in fail_game:\nbad thing\n")) << game.out;
    EXPECT_TRUE(Has(game, "hit_points      42.0\n")) << game.out;
    EXPECT_TRUE(Has(game, "Host_Error: Program error\n")) << game.out;
    // A game error leaves self alone, while the entity error below frees it. Both end the running
    // call.
    EXPECT_FALSE(self->is_free);

    vm_run_t entity = Vm_Call("fail_entity");
    EXPECT_TRUE(entity.aborted);
    EXPECT_TRUE(Has(entity, "======OBJECT ERROR in fail_entity:\ngone\n")) << entity.out;
    EXPECT_TRUE(Has(entity, "hit_points      42.0\n")) << entity.out;
    EXPECT_TRUE(self->is_free);

    // The aborted calls must not leave anything on the interpreter's stack, or later calls would
    // start too deep.
    vm_run_t next = Vm_Call("after");
    EXPECT_FALSE(next.aborted) << next.out;
    EXPECT_EQ(Vm_Global("ran").f, 1);
    EXPECT_EQ(pr_call_depth, 0);

    // A self past num_edicts still prints, with its number.
    pr_global_struct->self_entity = EDICT_TO_PROG(EDICT_NUM(1500));
    vm_run_t far = Vm_Call("fail_game");
    EXPECT_TRUE(Has(far, "\nEDICT 1500:\n")) << far.out;
}

TEST(BuiltinError, LongTextsAreCutAndDebugPrintsCarryOnlyText) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    // Percent signs show whether the text is used as a format: if it were, they would not come out
    // one for one. There are 300, more than the 255 that are kept.
    static const std::string percent(300, '%');
    // The print is silent unless this is set. It is cleared right after the call so that other
    // tests stay quiet.
    developer.number = 1;
    Level_ArgString(0, percent.c_str());
    vm_run_t run = Level_CallBuiltin(25, 1);
    developer.number = 0;
    EXPECT_FALSE(run.aborted);
    EXPECT_EQ(run.out, percent.substr(0, 255));
    vm_run_t brk = Level_CallBuiltin(6, 0);
    EXPECT_EQ(brk.out, "break statement\n");
}

TEST(BuiltinError, BadReferencesAreRunErrors) {
    Level_Start(kIdleProgram, GOLDEN_MAP);
    struct Case {
        int builtin, args;
        std::function<void()> set;
        std::string text;
    };
    // An entity reference has to be the byte offset of an edict inside the block. 5 falls between
    // two edicts, minus one edict lies before the block, and EDICT_LIMIT edicts is the first
    // offset past it. String references are checked in the same way, even when an earlier argument
    // is good.
    const Case cases[] = {
        {2, 2, [] { pr_global_block[GLOBAL_ARG0].i = 5; }, "bad entity reference 5"},
        {15, 1, [] { pr_global_block[GLOBAL_ARG0].i = -pr_edict_bytes; }, "bad entity reference " + std::to_string(-pr_edict_bytes)},
        {3, 2, [] { Level_ArgEntity(0, EDICT_NUM(3)); pr_global_block[GLOBAL_ARG0 + 3].i = 1 << 30; },
         "bad string " + std::to_string(1 << 30)},
        {34, 0, [] { pr_global_struct->self_entity = EDICT_LIMIT * pr_edict_bytes; },
         "bad entity reference " + std::to_string(EDICT_LIMIT * pr_edict_bytes)},
        {78, 1, [] { Level_ArgEntity(0, EDICT_NUM(2)); }, "Entity is not a client"},
        {23, 2, [] { Level_ArgString(0, "ok"); pr_global_block[GLOBAL_ARG0 + 3].i = -77; }, "bad string -77"},
    };
    for (const Case& c : cases) {
        c.set();
        ExpectRunError(c.builtin, c.args, c.text);
    }
    // For a real client the call copies the values saved in its slot to the program's globals,
    // where a spawning player reads them.
    server_persistent.client_slots[0].saved_parms[3] = 7;
    Level_ArgEntity(0, EDICT_NUM(1));
    ExpectRuns(78, 1);
    EXPECT_EQ(pr_global_struct->spawn_parm[3], 7);
}

} // namespace
