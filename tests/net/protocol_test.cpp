// The game protocol's writers, pinned byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/protocol.h"
#include "core/msg.h"
#include "tests/net/net_fixture.h"

namespace {

// Checks the message writers against exact bytes, then hands written messages to the readers and
// compares the values that come back. Writers append to the fixture's buffer, which Written shows
// as hex; a test that compares several messages empties it in between. The reading fixture copies
// that buffer into net_inbound and rewinds the shared read cursor, so messages must be read in the
// order they were written. Numbers of more than one byte travel low byte first, and coordinates in
// steps of 1/8, so many inputs are chosen to be exact or just out of range.
class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        NetTest_Init();
        // Every test runs on its own fixture object and so begins with an empty buffer; 8192 bytes
        // hold the longest sequence written here.
        SZ_Create(&out, 8192);
    }
    std::string Written() const { return Hex(out.data, out.length); }

    sizebuf out{};
};

TEST_F(ProtocolTest, NameTable) {
    // Looking names up by their codes catches a missing or extra table row, which would shift the
    // names of all codes after it.
    EXPECT_STREQ(svc_names[0], "svc_bad");
    EXPECT_STREQ(svc_names[svc_spawnbinary], "OBSOLETE svc_spawnbinary");
    EXPECT_STREQ(svc_names[svc_cutscene], "svc_cutscene");
    EXPECT_STREQ(svc_names[svc_spawnbaseline], "svc_spawnbaseline");
}

TEST_F(ProtocolTest, EntityNumbersAndTheLargestUpdate) {
    proto_entity_state_t s{};
    // 255 is the largest entity number that fits the one-byte form. With no fields to send, the
    // message is the mark bit (80) and the number (FF).
    Proto_WriteEntityUpdate(&out, 255, 0, s);
    EXPECT_EQ(Written(), "80 FF");

    SZ_Reset(&out);
    Proto_WriteEntityUpdate(&out, 256, 0, s);
    // bits EU_MARK|EU_HIGH_BYTE, high byte EU_WIDE_NUMBER >> 8, entity as a short.
    EXPECT_EQ(Written(), "81 40 00 01");

    SZ_Reset(&out);
    // Traced values: x 1.5 * 8 = 12 (0C 00), y -2 * 8 = -16 (F0 FF), z 4095.9 * 8 cut to 32767 (FF
    // 7F), the top of a short. Angles use 256 steps a turn: 90 is 40, 180 is 80 and 359.9 is FF.
    // EU_SNAP sets a bit but adds no byte.
    s = proto_entity_state_t{{1.5f, -2.0f, 4095.9f}, {90.0f, 180.0f, 359.9f}, 7, 8, 1, 2, 3};
    int all = EU_ORIGIN_X | EU_ORIGIN_Y | EU_ORIGIN_Z | EU_YAW | EU_SNAP | EU_FRAME | EU_PITCH | EU_ROLL | EU_MODEL |
              EU_COLORMAP | EU_SKIN | EU_EFFECTS;
    Proto_WriteEntityUpdate(&out, 300, all, s);
    // Entity 300 needs the wide number and every field is present, so this is the longest update
    // possible: 2 + 2 + 5 + 9 = 18 bytes.
    ASSERT_EQ(out.length, ENTITY_UPDATE_MAX_BYTES);
    // bits low, high; entity; model, frame, colormap, skin, effects; x, pitch, y, yaw, z, roll.
    EXPECT_EQ(Written(), "FF 7F 2C 01 07 08 01 02 03 0C 00 40 F0 FF 80 FF 7F FF");
}

TEST_F(ProtocolTest, EntityDeltaBits) {
    proto_entity_state_t base{{10, 20, 30}, {0, 90, 0}, 5, 0, 0, 0, 0};
    proto_entity_state_t now = base;
    EXPECT_EQ(Proto_EntityDeltaBits(base, now), 0);
    // A move of 0.05 is below the tolerance and sets no bit, while 0.2 on the next axis does.
    // Resending such tiny drifts would cost bytes for no visible gain.
    now.origin[0] += 0.05f;
    now.origin[1] += 0.2f;
    now.angles[2] = 5;
    now.skin = 1;
    EXPECT_EQ(Proto_EntityDeltaBits(base, now), EU_ORIGIN_Y | EU_ROLL | EU_SKIN);
}

