// Message buffers and the wire encodings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/msg.h"
#include "net/net.h"
#include "tests/support/engine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A buffer over local storage.
struct TestBuffer {
    // The body sets only three fields; buf{} has already zeroed the length and the overflow flag.
    // buf.data points into this object's own storage, so a copy of a TestBuffer would still write
    // into the original.
    explicit TestBuffer(int capacity, bool allow = false) : storage(static_cast<size_t>(capacity)) {
        buf.data = storage.data();
        buf.capacity = capacity;
        buf.allowoverflow = allow;
    }
    // Copies only the first buf.length bytes. After an overflow that cleared the buffer, this
    // gives just what was written since.
    Bytes Written() const { return Bytes(storage.begin(), storage.begin() + buf.length); }
    Bytes storage;
    sizebuf buf{};
};

// Makes the bytes the network receive message and starts reading it.
struct Inbound {
    // net_inbound borrows the bytes held here, so they must stay alive as long as the object does.
    // Msg_BeginRead runs after the buffer is in place, and the tests rely on it to clear the
    // position and the msg_badread flag that an earlier message left behind.
    explicit Inbound(Bytes b) : bytes(std::move(b)) {
        saved = net_inbound;
        net_inbound.data = bytes.data();
        net_inbound.length = static_cast<int>(bytes.size());
        net_inbound.capacity = static_cast<int>(bytes.size());
        Msg_BeginRead();
    }
    ~Inbound() { net_inbound = saved; }
    Bytes bytes;
    sizebuf saved;
};

// A coordinate is sent as value * 8 cut toward zero, so -0.1 gives -0.8 and then 0, and 5000 gives
// 40000 or 0x9C40. Values as large as 1e20 end at the 16-bit limits instead of wrapping. An angle
// is sent as value * 256 / 360, or * 65536 / 360 for the 16-bit form, also cut toward zero: -10
// gives -7.1, then -7 or 0xF9. NaN and infinite angles become zero.
TEST(MsgEncode, CoordinatesAndAngles) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        void (*put)(sizebuf*, float);
        float value;
        Bytes bytes;
    } cases[] = {
        {Msg_PutCoord, -0.1f, {0x00, 0x00}},
        {Msg_PutCoord, 4095.99f, {0xFF, 0x7F}},
        {Msg_PutCoord, 5000.0f, {0x40, 0x9C}}, // the low 16 bits of 40000
        {Msg_PutCoord, 4096.0f, {0x00, 0x80}}, // still wraps as peers see it
        {Msg_PutCoord, -1.0f, {0xF8, 0xFF}},
        {Msg_PutCoord, nan, {0x00, 0x00}},
        {Msg_PutCoord, 1e20f, {0xFF, 0x7F}},
        {Msg_PutCoord, -1e20f, {0x00, 0x80}},
        {Msg_PutAngle, 359.9f, {0xFF}},
        {Msg_PutAngle, -1.0f, {0x00}},
        {Msg_PutAngle, -10.0f, {0xF9}},
        {Msg_PutAngle, 90.0f, {0x40}},
        {Msg_PutAngle, 1e7f, {0xC7}},
        {Msg_PutAngle, 33554432.0f, {0xC1}}, // 272 degrees: the unreduced product passes 32 bits
        {Msg_PutAngle, nan, {0x00}},
        {Msg_PutAngle, -inf, {0x00}},
        {Msg_PutAngle16, 90.0f, {0x00, 0x40}},
        {Msg_PutAngle16, 32768.0f, {0xB0, 0x05}},
        {Msg_PutAngle16, -40000.0f, {0x8F, 0xE3}},
        {Msg_PutAngle16, inf, {0x00, 0x00}},
    };
    for (const auto& c : cases) {
        // A fresh buffer for each case makes the comparison check the number of bytes written as
        // well as their values.
        TestBuffer out(16);
        c.put(&out.buf, c.value);
        EXPECT_EQ(out.Written(), c.bytes) << c.value;
    }
}

// The six puts share one buffer and must give 15 bytes in call order, so a wrong width in one of
// them would shift everything after it.
TEST(MsgEncode, IntegersFloatsAndStrings) {
    TestBuffer out(64);
    Msg_PutByte(&out.buf, 0x1FF);
    Msg_PutShort(&out.buf, -2);
    Msg_PutLong(&out.buf, 0x01020304);
    Msg_PutFloat(&out.buf, 1.0f);
    Msg_PutString(&out.buf, "hi");
    Msg_PutString(&out.buf, nullptr);
    EXPECT_EQ(out.Written(), (Bytes{0xFF,                   // byte: low 8 bits
                                    0xFE, 0xFF,             // short -2
                                    0x04, 0x03, 0x02, 0x01, // long, little-endian
                                    0x00, 0x00, 0x80, 0x3F, // float 1.0
                                    'h', 'i', 0,            // string
                                    0}));                   // null string: one zero byte
}

