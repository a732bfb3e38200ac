// The AVI writer: the bytes of a small file field by field, the byte limit, a refused write cut
// back to the last whole chunk, a finish that makes room for its index, and files removed.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/avi_file.h"
#include "tests/support/temp_dir.h"
#include "tools/lib/avi_reader.h"
#include "tools/lib/bytes.h"

namespace {

using tool::Bytes;

// A byte listing: every Put names its field.
struct Listing {
    Bytes bytes;
    Listing& Tag(const char* four) {
        tool::PutTag(bytes, std::string_view(four, 4));
        return *this;
    }
    Listing& U32(uint32_t v) {
        tool::PutLE32(bytes, v);
        return *this;
    }
    Listing& U16(uint16_t v) {
        tool::PutLE16(bytes, v);
        return *this;
    }
    Listing& Raw(const Bytes& b) {
        tool::PutBytes(bytes, b);
        return *this;
    }
};

avi_stream_info_t VideoInfo(int width, int height, uint32_t frame_bytes) {
    avi_stream_info_t info = {};
    info.type = AviFourCC("vids");
    info.scale = 1;
    info.rate = 30;
    info.suggested_buffer = frame_bytes;
    info.frame_right = static_cast<int16_t>(width);
    info.frame_bottom = static_cast<int16_t>(height);
    return info;
}

Bytes BitmapHeader(int width, int height, uint32_t image) {
    Listing l;
    l.U32(40).U32(static_cast<uint32_t>(width)).U32(static_cast<uint32_t>(height)).U16(1).U16(24).U32(0).U32(image);
    l.U32(0).U32(0).U32(0).U32(0);
    return l.bytes;
}

avi_stream_info_t PcmInfo() {
    avi_stream_info_t info = {};
    info.type = AviFourCC("auds");
    info.scale = 4;
    info.rate = 88200;
    info.sample_size = 4;
    info.suggested_buffer = 16;
    return info;
}

const Bytes kPcmFormat = {0x01, 0x00, 0x02, 0x00, 0x22, 0x56, 0x00, 0x00, 0x88,
                          0x58, 0x01, 0x00, 0x04, 0x00, 0x10, 0x00, 0x00, 0x00};

// A file of one 3 x 2 video stream and one PCM stream at 22050 Hz; its header lists take
// kSmallHeader bytes, to the first chunk.
constexpr int kSmallHeader = 326;
struct SmallFile {
    avi_file_t* file;
    avi_stream_t* video;
    avi_stream_t* audio;
};

SmallFile OpenSmall(const std::string& path, int64_t limit = AVI_MAX_FILE_BYTES) {
    SmallFile f{};
    f.file = AviFile_Open(path, limit);
    if (!f.file) return f;
    f.video = AviFile_CreateStream(f.file, VideoInfo(3, 2, 24));
    AviStream_SetFormat(f.video, BitmapHeader(3, 2, 24));
    f.audio = AviFile_CreateStream(f.file, PcmInfo());
    AviStream_SetFormat(f.audio, kPcmFormat);
    return f;
}

Bytes Frame(uint8_t seed) {
    Bytes frame(24, 0);
    for (int row = 0; row < 2; row++)
        for (int i = 0; i < 9; i++) frame[static_cast<size_t>(row * 12 + i)] = static_cast<uint8_t>(seed + row * 9 + i);
    return frame;
}

int OpenDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

TEST(AviFile, WritesTheLayoutFieldByField) {
    TempDir dir;
    std::string path = dir / "golden.avi";
    SmallFile f = OpenSmall(path);
    ASSERT_NE(f.file, nullptr);
    avi_stream_info_t mp3 = {};
    mp3.type = AviFourCC("auds");
    mp3.scale = 1;
    mp3.rate = 16000;
    mp3.sample_size = 1;
    avi_stream_t* odd = AviFile_CreateStream(f.file, mp3);
    const Bytes mp3_format = {0x55, 0x00, 0x02, 0x00, 0x22, 0x56, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x01, 0x00, 0x00,
                              0x00, 0x0C, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x15, 0x02, 0x01, 0x00, 0x71, 0x05};
    ASSERT_TRUE(AviStream_SetFormat(odd, mp3_format));
    const Bytes pcm1 = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0};
    const Bytes pcm2 = {9, 0, 10, 0, 11, 0, 12, 0};
    const Bytes three = {0xFF, 0xFB, 0x90};
    ASSERT_EQ(AviStream_Write(f.video, 1, Frame(10), AVI_KEYFRAME), AVI_WRITE_OK);
    ASSERT_EQ(AviStream_Write(f.audio, 4, pcm1, AVI_KEYFRAME), AVI_WRITE_OK);
    // Streams are fixed once chunks go out.
    EXPECT_EQ(AviFile_CreateStream(f.file, mp3), nullptr);
    EXPECT_FALSE(AviStream_SetFormat(f.audio, kPcmFormat));
    ASSERT_EQ(AviStream_Write(f.video, 1, Frame(50), AVI_KEYFRAME), AVI_WRITE_OK);
    ASSERT_EQ(AviStream_Write(f.audio, 2, pcm2, AVI_KEYFRAME), AVI_WRITE_OK);
    ASSERT_EQ(AviStream_Write(odd, 3, three, AVI_KEYFRAME), AVI_WRITE_OK);
    ASSERT_TRUE(AviFile_Release(f.file));