TEST_F(ProtocolTest, MinimalAndFullClientData) {
    proto_client_data_t d{};
    // A view height equal to the default is left out, as are zero pitch, punch, velocity, weapon
    // frame and armour. The bits are 0x4200, and the items, weapon model, health and all
    // ammunition counts follow, the zero ones too.
    d.view_height = DEFAULT_VIEW_HEIGHT;
    d.items = 1;
    d.weapon_model = 3;
    d.health = 100;
    d.ammo = 25;
    d.shells = 25;
    d.active_weapon = 1;
    Proto_WriteClientData(&out, d);
    EXPECT_EQ(Written(), "0F 00 42 01 00 00 00 03 64 00 19 19 00 00 00 01");

    SZ_Reset(&out);
    d.view_height = 30;
    d.ideal_pitch = -10;
    d.punch_angle[0] = -2;
    // Velocity travels as a char in steps of 16: 320 / 16 = 20 (14), while -4000 / 16 = -250 is
    // limited to -128 (80). Without the limit it would wrap to a positive speed.
    d.velocity[0] = 320;
    d.velocity[2] = -4000; // beyond a char: clamped
    // The two flags live in the bit mask alone; no byte of their own follows.
    d.on_ground = true;
    d.in_water = true;
    d.weapon_frame = 4;
    d.armor = 200;
    Proto_WriteClientData(&out, d);
    // bits 0x7EA7; view height, ideal pitch, punch x, velocity x, velocity z, items, frame, armour...
    EXPECT_EQ(Written(), "0F A7 7E 1E F6 FE 14 80 01 00 00 00 04 C8 03 64 00 19 19 00 00 00 01");
}

TEST_F(ProtocolTest, Movement) {
    // Angles are cut to whole degrees before scaling. Narrow: -10 * 256 / 360 gives -7 (F9) and 90
    // gives 64 (40). Wide: -10 * 65536 / 360 gives -1820 (E4 F8) and 90 gives 16384 (00 40).
    float angles[3] = {-10.0f, 90.7f, 0.0f};
    Proto_WriteMove(&out, 2.5f, angles, 200.9f, -100.0f, 0.0f, MOVE_BUTTON_ATTACK | MOVE_BUTTON_JUMP, 0, false);
    EXPECT_EQ(out.length, 16);
    EXPECT_EQ(Written(), "03 00 00 20 40 F9 40 00 C8 00 9C FF 00 00 03 00");
    SZ_Reset(&out);
    Proto_WriteMove(&out, 2.5f, angles, 200.9f, -100.0f, 0.0f, 0, 9, true);
    // Each of the three angles takes one byte more in the wide form, hence 16 + 3 = 19. Speeds are
    // cut to whole shorts in both: 200.9 becomes 200 (C8 00).
    EXPECT_EQ(out.length, 19);
    EXPECT_EQ(Written(), "03 00 00 20 40 E4 F8 00 40 00 00 C8 00 9C FF 00 00 00 09");
}

TEST_F(ProtocolTest, SoundCarriesOptionalBytesOnlyWhenNeeded) {
    float origin[3] = {8, -8, 0.125f};
    // With default volume and attenuation the mask byte is 00 and neither is sent. Entity and
    // channel share a short: 1 << 3 | 2 = 10 (0A 00).
    Proto_WriteSound(&out, 1, 2, 5, DEFAULT_SOUND_VOLUME, DEFAULT_SOUND_ATTENUATION, origin);
    EXPECT_EQ(out.length, 11);
    EXPECT_EQ(Written(), "06 00 0A 00 05 40 00 C0 FF 01 00");
    SZ_Reset(&out);
    // Both optional bytes are present, mask 03: volume 128 (80) and attenuation 0.5 * 64 = 32
    // (20). 8191 is the largest entity number that leaves three bits for the channel.
    Proto_WriteSound(&out, 8191, 7, 5, 128, 0.5f, origin);
    EXPECT_EQ(out.length, 13);
    // 16 unsigned bits for 8191 << 3 | 7.
    EXPECT_EQ(Written(), "06 03 80 20 FF FF 05 40 00 C0 FF 01 00");
}

