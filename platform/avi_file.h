// AVI files, written as they are made: RIFF 'AVI ' with a header list of the streams, a 'movi'
// list that takes each chunk the moment it is written, and an 'idx1' index kept in memory until
// the file is finished, when it is written and the counts and sizes in the header are patched.
// Every field goes out little-endian at its own size, whatever the structures in memory are.
//
// The calls follow the order a capture makes them: open, create the streams, set their formats,
// write chunks, release the streams, release (finish) the file. There are no codecs.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Files stay below 2 GiB: readers take the RIFF sizes as signed numbers.
constexpr int64_t AVI_MAX_FILE_BYTES = 0x7FFFFFFF;
// Index and chunk flag of a key frame; every chunk a capture writes is one.
constexpr uint32_t AVI_KEYFRAME = 0x10;
// Header flags: the file has an index and its streams are interleaved.
constexpr uint32_t AVI_HAS_INDEX = 0x10;
constexpr uint32_t AVI_IS_INTERLEAVED = 0x100;
constexpr int AVI_MAIN_HEADER_BYTES = 56;
constexpr int AVI_STREAM_HEADER_BYTES = 56;
constexpr int AVI_INDEX_ENTRY_BYTES = 16;
constexpr int AVI_MAX_STREAMS = 4;

// A four-character code as it reads in the file.
constexpr uint32_t AviFourCC(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}

// What a stream header says; the length and the largest chunk are the writer's to count.
struct avi_stream_info_t {
    uint32_t type;    // 'vids' or 'auds'
    uint32_t handler; // the codec's code; 0 for none
    uint32_t scale;
    uint32_t rate; // rate / scale samples a second
    uint32_t sample_size; // bytes of one sample, 0 when a sample is a whole chunk (video)
    uint32_t suggested_buffer;
    int16_t frame_left;
    int16_t frame_top;
    int16_t frame_right;
    int16_t frame_bottom;
};

enum avi_write_result_t : int {
    AVI_WRITE_OK = 0,
    AVI_WRITE_FAILED = 1, // the system refused the bytes (a full disk, a file-size limit)
    AVI_WRITE_LIMIT = 2,  // the finished file would not stay within its byte limit
};

struct avi_file_t;
struct avi_stream_t;

// Nothing to set up or take down: the writer keeps no state outside its files.
void AviFile_Init();
void AviFile_Exit();
// Opens the file for writing, made when missing; one that is there is cut to nothing when the
// first bytes go out. Null, with errno set, when it cannot be opened or is no regular file. The
// finished file will not pass max_bytes.
avi_file_t* AviFile_Open(const std::string& path, int64_t max_bytes);
// Null once the first chunk is written (the header is out by then) or when all slots are taken.
avi_stream_t* AviFile_CreateStream(avi_file_t* file, const avi_stream_info_t& info);
// No codecs are available: always null.
avi_stream_t* AviFile_MakeCompressedStream(avi_stream_t* stream, uint32_t handler);
// The stream's format block (a bitmap header, a wave format); false once the header is out.
bool AviStream_SetFormat(avi_stream_t* stream, std::span<const uint8_t> format);
// Appends one chunk of `samples` samples to the file. A refused write cuts the file back to its
// last whole chunk; the file takes no further chunks after that and should be released.
avi_write_result_t AviStream_Write(avi_stream_t* stream, int64_t samples, std::span<const uint8_t> data,
                                   uint32_t flags);
// The stream stays part of the file; only the caller's hold on it ends.
void AviStream_Release(avi_stream_t* stream);
// Writes the index, patches the header and closes the file. Where the index no longer fits
// (the disk filled, a size limit), chunks are dropped from the end until it does. False when
// the file could not be finished; it is removed then.
bool AviFile_Release(avi_file_t* file);
// Closes and removes a file that is not wanted (a start that failed half-way); a file that was
// there before the open and has not been written keeps what it held.
void AviFile_Discard(avi_file_t* file);
// Bytes in the file so far and what it will take once finished now.
int64_t AviFile_BytesWritten(const avi_file_t* file);
int64_t AviFile_FinishedBytes(const avi_file_t* file);