    Listing e;
    e.Tag("RIFF").U32(636).Tag("AVI ");          // file size - 8
    e.Tag("LIST").U32(408).Tag("hdrl");          // header list
    e.Tag("avih").U32(56);                       // main header
    e.U32(33333);                                // microseconds a frame: whole(10^6 / 30)
    e.U32(0);                                    // max bytes a second
    e.U32(0);                                    // padding granularity
    e.U32(0x110);                                // flags: has index, interleaved
    e.U32(2);                                    // total frames
    e.U32(0);                                    // initial frames
    e.U32(3);                                    // streams
    e.U32(24);                                   // suggested buffer: the largest chunk
    e.U32(3).U32(2);                             // width, height
    e.U32(0).U32(0).U32(0).U32(0);               // reserved
    e.Tag("LIST").U32(116).Tag("strl");          // video stream list
    e.Tag("strh").U32(56);                       // stream header
    e.Tag("vids").U32(0);                        // type, no handler
    e.U32(0);                                    // flags
    e.U16(0).U16(0);                             // priority, language
    e.U32(0);                                    // initial frames
    e.U32(1).U32(30);                            // scale, rate: 30 frames a second
    e.U32(0);                                    // start
    e.U32(2);                                    // length: frames
    e.U32(24);                                   // suggested buffer: a frame
    e.U32(0xFFFFFFFF);                           // quality: default
    e.U32(0);                                    // sample size: a chunk a sample
    e.U16(0).U16(0).U16(3).U16(2);               // frame rectangle
    e.Tag("strf").U32(40);                       // bitmap header
    e.Raw(BitmapHeader(3, 2, 24));               // 3 x 2, 1 plane, 24 bits, uncompressed, 24 bytes
    e.Tag("LIST").U32(94).Tag("strl");           // PCM stream list
    e.Tag("strh").U32(56);                       // stream header
    e.Tag("auds").U32(0);                        // type, no handler
    e.U32(0).U16(0).U16(0).U32(0);               // flags, priority, language, initial frames
    e.U32(4).U32(88200);                         // scale, rate: 22050 frames of 4 bytes
    e.U32(0);                                    // start
    e.U32(6);                                    // length: frames
    e.U32(16);                                   // suggested buffer
    e.U32(0xFFFFFFFF);                           // quality
    e.U32(4);                                    // sample size
    e.U16(0).U16(0).U16(0).U16(0);               // no rectangle
    e.Tag("strf").U32(18).Raw(kPcmFormat);       // wave format: PCM, 2 ch, 22050 Hz, 88200 B/s, 4, 16 bits, 0
    e.Tag("LIST").U32(106).Tag("strl");          // MP3 stream list
    e.Tag("strh").U32(56);                       // stream header
    e.Tag("auds").U32(0);                        // type, no handler
    e.U32(0).U16(0).U16(0).U32(0);               // flags, priority, language, initial frames
    e.U32(1).U32(16000);                         // scale, rate: bytes a second
    e.U32(0);                                    // start
    e.U32(3);                                    // length: bytes
    e.U32(3);                                    // suggested buffer: the largest chunk
    e.U32(0xFFFFFFFF);                           // quality
    e.U32(1);                                    // sample size: a byte
    e.U16(0).U16(0).U16(0).U16(0);               // no rectangle
    e.Tag("strf").U32(30).Raw(mp3_format);       // MP3 format
    e.Tag("LIST").U32(120).Tag("movi");          // the chunks, as they came
    e.Tag("00db").U32(24).Raw(Frame(10));        // frame 1
    e.Tag("01wb").U32(16).Raw(pcm1);             // 4 sound frames
    e.Tag("00db").U32(24).Raw(Frame(50));        // frame 2
    e.Tag("01wb").U32(8).Raw(pcm2);              // 2 sound frames
    e.Tag("02wb").U32(3).Raw(three).Raw({0});    // 3 bytes and the padding byte
    e.Tag("idx1").U32(80);                       // five entries
    e.Tag("00db").U32(0x10).U32(4).U32(24);      // code, key frame, offset from the 'movi' code, size
    e.Tag("01wb").U32(0x10).U32(36).U32(16);
    e.Tag("00db").U32(0x10).U32(60).U32(24);
    e.Tag("01wb").U32(0x10).U32(92).U32(8);
    e.Tag("02wb").U32(0x10).U32(108).U32(3);

