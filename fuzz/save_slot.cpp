// The first bytes of a save file as the load and save pages show them: whatever the file holds,
// the slot text is a terminated string of at most 39 characters with no '_' left in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client/menu_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char text[SAVE_SLOT_TEXT_SIZE + 8];
    std::memset(text, 0x7F, sizeof(text));
    M_ReadSaveSlotText(data, size, text);
    size_t length = strnlen(text, SAVE_SLOT_TEXT_SIZE);
    if (length >= SAVE_SLOT_TEXT_SIZE) std::abort();
    for (size_t i = length + 1; i < sizeof(text); i++)
        if (static_cast<uint8_t>(text[i]) != 0x7F) std::abort();
    if (std::memchr(text, '_', length)) std::abort();
    return 0;
}
