// Network traffic recording and playback: the command line, then one record per call into the
// net main layer that can change what the host sees. Playback feeds the records back as
// network driver 0 and stops at the first call that differs.
#include "net/vcr.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_reader.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "net/datagram.h"
#include "net/net.h"
#include "platform/private_file.h"

// Records the results of network calls to a file, or replays them in place of a real driver.
// Host_VcrCommandLine runs first: it either writes the signature and arguments, after which the
// VCR_Write functions append records, or reads them back as this run's arguments.
// VCR_StartPlayback then installs the replay functions and loads the first record. One record is
// held ahead in head and the body variables; each recorded call checks it, takes its result and
// has VCR_ReadNext load the next. Recording and playback share vcr_handle, and at_end delays the
// stop by one call.
FILE* vcr_handle;
int vcr_playing_back;

namespace {

constexpr char END_OF_PLAYBACK[] = "=== END OF PLAYBACK===\n";
constexpr char BAD_FILE[] = "Bad vcr file\n";
constexpr char MISMATCH[] = "VCR missmatch";

[[noreturn]] void DefaultFatal(const char* text) { Sys_FatalError("%s", text); }
// While null, errors go straight to Sys_FatalError.
void (*fatal_hook)(const char*) = nullptr;

[[noreturn]] void Fatal(const char* text) {
    if (fatal_hook) fatal_hook(text);
    DefaultFatal(text); // the hook must not return; if it does, stop here
}

// The record head in memory and its body, read ahead together so that a file ending inside a
// record ends at the record before it.
vcr_record_t head;
// The last record has been handed out: the next call ends the playback.
bool at_end;
int32_t body_result;
// Meaningful, like body_message, only while the held record is a receive with a positive result.
int32_t body_length;
uint8_t body_message[NET_MESSAGE_CAPACITY];
char body_address[NET_ADDRESS_TEXT_MAX];

bool ReadExact(void* out, size_t count) { return std::fread(out, 1, count, vcr_handle) == count; }

bool ReadLong(int32_t* out) {
    uint8_t raw[4];
    if (!ReadExact(raw, sizeof(raw))) return false;
    *out = byte_reader_t(raw, sizeof(raw)).I32();
    return true;
}

// Puts the file position back, so it can be called between reads.
long FileLength(FILE* stream) {
    long position = std::ftell(stream);
    std::fseek(stream, 0, SEEK_END);
    long end = std::ftell(stream);
    std::fseek(stream, position, SEEK_SET);
    return end;
}

// Recording -----------------------------------------------------------------------------------

void StopRecordingAfterError() {
    // The message must come first, because fclose may change errno.
    Console_Print("Error writing %s: %s; recording stopped\n", VCR_FILE_NAME, std::strerror(errno));
    std::fclose(vcr_handle);
    // With the handle null, WriteBytes drops everything that follows, so the game goes on after a
    // full disk, say, without a recording.
    vcr_handle = nullptr;
    net_recording = 0;
}

void WriteBytes(const void* bytes, size_t count) {
    if (!vcr_handle) return;
    if (std::fwrite(bytes, 1, count, vcr_handle) != count) StopRecordingAfterError();
}

void WriteLong(int32_t value) {
    uint8_t raw[4];
    Bytes_PutI32(raw, 0, value);
    WriteBytes(raw, sizeof(raw));
}

// Layout: time at byte 0, operation at 8, socket identity at 12. A null socket is stored as
// identity 0.
void WriteHead(int32_t op, const KSocket* socket) {
    uint8_t raw[VCR_HEAD_SIZE];
    Bytes_PutF64(raw, 0, host_game_time);
    Bytes_PutI32(raw, 8, op);
    Bytes_PutI32(raw, 12, socket ? socket->vcr_identity : 0);
    WriteBytes(raw, sizeof(raw));
}

void WriteArgument(const char* text) {
    // The count includes the terminating zero, which StartPlayback insists on: "-playback" is
    // stored with length 10.
    int32_t length = static_cast<int32_t>(std::strlen(text)) + 1;
    WriteLong(length);
    WriteBytes(text, static_cast<size_t>(length));
}

void StartRecording(const host_params_t* params) {
    vcr_handle = Platform_CreatePrivateFile(VCR_FILE_NAME);
    if (!vcr_handle) Sys_FatalError("Couldn't create %s: %s", VCR_FILE_NAME, std::strerror(errno));
    WriteLong(static_cast<int32_t>(VCR_MAGIC));
    // The program path is left out, as playback supplies its own.
    WriteLong(params->arg_count - 1);
    // "-record" is stored as "-playback"; otherwise the restored arguments would make
    // Host_VcrCommandLine start a recording over the file being played.
    for (int i = 1; i < params->arg_count; i++)
        WriteArgument(std::strcmp(params->arg_values[i], "-record") == 0 ? "-playback" : params->arg_values[i]);
}

// Playback ------------------------------------------------------------------------------------

// The recorded argument vector (entry 0 is this run's program path) and its texts.
std::vector<char*> playback_arguments;
// These strings own the characters that playback_arguments points to, so they must not be resized
// or reassigned while the arguments are in use.
std::vector<std::string> playback_texts;

void StartPlayback(host_params_t* params) {
    // The recorded arguments replace the whole command line, so others given beside it would be
    // lost.
    if (params->arg_count != 2 || std::strcmp(params->arg_values[1], "-playback") != 0)
        Fatal("No other parameters allowed with -playback\n");
    vcr_handle = std::fopen(VCR_FILE_NAME, "rb");
    if (!vcr_handle) Fatal("playback file not found\n");
    long file_length = FileLength(vcr_handle);

    int32_t magic;
    if (!ReadLong(&magic) || static_cast<uint32_t>(magic) != VCR_MAGIC)
        Fatal("Invalid signature in vcr file\n");
    int32_t count;
    if (!ReadLong(&count) || count < 1 || count > VCR_MAX_ARGS) Fatal(BAD_FILE);

    playback_texts.assign(static_cast<size_t>(count) + 1, std::string());
    for (int i = 1; i <= count; i++) {
        int32_t length;
        // Bounding the length by the bytes left in the file keeps a damaged value from causing a
        // huge allocation.
        if (!ReadLong(&length) || length < 1 || length > file_length - std::ftell(vcr_handle)) Fatal(BAD_FILE);
        std::string& text = playback_texts[static_cast<size_t>(i)];
        text.resize(static_cast<size_t>(length));
        if (!ReadExact(text.data(), text.size())) Fatal(BAD_FILE);
        // The first zero must be the last byte, which rejects both a missing terminator and a text
        // with a zero inside.
        if (std::memchr(text.data(), '\0', text.size()) != text.data() + length - 1) Fatal(BAD_FILE);
    }
    // Room for the program path, the arguments and a closing null: three recorded arguments need
    // five entries, while arg_count becomes 4.
    playback_arguments.assign(static_cast<size_t>(count) + 2, nullptr);
    playback_arguments[0] = params->arg_values[0];
    for (int i = 1; i <= count; i++) playback_arguments[static_cast<size_t>(i)] = playback_texts[static_cast<size_t>(i)].data();
    params->arg_count = count + 1;
    params->arg_values = playback_arguments.data();
    // Option lookups from here on must see the recorded arguments, not the lone "-playback".
    COM_SetupArgs(params->arg_count, params->arg_values);
    vcr_playing_back = 1;
}

bool InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// Reads one record head and body at the file position; false at the end of the file or inside
// a record. A record the engine could not have written is fatal.
bool ReadRecord(vcr_record_t* out, bool keep_body) {
    uint8_t raw[VCR_HEAD_SIZE];
    if (!ReadExact(raw, sizeof(raw))) return false;
    // This local reader hides the record variable of the same name; the results go only to out.
    byte_reader_t head(raw, sizeof(raw));
    out->time = head.F64();
    out->op = head.I32();
    out->identity = head.I32();
    if (!InRange(out->op, VCR_REC_CONNECT, VCR_REC_CAN_SEND)) Fatal("VCR_ReadNext: bad op");

    if (out->op == VCR_REC_CONNECT) {
        // Identity 0 records a check that found no new connection, so no address follows.
        if (out->identity == 0) return true;
        char address[NET_ADDRESS_TEXT_MAX];
        if (!ReadExact(address, sizeof(address))) return false;
        if (!std::memchr(address, '\0', sizeof(address))) Fatal(BAD_FILE);
        // A scan ahead passes keep_body as false, so the body of the held record stays intact.
        if (keep_body) std::memcpy(body_address, address, sizeof(address));
        return true;
    }

    int32_t result;
    if (!ReadLong(&result)) return false;
    // Both tables are indexed by the operation, so they must change together with the VCR_REC_
    // values.
    static const int32_t lowest[] = {0, 0, -1, -1, 0};
    static const int32_t highest[] = {0, 0, 2, 1, 1};
    if (!InRange(result, lowest[out->op], highest[out->op])) Fatal(BAD_FILE);
    if (keep_body) body_result = result;
    // Only a receive that delivered something carries a message, matching the early return in
    // VCR_WriteReceive.
    if (out->op != VCR_REC_RECEIVE || result <= 0) return true;

    int32_t length;
    if (!ReadLong(&length)) return false;
    // Guards body_message, which holds exactly NET_MESSAGE_CAPACITY bytes.
    if (!InRange(length, 0, NET_MESSAGE_CAPACITY)) Fatal(BAD_FILE);
    if (keep_body) {
        if (!ReadExact(body_message, static_cast<size_t>(length))) return false;
        body_length = length;
        return true;
    }
    // fseek may move past the end without failing, so the position is compared with the length to
    // detect a message cut short.
    return std::fseek(vcr_handle, length, SEEK_CUR) == 0 && std::ftell(vcr_handle) <= FileLength(vcr_handle);
}

void CheckHead(int32_t op, const KSocket* socket) {
    // Tested first, because after a failed read head no longer describes a pending record.
    if (at_end) Fatal(END_OF_PLAYBACK);
    // Times are compared for exact equality: the file keeps the full double, so a faithful replay
    // reaches the same value and any drift counts as a mismatch.
    if (head.time != host_game_time || head.op != op) Fatal(MISMATCH);
    // A check for new connections has no socket yet, so its identity is not compared.
    if (op != VCR_REC_CONNECT && (!socket || head.identity != socket->vcr_identity)) Fatal(MISMATCH);
}

KSocket* ReplayNewConnection() {
    CheckHead(VCR_REC_CONNECT, nullptr);
    KSocket* socket = nullptr;
    if (head.identity != 0) {
        socket = NET_TakeKSocket();
        if (!socket) Fatal(MISMATCH);
        // Later records name the socket by this identity, and CheckHead would reject them without
        // it.
        socket->vcr_identity = head.identity;
        Str_CopyBounded(socket->address_text, body_address, sizeof(socket->address_text));
    }
    // Loads the next record over body_address, so the copy above has to be finished by now.
    VCR_ReadNext();
    return socket;
}

int ReplayReceive(KSocket* socket) {
    CheckHead(VCR_REC_RECEIVE, socket);
    // Saved before VCR_ReadNext overwrites it, as in the two functions below.
    int result = body_result;
    if (result > 0) {
        SZ_Reset(&net_inbound);
        SZ_Append(&net_inbound, body_message, body_length);
    }
    VCR_ReadNext();
    return result;
}

// The outgoing data is ignored: playback verifies when and on which socket something was sent, not
// what.
int ReplaySend(KSocket* socket, sizebuf*) {
    CheckHead(VCR_REC_SEND, socket);
    int result = body_result;
    VCR_ReadNext();
    return result;
}

int ReplayCanSend(KSocket* socket) {
    CheckHead(VCR_REC_CAN_SEND, socket);
    int result = body_result;
    VCR_ReadNext();
    return result;
}

KSocket* ReplayOpen(const char*) { return nullptr; }
void ReplayNothing(int) {}
void ReplayClose(KSocket*) {}
void ReplayCleanup() {}

} // namespace