    Bytes written = tool::ReadFile(path);
    EXPECT_EQ(written, e.bytes);
    tool::AviFile avi;
    EXPECT_EQ(tool::ReadAvi(written, &avi), "");
}

TEST(AviFile, TheChunkThatWouldPassTheLimitIsRefused) {
    TempDir dir;
    std::string path = dir / "limit.avi";
    // Room for the header, two frames and their index entries, not a third.
    SmallFile f = OpenSmall(path, kSmallHeader + 2 * 32 + 8 + 3 * 16);
    ASSERT_NE(f.file, nullptr);
    EXPECT_EQ(AviStream_Write(f.video, 1, Frame(1), AVI_KEYFRAME), AVI_WRITE_OK);
    EXPECT_EQ(AviStream_Write(f.video, 1, Frame(2), AVI_KEYFRAME), AVI_WRITE_OK);
    EXPECT_EQ(AviFile_FinishedBytes(f.file), kSmallHeader + 64 + 8 + 32);
    EXPECT_EQ(AviStream_Write(f.video, 1, Frame(3), AVI_KEYFRAME), AVI_WRITE_LIMIT);
    EXPECT_EQ(AviFile_BytesWritten(f.file), kSmallHeader + 64);
    ASSERT_TRUE(AviFile_Release(f.file));
    Bytes bytes = tool::ReadFile(path);
    tool::AviFile avi;
    ASSERT_EQ(tool::ReadAvi(bytes, &avi), "");
    EXPECT_EQ(avi.total_frames, 2u);
    EXPECT_LE(static_cast<int64_t>(bytes.size()), kSmallHeader + 2 * 32 + 8 + 3 * 16);
}

