// Console-hook requests as a controlling program could put them in the shared block, over a
// screen grid of any size holding any written bytes. Every answer must stay inside the block,
// reads end in a terminator, and codes without a meaning leave the block as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/sys/khost.h"
#include "platform/console.h"

namespace {
uint32_t WordAt(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Columns, lines (two bytes), the length of the written text (two bytes), the text, the block.
    if (size < 5) return 0;
    int columns = data[0] % (CONSOLE_SCREEN_MAX_COLUMNS + 1);
    int lines = (data[1] | data[2] << 8) % (CONSOLE_SCREEN_MAX_LINES + 2);
    size_t written = static_cast<size_t>(data[3] | data[4] << 8);
    data += 5;
    size -= 5;
    if (written > size) written = size;

    TextConsole_ScreenDrop();
    TextConsole_ClearKeys();
    bool kept = TextConsole_ScreenResize(columns, lines);
    if (kept != (columns >= 1 && lines >= 1 && lines <= CONSOLE_SCREEN_MAX_LINES)) std::abort();
    TextConsole_ScreenFeed(reinterpret_cast<const char*>(data), static_cast<int>(written));
    int x, y;
    TextConsole_ScreenCursor(&x, &y);
    if (kept && (x < 0 || x >= columns || y < 0 || y >= lines)) std::abort();

    // The block gets its own allocation, so reading past it is caught.
    std::vector<uint8_t> block(data + written, data + size);
    std::vector<uint8_t> before = block;
    KHOST_ServeRequest(block.data(), block.size());
    if (block.size() < KHOST_MIN_BLOCK) {
        if (block != before) std::abort();
        return 0;
    }
    uint32_t code = WordAt(before.data());
    uint32_t result = WordAt(block.data());
    switch (code) {
    case KHOST_WRITE_TEXT:
        if (result != 1) std::abort();
        for (size_t i = 4; i < block.size() && block[i]; i++) {
            if (block[i] == '\n') std::abort();
        }
        break;
    case KHOST_READ_TEXT:
        if (result == 1) {
            const void* end = std::memchr(block.data() + 4, 0, block.size() - 4);
            if (!end) std::abort();
            size_t length = static_cast<size_t>(static_cast<const uint8_t*>(end) - (block.data() + 4));
            if (length > block.size() - 5) std::abort();
        } else if (result != 0) {
            std::abort();
        }
        break;
    case KHOST_GET_LINES:
        if (result != 1 || WordAt(block.data() + 4) != static_cast<uint32_t>(TextConsole_ScreenLines())) std::abort();
        break;
    case KHOST_SET_LINES:
        if (result > 1) std::abort();
        if (result == 1 && (TextConsole_ScreenLines() < 1 || TextConsole_ScreenLines() > CONSOLE_SCREEN_MAX_LINES))
            std::abort();
        break;
    default:
        if (block != before) std::abort();
        break;
    }
    return 0;
}
