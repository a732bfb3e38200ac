#include "client/demo.h"

#include <sys/types.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/host.h"
#include "devices/capture.h"
#include "net/net.h"

namespace {

constexpr char DEMO_BANNER[DEMO_BANNER_LENGTH + 1] = "Calyrix \x8F" "Demo\x8F Version 3.92";
constexpr int DEMO_BLOCK_HEADER = 16; // length and three angles
constexpr int CAPTURED_STAGES = 2;

struct demo_state_t {
    // File positions of the blocks read going forward, latest last. Not the zone: a long demo
    // pushes one per block, far more than the zone holds.
    std::vector<int64_t> rewind_stack;
    bool at_start; // rewinding emptied the stack
    int64_t stream_end; // the demo's bytes end here (a pack entry's end, or the file's)
    std::string recording_name;
    uint8_t captured[CAPTURED_STAGES][DEMO_MAX_MESSAGE];
    int captured_length[CAPTURED_STAGES];
    uint8_t spare[DEMO_MAX_MESSAGE];
};
demo_state_t D;

bool IsLoneNop() { return net_inbound.length == 1 && net_inbound.data[0] == svc_nop; }

void PutLittle32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; i++) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLittle32(const uint8_t* in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) value |= uint32_t{in[i]} << (8 * i);
    return value;
}

void FreeRewindStack() {
    std::vector<int64_t>().swap(D.rewind_stack);
    D.at_start = false;
}

void StopAfterWriteError() {
    Console_Print("ERROR: couldn't write %s, recording stopped.\n", D.recording_name.c_str());
    if (cl_conn.demo_stream) std::fclose(cl_conn.demo_stream);
    cl_conn.demo_stream = nullptr;
    cl_conn.recording = 0;
}

bool WriteAll(const void* bytes, size_t count) {
    return count == 0 || std::fwrite(bytes, 1, count, cl_conn.demo_stream) == count;
}

// One block: length, the angles the player aims with, the bytes with the stuffed "coop 0"
// hidden. The caller's bytes are unchanged afterwards. False when the recording stopped.
bool WriteBlock(uint8_t* data, int length) {
    if (!cl_conn.recording || !cl_conn.demo_stream) return false;
    uint8_t header[DEMO_BLOCK_HEADER];
    PutLittle32(header, static_cast<uint32_t>(length));
    for (int i = 0; i < 3; i++) {
        uint32_t bits;
        std::memcpy(&bits, &cl.aim_angles[i], 4);
        PutLittle32(header + 4 + 4 * i, bits);
    }
    CL_SwapDemoStuffText(data, length, 1);
    bool written = WriteAll(header, sizeof(header)) && WriteAll(data, static_cast<size_t>(length));
    CL_SwapDemoStuffText(data, length, 0);
    if (!written || std::fflush(cl_conn.demo_stream) != 0) {
        StopAfterWriteError();
        return false;
    }
    return true;
}

// The client's second greeting line of a demo taken from a server of another kind.
std::string DemoGreetingLine() {
    std::string line;
    line += '\x02';
    line += "\n   ";
    line += '\x04';
    line.append(DEMO_BANNER, DEMO_BANNER_LENGTH);
    line += '\x06';
    line += "\n   ";
    line += '\x07';
    line.append(28, '\x08');
    line += '\x09';
    line += "\n\n";
    line += '\x1D';
    line.append(35, '\x1E');
    line += '\x1F';
    line += "\n\n";
    return line;
}

void CaptureStage(int stage) {
    if (net_inbound.length > DEMO_MAX_MESSAGE) {
        Console_DevPrint("Signon message %i of %i bytes not kept for recording\n", stage, net_inbound.length);
        D.captured_length[stage] = 0;
        return;
    }
    std::memcpy(D.captured[stage], net_inbound.data, static_cast<size_t>(net_inbound.length));
    D.captured_length[stage] = net_inbound.length;
    if (stage == 0) D.captured_length[0] = CL_PatchCapturedGreeting(D.captured[0], net_inbound.length, DEMO_MAX_MESSAGE);
}

