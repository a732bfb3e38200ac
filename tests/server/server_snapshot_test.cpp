// What a client's frame datagram says about the entities it sees and about its own player: the
// bits against the baselines, client data, the room left in the datagram, and the sending rules
// (keep-alives, broadcasts, muzzle flashes, drops).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "client/protocol.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "server/client_messages.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/server/level_fixture.h"
#include "tests/server/server_fixture.h"

namespace {

// Six boxes, each 16 units thick, enclose a space from 0 to 512 in x and y and from 0 to 256 in z.
// Every position the tests use lies inside it.
const char* const kHall = R"(
{
"spawn_class" "world"
box -16 -16 -16 528 528 0 floor
box -16 -16 256 528 528 272 ceiling
box -16 -16 0 0 528 256 stone
box 512 -16 0 528 528 256 stone
box 0 -16 0 512 0 256 stone
box 0 512 0 512 528 256 stone
}
)";

// Declares items2, so the items word takes its top bits from that field of the player.
const char* const kProgram = "field items2 float\nfunction idle()\nend\n";
// Without items2, the top bits come from the program's episode_flags instead.
const char* const kProgramWithoutItems2 = "function idle()\nend\n";

// A level of one hall with two player slots; the viewer is player 1 in its middle.
class Snapshot : public testing::Test {
protected:
    void SetUp() override { Start(kProgram); }
    // Kept apart from SetUp so that a test can restart the level with another program. That
    // replaces the edicts, so viewer is looked up again here and older edict pointers must not be
    // used afterwards.
    void Start(const char* program) {
        Level_Start(program, kHall, 2);
        viewer = EDICT_NUM(1);
        Place(viewer, 256, 256, 24);
        // 22 is the height a client assumes, so a settled viewer's client data carries no view
        // height.
        viewer->v.eye_offset[2] = 22;
        viewer->v.model_number = 1;
        viewer->v.model_path = PR_SetEngineString("maps/test.bsp");
        // Linked only after the position and model are set. Settle follows, so the baseline
        // matches the finished entity.
        SV_RelinkEntity(viewer, false);
        Settle(viewer);
        server_level.phase = LEVEL_ACTIVE;
    }
    static void Place(edict_rec_t* e, float x, float y, float z) {
        e->v.position[0] = x;
        e->v.position[1] = y;
        e->v.position[2] = z;
    }
    // A visible entity in the hall whose baseline is what it is now.
    static edict_rec_t* Thing(float x, float y) {
        edict_rec_t* e = Level_Box(x, y, 32, 8, SOLID_PASS_THROUGH);
        e->v.model_number = 1;
        e->v.model_path = PR_SetEngineString("maps/test.bsp");
        SV_RelinkEntity(e, false);
        Settle(e);
        return e;
    }
    // Makes the baseline equal to the entity, with the float fields cut to whole numbers, so that
    // an update afterwards carries no field. The effects are the exception: their baseline is 0,
    // and an entity with any effect set always differs from it.
    static void Settle(edict_rec_t* e) {
        entity_baseline_t& b = e->baseline_state;
        VectorCopy(e->v.position, b.position);
        VectorCopy(e->v.angles, b.orientation);
        b.model_number = PR_TruncToInt(e->v.model_number);
        b.anim_frame = PR_TruncToInt(e->v.anim_frame);
        b.color_map_index = PR_TruncToInt(e->v.color_map_index);
        b.skin_number = PR_TruncToInt(e->v.skin_number);
        b.effect_bits = 0;
    }
    // The entity updates of one snapshot, decoded; the raw bytes stay in `bytes`.
    // With `room`, the datagram has only that many bytes left.
    std::vector<ServerMessage> Updates(std::string* printed = nullptr, int room = SERVER_DATAGRAM_MAX) {
        // Each call starts from an empty buffer without an overflow flag, so one test can take
        // several snapshots. The previous bytes are overwritten.
        out = sizebuf{};
        out.data = bytes;
        out.capacity = room;
        // Run inside a program frame so that printed lines are caught and can be handed back.
        vm_run_t run = Vm_InFrame([this] { SV_WriteEntityUpdates(viewer, &out); });
        if (printed) *printed = run.out;
        std::vector<ServerMessage> messages;
        std::string error;
        // Decoding also proves that no update was cut, since a partial one at the end would fail
        // here.
        EXPECT_TRUE(DecodeServerMessages(bytes, static_cast<size_t>(out.length), &messages, &error)) << error;
        return messages;
    }
    // The result points into `messages`, so the caller has to keep that vector in a named variable
    // while using it. Null means the entity was left out, not that it was unchanged: an unchanged
    // visible entity still gets an update.
    const ServerMessage* UpdateOf(const std::vector<ServerMessage>& messages, const edict_rec_t* e) {
        for (const ServerMessage& m : messages)
            if (m.code == EU_MARK && m.numbers[0] == NUM_FOR_EDICT(e)) return &m;
        return nullptr;
    }
    // Returns a copy, because the decoded list ends with this function. Any damage or angle
    // message ahead of the client data is skipped.
    ServerMessage ClientData() {
        out = sizebuf{};
        out.data = bytes;
        out.capacity = SERVER_DATAGRAM_MAX;
        Vm_InFrame([this] { SV_WriteClientState(viewer, &out); });
        std::vector<ServerMessage> messages;
        std::string error;
        EXPECT_TRUE(DecodeServerMessages(bytes, static_cast<size_t>(out.length), &messages, &error)) << error;
        for (const ServerMessage& m : messages)
            if (m.code == svc_clientdata) return m;
        ADD_FAILURE() << "no client data";
        return {};
    }

