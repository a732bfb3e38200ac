/*
 * Parses an AVI file held in memory into an AviFile and returns the first inconsistency found as
 * text, or an empty string on success. ReadAvi checks the RIFF frame, splits it with Pieces and
 * passes the header list to ReadHeaderList, which calls ReadStreamList per stream list, and the
 * 'movi' list to ReadMovi. CheckIndex and CheckCounts then compare what these steps gathered. The
 * header list has to come before 'movi', because ReadMovi looks streams up by number and adds to
 * their totals. Integers are read through Fields, which yields 0 past its range, so sizes are
 * checked separately.
 */
#include "tools/lib/avi_reader.h"

#include <cstdarg>
#include <cstdio>

namespace tool {

namespace {

// Packs the first character into the lowest byte, the order in which U32 assembles a code read
// from the file, so the two compare as plain integers: "RIFF" becomes 0x46464952.
constexpr uint32_t Code(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

// Bit of the main header's flags that promises an 'idx1' chunk; ReadAvi tests it last, when the
// whole top level has been walked.
constexpr uint32_t kHasIndex = 0x10;
constexpr size_t kMainHeaderBytes = 56;
constexpr size_t kShortStreamHeaderBytes = 48; // without the frame rectangle
constexpr size_t kBitmapHeaderBytes = 40;
constexpr size_t kWaveFormatBytes = 16;
// The 18 bytes up to and including the extra size, plus 12 bytes of MP3 fields.
constexpr size_t kMp3FormatBytes = 30;

// Little-endian fields from a range of the file; a read past the range reads 0.
struct Fields {
    std::span<const uint8_t> bytes;
    size_t at = 0;

    // The position stays put at the end of the range, so a wider read that runs out gets zeros for
    // its upper bytes.
    uint32_t U8() {
        if (at >= bytes.size()) return 0;
        return bytes[at++];
    }
    uint32_t U16() {
        // The low byte is read in a statement of its own because C++ leaves the order of the
        // operands of | open, and both reads move the position.
        uint32_t low = U8();
        return low | U8() << 8;
    }
    uint32_t U32() {
        uint32_t low = U16();
        return low | U16() << 16;
    }
};

// Reads at a fixed place without keeping a position; past the end it gives 0, which matches none
// of the codes compared here.
uint32_t ReadU32(std::span<const uint8_t> bytes, size_t at) {
    Fields f{bytes, at};
    return f.U32();
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // Longer messages are cut to 255 characters; vsnprintf still ends them with a zero.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// One chunk inside a list: its code, its data and where the next one starts.
struct Piece {
    uint32_t code;
    // File position of the code, so the data begins at + 8 and, for a list, the contents begin at
    // + 12, after the list type.
    size_t at;
    // Length of the data alone, without the 8 header bytes or the padding byte.
    uint32_t size;
    std::span<const uint8_t> data;
};

// The pieces of the range [begin, end) of the file, or the reason they are not whole.
std::string Pieces(std::span<const uint8_t> file, size_t begin, size_t end, std::vector<Piece>* out) {
    // An empty range gives no pieces and no error; on an error the pieces before the bad one stay
    // in the output.
    size_t at = begin;
    while (at < end) {
        if (end - at < 8) return Format("%zu stray bytes at %zu", end - at, at);
        uint32_t code = ReadU32(file, at);
        uint32_t size = ReadU32(file, at + 4);
        // Compares with the room left rather than adding size to a position; the check above has
        // made sure that end - at - 8 cannot go below zero.
        if (size > end - at - 8) {
            return Format("chunk '%s' at %zu (%u bytes) runs past its list, which ends at %zu", FourCCText(code).c_str(), at,
                          size, end);
        }
        out->push_back({code, at, size, file.subspan(at + 8, size)});
        size_t next = at + 8 + size;
        // Chunks start at even distances, so odd data is followed by one padding byte that the
        // size leaves out: 5 bytes at position 100 end at 113 and the next chunk starts at 114.
        if (size & 1) {
            if (next == end) return Format("chunk '%s' at %zu has an odd size and no padding byte", FourCCText(code).c_str(), at);
            next++;
        }
        at = next;
    }
    return "";
}

// Builds the stream locally and appends it when its header and format have passed, so a refused
// stream never reaches the output. The caller has checked that the list is at least 4 bytes long.
std::string ReadStreamList(const Piece& list, std::span<const uint8_t> file, AviFile* out) {
    std::vector<Piece> pieces;
    std::string error = Pieces(file, list.at + 12, list.at + 8 + list.size, &pieces);
    if (!error.empty()) return error;
    AviStream stream;
    bool have_header = false, have_format = false;
    for (const Piece& p : pieces) {
        // The first 'strh' and the first 'strf' count; repeats and other chunks are skipped.
        if (p.code == Code("strh") && !have_header) {
            // The frame rectangle is the last field, so a 48-byte header is accepted and its four
            // sides read as 0.
            if (p.size < kShortStreamHeaderBytes) return Format("stream header at %zu is %u bytes", p.at, p.size);
            Fields f{p.data};
            stream.type = FourCCText(f.U32());
            stream.handler = f.U32();
            stream.flags = f.U32();
            f.U16(); // priority
            f.U16(); // language
            f.U32(); // initial frames
            stream.scale = f.U32();
            stream.rate = f.U32();
            stream.start = f.U32();
            stream.length = f.U32();
            stream.suggested_buffer = f.U32();
            stream.quality = f.U32();
            stream.sample_size = f.U32();
            for (int16_t& side : stream.frame) side = static_cast<int16_t>(f.U16());
            have_header = true;
        } else if (p.code == Code("strf") && !have_format) {
            stream.format.assign(p.data.begin(), p.data.end());
            have_format = true;
        }
    }
    if (!have_header) return Format("stream list at %zu has no stream header", list.at);
    if (!have_format) return Format("stream list at %zu has no format", list.at);
    // A zero in either half would leave no usable ratio of rate to scale.
    if (stream.scale == 0 || stream.rate == 0) return Format("stream %zu has a rate of %u/%u", out->streams.size(), stream.rate, stream.scale);

    // Reads from the stream's own copy of the format, so it must not be used after the stream is
    // moved into the list below.
    Fields f{stream.format};
    if (stream.type == "vids") {
        if (stream.format.size() < kBitmapHeaderBytes) return Format("video format is %zu bytes", stream.format.size());
        f.U32(); // header size
        stream.bitmap.width = static_cast<int32_t>(f.U32());
        // Kept signed because a negative height means that the top row comes first; CheckCounts
        // compares its absolute value.
        stream.bitmap.height = static_cast<int32_t>(f.U32());
        stream.bitmap.planes = static_cast<uint16_t>(f.U16());
        stream.bitmap.bit_count = static_cast<uint16_t>(f.U16());
        stream.bitmap.compression = f.U32();
        stream.bitmap.image_size = f.U32();
    } else if (stream.type == "auds") {
        if (stream.format.size() < kWaveFormatBytes) return Format("audio format is %zu bytes", stream.format.size());
        AviWaveFormat& w = stream.wave;
        w.tag = static_cast<uint16_t>(f.U16());
        w.channels = static_cast<uint16_t>(f.U16());
        w.rate = f.U32();
        w.bytes_per_second = f.U32();
        w.block_align = static_cast<uint16_t>(f.U16());
        w.bits = static_cast<uint16_t>(f.U16());
        // A plain 16-byte format ends before this field and keeps the default of 0.
        if (stream.format.size() >= 18) w.extra_size = static_cast<uint16_t>(f.U16());
        // Both the real length and the declared extra size must cover the MP3 fields; otherwise
        // they keep their defaults and the stream is still accepted.
        if (w.tag == 0x55 && stream.format.size() >= kMp3FormatBytes && w.extra_size >= 12) {
            w.mp3_id = static_cast<uint16_t>(f.U16());
            w.mp3_flags = f.U32();
            w.mp3_block_size = static_cast<uint16_t>(f.U16());
            w.mp3_frames_per_block = static_cast<uint16_t>(f.U16());
            w.mp3_codec_delay = static_cast<uint16_t>(f.U16());
        }
        // Two channels of 16 bits need a block of 2 * (16 / 8) = 4 bytes. Zero channels is tested
        // by itself, since a block of 0 would satisfy the product.
        if (w.tag == 1 && (w.channels == 0 || w.block_align != w.channels * (w.bits / 8))) {
            return Format("PCM format of %u channels, %u bits has a block of %u bytes", w.channels, w.bits, w.block_align);
        }
    }
    // The place in this vector is the stream's number, the one that 'movi' chunk codes refer to.
    out->streams.push_back(std::move(stream));
    return "";
}

// Fills the main header fields, then reads the stream lists in file order, which fixes the stream
// numbers.
std::string ReadHeaderList(const Piece& list, std::span<const uint8_t> file, AviFile* out) {
    std::vector<Piece> pieces;
    std::string error = Pieces(file, list.at + 12, list.at + 8 + list.size, &pieces);
    if (!error.empty()) return error;
    // The main header must be the first piece; the loop below therefore starts at 1.
    if (pieces.empty() || pieces[0].code != Code("avih")) return "the header list does not start with 'avih'";
    if (pieces[0].size < kMainHeaderBytes) return Format("main header is %u bytes", pieces[0].size);
    Fields f{pieces[0].data};
    out->microseconds_per_frame = f.U32();
    out->max_bytes_per_second = f.U32();
    f.U32(); // padding granularity
    out->flags = f.U32();
    out->total_frames = f.U32();
    f.U32(); // initial frames
    out->stream_count = f.U32();
    out->suggested_buffer = f.U32();
    out->width = f.U32();
    out->height = f.U32();
    for (size_t i = 1; i < pieces.size(); i++) {
        const Piece& p = pieces[i];
        // The size test comes before the list type is read, as a shorter list would have the
        // following bytes taken for its type.
        if (p.code != Code("LIST") || p.size < 4 || ReadU32(file, p.at + 8) != Code("strl")) continue;
        error = ReadStreamList(p, file, out);
        if (!error.empty()) return error;
    }
    if (out->stream_count != out->streams.size()) {
        return Format("main header names %u streams, the file has %zu", out->stream_count, out->streams.size());
    }
    return "";
}

// Takes the stream number from the first two characters of a chunk code, which are its two lowest
// bytes: "01wb" gives 1. Anything but two digits gives -1.
int StreamNumber(uint32_t code) {
    int tens = static_cast<int>(code & 0xFF) - '0';
    int ones = static_cast<int>((code >> 8) & 0xFF) - '0';
    if (tens < 0 || tens > 9 || ones < 0 || ones > 9) return -1;
    return tens * 10 + ones;
}

std::string ReadMovi(size_t begin, size_t end, std::span<const uint8_t> file, AviFile* out, int depth) {
    std::vector<Piece> pieces;
    std::string error = Pieces(file, begin, end, &pieces);
    if (!error.empty()) return error;
    for (const Piece& p : pieces) {
        if (p.code == Code("LIST")) {
            // A 'rec ' list may stand directly in 'movi' but not inside another one, which also
            // limits the recursion to one level.
            if (p.size < 4 || ReadU32(file, p.at + 8) != Code("rec ") || depth > 0) {
                return Format("unexpected list in 'movi' at %zu", p.at);
            }
            error = ReadMovi(p.at + 12, p.at + 8 + p.size, file, out, depth + 1);
            if (!error.empty()) return error;
            continue;
        }
        // Must come before the number is parsed, because 'J' is not a digit and padding would be
        // refused as a chunk without a stream.
        if (p.code == Code("JUNK")) continue;
        int stream = StreamNumber(p.code);
        if (stream < 0 || stream >= static_cast<int>(out->streams.size())) {
            return Format("chunk '%s' at %zu names no stream", FourCCText(p.code).c_str(), p.at);
        }
        // Chunks are added in file order, also across 'rec ' lists; CheckIndex relies on that when
        // it pairs them with index entries by position.
        out->chunks.push_back({p.code, stream, p.at, p.size});
        out->streams[static_cast<size_t>(stream)].chunk_count++;
        out->streams[static_cast<size_t>(stream)].byte_count += p.size;
    }
    return "";
}

std::string CheckIndex(const AviFile& avi) {
    std::vector<AviIndexEntry> entries;
    for (const AviIndexEntry& e : avi.index) {
        // ReadMovi records the chunks inside a 'rec ' list but not the list itself, so index
        // entries for the lists have no partner and are dropped.
        if (e.code != Code("rec ")) entries.push_back(e);
    }
    // With equal counts, chunks can be indexed by entry number below, including chunks[0] when
    // there are entries.
    if (entries.size() != avi.chunks.size()) {
        return Format("index has %zu entries for %zu chunks", entries.size(), avi.chunks.size());
    }
    // Offsets count from the 'movi' code; a few writers give file positions instead.
    size_t base = avi.movi_code_at;
    // If the 'movi' code is at 2000, a first chunk at 2004 has offset 4 in the usual form and 2004
    // in the other; the first entry decides for the whole index.
    if (!entries.empty() && entries[0].offset == avi.chunks[0].at) base = 0;
    for (size_t i = 0; i < entries.size(); i++) {
        const AviIndexEntry& e = entries[i];
        const AviChunk& c = avi.chunks[i];
        // The sum is made in 64 bits so that a large offset cannot wrap around to a matching
        // position.
        if (e.code != c.code || e.size != c.size || int64_t{e.offset} + static_cast<int64_t>(base) != static_cast<int64_t>(c.at)) {
            return Format("index entry %zu ('%s' at %u, %u bytes) is not chunk '%s' at %zu, %u bytes", i,
                          FourCCText(e.code).c_str(), e.offset, e.size, FourCCText(c.code).c_str(), c.at - base, c.size);
        }
    }
    return "";
}

std::string CheckCounts(const AviFile& avi) {
    for (size_t s = 0; s < avi.streams.size(); s++) {
        const AviStream& stream = avi.streams[s];
        if (stream.type == "vids") {
            if (stream.length != stream.chunk_count) {
                return Format("video stream %zu says %u frames, the file has %lld", s, stream.length,
                              static_cast<long long>(stream.chunk_count));
            }
            // The main header has a single frame count, so it is held against the first video
            // stream and not against later ones.
            if (s == static_cast<size_t>(avi.FindStream("vids")) && avi.total_frames != stream.chunk_count) {
                return Format("main header says %u frames, the file has %lld", avi.total_frames,
                              static_cast<long long>(stream.chunk_count));
            }
            const AviBitmapFormat& b = stream.bitmap;
            if (avi.width != static_cast<uint32_t>(b.width) || avi.height != static_cast<uint32_t>(b.height < 0 ? -b.height : b.height)) {
                return Format("main header is %ux%u, the video format %dx%d", avi.width, avi.height, b.width, b.height);
            }
            if (b.compression == 0) {
                int64_t height = b.height < 0 ? -int64_t{b.height} : b.height;
                // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
                // words, so 12 bytes. The 64-bit arithmetic keeps large sizes from overflowing.
                int64_t stride = ((int64_t{b.width} * b.bit_count + 31) / 32) * 4;
                if (b.width <= 0 || b.bit_count == 0 || int64_t{b.image_size} != stride * height) {
                    return Format("video format %dx%d, %u bits says %u bytes a frame", b.width, b.height, b.bit_count, b.image_size);
                }
                for (const AviChunk& c : avi.chunks) {
                    if (c.stream == static_cast<int>(s) && c.size != b.image_size) {
                        return Format("frame at %zu is %u bytes, not %u", c.at, c.size, b.image_size);
                    }
                }
            }
        } else if (stream.type == "auds") {
            // With a sample size the length counts samples, so 4000 bytes of 4-byte samples make
            // 1000; with a sample size of 0 it counts chunks.
            int64_t expected = stream.sample_size ? stream.byte_count / stream.sample_size : stream.chunk_count;
            // The division above rounds down, so a remainder has to be caught here or a cut last
            // sample would go unnoticed.
            if (stream.sample_size && stream.byte_count % stream.sample_size) {
                return Format("audio stream %zu holds %lld bytes, not whole samples of %u", s,
                              static_cast<long long>(stream.byte_count), stream.sample_size);
            }
            if (stream.length != expected) {
                return Format("audio stream %zu says %u samples, the file has %lld", s, stream.length,
                              static_cast<long long>(expected));
            }
        }
    }
    return "";
}

} // namespace

int AviFile::FindStream(const std::string& type) const {
    for (size_t i = 0; i < streams.size(); i++) {
        if (streams[i].type == type) return static_cast<int>(i);
    }
    return -1;
}

std::string FourCCText(uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; i++) {
        char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        // Bytes from 0x80 up fail this test whether char is signed (negative, below 0x20) or
        // unsigned (above 0x7E).
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}

std::string ReadAvi(std::span<const uint8_t> bytes, AviFile* out) {
    *out = AviFile{};
    // Stores a view and no copy; AviFile::Data later cuts chunks out of it.
    out->bytes = bytes;
    if (bytes.size() < 12 || ReadU32(bytes, 0) != Code("RIFF") || ReadU32(bytes, 8) != Code("AVI ")) {
        return "not a RIFF 'AVI ' file";
    }
    uint32_t riff_size = ReadU32(bytes, 4);
    // Demands an exact match, so bytes after the RIFF chunk are refused. The sum is 64-bit because
    // a size near the 32-bit limit would wrap.
    if (uint64_t{riff_size} + 8 != bytes.size()) {
        return Format("RIFF size %u does not match the file's %zu bytes", riff_size, bytes.size());
    }
    std::vector<Piece> top;
    std::string error = Pieces(bytes, 12, bytes.size(), &top);
    if (!error.empty()) return error;
    bool have_header = false, have_movi = false;
    for (const Piece& p : top) {
        // Stays 0 for plain chunks and for lists too short to have a type, so they match neither
        // list below.
        uint32_t list_type = p.code == Code("LIST") && p.size >= 4 ? ReadU32(bytes, p.at + 8) : 0;
        if (list_type == Code("hdrl") && !have_header) {
            error = ReadHeaderList(p, bytes, out);
            have_header = true;
        } else if (list_type == Code("movi") && !have_movi) {
            // Without the streams, ReadMovi would refuse the first numbered chunk with a
            // misleading message.
            if (!have_header) return "'movi' comes before the header list";
            out->movi_code_at = p.at + 8;
            error = ReadMovi(p.at + 12, p.at + 8 + p.size, bytes, out, 0);
            have_movi = true;
        } else if (p.code == Code("idx1") && !out->has_index) {
            if (p.size % 16) return Format("index of %u bytes is not whole entries", p.size);
            Fields f{p.data};
            for (uint32_t i = 0; i < p.size / 16; i++) {
                AviIndexEntry e;
                e.code = f.U32();
                e.flags = f.U32();
                e.offset = f.U32();
                e.size = f.U32();
                out->index.push_back(e);
            }
            out->has_index = true;
        }
        // Catches a failure from either list reader before the next piece is looked at.
        if (!error.empty()) return error;
    }
    if (!have_header) return "no header list";
    if (!have_movi) return "no 'movi' list";
    // The reverse is accepted: an index that the flags do not mention is still checked below.
    if ((out->flags & kHasIndex) && !out->has_index) return "the header says there is an index, but there is none";
    if (out->has_index) {
        error = CheckIndex(*out);
        if (!error.empty()) return error;
    }
    return CheckCounts(*out);
}

} // namespace tool