TEST(MsgDecode, ScaledValues) {
    // The reads below take 1, 2, 2, 1, 1 and 1 bytes, which uses up all eight. Angles are signed,
    // so 0x80 is -128 * 360 / 256 = -180, and the coordinate 0x0008 is 8 / 8 = 1.
    Inbound in({0x80, 0x00, 0x80, 0x08, 0x00, 0x40, 0xFF, 0x7F});
    EXPECT_FLOAT_EQ(Msg_GetAngle(), -180.0f);
    EXPECT_FLOAT_EQ(Msg_GetAngle16(), -180.0f);
    EXPECT_FLOAT_EQ(Msg_GetCoord(), 1.0f);
    EXPECT_FLOAT_EQ(Msg_GetAngle(), 90.0f);
    EXPECT_EQ(Msg_GetChar(), -1); // 0xFF as a char
    EXPECT_EQ(Msg_GetByte(), 0x7F);
    EXPECT_FALSE(msg_badread);
}

// The reads must follow the order and types of the puts, because the message carries no type
// marks. The negative values check that the sign survives the trip.
TEST(MsgDecode, RoundTrip) {
    TestBuffer out(64);
    Msg_PutShort(&out.buf, -12345);
    Msg_PutLong(&out.buf, -123456789);
    Msg_PutFloat(&out.buf, -2.5f);
    Msg_PutString(&out.buf, "text");
    Msg_PutByte(&out.buf, 200);
    Inbound in(out.Written());
    EXPECT_EQ(Msg_GetShort(), -12345);
    EXPECT_EQ(Msg_GetLong(), -123456789);
    EXPECT_EQ(Msg_GetFloat(), -2.5f);
    EXPECT_STREQ(Msg_GetString(), "text");
    // 200 is above 127, so this also shows that a byte is read as unsigned; as a char it would be
    // -56.
    EXPECT_EQ(Msg_LookAheadByte(), 200);
    EXPECT_EQ(Msg_GetByte(), 200);
    EXPECT_FALSE(msg_badread);
}

// Each multi-byte case has one byte less than its read needs. The result -1 alone doesn't prove a
// failure, since a char of 0xFF also reads as -1, so callers have to look at msg_badread.
TEST(MsgDecode, ReadsPastTheEndFail) {
    struct Case {
        const char* name;
        int (*read)();
        int bytes_available;
    } cases[] = {
        {"byte", Msg_GetByte, 0}, {"char", Msg_GetChar, 0}, {"lookahead", Msg_LookAheadByte, 0},
        {"short", Msg_GetShort, 1}, {"long", Msg_GetLong, 3},
    };
    for (const auto& c : cases) {
        Inbound in(Bytes(static_cast<size_t>(c.bytes_available), 7));
        EXPECT_EQ(c.read(), -1) << c.name;
        EXPECT_TRUE(msg_badread) << c.name;
        EXPECT_EQ(msg_readcount, 0) << c.name; // the position stays
    }
    Inbound in({1, 2, 3});
    EXPECT_EQ(Msg_GetFloat(), -1.0f);
    EXPECT_TRUE(msg_badread);
    EXPECT_EQ(msg_readcount, 0);
}

TEST(MsgDecode, LookAheadDoesNotMove) {
    Inbound in({9});
    EXPECT_EQ(Msg_LookAheadByte(), 9);
    EXPECT_EQ(Msg_LookAheadByte(), 9);
    EXPECT_EQ(Msg_GetByte(), 9);
    // The only byte is used up, so looking ahead now fails like a read and sets msg_badread.
    EXPECT_EQ(Msg_LookAheadByte(), -1);
    EXPECT_TRUE(msg_badread);
}

TEST(MsgDecode, Strings) {
    {
        // Msg_GetString returns at most 2047 characters. The 'B' at index 2047 is the first one
        // that doesn't fit, and it must still be unread afterwards.
        Bytes long_string(3000, 'a');
        long_string[2047] = 'B';
        long_string.push_back(0);
        Inbound in(long_string);
        std::string first = Msg_GetString();
        EXPECT_EQ(first, std::string(2047, 'a'));
        // The rest stays in the message.
        EXPECT_EQ(Msg_GetChar(), 'B');
        EXPECT_FALSE(msg_badread);
    }
    {
        // The 0xFF is consumed along with the text before it, so the second string starts at 'c'.
        Inbound in({'a', 'b', 0xFF, 'c', 0});
        EXPECT_STREQ(Msg_GetString(), "ab");
        EXPECT_FALSE(msg_badread); // 0xFF stops without failing
        EXPECT_STREQ(Msg_GetString(), "c");
    }
    {
        Inbound in({'a', 'b'});
        EXPECT_STREQ(Msg_GetString(), "ab");
        EXPECT_TRUE(msg_badread); // no terminator
    }
}