    edict_rec_t* viewer = nullptr;
    // Backing store for `out`, shared by Updates and ClientData; each call replaces what the last
    // one wrote.
    uint8_t bytes[SERVER_DATAGRAM_MAX];
    sizebuf out{};
};

TEST_F(Snapshot, OriginsCountAsMovedPastATenthOfAUnit) {
    edict_rec_t* e = Thing(100, 100);
    struct {
        float dx;
        bool sent;
    } cases[] = {{0.1f, false}, {0.11f, true}, {-0.1f, false}, {-0.11f, true}};
    // Each offset is applied to the baseline, not to the last position, so the cases do not add
    // up. A difference of exactly 0.1 is not sent while 0.11 is, in both directions, and y and z
    // never move.
    for (auto& c : cases) {
        e->v.position[0] = e->baseline_state.position[0] + c.dx;
        auto messages = Updates();
        const ServerMessage* m = UpdateOf(messages, e);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ((m->bits & EU_ORIGIN_X) != 0, c.sent) << c.dx;
        EXPECT_EQ(m->bits & (EU_ORIGIN_Y | EU_ORIGIN_Z), 0);
    }
}

TEST_F(Snapshot, BitsFollowTheFieldsThatDiffer) {
    // A high edict number, unchanged: only the wide number and the byte that announces it.
    while (server_level.num_edicts <= 300) {
        // Fillers raise the edict count until number 300 exists. They have no model, so they never
        // appear in a snapshot.
        edict_rec_t* filler = ED_Alloc();
        (void)filler;
    }
    edict_rec_t* far = EDICT_NUM(300);
    ED_ZeroFields(far);
    Place(far, 300, 300, 32);
    far->v.model_number = 1;
    far->v.model_path = PR_SetEngineString("maps/test.bsp");
    SV_RelinkEntity(far, false);
    Settle(far);
    Updates();
    std::vector<uint8_t> all(bytes, bytes + out.length);
    std::string hex = Level_Hex(all);
    // 0x81 is the update mark 0x80 plus the flag for a second byte of bits. 0x40 in that second
    // byte says the number is two bytes wide, and 2C 01 is 300 = 0x012C, low byte first.
    EXPECT_NE(hex.find("81 40 2C 01"), std::string::npos) << hex;

    // A stepping monster is never interpolated, whatever else changed.
    edict_rec_t* monster = EDICT_NUM(200);
    ED_ZeroFields(monster);
    Place(monster, 120, 120, 32);
    monster->v.model_number = 1;
    monster->v.model_path = PR_SetEngineString("maps/test.bsp");
    monster->v.motion_kind = MOVETYPE_MONSTER_STEP;
    SV_RelinkEntity(monster, false);
    Settle(monster);
    auto stepping = Updates();
    const ServerMessage* m = UpdateOf(stepping, monster);
    ASSERT_NE(m, nullptr);
    // Edict 200 fits in one byte, so the wide-number bit is absent and the snap bit stands alone.
    EXPECT_EQ(m->bits, EU_SNAP);

    // Everything different: the largest update there is.
    edict_rec_t* all_fields = EDICT_NUM(300);
    all_fields->v.motion_kind = MOVETYPE_MONSTER_STEP;
    // Moves and turns on all three axes; the fields below then leave their baselines too, so that
    // every optional part of an update is present.
    for (int i = 0; i < 3; i++) {
        all_fields->v.position[i] += 8;
        all_fields->v.angles[i] = 45;
    }
    all_fields->v.model_number = 2;
    all_fields->v.anim_frame = 3;
    all_fields->v.color_map_index = 1;
    all_fields->v.skin_number = 1;
    all_fields->v.effect_bits = 4;
    auto messages = Updates();
    m = UpdateOf(messages, all_fields);
    ASSERT_NE(m, nullptr);
    // One entity number, then three origins, three angles, model, frame, colour map, skin and
    // effects: 3 + 3 + 5 = 11.
    EXPECT_EQ(m->numbers.size(), 1u + 11u);
    // Two bytes of bits, two for the number, five single-byte fields, three origins of two bytes
    // and three angles of one: 2 + 2 + 5 + 6 + 3 = 18.
    EXPECT_EQ(Proto_EntityUpdateLength(300, m->bits), ENTITY_UPDATE_MAX_BYTES);

    // 17 bytes are left after the viewer: past the guard, short of the update.
    monster->v.model_number = 0;
    std::string printed;
    messages = Updates(&printed, 2 + 17);
    EXPECT_EQ(printed, "packet overflow\n");
    // Only the viewer's two bytes, its bits and its number, remain. Nothing of the update that did
    // not fit was written.
    EXPECT_EQ(out.length, 2);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].numbers[0], 1);
}

