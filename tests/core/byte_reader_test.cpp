// The checked byte reader and writers: byte order, and what a read or write past the end does.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/byte_reader.h"

namespace {

const std::vector<uint8_t> kBytes = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFE, 0x00, 0x00, 0x80, 0x3F};

TEST(ByteReader, LittleAndBigEndianFields) {
    byte_reader_t in(kBytes);
    EXPECT_EQ(in.U32(), 0x04030201u);
    EXPECT_EQ(in.I16(), static_cast<int16_t>(0xFEFF));
    EXPECT_FLOAT_EQ(in.F32(), 1.0f); // 00 00 80 3F
    EXPECT_FALSE(in.failed);
    EXPECT_EQ(in.Left(), 0u);

    byte_reader_t big(kBytes);
    EXPECT_EQ(big.U32BE(), 0x01020304u);
    EXPECT_EQ(big.U16BE(), 0xFFFEu);
    EXPECT_EQ(big.I32BE(), 0x0000803F);
}

// A read that does not fit reads nothing and gives 0; every later read gives 0 too, so a record
// is read whole and tested once.
TEST(ByteReader, ReadsPastTheEndFailAndStayFailed) {
    byte_reader_t in(kBytes.data(), 6);
    EXPECT_EQ(in.U32(), 0x04030201u);
    EXPECT_EQ(in.U32(), 0u); // two bytes were left
    EXPECT_TRUE(in.failed);
    EXPECT_EQ(in.U8(), 0u);
    EXPECT_TRUE(in.Take(1).empty());

    byte_reader_t seek(kBytes);
    seek.Seek(kBytes.size());
    EXPECT_FALSE(seek.failed); // the end itself is a place
    seek.Seek(kBytes.size() + 1);
    EXPECT_TRUE(seek.failed);

    byte_reader_t start(kBytes, 100);
    EXPECT_TRUE(start.failed);
    EXPECT_EQ(start.F64(), 0.0);
}

TEST(ByteReader, RecordsAreBoundedByTheirOwnSize) {
    byte_reader_t in(kBytes);
    byte_reader_t record = in.Record(3);
    EXPECT_EQ(in.position, 3u);
    EXPECT_EQ(record.U16(), 0x0201u);
    EXPECT_EQ(record.U16(), 0u); // only one byte of the record is left
    EXPECT_TRUE(record.failed);
    EXPECT_FALSE(in.failed);
    EXPECT_TRUE(in.Record(20).failed);
}

TEST(ByteWriters, FieldsLandInOrderAndNeverPastTheEnd) {
    uint8_t out[8] = {};
    EXPECT_TRUE(Bytes_PutI32(out, 0, -2));
    EXPECT_TRUE(Bytes_PutU32BE(out, 4, 0x01020304));
    const uint8_t expected[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(expected, expected + 8));
    EXPECT_FALSE(Bytes_PutI32(out, 5, 7));
    EXPECT_FALSE(Bytes_PutF64(out, 1, 1.0));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(expected, expected + 8));
    EXPECT_TRUE(Bytes_PutF64(out, 0, 2.5));
    EXPECT_EQ(byte_reader_t(out, 8).F64(), 2.5);
}

} // namespace