// Runs the body in a child under a file-size limit; its exit code is the body's.
int UnderFileSizeLimit(rlim_t limit, int (*body)(const std::string&), const std::string& path) {
    pid_t child = fork();
    if (child == 0) {
        rlimit r = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(90);
        _exit(body(path));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(AviFile, ARefusedWriteIsCutBackAndTheFinishMakesRoomForItsIndex) {
    TempDir dir;
    std::string path = dir / "full.avi";
    // 40 frames fill the limit part-way through a frame; the index then needs more room than is
    // left, so frames go until it fits.
    int code = UnderFileSizeLimit(
        kSmallHeader + 40 * 32 + 20, [](const std::string& p) {
            SmallFile f = OpenSmall(p);
            if (!f.file) return 1;
            int written = 0;
            for (;; written++) {
                avi_write_result_t r = AviStream_Write(f.video, 1, Frame(static_cast<uint8_t>(written)), AVI_KEYFRAME);
                if (r == AVI_WRITE_FAILED) break;
                if (r != AVI_WRITE_OK) return 2;
            }
            if (written != 40) return 3;
            // Nothing more goes in once a write failed.
            if (AviStream_Write(f.audio, 1, Bytes(4, 0), AVI_KEYFRAME) != AVI_WRITE_FAILED) return 4;
            return AviFile_Release(f.file) ? 0 : 5;
        },
        path);
    ASSERT_EQ(code, 0);
    Bytes bytes = tool::ReadFile(path);
    tool::AviFile avi;
    ASSERT_EQ(tool::ReadAvi(bytes, &avi), "");
    // The most frames whose index fits: 326 + 32 k + 8 + 16 k <= 1626.
    EXPECT_EQ(avi.total_frames, 26u);
    EXPECT_EQ(bytes.size(), size_t{kSmallHeader} + 26 * 48 + 8);
    for (size_t i = 0; i < avi.chunks.size(); i++) {
        std::span<const uint8_t> data = avi.Data(avi.chunks[i]);
        Bytes expected = Frame(static_cast<uint8_t>(i));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), expected.begin(), expected.end())) << i;
    }
}

TEST(AviFile, AFileThatCannotBeFinishedIsRemoved) {
    TempDir dir;
    std::string path = dir / "tiny.avi";
    // Not even the header fits.
    int code = UnderFileSizeLimit(
        100, [](const std::string& p) {
            SmallFile f = OpenSmall(p);
            if (!f.file) return 1;
            if (AviStream_Write(f.video, 1, Frame(0), AVI_KEYFRAME) != AVI_WRITE_FAILED) return 2;
            return AviFile_Release(f.file) ? 3 : 0;
        },
        path);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(dir.Exists("tiny.avi"));
}

TEST(AviFile, DiscardRemovesTheFileAndItsDescriptor) {
    TempDir dir;
    int before = OpenDescriptors();
    SmallFile f = OpenSmall(dir / "gone.avi");
    ASSERT_NE(f.file, nullptr);
    EXPECT_EQ(AviFile_MakeCompressedStream(f.video, AviFourCC("XVID")), nullptr);
    AviFile_Discard(f.file);
    EXPECT_FALSE(dir.Exists("gone.avi"));
    EXPECT_EQ(OpenDescriptors(), before);
    errno = 0;
    EXPECT_EQ(AviFile_Open(dir / "no/such/dir.avi", AVI_MAX_FILE_BYTES), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(AviFile, AnEarlierFileIsCutOnlyWhenTheFirstBytesGoOut) {
    TempDir dir;
    std::string earlier = dir.Write("earlier.avi", "an earlier movie");
    SmallFile f = OpenSmall(earlier);
    ASSERT_NE(f.file, nullptr);
    AviFile_Discard(f.file);
    EXPECT_EQ(dir.Read("earlier.avi"), "an earlier movie");

    f = OpenSmall(earlier);
    ASSERT_NE(f.file, nullptr);
    ASSERT_EQ(AviStream_Write(f.video, 1, Frame(0), AVI_KEYFRAME), AVI_WRITE_OK);
    ASSERT_TRUE(AviFile_Release(f.file));
    tool::AviFile avi;
    Bytes bytes = tool::ReadFile(earlier);
    EXPECT_EQ(tool::ReadAvi(bytes, &avi), "");

    // Neither a directory nor a named pipe is a file to write: refused at once, nothing waits.
    EXPECT_EQ(AviFile_Open(dir.path(), AVI_MAX_FILE_BYTES), nullptr);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(AviFile_Open(dir / "pipe", AVI_MAX_FILE_BYTES), nullptr);
}

} // namespace