TEST_F(Snapshot, OnlyVisibleEntitiesWithAModelAreSentAndTheViewerAlways) {
    edict_rec_t* seen = Thing(100, 100);
    edict_rec_t* no_model = Thing(110, 110);
    // Each of the next entities breaks one condition after Thing has linked it, so everything else
    // about it still qualifies.
    no_model->v.model_number = 0;
    edict_rec_t* no_path = Thing(120, 120);
    no_path->v.model_path = 0;
    edict_rec_t* nowhere = Thing(130, 130);
    // No leaves means there is nothing to find in what the viewer can see.
    nowhere->leaf_count = 0;
    // The viewer fails the model test as well, yet must be sent.
    viewer->v.model_number = 0;
    auto messages = Updates();
    EXPECT_NE(UpdateOf(messages, viewer), nullptr);
    EXPECT_NE(UpdateOf(messages, seen), nullptr);
    EXPECT_EQ(UpdateOf(messages, no_model), nullptr);
    EXPECT_EQ(UpdateOf(messages, no_path), nullptr);
    EXPECT_EQ(UpdateOf(messages, nowhere), nullptr);
}

TEST_F(Snapshot, AMuzzleFlashIsSentOnce) {
    edict_rec_t* e = Thing(100, 100);
    // The baseline effects are 0, so both the flash and the lasting bit 4 make the field differ.
    e->v.effect_bits = EFFECT_MUZZLE_FLASH | 4;
    auto first = Updates();
    const ServerMessage* m = UpdateOf(first, e);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->bits & EU_EFFECTS);
    // Only the effects differ from the baseline, so the last number decoded is their value.
    EXPECT_EQ(m->numbers.back(), EFFECT_MUZZLE_FLASH | 4);
    // Has to run after the snapshot, or the flash would never be sent. It removes just that bit: 4
    // stays set and keeps being sent.
    SV_ClearMuzzleFlashes();
    EXPECT_EQ(e->v.effect_bits, 4);
    auto next = Updates();
    m = UpdateOf(next, e);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->numbers.back(), 4);
}

TEST_F(Snapshot, AFullDatagramEndsTheListWithWholeUpdates) {
    // Twenty columns by ten rows, with x from 40 to 420 and y from 40 to 400, keep all 200 inside
    // the hall.
    for (int i = 0; i < 200; i++) {
        edict_rec_t* e = Thing(40 + (i % 20) * 20, 40 + (i / 20) * 40);
        e->v.position[2] += 8; // every one has moved
        e->v.angles[1] = 90;
    }
    out = sizebuf{};
    out.data = bytes;
    out.capacity = SERVER_DATAGRAM_MAX;
    Proto_WriteTime(&out, 1);
    vm_run_t run = Vm_InFrame([this] {
        // The client state goes first, so that the entities get only the room left after it.
        SV_WriteClientState(viewer, &out);
        SV_WriteEntityUpdates(viewer, &out);
    });
    EXPECT_NE(run.out.find("packet overflow\n"), std::string::npos) << run.out;
    EXPECT_LE(out.length, SERVER_DATAGRAM_MAX);
    std::vector<ServerMessage> messages;
    std::string error;
    EXPECT_TRUE(DecodeServerMessages(bytes, static_cast<size_t>(out.length), &messages, &error)) << error;
    int updates = 0;
    for (const ServerMessage& m : messages) updates += m.code == EU_MARK;
    EXPECT_GT(updates, 50);
    // The 200 things and the viewer make 201, so fewer than that proves the list ended early.
    EXPECT_LT(updates, 201);
}