TEST(MsgBuffers, OverflowAllowedClearsOnce) {
    TestEngine_Init();
    TestBuffer out(256, true);
    TestEngine_BeginCapture();
    // The first 256 bytes fill the buffer. The put with i = 256 finds no room, clears it and lands
    // at index 0, and the rest follow: 300 - 256 = 44 bytes, with one overflow message.
    for (int i = 0; i < 300; i++) Msg_PutByte(&out.buf, i);
    std::string printed = TestEngine_EndCapture();
    EXPECT_EQ(out.buf.length, 44);
    EXPECT_TRUE(out.buf.overflowed);
    EXPECT_EQ(printed, "SZ_GetSpace: overflow");
    EXPECT_EQ(out.storage[0], 256 & 0xFF);

    SZ_Reset(&out.buf);
    EXPECT_EQ(out.buf.length, 0);
    EXPECT_TRUE(out.buf.overflowed); // reset keeps the flag
}

// When the last byte in the buffer is zero, the new text starts on top of it, so "a" and "b" join
// into one string. After the 'x' there is no zero to replace, and "c" is placed behind it.
TEST(MsgBuffers, AppendTextJoinsStrings) {
    TestBuffer out(16);
    SZ_AppendText(&out.buf, "a");
    SZ_AppendText(&out.buf, "b");
    EXPECT_EQ(out.Written(), (Bytes{'a', 'b', 0}));
    Msg_PutByte(&out.buf, 'x');
    SZ_AppendText(&out.buf, "c");
    EXPECT_EQ(out.Written(), (Bytes{'a', 'b', 0, 'x', 'c', 0}));
}

TEST(MsgBuffers, AppendTextOverflowStaysInside) {
    TestEngine_Init();
    // A zero-terminated text whose continuation does not fit: the buffer clears and the new
    // text starts at the front, never one byte before it.
    TestBuffer out(256, true);
    std::string first(250, 'x');
    SZ_AppendText(&out.buf, first.c_str());
    TestEngine_BeginCapture();
    // The first text takes 251 bytes with its zero. The second needs ten more even if it replaces
    // that zero, and 261 is over 256. Once the buffer is cleared there is no old zero to replace,
    // so all 11 bytes go in from index 0.
    SZ_AppendText(&out.buf, "0123456789");
    TestEngine_EndCapture();
    EXPECT_TRUE(out.buf.overflowed);
    EXPECT_EQ(out.Written(), (Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0}));
}

TEST(MsgBuffers, CreateHasAMinimumSize) {
    TestEngine_Init();
    // Hunk blocks live for the run.
    static sizebuf small{}, large{};
    // A request below SZ_MIN_CAPACITY is raised to it, while a larger one such as 1000 is taken as
    // it is.
    SZ_Create(&small, 10);
    EXPECT_EQ(small.capacity, SZ_MIN_CAPACITY);
    ASSERT_NE(small.data, nullptr);
    SZ_Create(&large, 1000);
    EXPECT_EQ(large.capacity, 1000);
}

using MsgFatal = testing::Test;

TEST(MsgFatal, OverflowWithoutPermission) {
    TestBuffer out(256);
    Msg_PutLong(&out.buf, 1);
    // EXPECT_EXIT runs the statement in a child process, so the exit doesn't end the test run.
    // Four bytes are already used, so the 253rd put is the one that overflows.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 300; i++) Msg_PutByte(&out.buf, i);
        },
        testing::ExitedWithCode(1), "SZ_GetSpace: overflow without allowoverflow set");
}

TEST(MsgFatal, CountLargerThanTheBufferEvenWithPermission) {
    TestBuffer out(256, true);
    // 300 bytes don't fit in 256 even when the buffer is empty. Clearing can't help, so
    // allowoverflow makes no difference here.
    EXPECT_EXIT(SZ_GetSpace(&out.buf, 300), testing::ExitedWithCode(1), "SZ_GetSpace: 300 is > full buffer size");
}

TEST(MsgFatal, NegativeCount) {
    TestBuffer out(256, true);
    // With four bytes in use, a count of -4 gives a length of 0, which a check against the
    // capacity alone would accept.
    Msg_PutLong(&out.buf, 1);
    EXPECT_EXIT(SZ_GetSpace(&out.buf, -4), testing::ExitedWithCode(1), "SZ_GetSpace: negative count -4");
}

} // namespace
