// The AVI reader and avidump: a file built here from the layout is read whole, and each way a
// file can be broken or inconsistent is named.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/support/program_runner.h"
#include "tests/support/temp_dir.h"
#include "tools/lib/avi_reader.h"
#include "tools/lib/bytes.h"

namespace {

using tool::Bytes;

// Two 2 x 2 frames of 24 bits (rows of 8 bytes) and two blocks of 16-bit stereo sound.
Bytes ValidFile() {
    // The size field counts the data alone: the 8 bytes of tag and size and the padding byte after
    // odd data stay out of it. The padding keeps every chunk starting at an even offset.
    auto chunk = [](Bytes& out, const char* tag, const Bytes& data) {
        tool::PutTag(out, std::string_view(tag, 4));
        tool::PutLE32(out, static_cast<uint32_t>(data.size()));
        tool::PutBytes(out, data);
        if (data.size() & 1) out.push_back(0);
    };
    // Unlike a chunk's, a list's size also covers its 4-byte type, hence the + 4. No padding is
    // needed here, since the bodies are built from chunks that are already padded to even lengths.
    auto list = [](Bytes& out, const char* type, const Bytes& body) {
        tool::PutTag(out, "LIST");
        tool::PutLE32(out, static_cast<uint32_t>(body.size() + 4));
        tool::PutTag(out, std::string_view(type, 4));
        tool::PutBytes(out, body);
    };
    // Gives 56 bytes. The cases below patch fields by their offset in it: the scale lies at 20,
    // the rate at 24 and the length at 32.
    auto stream_header = [](const char* type, uint32_t scale, uint32_t rate, uint32_t length, uint32_t sample_size,
                            int16_t w, int16_t h) {
        Bytes b;
        tool::PutTag(b, std::string_view(type, 4));
        for (uint32_t v : {0u, 0u}) tool::PutLE32(b, v);
        tool::PutLE16(b, 0);
        tool::PutLE16(b, 0);
        for (uint32_t v : {0u, scale, rate, 0u, length, 0u, 0xFFFFFFFFu, sample_size}) tool::PutLE32(b, v);
        for (int16_t v : {int16_t{0}, int16_t{0}, w, h}) tool::PutLE16(b, static_cast<uint16_t>(v));
        return b;
    };

    Bytes main_header;
    // 56 bytes again, patched by offset later: the flags 0x110 at 12 (0x10 says there is an
    // index), the total frames at 16 and the stream count at 24.
    for (uint32_t v : {33333u, 0u, 0u, 0x110u, 2u, 0u, 2u, 16u, 2u, 2u, 0u, 0u, 0u, 0u}) tool::PutLE32(main_header, v);
    Bytes bitmap;
    for (uint32_t v : {40u, 2u, 2u}) tool::PutLE32(bitmap, v);
    tool::PutLE16(bitmap, 1);
    tool::PutLE16(bitmap, 24);
    // The 16 is the image size, at offset 20 of the format: a row of 2 pixels takes 6 bytes,
    // padded to 8, times 2 rows.
    for (uint32_t v : {0u, 16u, 0u, 0u, 0u, 0u}) tool::PutLE32(bitmap, v);
    Bytes wave;
    tool::PutLE16(wave, 1);
    tool::PutLE16(wave, 2);
    tool::PutLE32(wave, 22050);
    // Bytes per second: 22050 samples of 4 bytes, the block size that follows (2 channels of 2
    // bytes).
    tool::PutLE32(wave, 88200);
    tool::PutLE16(wave, 4);
    tool::PutLE16(wave, 16);
    tool::PutLE16(wave, 0);

    Bytes video_list, audio_list, header_list;
    chunk(video_list, "strh", stream_header("vids", 1, 30, 2, 0, 2, 2));
    chunk(video_list, "strf", bitmap);
    // Scale 4 and rate 88200 give 22050 samples a second. The length of 5 is in blocks of 4 bytes
    // and has to match the 12 + 8 bytes of sound put into movi.
    chunk(audio_list, "strh", stream_header("auds", 4, 88200, 5, 4, 0, 0));
    chunk(audio_list, "strf", wave);
    chunk(header_list, "avih", main_header);
    list(header_list, "strl", video_list);
    list(header_list, "strl", audio_list);

    Bytes movi;
    // The digits of a tag are the stream number, so the video has to be the first strl list and
    // the sound the second. Each chunk has its own fill byte, so a test can tell which one it got.
    chunk(movi, "00db", Bytes(16, 0x11));
    chunk(movi, "01wb", Bytes(12, 0x22));
    chunk(movi, "00db", Bytes(16, 0x33));
    chunk(movi, "01wb", Bytes(8, 0x44));
    Bytes index;
    // Index offsets count from the "movi" type tag, so the first chunk is at 4, right behind it.
    // The four entries get 4, 28, 48 and 72.
    uint32_t offset = 4;
    for (auto [tag, size] : {std::pair{"00db", 16u}, {"01wb", 12u}, {"00db", 16u}, {"01wb", 8u}}) {
        tool::PutTag(index, std::string_view(tag, 4));
        tool::PutLE32(index, 0x10);
        tool::PutLE32(index, offset);
        tool::PutLE32(index, size);
        // The step is the 8-byte chunk header plus the data. It leaves out padding, which holds
        // only because all four sizes are even.
        offset += 8 + size;
    }

    Bytes body;
    tool::PutTag(body, "AVI ");
    list(body, "hdrl", header_list);
    list(body, "movi", movi);
    chunk(body, "idx1", index);
    Bytes file;
    tool::PutTag(file, "RIFF");
    // The body already starts with "AVI ", so this is the file's size less 8. Cases that change
    // the length of the file set it again by that rule, or the reader would stop at the size
    // mismatch instead of the fault they are about.
    tool::PutLE32(file, static_cast<uint32_t>(body.size()));
    tool::PutBytes(file, body);
    return file;
}

// Where the nth (0-based) occurrence of a tag starts.
size_t Find(const Bytes& bytes, const char* tag, int nth = 0) {
    // A plain byte scan that knows nothing of chunks. Chunk tags occur again in the index, but
    // movi comes first, so occurrences 0 and 1 of "00db" or "01wb" are the real chunks. The count
    // goes down only on a match.
    for (size_t i = 0; i + 4 <= bytes.size(); i++) {
        if (std::memcmp(&bytes[i], tag, 4) == 0 && nth-- == 0) return i;
    }
    ADD_FAILURE() << "no " << tag;
    return 0;
}

void Set32(Bytes& bytes, size_t at, uint32_t value) { tool::SetLE32(bytes, at, value); }

TEST(AviReader, ReadsAWholeFile) {
    Bytes file = ValidFile();
    tool::AviFile avi;
    ASSERT_EQ(tool::ReadAvi(file, &avi), "");
    EXPECT_EQ(avi.microseconds_per_frame, 33333u);
    EXPECT_EQ(avi.total_frames, 2u);
    // An ASSERT, because the lines below index both streams.
    ASSERT_EQ(avi.streams.size(), 2u);
    EXPECT_EQ(avi.streams[0].type, "vids");
    EXPECT_EQ(avi.streams[0].bitmap.width, 2);
    EXPECT_EQ(avi.streams[0].bitmap.image_size, 16u);
    EXPECT_EQ(avi.streams[1].wave.rate, 22050u);
    // Both sound blocks together, 12 + 8 bytes, which are the 5 samples of 4 bytes the header
    // gives.
    EXPECT_EQ(avi.streams[1].byte_count, 20);
    ASSERT_EQ(avi.chunks.size(), 4u);
    EXPECT_EQ(avi.Data(avi.chunks[2])[0], 0x33);
    EXPECT_EQ(avi.index.size(), 4u);
    EXPECT_EQ(avi.FindStream("auds"), 1);
}

TEST(AviReader, NamesWhatIsWrong) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> mutate;
        const char* error; // a part of the text
    };
    // Each case breaks one thing in a fresh valid file. In the offsets, + 8 steps over a chunk's
    // tag and size to its data, and an index entry is 16 bytes with its offset at 8 and its size
    // at 12. So idx1 + 8 + 16 + 8 is the offset of entry 1.
    const Case cases[] = {
        {"not RIFF", [](Bytes& b) { b[0] = 'X'; }, "not a RIFF 'AVI ' file"},
        {"cut short", [](Bytes& b) { b.pop_back(); }, "does not match the file's"},
        {"bytes behind", [](Bytes& b) { b.push_back(0); }, "does not match the file's"},
        {"chunk past its list", [](Bytes& b) { Set32(b, Find(b, "00db") + 4, 4000); }, "runs past its list"},
        {"stream count", [](Bytes& b) { Set32(b, Find(b, "avih") + 8 + 24, 3); }, "names 3 streams, the file has 2"},
        {"no such stream", [](Bytes& b) { b[Find(b, "01wb")] = '5'; }, "names no stream"},
        {"index entry offset", [](Bytes& b) { Set32(b, Find(b, "idx1") + 8 + 16 + 8, 99); }, "index entry 1"},
        {"index entry size", [](Bytes& b) { Set32(b, Find(b, "idx1") + 8 + 12, 15); }, "index entry 0"},
        {"index short", [](Bytes& b) {
             size_t at = Find(b, "idx1");
             // Three entries of 16 bytes. The chunk size, the file and the RIFF size shrink
             // together, so only the entry count disagrees with movi.
             Set32(b, at + 4, 48);
             b.resize(b.size() - 16);
             Set32(b, 4, static_cast<uint32_t>(b.size() - 8));
         }, "index has 3 entries for 4 chunks"},
        {"index missing", [](Bytes& b) {
             // The index is the last chunk, so cutting at its tag removes it whole. The main
             // header's flag 0x10 stays set, and that is the contradiction tested.
             b.resize(Find(b, "idx1"));
             Set32(b, 4, static_cast<uint32_t>(b.size() - 8));
         }, "says there is an index, but there is none"},
        {"video length", [](Bytes& b) { Set32(b, Find(b, "strh") + 8 + 32, 3); }, "video stream 0 says 3 frames, the file has 2"},
        {"total frames", [](Bytes& b) { Set32(b, Find(b, "avih") + 8 + 16, 1); }, "main header says 1 frames, the file has 2"},
        {"image size", [](Bytes& b) { Set32(b, Find(b, "strf") + 8 + 20, 12); }, "says 12 bytes a frame"},
        {"frame size", [](Bytes& b) {
             // The second frame four bytes short, its index entry to match.
             size_t at = Find(b, "00db", 1);
             Set32(b, at + 4, 12);
             b.erase(b.begin() + static_cast<long>(at) + 8, b.begin() + static_cast<long>(at) + 12);
             // Four bytes before the "movi" type is the size of its list, which has to shrink with
             // the erased bytes.
             Set32(b, Find(b, "movi") - 4, tool::GetLE32(&b[Find(b, "movi") - 4]) - 4);
             Set32(b, 4, static_cast<uint32_t>(b.size() - 8));
             size_t index = Find(b, "idx1") + 8;
             // Entry 2 is the shortened frame. Entry 3, the sound behind it, now starts 4 bytes
             // earlier, at 68 instead of 72. Without both changes the index would be inconsistent
             // too.
             Set32(b, index + 32 + 12, 12);
             Set32(b, index + 48 + 8, tool::GetLE32(&b[index + 48 + 8]) - 4);
         }, "is 12 bytes, not 16"},
        {"audio length", [](Bytes& b) { Set32(b, Find(b, "strh", 1) + 8 + 32, 4); }, "audio stream 1 says 4 samples, the file has 5"},
        {"pcm block", [](Bytes& b) { b[Find(b, "strf", 1) + 8 + 12] = 3; }, "has a block of 3 bytes"},
        {"rate", [](Bytes& b) { Set32(b, Find(b, "strh") + 8 + 24, 0); }, "has a rate of 0/1"},
        {"odd chunk unpadded", [](Bytes& b) {
             // The last sound block one byte shorter and the file ending right behind it, no
             // padding byte and no index.
             b.resize(Find(b, "idx1") - 1);
             // The chunk says 7 bytes and 7 are left, so its data is complete and just the padding
             // byte is missing.
             Set32(b, Find(b, "01wb", 1) + 4, 7);
             size_t movi = Find(b, "movi") - 4;
             Set32(b, movi, tool::GetLE32(&b[movi]) - 1);
             // Clears the index flag 0x10 and keeps 0x100, since the index was cut off and its
             // absence would be an error of its own.
             Set32(b, Find(b, "avih") + 8 + 12, 0x100);
             Set32(b, 4, static_cast<uint32_t>(b.size() - 8));
         }, "odd size and no padding byte"},
    };
    for (const Case& c : cases) {
        Bytes file = ValidFile();
        c.mutate(file);
        tool::AviFile avi;
        std::string error = tool::ReadAvi(file, &avi);
        // A mutation the reader accepts fails here as well: its empty error cannot contain the
        // expected text.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

TEST(AviDump, SaysWhatAFileHoldsOrWhatIsWrongWithIt) {
    TempDir dir;
    tool::Bytes file = ValidFile();
    tool::WriteFile(dir / "good.avi", file);
    ProgramRun run;
    run.program = std::string(MORVEK_BIN_DIR) + "/../tools/avidump";
    run.args = {dir / "good.avi"};
    ProgramResult good = RunProgram(run);
    EXPECT_EQ(good.exit_code, 0) << good.err;
    // The whole output is compared, so any change to avidump's wording or line order has to be
    // made here too. The 30 fps is the video's rate over its scale, 30/1.
    EXPECT_EQ(good.out, "video 2x2 24-bit 30 fps 2 frames\naudio pcm 22050 Hz 2 ch 16-bit 5 frames\nindex ok\n");

    file.pop_back();
    tool::WriteFile(dir / "bad.avi", file);
    run.args = {dir / "bad.avi"};
    ProgramResult bad = RunProgram(run);
    EXPECT_EQ(bad.exit_code, 1);
    // A broken file must leave standard output empty, with the reason on the error stream, so no
    // partial description comes out before the fault is found.
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("does not match the file's"), std::string::npos) << bad.err;
}

} // namespace