// Passing null restores the default.
void VCR_SetFatalHook(void (*hook)(const char* text)) { fatal_hook = hook; }

void Host_VcrCommandLine(host_params_t* params) {
    for (int i = 1; i < params->arg_count; i++) {
        if (std::strcmp(params->arg_values[i], "-playback") == 0) {
            StartPlayback(params);
            break;
        }
    }
    // After a playback start params already holds the recorded arguments, so this loop searches
    // those.
    for (int i = 1; i < params->arg_count; i++) {
        if (std::strcmp(params->arg_values[i], "-record") == 0) {
            StartRecording(params);
            break;
        }
    }
}

// A null socket is recorded as well, since playback expects a record for each check.
void VCR_WriteConnect(const KSocket* socket) {
    WriteHead(VCR_REC_CONNECT, socket);
    if (!socket) return;
    // Zero-filled, so the fixed-size field in the file carries no leftover memory after the text.
    char address[NET_ADDRESS_TEXT_MAX] = {};
    Str_CopyBounded(address, socket->address_text, sizeof(address));
    WriteBytes(address, sizeof(address));
}

void VCR_WriteReceive(const KSocket* socket, int result, const uint8_t* message, int length) {
    WriteHead(VCR_REC_RECEIVE, socket);
    WriteLong(result);
    if (result <= 0) return;
    // Written even when it is 0, because the reader expects a length after any positive result.
    WriteLong(length);
    if (length > 0) WriteBytes(message, static_cast<size_t>(length));
}

