/*
 * Lets another process drive the text console through a shared block. A request thread sleeps
 * until the parent or the done event wakes it, maps the block, lets KHOST_ServeRequest pick a
 * handler by the first word, and signals the child event once the result is stored. The main
 * thread starts and stops that thread and prints the messages it queued under a mutex. The
 * descriptors in the shared state have no lock: they are filled in before the thread is created,
 * and done is closed only after the join.
 */
#include "core/sys/khost.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/console.h"
#include "platform/console.h"
#include "platform/khost_ipc.h"

namespace {
// A done of -1 means the hooks are not started; PushWhenTaken and KHOST_Stop both test for it. The
// other three descriptors keep their old numbers after a stop.
struct khost_state_t {
    int file = -1;
    int parent = -1;
    int child = -1;
    int done = -1;
    std::thread* thread = nullptr; // never destroyed while it runs: exit paths join it first
};
khost_state_t khost;

// What the thread would have printed; the main thread prints it.
std::mutex print_mutex;
std::vector<std::string> queued_prints;

void QueuePrint(const char* text) {
    std::lock_guard<std::mutex> hold(print_mutex);
    queued_prints.emplace_back(text);
}

// Puts the word together byte by byte, so neither the host's byte order nor the address's
// alignment matters: bytes 05 00 00 00 give 5.
uint32_t ReadWord(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

void WriteWord(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

int32_t ReadSigned(const uint8_t* at) { return static_cast<int32_t>(ReadWord(at)); }

// Typing waits for the console to take each key; it gives up only when the hooks stop (or, with
// no thread to stop, at once).
bool PushWhenTaken(const console_key_t& key) {
    while (!TextConsole_PushKey(key)) {
        if (khost.done < 0 || KhostIpc_WaitSet(khost.done, 1)) return false;
    }
    return true;
}

void RequestThread() {
    for (;;) {
        if (KhostIpc_WaitEither(khost.parent, khost.done) != KHOST_WAKE_REQUEST) return;
        khost_mapping_t mapping;
        // The block is mapped afresh for each request. A failed or too small mapping ends the
        // thread, and the child event is not set for that request.
        if (!KhostIpc_Map(khost.file, &mapping) || mapping.size < KHOST_MIN_BLOCK) {
            KhostIpc_Unmap(&mapping);
            QueuePrint("Invalid hfileBuffer\n");
            return;
        }
        KHOST_ServeRequest(mapping.data, mapping.size);
        KhostIpc_Unmap(&mapping);
        // Set last, so the controller wakes to a block that already holds its result.
        KhostIpc_SetEvent(khost.child);
    }
}

// A handle number that names an open descriptor of the right kind.
bool CheckHandle(const char* option, intptr_t value, bool (*is_kind)(int)) {
    // The range test comes before the cast, so a 64-bit number cannot be cut down to some other,
    // valid descriptor.
    if (value > 0 && value <= INT_MAX && is_kind(static_cast<int>(value))) return true;
    Console_PrintNoRedraw("KHOST: bad handle %s %lld\n", option, static_cast<long long>(value));
    return false;
}
} // namespace

// Works by arithmetic on the character: 'a' and 'A' both give 65 - 35 = 30, '0' gives 48 - 46 = 2,
// and anything else except Enter comes back unchanged.
uint8_t KHOST_KeyScanCode(uint8_t character) {
    if (character == '\r') return 28;
    if (std::isalpha(character)) return static_cast<uint8_t>(std::toupper(character) - 35);
    if (std::isdigit(character)) return static_cast<uint8_t>(character - 46);
    return character;
}

// Only the upper limits are applied here; KHOST_SetScreenLines turns away heights below 1 before
// it calls.
bool KHOST_ResizeConsole(int columns, int lines) {
    columns = std::min(columns, CONSOLE_SCREEN_MAX_COLUMNS);
    lines = std::min(lines, CONSOLE_SCREEN_MAX_LINES);
    return TextConsole_ScreenResize(columns, lines);
}

uint32_t KHOST_WriteInput(uint8_t* block, size_t size) {
    // Enter ends a line; the controller sees the change in its block too, for the whole text
    // even when the key queue refuses its end.
    for (size_t i = 4; i < size && block[i]; i++) {
        if (block[i] == '\n') block[i] = '\r';
    }
    // Each character becomes a press and a release, so "Hi" queues four keys. The text ends at a
    // zero byte or at the block's end. Giving up early still returns 1.
    for (size_t i = 4; i < size && block[i]; i++) {
        uint8_t c = block[i];
        console_key_t key{};
        key.character = c;
        key.virtual_key = static_cast<uint8_t>(std::toupper(c));
        key.scan_code = KHOST_KeyScanCode(c);
        key.control_state = std::isupper(c) ? CONSOLE_CAPSLOCK_ON : 0;
        key.key_down = 1;
        if (!PushWhenTaken(key)) break;
        key.key_down = 0;
        if (!PushWhenTaken(key)) break;
    }
    return 1;
}

uint32_t KHOST_ReadScreenText(uint8_t* block, size_t size) {
    if (size < 12) return 0;
    int64_t first = ReadSigned(block + 4);
    int64_t last = ReadSigned(block + 8);
    int64_t lines = TextConsole_ScreenLines();
    if (first < 0 || first >= lines || last < first) return 0;
    // The range includes both ends and is cut at the bottom of the screen: with 25 lines, a
    // request for 20 to 30 gives min(11, 5) = 5 lines. The 64-bit arithmetic keeps last - first +
    // 1 from overflowing.
    int64_t count = std::min(last - first + 1, lines - first);
    // The text and its terminator stay inside the block.
    int64_t room = static_cast<int64_t>(size) - 5;
    // The text overwrites the two line numbers at 4 and 8, so they must have been read by now. The
    // room leaves out four bytes for the code and one for the terminator.
    int64_t copied = TextConsole_ScreenRead(first, count, reinterpret_cast<char*>(block + 4), room);
    block[4 + copied] = 0;
    return 1;
}

uint32_t KHOST_GetScreenLines(uint8_t* block, size_t) {
    WriteWord(block + 4, static_cast<uint32_t>(TextConsole_ScreenLines()));
    return 1;
}

uint32_t KHOST_SetScreenLines(uint8_t* block, size_t) {
    int32_t lines = ReadSigned(block + 4);
    if (lines < 1) return 0;
    return KHOST_ResizeConsole(KHOST_COLUMNS, lines) ? 1 : 0;
}

void KHOST_ServeRequest(uint8_t* block, size_t size) {
    if (size < KHOST_MIN_BLOCK) return;
    uint32_t result;
    switch (ReadWord(block)) {
    case KHOST_WRITE_TEXT:
        result = KHOST_WriteInput(block, size);
        break;
    case KHOST_READ_TEXT:
        result = KHOST_ReadScreenText(block, size);
        break;
    case KHOST_GET_LINES:
        result = KHOST_GetScreenLines(block, size);
        break;
    case KHOST_SET_LINES:
        result = KHOST_SetScreenLines(block, size);
        break;
    default:
        return; // acknowledged, the code left as the result
    }
    // Stored after the handler has run, because the result takes the place of the request code.
    WriteWord(block, result);
}

void KHOST_Start(intptr_t file, intptr_t parent, intptr_t child) {
    if (!file || !parent || !child || khost.thread) return;
    bool good = CheckHandle("-HFILE", file, KhostIpc_IsBlock);
    // CheckHandle stands before "&& good" so that it runs even after an earlier failure, and every
    // bad handle gets its own message.
    good = CheckHandle("-HPARENT", parent, KhostIpc_IsEvent) && good;
    good = CheckHandle("-HCHILD", child, KhostIpc_IsEvent) && good;
    if (!good) return;

    khost.done = KhostIpc_CreateEvent();
    if (khost.done < 0) {
        Console_PrintNoRedraw("Couldn't create heventDone\n");
        return;
    }
    khost.file = static_cast<int>(file);
    khost.parent = static_cast<int>(parent);
    khost.child = static_cast<int>(child);
    // The screen exists before the first request can ask for it.
    KHOST_ResizeConsole(KHOST_COLUMNS, KHOST_START_LINES);
    try {
        khost.thread = new std::thread(RequestThread);
    } catch (const std::system_error&) {
        // Putting done back to -1 makes KHOST_Stop a no-op and leaves KHOST_Start free to try
        // again.
        KhostIpc_CloseEvent(khost.done);
        khost.done = -1;
        Console_PrintNoRedraw("Couldn't create KHOST thread\n");
    }
}

void KHOST_Stop() {
    if (khost.done < 0) return;
    // The event wakes the thread from its wait or from a key that is not being taken. It may be
    // closed only after the join, since the thread waits on it until then.
    KhostIpc_SetEvent(khost.done);
    if (khost.thread) {
        khost.thread->join();
        delete khost.thread;
        khost.thread = nullptr;
    }
    KhostIpc_CloseEvent(khost.done);
    khost.done = -1;
}

bool KHOST_Running() { return khost.thread != nullptr; }

void KHOST_FlushPrints() {
    std::vector<std::string> prints;
    {
        std::lock_guard<std::mutex> hold(print_mutex);
        // The swap keeps the lock short: the console prints after it is released, so QueuePrint
        // never waits for output.
        prints.swap(queued_prints);
    }
    for (const std::string& text : prints) Console_PrintNoRedraw("%s", text.c_str());
}
