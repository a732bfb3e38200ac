// Console lines a connected client forwards to its server, with the chat macros expanded from
// any player state, and random-message files as "say_rand" reads them. Whatever the input, the
// message to the server holds whole string commands within its 1024 bytes, a chat line's
// expansion stays within 127 characters, and a random message is a non-empty line of at most 63.
//
// Input: 16 bytes of player state (health, items, rockets, match clock and client time), one
// byte of mode (bit 0: the rest is a random-message file), then the cx_weapons text up to the
// first line feed, then the line (or the file).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/forward.h"
#include "core/host_cmd.h"
#include "core/sys/sys.h"
#include "tests/support/harness.h"

namespace {

uint8_t outgoing[1024];

[[noreturn]] void Crash(const char* text) {
    std::fprintf(stderr, "fuzz_forward_line: %s\n", text);
    std::abort();
}

void Init() {
    Harness_BootCore("fuzz", 16 * 1024 * 1024, true);
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    Sys_SetFatalHook(Crash);
    for (cvar_rec_t* v : {&_cl_name, &cx_needrl, &cx_haverl, &cx_needrox, &cx_quad, &cx_pent, &cx_ring, &cx_weapons,
                          &cx_noweapons})
        Cvar_RegisterVariable(v, nullptr);
}

int32_t Word(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; i++) value |= static_cast<uint32_t>(p[i]) << (8 * i);
    return bytes == 2 ? static_cast<int16_t>(value) : static_cast<int32_t>(value);
}

void SetState(const uint8_t* p) {
    cl = client_level_t{};
    cl.stats[CSTAT_HEALTH] = Word(p, 2);
    cl.items = Word(p + 2, 4);
    cl.stats[CSTAT_ROCKETS] = Word(p + 6, 2);
    cl.match_minutes = p[8];
    cl.match_seconds = p[9];
    cl.match_clock_start = Word(p + 10, 2) / 8.0;
    cl.match_pause_start = (p[12] & 1) ? Word(p + 10, 2) / 4.0 : 0;
    cl.time = Word(p + 13, 2) * 3.7 + p[15];
    cl.view_ent_num = Word(p + 13, 2);
}

// Every command in the message: the code, a terminated text; a chat text within its limit.
void CheckOutgoing() {
    const sizebuf& out = cl_conn.outgoing;
    if (out.length > out.capacity) Crash("past the message's end");
    int at = 0;
    while (at < out.length) {
        if (out.data[at] != clc_command) Crash("not a string command");
        const void* end = std::memchr(out.data + at + 1, 0, static_cast<size_t>(out.length - at - 1));
        if (!end) Crash("an unterminated command");
        std::string text(reinterpret_cast<const char*>(out.data + at + 1), static_cast<const uint8_t*>(end) -
                                                                                 (out.data + at + 1));
        for (const char* word : {"say ", "say_team "}) {
            size_t length = std::strlen(word);
            if (text.size() >= length && Str_CompareNoCaseN(text.c_str(), word, static_cast<int>(length)) == 0 &&
                text.size() - length > CHAT_MACRO_BUFFER_SIZE - 1)
                Crash("a chat expansion past its limit");
        }
        at += static_cast<int>(text.size()) + 2;
    }
}

void ForwardLine(const std::string& line) {
    Cmd_SplitLine(line.c_str());
    if (Cmd_ArgCount() == 0) return;
    Cmd_ForwardToServer();
    char expanded[CHAT_MACRO_BUFFER_SIZE];
    Cmd_ExpandChatMacros(Cmd_ArgsLine(), expanded);
    if (std::strlen(expanded) > CHAT_MACRO_BUFFER_SIZE - 1) Crash("an expansion past its buffer");
}

void RandomMessages(const std::string& file_text) {
    std::FILE* file = fmemopen(const_cast<char*>(file_text.data()), file_text.size(), "rb");
    if (!file) return;
    Host_ReadRandomMessages(file, 0);
    std::fclose(file);
    int count = Host_RandomMessageCount(0);
    if (count < 0 || count > 64) Crash("a random-message count out of range");
    // Two passes through the file's lines, each a "say" of one line.
    for (int i = 0; i < 2 * count + 1; i++) {
        Cmd_SplitLine("say_rand0");
        Host_SayRandom_f();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Init(), true);
    (void)ready;
    if (size < 17) return 0;
    SetState(data);
    bool random_file = data[16] & 1;
    std::string rest(reinterpret_cast<const char*>(data + 17), size - 17);
    size_t feed = rest.find('\n');
    std::string weapons = feed == std::string::npos ? rest : rest.substr(0, feed);
    std::string line = feed == std::string::npos ? "" : rest.substr(feed + 1);
    Cvar_Set("cx_weapons", std::string(weapons.c_str()).c_str());

    cl_conn.state = CONN_CONNECTED;
    cl_conn.playing_back = 0;
    cl_conn.outgoing = sizebuf{};
    cl_conn.outgoing.data = outgoing;
    cl_conn.outgoing.capacity = sizeof(outgoing);
    COM_SeedRand(data[15]);

    if (random_file) {
        RandomMessages(line);
    } else {
        // A line as the command buffer gives it: at most 1023 characters, no line feed.
        line = line.substr(0, line.find('\n')).substr(0, 1023);
        ForwardLine(line.c_str());
        // The same line again until the message is full: the rest must be refused whole.
        for (int i = 0; i < 12; i++) ForwardLine(line.c_str());
    }
    CheckOutgoing();
    return 0;
}