void VCR_WriteSend(const KSocket* socket, int result) {
    WriteHead(VCR_REC_SEND, socket);
    WriteLong(result);
}

void VCR_WriteCanSend(const KSocket* socket, int result) {
    WriteHead(VCR_REC_CAN_SEND, socket);
    WriteLong(result);
}

// Does nothing without an open file, so it may be called repeatedly or after a write error closed
// the recording.
void VCR_Close() {
    if (!vcr_handle) return;
    Console_Print("Closing vcrfile.\n");
    std::fclose(vcr_handle);
    vcr_handle = nullptr;
}

// The fatal hook is kept, and the body buffers need no clearing once their length is 0.
void VCR_ResetState() {
    VCR_Close();
    vcr_playing_back = 0;
    head = vcr_record_t{};
    at_end = false;
    body_result = body_length = 0;
}

// Needs the file already open and positioned behind the arguments, as StartPlayback leaves it.
int VCR_StartPlayback() {
    net_transport_t& driver = net_transports[0];
    driver.set_listening = ReplayNothing;
    driver.search_hosts = ReplayNothing;
    driver.open_connection = ReplayOpen;
    driver.take_new_connection = ReplayNewConnection;
    driver.fetch_message = ReplayReceive;
    driver.send_reliable = ReplaySend;
    // Both kinds of send share one record type, so playback cannot tell them apart.
    driver.send_unreliable = ReplaySend;
    driver.can_send_reliable = ReplayCanSend;
    driver.close_connection = ReplayClose;
    driver.cleanup = ReplayCleanup;
    at_end = false;
    VCR_ReadNext();
    if (at_end) Fatal(END_OF_PLAYBACK); // nothing recorded at all
    return 0;
}

