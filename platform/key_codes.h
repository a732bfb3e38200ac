// Keyboard keys as the engine's key translation reads them: the PC keyboard's set-1 scan code
// and its extended flag, packed into the data word of a key message.
#pragma once

#include <cstdint>

constexpr uint32_t KEY_DATA_SCAN_SHIFT = 16;
constexpr uint32_t KEY_DATA_EXTENDED = 1u << 24;

// The key message data word for an SDL scan code (an SDL_Scancode value): scan code in bits
// 16-23, bit 24 for the extended keys (the grey arrows and the six above them, keypad Enter
// and '/', the right CTRL and ALT, the Windows and menu keys). 0 for keys without a set-1 code.
uint32_t KeyCodes_DataOfScancode(int sdl_scancode);
