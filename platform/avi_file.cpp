#include "platform/avi_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr int64_t kChunkHeaderBytes = 8;

struct avi_index_entry_t {
    uint32_t code;
    uint32_t flags;
    int64_t offset; // of the chunk's code, from the 'movi' code
    uint32_t size;
    int stream;
    int64_t samples;
};

// Little-endian fields in order.
struct FieldWriter {
    std::vector<uint8_t> bytes;
    void U16(uint32_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Tag(const char (&code)[5]) { U32(AviFourCC(code)); }
    void Raw(std::span<const uint8_t> data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
    size_t Size() const { return bytes.size(); }
    void SetU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
};

uint32_t Low32(int64_t value) { return static_cast<uint32_t>(static_cast<uint64_t>(value)); }

// Writes every byte of the pieces at the offset, going on after partial writes; *done (when
// given) gets how many went in.
bool WriteAllAt(int fd, std::vector<iovec> pieces, int64_t offset, int64_t* done = nullptr) {
    int64_t start = offset;
    if (done) *done = 0;
    size_t first = 0;
    while (first < pieces.size()) {
        if (pieces[first].iov_len == 0) {
            first++;
            continue;
        }
        ssize_t n = pwritev(fd, &pieces[first], static_cast<int>(pieces.size() - first), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        offset += n;
        if (done) *done = offset - start;
        size_t left = static_cast<size_t>(n);
        while (left > 0 && first < pieces.size()) {
            size_t take = std::min(left, pieces[first].iov_len);
            pieces[first].iov_base = static_cast<uint8_t*>(pieces[first].iov_base) + take;
            pieces[first].iov_len -= take;
            left -= take;
            if (pieces[first].iov_len == 0) first++;
        }
    }
    return true;
}

bool WriteBytesAt(int fd, std::span<const uint8_t> data, int64_t offset, int64_t* done = nullptr) {
    return WriteAllAt(fd, {iovec{const_cast<uint8_t*>(data.data()), data.size()}}, offset, done);
}

bool PatchU32(int fd, int64_t at, uint32_t value) {
    uint8_t field[4];
    for (int i = 0; i < 4; i++) field[i] = static_cast<uint8_t>(value >> (8 * i));
    return WriteBytesAt(fd, field, at);
}

} // namespace

struct avi_stream_t {
    avi_file_t* file;
    int number;
    avi_stream_info_t info;
    std::vector<uint8_t> format;
    uint32_t chunk_code;
    int64_t length; // samples written
    uint32_t largest_chunk;
    int64_t header_at; // of the stream header's fields
};

struct avi_file_t {
    int fd = -1;
    std::string path;
    bool created = false; // by this open; else it is cut to nothing at the first write
    int64_t max_bytes = AVI_MAX_FILE_BYTES;
    avi_stream_t streams[AVI_MAX_STREAMS] = {};
    int stream_count = 0;
    bool header_written = false;
    // A write was refused: the file takes no more chunks.
    bool broken = false;
    int64_t main_header_at = 0;
    int64_t movi_list_at = 0; // of the 'movi' list's "LIST"
    int64_t end = 0;          // where the next chunk goes
    std::vector<avi_index_entry_t> index;
};

namespace {

int64_t MoviCodeAt(const avi_file_t* file) { return file->movi_list_at + 8; }

int64_t IndexBytes(size_t entries) { return kChunkHeaderBytes + AVI_INDEX_ENTRY_BYTES * static_cast<int64_t>(entries); }

const avi_stream_t* FirstVideoStream(const avi_file_t* file) {
    for (int i = 0; i < file->stream_count; i++) {
        if (file->streams[i].info.type == AviFourCC("vids")) return &file->streams[i];
    }
    return nullptr;
}

uint32_t LargestChunk(const avi_file_t* file) {
    uint32_t largest = 0;
    for (int i = 0; i < file->stream_count; i++) largest = std::max(largest, file->streams[i].largest_chunk);
    return largest;
}

// The header lists, all fields that change as chunks come written as they are now.
bool WriteHeader(avi_file_t* file) {
    FieldWriter out;
    out.Tag("RIFF");
    out.U32(0); // file size - 8, patched
    out.Tag("AVI ");

    out.Tag("LIST");
    size_t hdrl_size_at = out.Size();
    out.U32(0);
    out.Tag("hdrl");

    const avi_stream_t* video = FirstVideoStream(file);
    out.Tag("avih");
    out.U32(AVI_MAIN_HEADER_BYTES);
    file->main_header_at = static_cast<int64_t>(out.Size());
    uint32_t microseconds = 0;
    uint32_t width = 0, height = 0;
    if (video && video->info.rate) {
        microseconds = static_cast<uint32_t>(1000000ull * video->info.scale / video->info.rate);
        width = static_cast<uint32_t>(video->info.frame_right - video->info.frame_left);
        height = static_cast<uint32_t>(video->info.frame_bottom - video->info.frame_top);
    }
    out.U32(microseconds);
    out.U32(0); // max bytes a second: not kept
    out.U32(0); // padding granularity
    out.U32(AVI_HAS_INDEX | AVI_IS_INTERLEAVED);
    out.U32(0); // total frames, patched
    out.U32(0); // initial frames
    out.U32(static_cast<uint32_t>(file->stream_count));
    out.U32(0); // suggested buffer, patched
    out.U32(width);
    out.U32(height);
    for (int i = 0; i < 4; i++) out.U32(0); // reserved

    for (int s = 0; s < file->stream_count; s++) {
        avi_stream_t* stream = &file->streams[s];
        const avi_stream_info_t& info = stream->info;
        size_t padded_format = stream->format.size() + (stream->format.size() & 1);
        out.Tag("LIST");
        out.U32(static_cast<uint32_t>(4 + kChunkHeaderBytes + AVI_STREAM_HEADER_BYTES + kChunkHeaderBytes +
                                      static_cast<int64_t>(padded_format)));
        out.Tag("strl");
        out.Tag("strh");
        out.U32(AVI_STREAM_HEADER_BYTES);
        stream->header_at = static_cast<int64_t>(out.Size());
        out.U32(info.type);
        out.U32(info.handler);
        out.U32(0); // flags
        out.U16(0); // priority
        out.U16(0); // language
        out.U32(0); // initial frames
        out.U32(info.scale);
        out.U32(info.rate);
        out.U32(0); // start
        out.U32(0); // length, patched
        out.U32(info.suggested_buffer); // patched
        out.U32(0xFFFFFFFF); // quality: the default
        out.U32(info.sample_size);
        out.U16(static_cast<uint16_t>(info.frame_left));
        out.U16(static_cast<uint16_t>(info.frame_top));
        out.U16(static_cast<uint16_t>(info.frame_right));
        out.U16(static_cast<uint16_t>(info.frame_bottom));
        out.Tag("strf");
        out.U32(static_cast<uint32_t>(stream->format.size()));
        out.Raw(stream->format);
        if (stream->format.size() & 1) out.bytes.push_back(0);
    }
    out.SetU32(hdrl_size_at, static_cast<uint32_t>(out.Size() - hdrl_size_at - 4));

    file->movi_list_at = static_cast<int64_t>(out.Size());
    out.Tag("LIST");
    out.U32(4); // patched
    out.Tag("movi");

    if (ftruncate(file->fd, 0) != 0 || !WriteBytesAt(file->fd, out.bytes, 0)) return false;
    file->end = static_cast<int64_t>(out.Size());
    file->header_written = true;
    return true;
}

// The index after the last chunk, then every count and size the header holds. When the index
// does not go in, *index_room gets the bytes of it that did.
bool WriteIndexAndPatch(avi_file_t* file, int64_t* index_room) {
    FieldWriter out;
    out.Tag("idx1");
    out.U32(Low32(AVI_INDEX_ENTRY_BYTES * static_cast<int64_t>(file->index.size())));
    for (const avi_index_entry_t& entry : file->index) {
        out.U32(entry.code);
        out.U32(entry.flags);
        out.U32(Low32(entry.offset));
        out.U32(entry.size);
    }
    int fd = file->fd;
    if (!WriteBytesAt(fd, out.bytes, file->end, index_room)) return false;
    *index_room = -1;
    int64_t total = file->end + static_cast<int64_t>(out.Size());
    if (ftruncate(fd, total) != 0) return false;

    const avi_stream_t* video = FirstVideoStream(file);
    bool ok = PatchU32(fd, 4, Low32(total - 8)) &&
              PatchU32(fd, file->movi_list_at + 4, Low32(file->end - file->movi_list_at - 8)) &&
              PatchU32(fd, file->main_header_at + 16, Low32(video ? video->length : 0)) &&
              PatchU32(fd, file->main_header_at + 28, LargestChunk(file));
    for (int s = 0; ok && s < file->stream_count; s++) {
        const avi_stream_t& stream = file->streams[s];
        ok = PatchU32(fd, stream.header_at + 32, Low32(stream.length)) &&
             PatchU32(fd, stream.header_at + 36, std::max(stream.info.suggested_buffer, stream.largest_chunk));
    }
    return ok;
}

// Takes chunks off the end until what they held and the room there was cover the index of the
// chunks left; false when none are left to take.
bool DropChunks(avi_file_t* file, int64_t room) {
    if (file->index.empty()) return false;
    int64_t full_end = file->end;
    while (!file->index.empty() && full_end - file->end + room < IndexBytes(file->index.size())) {
        const avi_index_entry_t& last = file->index.back();
        file->streams[last.stream].length -= last.samples;
        file->end = MoviCodeAt(file) + last.offset;
        file->index.pop_back();
    }
    return ftruncate(file->fd, file->end) == 0;
}

bool Finish(avi_file_t* file) {
    if (!file->header_written && !WriteHeader(file)) return false;
    for (;;) {
        int64_t room = -1;
        if (WriteIndexAndPatch(file, &room)) return true;
        // Only room can be made, and only when the index was what did not fit.
        if (room < 0 || (errno != ENOSPC && errno != EFBIG && errno != EDQUOT)) return false;
        if (!DropChunks(file, room)) return false;
    }
}

} // namespace

void AviFile_Init() {}
void AviFile_Exit() {}

avi_file_t* AviFile_Open(const std::string& path, int64_t max_bytes) {
    // A file-size limit must fail the write, as a full disk does, not end the program.
    static const bool ignore_size_signal = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    (void)ignore_size_signal;

    // An existing file is cut only when the first bytes go out: a start that fails before that
    // leaves it as it was. Not blocking: a named pipe in the way must not hang the program.
    bool created = true;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EISDIR;
        return nullptr;
    }
    auto* file = new avi_file_t;
    file->fd = fd;
    file->created = created;
    file->path = path;
    file->max_bytes = std::min(max_bytes, AVI_MAX_FILE_BYTES);
    return file;
}

avi_stream_t* AviFile_CreateStream(avi_file_t* file, const avi_stream_info_t& info) {
    if (!file || file->header_written || file->stream_count == AVI_MAX_STREAMS) return nullptr;
    int number = file->stream_count++;
    avi_stream_t* stream = &file->streams[number];
    *stream = avi_stream_t{};
    stream->file = file;
    stream->number = number;
    stream->info = info;
    // '00db' for uncompressed frames, '01wb' for sound: the stream's number in two digits.
    uint32_t kind = info.type == AviFourCC("vids") ? AviFourCC("00db") : AviFourCC("00wb");
    stream->chunk_code = (kind & 0xFFFF0000u) | static_cast<uint32_t>('0' + number / 10) |
                         static_cast<uint32_t>('0' + number % 10) << 8;
    return stream;
}

avi_stream_t* AviFile_MakeCompressedStream(avi_stream_t*, uint32_t) { return nullptr; }

bool AviStream_SetFormat(avi_stream_t* stream, std::span<const uint8_t> format) {
    if (!stream || stream->file->header_written) return false;
    stream->format.assign(format.begin(), format.end());
    return true;
}

avi_write_result_t AviStream_Write(avi_stream_t* stream, int64_t samples, std::span<const uint8_t> data,
                                   uint32_t flags) {
    avi_file_t* file = stream->file;
    if (file->broken) return AVI_WRITE_FAILED;
    if (!file->header_written && !WriteHeader(file)) {
        file->broken = true;
        return AVI_WRITE_FAILED;
    }
    int64_t size = static_cast<int64_t>(data.size());
    int64_t padded = size + (size & 1);
    int64_t after = file->end + kChunkHeaderBytes + padded;
    if (after + IndexBytes(file->index.size() + 1) > file->max_bytes) return AVI_WRITE_LIMIT;

    uint8_t header[8];
    for (int i = 0; i < 4; i++) {
        header[i] = static_cast<uint8_t>(stream->chunk_code >> (8 * i));
        header[4 + i] = static_cast<uint8_t>(static_cast<uint64_t>(size) >> (8 * i));
    }
    static uint8_t zero = 0;
    std::vector<iovec> pieces = {iovec{header, sizeof(header)},
                                 iovec{const_cast<uint8_t*>(data.data()), data.size()},
                                 iovec{&zero, static_cast<size_t>(padded - size)}};
    if (!WriteAllAt(file->fd, pieces, file->end)) {
        // Back to the last whole chunk: a part-written one would make the file unreadable.
        // Should the cut fail too, the finish writes the index over the rest and cuts there.
        int saved = errno;
        bool cut = ftruncate(file->fd, file->end) == 0;
        (void)cut;
        errno = saved;
        file->broken = true;
        return AVI_WRITE_FAILED;
    }
    file->index.push_back({stream->chunk_code, flags, file->end - MoviCodeAt(file), Low32(size), stream->number, samples});
    file->end = after;
    stream->length += samples;
    stream->largest_chunk = std::max(stream->largest_chunk, Low32(size));
    return AVI_WRITE_OK;
}

void AviStream_Release(avi_stream_t*) {}

bool AviFile_Release(avi_file_t* file) {
    if (!file) return false;
    bool finished = Finish(file);
    if (close(file->fd) != 0) finished = false;
    if (!finished) unlink(file->path.c_str());
    delete file;
    return finished;
}

void AviFile_Discard(avi_file_t* file) {
    if (!file) return;
    close(file->fd);
    // Nothing was written: a file that was there before is left alone.
    if (file->created || file->header_written) unlink(file->path.c_str());
    delete file;
}

int64_t AviFile_BytesWritten(const avi_file_t* file) { return file->end; }

int64_t AviFile_FinishedBytes(const avi_file_t* file) { return file->end + IndexBytes(file->index.size()); }