// At the end of the file the playback ends with the next call, so that the result of the last
// record still reaches the host.
void VCR_ReadNext() {
    // Only sets the flag; clearing it is left to VCR_StartPlayback and VCR_ResetState.
    if (!vcr_handle || !ReadRecord(&head, true)) at_end = true;
}

// Peeks at the held record without consuming it; false when not playing back or when no record is
// left.
bool VCR_HeadTime(double* time) {
    if (!vcr_playing_back || !vcr_handle || at_end) return false;
    *time = head.time;
    return true;
}

bool VCR_HeadRecord(vcr_record_t* out) {
    if (!vcr_playing_back || !vcr_handle || at_end) return false;
    *out = head;
    return true;
}

// Looks past records that share the held one's time: with 2.0 held and 2.0, 2.0, 2.05 following,
// it gives 2.05. The scan validates what it passes, so a malformed record ahead is fatal already
// here.
bool VCR_NextLaterTime(double* time) {
    if (!vcr_playing_back || !vcr_handle || at_end) return false;
    long position = std::ftell(vcr_handle);
    bool found = false;
    vcr_record_t ahead;
    while (ReadRecord(&ahead, false)) {
        if (ahead.time > head.time) {
            *time = ahead.time;
            found = true;
            break;
        }
    }
    std::clearerr(vcr_handle);
    // The position must return to just behind the held record, or the next VCR_ReadNext would skip
    // those scanned.
    std::fseek(vcr_handle, position, SEEK_SET);
    return found;
}
