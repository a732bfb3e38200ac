#include "devices/input.h"

#include "client/keys.h"

void IN_Setup() {}
void IN_JoystickButtons() {}
void IN_Close() {}

void IN_CaptureMouse() {}
void IN_RecaptureMouse() {}
void IN_ReleaseMouse() {}
void IN_ResetMouse() {}
void IN_ConcealCursor() {}
void IN_RevealCursor() {}
void IN_ReclipCursor() {}
void IN_MouseButtons(int) {}

namespace {
// Set-1 scan code to key number; 0 for codes without a key.
constexpr uint8_t kScanToKey[128] = {
    0,     K_ESCAPE, '1',        '2',         '3',       '4',      '5',       '6',        // 0x00
    '7',   '8',      '9',        '0',         '-',       '=',      K_BACKSPACE, K_TAB,    // 0x08
    'q',   'w',      'e',        'r',         't',       'y',      'u',       'i',        // 0x10
    'o',   'p',      '[',        ']',         K_ENTER,   K_CTRL,   'a',       's',        // 0x18
    'd',   'f',      'g',        'h',         'j',       'k',      'l',       ';',        // 0x20
    '\'',  '`',      K_SHIFT,    '\\',        'z',       'x',      'c',       'v',        // 0x28
    'b',   'n',      'm',        ',',         '.',       '/',      K_SHIFT,   K_KP_STAR,  // 0x30
    K_ALT, ' ',      K_CAPSLOCK, K_F1,        K_F1 + 1,  K_F1 + 2, K_F1 + 3,  K_F1 + 4,   // 0x38
    K_F1 + 5, K_F1 + 6, K_F1 + 7, K_F1 + 8,   K_F1 + 9,  K_PAUSE,  K_SCRLCK,  K_HOME,     // 0x40
    K_UPARROW, K_PGUP, K_KP_MINUS, K_LEFTARROW, K_KP_5,  K_RIGHTARROW, K_KP_PLUS, K_END,  // 0x48
    K_DOWNARROW, K_PGDN, K_INS,  K_DEL,       0,         0,        0,         K_F1 + 10,  // 0x50
    K_F12, 0,        0,          K_LWINKEY,   K_RWINKEY, K_POPUPMENU, 0,      0,          // 0x58
};
} // namespace

int IN_TranslateScanCode(uint32_t data) {
    uint32_t scan = (data >> 16) & 0xFF;
    bool extended = (data & (1u << 24)) != 0;
    if (scan >= 128) return 0;
    int key = kScanToKey[scan];

    if (!extended) {
        // The same codes without the extended flag come from the keypad.
        switch (key) {
        case K_UPARROW: return K_KP_UPARROW;
        case K_DOWNARROW: return K_KP_DOWNARROW;
        case K_LEFTARROW: return K_KP_LEFTARROW;
        case K_RIGHTARROW: return K_KP_RIGHTARROW;
        case K_INS: return K_KP_INS;
        case K_DEL: return K_KP_DEL;
        case K_PGDN: return K_KP_PGDN;
        case K_PGUP: return K_KP_PGUP;
        case K_HOME: return K_KP_HOME;
        case K_END: return K_KP_END;
        default: return key;
        }
    }
    if (cl_keypad.number != 0) {
        switch (key) {
        case K_ENTER: return K_KP_ENTER;
        case '/': return K_KP_SLASH;
        case K_PAUSE: return K_KP_NUMLOCK;
        default: return key;
        }
    }
    switch (key) {
    case K_KP_STAR: return '*';
    case K_KP_MINUS: return '-';
    case K_KP_PLUS: return '+';
    case K_KP_5: return '5';
    default: return key;
    }
}