TEST_F(ProtocolTest, ParticleDirectionAndCountAreClamped) {
    // Directions travel as chars in steps of 1/16: 20 * 16 = 320 is limited to 127 (7F), -320 to
    // -128 (80), and 1.5 gives 24 (18).
    float origin[3] = {0, 0, 0}, direction[3] = {20, -20, 1.5f};
    Proto_WriteParticle(&out, origin, direction, PARTICLE_COUNT_FULL, 73);
    EXPECT_EQ(Written(), "12 00 00 00 00 00 00 7F 80 18 FF 49");
    SZ_Reset(&out);
    Proto_WriteParticle(&out, origin, direction, 30, 73);
    // Byte 10 is the count: one code byte, six for the origin and three for the direction come
    // before it. A count of 30 passes unchanged.
    EXPECT_EQ(out.data[10], 30);
}

TEST_F(ProtocolTest, GreetingLines) {
    std::string first = Proto_GreetingLine(0), second = Proto_GreetingLine(1);
    EXPECT_EQ(first.size(), 73u);
    EXPECT_EQ(second.size(), 68u);
    EXPECT_EQ(first, "\n\x1d" + std::string(35, '\x1e') + "\x1f\n\n   \x01" + std::string(28, '\x02') + "\x03");
    // The literal is split after \x04 because a hex escape takes in every hex digit that follows,
    // and the text goes on with a C.
    EXPECT_EQ(second, "\x02\n   \x04" "Calyrix Server Version 3.92\x06\n   \x07" + std::string(28, '\x08') + "\x09");
    EXPECT_NE(second.find(CALYRIX_SERVER_MARK), std::string::npos);
    Proto_WriteGreeting(&out);
    // The greeting goes out as two print messages, each a code byte, the line and its ending zero.
    // The second code therefore sits at offset 1 + 74 = 75.
    EXPECT_EQ(out.length, 1 + 74 + 1 + 69);
    EXPECT_EQ(out.data[0], svc_print);
    EXPECT_EQ(out.data[75], svc_print);
}

TEST_F(ProtocolTest, ServerInfoWithTwoModelsAndOneSound) {
    const char* models[] = {"maps/e1m1.bsp", "progs/player.mdl"};
    const char* sounds[] = {"weapons/r.wav"};
    Proto_WriteServerInfo(&out, 8, 1, "Hub", models, 2, sounds, 1);
    // The explicit length of 4 keeps the zero bytes of the protocol number, which would otherwise
    // end the string. Each list closes with two zeros: the end of the last name, then an empty
    // name that marks the end of the list.
    std::string expected = std::string("\x0b") + std::string("\x0f\x00\x00\x00", 4) + "\x08\x01" + "Hub" +
                           std::string(1, '\0') + "maps/e1m1.bsp" + std::string(1, '\0') + "progs/player.mdl" +
                           std::string(2, '\0') + "weapons/r.wav" + std::string(2, '\0');
    EXPECT_EQ(std::string(out.data, out.data + out.length), expected);
}