TEST_F(Snapshot, ClientDataCarriesTheFieldsAClientReads) {
    // 22 is the assumed height and is left out. 22.5 differs from it and is sent, though it is cut
    // to 22 on the way. -200 is held at -128, the lowest value a signed byte carries.
    struct {
        float eye_z;
        bool view_height_sent;
        float value;
    } heights[] = {{22, false, 22}, {22.5f, true, 22}, {-200, true, -128}};
    for (auto& h : heights) {
        viewer->v.eye_offset[2] = h.eye_z;
        ServerMessage m = ClientData();
        EXPECT_EQ((m.bits & CDATA_VIEW_HEIGHT) != 0, h.view_height_sent) << h.eye_z;
        // The height is the first number only when its bit is set; otherwise another field stands
        // there.
        if (h.view_height_sent) {
            EXPECT_EQ(m.numbers[0], h.value);
        }
    }
    viewer->v.eye_offset[2] = 22;

    // The second items word, shifted into the top bits as an unsigned word.
    viewer->v.item_bits = 4097;
    // 256 is bit 8, and shifting it by 23 lands on bit 31, 0x80000000. The 4097 in the first word
    // stays as it is.
    Vm_Field(viewer, "items2").f = 256;
    ServerMessage m = ClientData();
    EXPECT_TRUE(m.bits & CDATA_ITEMS);
    EXPECT_EQ(SV_ClientItemsWord(viewer), 4097u | 0x80000000u);

    Start(kProgramWithoutItems2);
    viewer->v.item_bits = 1;
    pr_global_struct->episode_flags = 3;
    // Both low episode flags land in bits 28 and 29: 3 << 28 is 0x30000000, next to the item bit
    // 1.
    EXPECT_EQ(SV_ClientItemsWord(viewer), 1u | 3u << 28);
}

// The standard game sends the weapon value itself, so 64 stays 64. Otherwise the position of its
// bit is sent: 64 = 2^6 gives 6 and 4096 = 2^12 gives 12. Zero has no bit and stays 0 in both.
TEST_F(Snapshot, TheActiveWeaponIsABitNumberInTheExpansionGames) {
    struct {
        int standard;
        float weapon;
        int sent;
    } cases[] = {{1, 64, 64}, {0, 64, 6}, {0, 0, 0}, {0, 4096, 12}, {1, 0, 0}};
    // standard_game is a global that outlives the test, so it is put back at the end.
    int saved = standard_game;
    for (auto& c : cases) {
        standard_game = c.standard;
        viewer->v.active_weapon = c.weapon;
        ServerMessage m = ClientData();
        EXPECT_EQ(m.numbers.back(), c.sent) << c.standard << " " << c.weapon;
    }
    standard_game = saved;
}

TEST_F(Snapshot, DamageAndForcedAnglesComeBeforeTheClientDataOnce) {
    edict_rec_t* source = Thing(100, 100);
    viewer->v.damage_taken = 10;
    viewer->v.damage_absorbed = 3;
    // The program holds entities as references, not pointers, so the source has to be converted.
    viewer->v.damage_source = EDICT_TO_PROG(source);
    viewer->v.force_view_angles = 1;
    viewer->v.angles[1] = 90;
    out = sizebuf{};
    out.data = bytes;
    out.capacity = SERVER_DATAGRAM_MAX;
    Vm_InFrame([this] { SV_WriteClientState(viewer, &out); });
    std::vector<ServerMessage> messages;
    std::string error;
    ASSERT_TRUE(DecodeServerMessages(bytes, static_cast<size_t>(out.length), &messages, &error)) << error;
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].code, svc_damage);
    EXPECT_EQ(messages[0].numbers[0], 3);  // armour
    EXPECT_EQ(messages[0].numbers[1], 10); // blood
    EXPECT_EQ(messages[0].numbers[2], 100); // the centre of the source's box
    EXPECT_EQ(messages[1].code, svc_setangle);
    EXPECT_EQ(messages[2].code, svc_clientdata);
    // Writing the messages clears both fields; left set, they would repeat the damage and force
    // the view again in the next frame.
    EXPECT_EQ(viewer->v.damage_taken, 0);
    EXPECT_EQ(viewer->v.force_view_angles, 0);

    // A source that is no entity is the program's error, not a read outside the edicts.
    viewer->v.damage_taken = 1;
    viewer->v.damage_source = 12345677;
    // The bad reference ends the program frame with an error, which Vm_InFrame reports as aborted.
    vm_run_t run = Vm_InFrame([this] { SV_WriteClientState(viewer, &out); });
    EXPECT_TRUE(run.aborted);
    EXPECT_NE(run.out.find("bad entity reference"), std::string::npos) << run.out;
}

} // namespace