// Whether the block about to be read may be read this frame.
bool BlockDue() {
    if (cl_conn.timedemo_active) {
        if (host_frame_number == cl_conn.timedemo_last_frame) return false;
        cl_conn.timedemo_last_frame = host_frame_number;
        // The measurement starts with the second frame.
        if (host_frame_number == cl_conn.timedemo_start_frame + 1) cl_conn.timedemo_start_time = host_elapsed_time;
        return true;
    }
    if (cl_demorewind.number == 0) return cl.display_time > cl.msg_time[0];
    return cl.display_time < cl.msg_time[0];
}

int ReadDemoBlock() {
    FILE* stream = cl_conn.demo_stream;
    if (!stream) {
        CL_EndDemoPlayback();
        return 0;
    }
    if (cl_conn.signon == SIGNON_STAGES) {
        if (!BlockDue()) return 0;
        if (cl_demorewind.number == 0) {
            D.rewind_stack.push_back(ftello(stream));
            D.at_start = false;
        }
    }

    int64_t position = ftello(stream);
    uint8_t header[DEMO_BLOCK_HEADER];
    if (position < 0 || D.stream_end - position < DEMO_BLOCK_HEADER ||
        std::fread(header, 1, sizeof(header), stream) != sizeof(header)) {
        CL_EndDemoPlayback();
        return 0;
    }
    int32_t length = static_cast<int32_t>(GetLittle32(header));
    std::memcpy(cl.angle_history[1], cl.angle_history[0], sizeof(cl.angle_history[0]));
    for (int i = 0; i < 3; i++) {
        uint32_t bits = GetLittle32(header + 4 + 4 * i);
        std::memcpy(&cl.angle_history[0][i], &bits, 4);
    }
    if (length > DEMO_MAX_MESSAGE) Host_Error("Demo message > MAX_MSGLEN");
    if (length < 0) Host_Error("Demo message has bad length %i", length);
    net_inbound.length = length;
    if (D.stream_end - position - DEMO_BLOCK_HEADER < length ||
        std::fread(net_inbound.data, 1, static_cast<size_t>(length), stream) != static_cast<size_t>(length)) {
        CL_EndDemoPlayback();
        return 0;
    }

    if (cl_demorewind.number != 0) {
        if (!D.rewind_stack.empty()) {
            fseeko(stream, D.rewind_stack.back(), SEEK_SET);
            D.rewind_stack.pop_back();
        }
        if (D.rewind_stack.empty()) D.at_start = true;
    }
    return 1;
}

// "name" or "name.dem" whatever the letter case of that extension; any other gets ".dem" added,
// so a recording never lands on a script or another kind of file.
std::string DemoFileName(const char* name) {
    const char* tail = COM_PathTail(name);
    const char* dot = std::strrchr(tail, '.');
    std::string file = name;
    if (!dot || Str_CompareNoCase(dot + 1, "dem") != 0) file += ".dem";
    return file;
}

} // namespace

void CL_SwapDemoStuffText(uint8_t* data, int length, int direction) {
    const char* from = direction ? "coop 0" : "cmd xs";
    const char* to = direction ? "cmd xs" : "coop 0";
    constexpr int PATTERN = 6;
    int at = 0;
    while (at < length && data[at] == svc_stufftext) {
        at++;
        int matched = 0;
        for (; at < length && data[at] != 0; at++) {
            if (data[at] != static_cast<uint8_t>(from[matched])) matched = 0;
            if (data[at] != static_cast<uint8_t>(from[matched])) continue;
            if (++matched < PATTERN) continue;
            std::memcpy(data + at - (PATTERN - 1), to, PATTERN);
            matched = 0;
        }
        at++; // the terminator
    }
}