TEST_F(ProtocolTest, SmallMessages) {
    float v[3] = {1, 2, 3}, w[3] = {-1, -2, -3}, angles[3] = {359.9f, -1, -10};
    struct Case {
        const char* name;
        // The lambdas capture nothing and so convert to this one pointer type. All take the same
        // three vectors, in the order v, w, angles, and use those they need.
        void (*write)(sizebuf*, const float*, const float*, const float*);
        // Some of the sums behind the bytes: stop sound packs 3 << 3 | 1 = 25 (19), the static
        // sound's attenuation is 3.0 * 64 = 192 (C0), and the angle -1 is less than one step of
        // 360 / 256 and becomes 00.
        const char* bytes;
    } cases[] = {
        {"setangle", [](sizebuf* o, const float*, const float*, const float* a) { Proto_WriteSetAngle(o, a); },
         "0A FF 00 F9"},
        {"updatestat", [](sizebuf* o, const float*, const float*, const float*) { Proto_WriteUpdateStat(o, CSTAT_KILLED_MONSTERS, -2); },
         "03 0E FE FF FF FF"},
        {"stopsound", [](sizebuf* o, const float*, const float*, const float*) { Proto_WriteStopSound(o, 3, 1); },
         "10 19 00"},
        {"damage", [](sizebuf* o, const float* a, const float*, const float*) { Proto_WriteDamage(o, 5, 10, a); },
         "13 05 0A 08 00 10 00 18 00"},
        {"beam", [](sizebuf* o, const float* a, const float* b, const float*) { Proto_WriteTempBeam(o, TEV_BOLT2_BEAM, 9, a, b); },
         "17 06 09 00 08 00 10 00 18 00 F8 FF F0 FF E8 FF"},
        {"color explosion", [](sizebuf* o, const float* a, const float*, const float*) { Proto_WriteTempColorExplosion(o, a, 12, 4); },
         "17 0C 08 00 10 00 18 00 0C 04"},
        {"static sound", [](sizebuf* o, const float* a, const float*, const float*) { Proto_WriteSpawnStaticSound(o, a, 4, 200, 3.0f); },
         "1D 08 00 10 00 18 00 04 C8 C0"},
        {"cdtrack", [](sizebuf* o, const float*, const float*, const float*) { Proto_WriteCdTrack(o, 2, 2); }, "20 02 02"},
        {"frags", [](sizebuf* o, const float*, const float*, const float*) { Proto_WriteUpdateFrags(o, 3, -5); }, "0E 03 FB FF"},
        {"setview", [](sizebuf* o, const float*, const float*, const float*) { Proto_WriteSetView(o, 1); }, "05 01 00"},
        {"signon", [](sizebuf* o, const float*, const float*, const float*) { Proto_WriteSignonNum(o, 2); }, "19 02"},
        {"baseline", [](sizebuf* o, const float*, const float*, const float*) {
             // A baseline has no bit mask, so all its fields are sent: entity 260 (04 01), model,
             // frame, colormap and skin, then each origin coordinate followed by the angle of the
             // same axis.
             proto_entity_state_t s{{1, 2, 3}, {0, 90, 180}, 4, 5, 6, 7, 0};
             Proto_WriteSpawnBaseline(o, 260, s);
         }, "16 04 01 04 05 06 07 08 00 00 10 00 40 18 00 80"},
        {"command", [](sizebuf* o, const float*, const float*, const float*) { Proto_WriteCommand(o, "spawn"); },
         "04 73 70 61 77 6E 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SZ_Reset(&out);
        c.write(&out, v, w, angles);
        EXPECT_EQ(Written(), c.bytes);
    }
}

// Each reader takes back what its writer wrote, up to the encodings' steps.
class ProtocolReadTest : public ProtocolTest {
protected:
    // Starts reading what was written, past the code byte.
    void ReadBack(int code) {
        // The readers take their data from the global net_inbound, so the written bytes are moved
        // there and the cursor rewound. Reading the code byte leaves the cursor on the first
        // field, where every Proto_Read function expects it.
        std::memcpy(net_inbound.data, out.data, static_cast<size_t>(out.length));
        net_inbound.length = out.length;
        Msg_BeginRead();
        ASSERT_EQ(Msg_GetByte(), code);
    }
    // The count shows bytes left unread, the flag shows a read past the end; a reader in step with
    // its writer causes neither.
    bool AllRead() const { return msg_readcount == net_inbound.length && !msg_badread; }
};

TEST_F(ProtocolReadTest, ServerMessages) {
    // Multiples of 1/8 come back exactly, so plain equality works; 4095.875 is 32767 / 8, the
    // largest coordinate a short can carry.
    const float v[3] = {1.5f, -2.125f, 4095.875f};
    const float w[3] = {-0.1f, 0, 100};
    int a, b;
    int32_t value;

    Proto_WriteUpdateStat(&out, 31, -5);
    ReadBack(svc_updatestat);
    ASSERT_TRUE(Proto_ReadUpdateStat(&a, &value));
    EXPECT_EQ(a, 31);
    EXPECT_EQ(value, -5);

    SZ_Reset(&out);
    Proto_WriteSound(&out, 2000, 7, 255, 128, 0.5f, v);
    ReadBack(svc_sound);
    proto_sound_t sound;
    ASSERT_TRUE(Proto_ReadSound(&sound));
    EXPECT_EQ(sound.entity, 2000);
    EXPECT_EQ(sound.channel, 7);
    EXPECT_EQ(sound.sound, 255);
    EXPECT_EQ(sound.volume, 128);
    EXPECT_EQ(sound.attenuation, 0.5f);
    EXPECT_EQ(sound.origin[2], 4095.875f);
    SZ_Reset(&out);
    // This message carries no volume or attenuation. The struct still holds 128 and 0.5 from the
    // message before, so the reader must fill in the defaults 255 and 1.0 itself.
    Proto_WriteSound(&out, 8191, 0, 1, DEFAULT_SOUND_VOLUME, DEFAULT_SOUND_ATTENUATION, v);
    ReadBack(svc_sound);
    ASSERT_TRUE(Proto_ReadSound(&sound));
    EXPECT_EQ(sound.entity, 8191) << "16 unsigned bits";
    EXPECT_EQ(sound.volume, 255);
    EXPECT_EQ(sound.attenuation, 1.0f);
    EXPECT_TRUE(AllRead());

    SZ_Reset(&out);
    const float angles[3] = {90, 180, 359.9f};
    Proto_WriteSetAngle(&out, angles);
    ReadBack(svc_setangle);
    float got[3];
    ASSERT_TRUE(Proto_ReadSetAngle(got));
    EXPECT_EQ(got[0], 90);
    // The angle byte is read as signed: 180 is written as 128, which comes back as -128 steps or
    // -180 degrees, the same direction. In the same way 359.9 is 255, read as -1 step, or -360 /
    // 256.
    EXPECT_EQ(got[1], -180);
    EXPECT_FLOAT_EQ(got[2], -1.40625f);

    SZ_Reset(&out);
    const char* models[] = {"maps/e1m1.bsp", "progs/player.mdl"};
    const char* sounds[] = {"weapons/r.wav"};
    Proto_WriteServerInfo(&out, 8, 1, "Hub", models, 2, sounds, 1);
    ReadBack(svc_serverinfo);
    static proto_server_info_t info;
    ASSERT_TRUE(Proto_ReadServerInfo(&info));
    EXPECT_EQ(info.protocol, GAME_PROTOCOL);
    EXPECT_EQ(info.maxclients, 8);
    EXPECT_EQ(info.game_type, 1);
    EXPECT_EQ(std::string(info.title), "Hub");
    EXPECT_EQ(info.model_count, 2);
    // The reader stores names from index 1, so the second model written is models[2] and the only
    // sound is sounds[1].
    EXPECT_EQ(std::string(info.models[2]), "progs/player.mdl");
    EXPECT_EQ(info.sound_count, 1);
    EXPECT_EQ(std::string(info.sounds[1]), "weapons/r.wav");
    EXPECT_FALSE(info.too_many_models || info.has_overlong_name);
    EXPECT_TRUE(AllRead());

    SZ_Reset(&out);
    // Four messages share one buffer. A reader that took a byte too many or too few would make the
    // next code check fail.
    Proto_WriteUpdateFrags(&out, 15, -300);
    Proto_WriteUpdateColors(&out, 3, 0xF4);
    Proto_WriteStopSound(&out, 1999, 5);
    Proto_WriteCdTrack(&out, 9, 8);
    ReadBack(svc_updatefrags);
    ASSERT_TRUE(Proto_ReadUpdateFrags(&a, &b));
    EXPECT_EQ(a, 15);
    EXPECT_EQ(b, -300);
    ASSERT_EQ(Msg_GetByte(), svc_updatecolors);
    ASSERT_TRUE(Proto_ReadUpdateColors(&a, &b));
    // The colour byte is read as unsigned: 0xF4 must come back as 244, not as -12.
    EXPECT_EQ(b, 0xF4);
    ASSERT_EQ(Msg_GetByte(), svc_stopsound);
    ASSERT_TRUE(Proto_ReadStopSound(&a, &b));
    EXPECT_EQ(a, 1999);
    EXPECT_EQ(b, 5);
    ASSERT_EQ(Msg_GetByte(), svc_cdtrack);
    ASSERT_TRUE(Proto_ReadCdTrack(&a, &b));
    EXPECT_EQ(a, 9);
    EXPECT_EQ(b, 8);

    SZ_Reset(&out);
    Proto_WriteParticle(&out, v, w, PARTICLE_COUNT_FULL, 73);
    ReadBack(svc_particle);
    proto_particle_t particle;
    ASSERT_TRUE(Proto_ReadParticle(&particle));
    EXPECT_EQ(particle.count, PARTICLE_COUNT_FULL);
    EXPECT_EQ(particle.color, 73);
    // 100 * 16 = 1600 is limited to 127, which the reader divides by 16 again.
    EXPECT_EQ(particle.direction[2], 127.0f / 16) << "clamped to a char";

    SZ_Reset(&out);
    Proto_WriteTempBeam(&out, TEV_MODEL_BEAM, 300, v, w);
    Proto_WriteTempColorExplosion(&out, v, 240, 16);
    Proto_WriteTempPoint(&out, 14, v);
    ReadBack(svc_temp_entity);
    proto_temp_entity_t event;
    ASSERT_TRUE(Proto_ReadTempEntity(&event));
    EXPECT_EQ(event.event, TEV_MODEL_BEAM);
    EXPECT_EQ(event.entity, 300);
    EXPECT_EQ(event.end[2], 100);
    EXPECT_EQ(event.end[0], 0) << "-0.1 travels as 0";
    ASSERT_EQ(Msg_GetByte(), svc_temp_entity);
    ASSERT_TRUE(Proto_ReadTempEntity(&event));
    EXPECT_EQ(event.first_color, 240);
    EXPECT_EQ(event.color_count, 16);
    ASSERT_EQ(Msg_GetByte(), svc_temp_entity);
    ASSERT_TRUE(Proto_ReadTempEntity(&event));
    // An event number without a meaning is still read as a point and reported as success. The
    // caller has to ask Proto_TempEntityKnown before acting on it.
    EXPECT_FALSE(Proto_TempEntityKnown(event.event));

    SZ_Reset(&out);
    proto_entity_state_t s{{1.5f, -2.0f, 300.0f}, {90.0f, 180.0f, 359.9f}, 7, 8, 1, 2, 3};
    int all = EU_ORIGIN_X | EU_ORIGIN_Y | EU_ORIGIN_Z | EU_YAW | EU_SNAP | EU_FRAME | EU_PITCH | EU_ROLL | EU_MODEL |
              EU_COLORMAP | EU_SKIN | EU_EFFECTS;
    Proto_WriteEntityUpdate(&out, 256, all, s);
    Proto_WriteSpawnBaseline(&out, 1999, s);
    // ReadBack can't be used here: an entity update has no code of its own. Its first byte is the
    // mark together with the low bits, and the reader needs that byte passed in.
    std::memcpy(net_inbound.data, out.data, static_cast<size_t>(out.length));
    net_inbound.length = out.length;
    Msg_BeginRead();
    proto_entity_update_t update{};
    ASSERT_TRUE(Proto_ReadEntityUpdate(Msg_GetByte(), &update));
    // The writer added the two extra bits itself, because 256 exceeds a byte and the mask has a
    // high half. The reader reports them but leaves out the mark.
    EXPECT_EQ(update.bits, all | EU_HIGH_BYTE | EU_WIDE_NUMBER);
    EXPECT_EQ(update.entity, 256);
    EXPECT_EQ(update.state.model, 7);
    EXPECT_EQ(update.state.effects, 3);
    EXPECT_EQ(update.state.origin[2], 300);
    EXPECT_EQ(update.state.angles[1], -180);
    ASSERT_EQ(Msg_GetByte(), svc_spawnbaseline);
    proto_entity_state_t baseline{};
    ASSERT_TRUE(Proto_ReadSpawnBaseline(&a, &baseline));
    EXPECT_EQ(a, 1999);
    EXPECT_EQ(baseline.skin, 2);
    EXPECT_EQ(baseline.effects, 0) << "not carried";
    EXPECT_TRUE(AllRead());
}

TEST_F(ProtocolReadTest, OneFieldMessages) {
    const float v[3] = {-8, 0.125f, 64};
    int n, m;
    int32_t value;
    float time;
    char text[MSG_STRING_SIZE];
    proto_damage_t damage;
    proto_static_sound_t sound;

    // Ten messages are written in a row and read back in the same order, with AllRead at the end
    // to confirm that their lengths add up.
    Proto_WriteVersion(&out, 14);
    Proto_WriteSetView(&out, 1999);
    Proto_WriteTime(&out, 2.75f);
    Proto_WritePrint(&out, "printed\n");
    Proto_WriteLightStyle(&out, 63, "azm");
    Proto_WriteUpdateName(&out, 15, "bob");
    Proto_WriteDamage(&out, 200, 3, v);
    Proto_WriteSetPause(&out, true);
    Proto_WriteSignonNum(&out, 3);
    Proto_WriteSpawnStaticSound(&out, v, 255, 128, 3.0f);
    ReadBack(svc_version);
    ASSERT_TRUE(Proto_ReadVersion(&value));
    EXPECT_EQ(value, 14);
    ASSERT_EQ(Msg_GetByte(), svc_setview);
    ASSERT_TRUE(Proto_ReadSetView(&n));
    EXPECT_EQ(n, 1999);
    ASSERT_EQ(Msg_GetByte(), svc_time);
    ASSERT_TRUE(Proto_ReadTime(&time));
    EXPECT_EQ(time, 2.75f);
    ASSERT_EQ(Msg_GetByte(), svc_print);
    // The text readers are called without a size, so the buffer passed to them has the full
    // MSG_STRING_SIZE.
    ASSERT_TRUE(Proto_ReadText(text));
    EXPECT_EQ(std::string(text), "printed\n");
    ASSERT_EQ(Msg_GetByte(), svc_lightstyle);
    ASSERT_TRUE(Proto_ReadLightStyle(&n, text));
    EXPECT_EQ(n, 63);
    EXPECT_EQ(std::string(text), "azm");
    ASSERT_EQ(Msg_GetByte(), svc_updatename);
    ASSERT_TRUE(Proto_ReadUpdateName(&n, text));
    EXPECT_EQ(n, 15);
    EXPECT_EQ(std::string(text), "bob");
    ASSERT_EQ(Msg_GetByte(), svc_damage);
    ASSERT_TRUE(Proto_ReadDamage(&damage));
    EXPECT_EQ(damage.armor, 200);
    EXPECT_EQ(damage.blood, 3);
    EXPECT_EQ(damage.from[1], 0.125f);
    ASSERT_EQ(Msg_GetByte(), svc_setpause);
    // Pause and sign-on number are both a single byte and share one reader; a true pause arrives
    // as 1.
    ASSERT_TRUE(Proto_ReadByteValue(&n));
    EXPECT_EQ(n, 1);
    ASSERT_EQ(Msg_GetByte(), svc_signonnum);
    ASSERT_TRUE(Proto_ReadByteValue(&m));
    EXPECT_EQ(m, 3);
    ASSERT_EQ(Msg_GetByte(), svc_spawnstaticsound);
    ASSERT_TRUE(Proto_ReadSpawnStaticSound(&sound));
    EXPECT_EQ(sound.sound, 255);
    EXPECT_EQ(sound.volume, 128);
    // This reader returns the raw byte, 3.0 * 64 = 192, whereas Proto_ReadSound scales its
    // attenuation back to a float.
    EXPECT_EQ(sound.attenuation, 192);
    EXPECT_EQ(sound.origin[0], -8);
    EXPECT_TRUE(AllRead());
}

TEST_F(ProtocolReadTest, ClientDataAndClientMessages) {
    proto_client_data_t d{};
    d.view_height = 30;
    d.ideal_pitch = -10;
    d.punch_angle[1] = 3;
    d.velocity[0] = 320;
    // Sets the top and the bottom bit, to show that all 32 item bits survive the trip, including
    // the sign bit.
    d.items = static_cast<int32_t>(0x80000001u);
    d.in_water = true;
    d.weapon_frame = 4;
    d.armor = 200;
    d.weapon_model = 3;
    d.health = -20;
    d.ammo = 1;
    d.cells = 255;
    d.active_weapon = 64;
    Proto_WriteClientData(&out, d);
    ReadBack(svc_clientdata);
    int bits;
    proto_client_data_t r{};
    ASSERT_TRUE(Proto_ReadClientData(&bits, &r));
    // The reader hands back the mask it found, which must match the one computed from the data
    // alone.
    EXPECT_EQ(bits, Proto_ClientDataBits(d));
    EXPECT_EQ(r.view_height, 30);
    EXPECT_EQ(r.ideal_pitch, -10);
    EXPECT_EQ(r.punch_angle[1], 3);
    EXPECT_EQ(r.velocity[0], 320);
    EXPECT_EQ(r.items, d.items);
    EXPECT_TRUE(r.in_water);
    EXPECT_FALSE(r.on_ground);
    EXPECT_EQ(r.weapon_frame, 4);
    EXPECT_EQ(r.armor, 200);
    // Health is a signed short and may go below zero, while the ammunition counts are unsigned
    // bytes: 255 comes back as 255.
    EXPECT_EQ(r.health, -20);
    EXPECT_EQ(r.cells, 255);
    EXPECT_EQ(r.active_weapon, 64);
    EXPECT_TRUE(AllRead());

    for (bool wide : {false, true}) {
        SZ_Reset(&out);
        const float angles[3] = {-10.0f, 90.7f, 0.0f};
        Proto_WriteMove(&out, 2.5f, angles, 20000, -100, 0, MOVE_BUTTON_JUMP, 9, wide);
        Proto_WriteCommand(&out, "prespawn");
        ReadBack(clc_movement);
        proto_move_t move;
        // Nothing in the message tells the two angle sizes apart, so the reader must be given the
        // same flag as the writer. A wrong one would shift every later field by three bytes, and
        // the command read afterwards would fail.
        ASSERT_TRUE(Proto_ReadMove(wide, &move));
        EXPECT_EQ(move.time, 2.5f);
        EXPECT_EQ(move.angles[1], 90.0f) << "90.7 travels as 90 either way";
        EXPECT_EQ(move.forward, 20000);
        EXPECT_EQ(move.side, -100);
        EXPECT_EQ(move.buttons, MOVE_BUTTON_JUMP);
        EXPECT_EQ(move.impulse, 9);
        ASSERT_EQ(Msg_GetByte(), clc_command);
        char text[MSG_STRING_SIZE];
        ASSERT_TRUE(Proto_ReadCommand(text));
        EXPECT_EQ(std::string(text), "prespawn");
        EXPECT_TRUE(AllRead());
    }
}

TEST_F(ProtocolReadTest, CutFieldsAreReported) {
    Proto_WriteUpdateStat(&out, 3, 100);
    // Drops the last of the value's four bytes. The code and the stat number are still complete,
    // so the reader must notice the cut within the value and return false.
    out.length -= 1;
    ReadBack(svc_updatestat);
    int stat;
    int32_t value;
    EXPECT_FALSE(Proto_ReadUpdateStat(&stat, &value));

    // A name list without its end.
    SZ_Reset(&out);
    // Built by hand because the writer closes its lists. The data stops after one model name, with
    // no empty name and no sound list, so the reader has to stop at the end of the data and report
    // failure rather than go on looking for names.
    Msg_PutByte(&out, svc_serverinfo);
    Msg_PutLong(&out, GAME_PROTOCOL);
    Msg_PutByte(&out, 1);
    Msg_PutByte(&out, 0);
    Msg_PutString(&out, "t");
    Msg_PutString(&out, "maps/a.bsp");
    ReadBack(svc_serverinfo);
    static proto_server_info_t info;
    EXPECT_FALSE(Proto_ReadServerInfo(&info));
}

} // namespace