int32_t CL_ReadDemoTrack(FILE* stream, int64_t limit) {
    int64_t value = 0;
    bool negative = false;
    int64_t position = ftello(stream);
    for (;;) {
        if (position >= 0 && position >= limit) break;
        int c = std::fgetc(stream);
        position++;
        if (c == EOF || c == '\n') break;
        if (c == '-') {
            negative = true;
            continue;
        }
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) value = INT32_MAX;
        if (value < -INT32_MAX) value = -INT32_MAX;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

int CL_PatchCapturedGreeting(uint8_t* data, int length, int capacity) {
    // The search starts after the first string (the server's first greeting line).
    int start = 0;
    while (start < length && data[start] != 0) start++;
    constexpr int MARK = sizeof(CALYRIX_SERVER_MARK) - 1;
    for (int at = start; at + DEMO_BANNER_LENGTH <= length; at++) {
        if (std::memcmp(data + at, CALYRIX_SERVER_MARK, MARK) == 0) {
            std::memcpy(data + at, DEMO_BANNER, DEMO_BANNER_LENGTH);
            return length;
        }
    }
    // A server of another kind: the client's own greeting, when both lines fit.
    const char* first = Proto_GreetingLine(0);
    std::string second = DemoGreetingLine();
    int first_size = 2 + static_cast<int>(std::strlen(first));
    int second_size = 2 + static_cast<int>(second.size());
    if (length + first_size + second_size > capacity) return length;
    uint8_t* p = data + length;
    *p++ = svc_print;
    std::memcpy(p, first, static_cast<size_t>(first_size - 1));
    p += first_size - 1;
    *p++ = svc_print;
    std::memcpy(p, second.c_str(), second.size() + 1);
    return length + first_size + second_size;
}

int CL_GetMessage() {
    // The local pause takes no server message.
    if (cl.paused & 2) return 0;

    if (cl_conn.playing_back) {
        if (D.at_start && cl_demorewind.number != 0) return 0;
        if (cl_conn.signon < SIGNON_STAGES) FreeRewindStack();
        return ReadDemoBlock();
    }

    for (;;) {
        int result = NET_GetMessage(cl_conn.connection);
        if (result != 1 && result != 2) return result;
        if (IsLoneNop()) {
            Console_Print("<-- server to client keepalive\n");
            continue;
        }
        if (cl_conn.recording) CL_WriteDemoBlock();
        if (cl_conn.signon < CAPTURED_STAGES) CaptureStage(cl_conn.signon);
        return result;
    }
}

void CL_WriteDemoBlock() { WriteBlock(net_inbound.data, net_inbound.length); }

int CL_DemoRewindDepth() { return static_cast<int>(D.rewind_stack.size()); }

void CL_ReportTimedemo() {
    double seconds = host_elapsed_time - cl_conn.timedemo_start_time;
    if (seconds == 0) seconds = 1;
    int frames = host_frame_number - cl_conn.timedemo_start_frame - 1;
    cl_conn.timedemo_active = 0;
    Console_Print("%i frames %5.1f seconds %5.1f fps\n", frames, seconds, frames / seconds);
}

void CL_EndDemoPlayback() {
    if (!cl_conn.playing_back) return;
    if (cl_conn.demo_stream) std::fclose(cl_conn.demo_stream);
    cl_conn.demo_stream = nullptr;
    cl_conn.playing_back = 0;
    cl_conn.state = CONN_DISCONNECTED;
    FreeRewindStack();
    if (cl_conn.timedemo_active) CL_ReportTimedemo();
    Capture_StopDemoCapture();
}

void CL_Stop_f() {
    if (!cl_conn.recording) {
        Console_Print("Not recording a demo\n");
        return;
    }
    uint8_t last = svc_disconnect;
    if (!WriteBlock(&last, 1)) return;
    std::fclose(cl_conn.demo_stream);
    cl_conn.demo_stream = nullptr;
    cl_conn.recording = 0;
    Console_Print("Completed demo\n");
}

void CL_Record_f() {
    int count = Cmd_ArgCount();
    if (count < 2 || count > 4) {
        Console_Print("record <demoname> [<map> [cd track]]\n");
        return;
    }
    const char* name = Cmd_ArgValue(1);
    if (std::strstr(name, "..")) {
        Console_Print("Relative pathnames are not allowed.\n");
        return;
    }
    if (!COM_PathIsSafe(name)) {
        Console_Print("Refusing unsafe path %s\n", name);
        return;
    }
    if (cl_conn.recording) CL_Stop_f();
    bool mid_game = count == 2 && cl_conn.state == CONN_CONNECTED;
    if (mid_game && cl_conn.signon < 2) {
        Console_Print("Can't record - try again when connected\n");
        return;
    }
    int track = -1;
    if (count == 4) {
        track = Str_ToInt(Cmd_ArgValue(3));
        Console_Print("Forcing CD track to %i\n", track);
    }
    // Copied: the "map" below replaces the argument vector.
    std::string file = std::string(com_gamedir) + "/" + DemoFileName(name);
    if (count > 2) {
        std::string map = std::string("map ") + Cmd_ArgValue(2);
        Cmd_RunString(map.c_str(), cmd_origin);
    }

    Console_Print("recording to %s.\n", file.c_str());
    cl_conn.demo_stream = std::fopen(file.c_str(), "wb");
    if (!cl_conn.demo_stream) {
        Console_Print("ERROR: couldn't open.\n");
        return;
    }
    D.recording_name = file;
    cl_conn.header_track = track;
    cl_conn.recording = 1;
    char line[16];
    int line_length = std::snprintf(line, sizeof(line), "%i\n", track);
    if (!WriteAll(line, static_cast<size_t>(line_length)) || std::fflush(cl_conn.demo_stream) != 0) {
        StopAfterWriteError();
        return;
    }
    if (!mid_game) return;

    // Recording in the middle of a game: the captured signon, then what the client knows of the
    // players and the light styles, so the demo plays from its start.
    for (int stage = 0; stage < CAPTURED_STAGES; stage++)
        if (!WriteBlock(D.captured[stage], D.captured_length[stage])) return;
    sizebuf block{};
    block.data = D.spare;
    block.capacity = DEMO_MAX_MESSAGE;
    block.allowoverflow = 1;
    for (int i = 0; cl.scores && i < cl.maxclients; i++) {
        Proto_WriteUpdateName(&block, i, cl.scores[i].name);
        Proto_WriteUpdateFrags(&block, i, cl.scores[i].frags);
        Proto_WriteUpdateColors(&block, i, cl.scores[i].colors);
    }
    for (int i = 0; i < MAX_LIGHT_STYLES; i++) Proto_WriteLightStyle(&block, i, cl_style_ramps[i].pattern);
    Proto_WriteSetView(&block, cl.view_ent_num);
    Proto_WriteSignonNum(&block, 3);
    WriteBlock(block.data, block.length);
}

void CL_PlayDemo_f() {
    if (Cmd_ArgCount() != 2) {
        Console_Print("play <demoname> : plays a demo\n");
        return;
    }
    // Copied: the drop below may print and run other code.
    std::string requested = Cmd_ArgValue(1);
    bool local = !Cmd_FromRemote();
    CL_DropConnection();
    FreeRewindStack();
    if (cl_demorewind.number != 0) {
        Console_Print("ERROR: rewind is on\n");
        cl_conn.demo_index = -1;
        return;
    }
    if (requested.size() > DEMO_PLAY_NAME_MAX) {
        Console_Print("ERROR: couldn't open %s\n", requested.c_str());
        cl_conn.demo_index = -1;
        return;
    }
    char name[DEMO_PLAY_NAME_MAX + 8];
    Str_CopyBounded(name, requested.c_str(), sizeof(name));
    COM_EnsureExtension(name, sizeof(name), ".dem");

    FILE* stream = nullptr;
    int length = COM_OpenFileStream(name, &stream);
    int64_t start = stream ? ftello(stream) : -1;
    if (stream) {
        D.stream_end = start + length;
    } else if (local) {
        // A full path (a demo opened from the desktop) is the local user's own choice.
        stream = std::fopen(name, "rb");
        if (stream && fseeko(stream, 0, SEEK_END) == 0) {
            D.stream_end = ftello(stream);
            fseeko(stream, 0, SEEK_SET);
        }
    }
    if (!stream) {
        Console_Print("ERROR: couldn't open %s\n", name);
        cl_conn.demo_index = -1;
        return;
    }

    Console_Print("Playing demo from %s\n", COM_PathTail(name));
    cl_conn.demo_stream = stream;
    cl_conn.playing_back = 1;
    cl_conn.state = CONN_CONNECTED;
    cl_conn.header_track = CL_ReadDemoTrack(stream, D.stream_end);
}

void CL_TimeDemo_f() {
    if (Cmd_ArgCount() != 2) {
        Console_Print("timedemo <demoname> : gets demo speeds\n");
        return;
    }
    CL_PlayDemo_f();
    if (!cl_conn.playing_back) return;
    cl_conn.timedemo_active = 1;
    cl_conn.timedemo_start_frame = host_frame_number;
    cl_conn.timedemo_last_frame = -1;
    cl_conn.timedemo_start_time = host_elapsed_time;
}
