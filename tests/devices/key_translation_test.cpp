// Key translation: the SDL keyboard through set-1 scan codes to the engine's key numbers, with
// the keypad and extended-key rules and cl_keypad.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "client/keys.h"
#include "devices/input.h"
#include "platform/key_codes.h"

namespace {
// Packs a scan code into bits 16 to 23 and the extended flag into bit 24, the layout
// IN_TranslateScanCode reads. Up on the arrow block, 0x48 extended, becomes 0x01480000. Codes must
// stay within eight bits: 0xFF just fits below the flag.
uint32_t Data(int scan, bool extended) { return (static_cast<uint32_t>(scan) << 16) | (extended ? 1u << 24 : 0); }

TEST(KeyTranslation, ScanCodesGiveKeysByTheExtendedFlagAndKeypadSetting) {
    // The same code recurs with a different flag or keypad setting, so a row pins down which of
    // the two decides: 0x1C extended is K_ENTER with the keypad off and K_KP_ENTER with it on.
    // Rows that expect 0 are codes without a key.
    struct Case {
        int scan;
        bool extended;
        int keypad;
        int key;
    } cases[] = {
        {0x48, false, 0, K_KP_UPARROW}, {0x48, true, 0, K_UPARROW},   {0x1C, true, 0, K_ENTER},
        {0x1C, true, 1, K_KP_ENTER},    {0x1C, false, 1, K_ENTER},    {0x35, true, 1, K_KP_SLASH},
        {0x35, true, 0, '/'},           {0x45, true, 1, K_KP_NUMLOCK}, {0x45, false, 1, K_PAUSE},
        {0x37, false, 0, K_KP_STAR},    {0x37, true, 0, '*'},         {0x4C, true, 0, '5'},
        {0x4C, false, 0, K_KP_5},       {0x53, false, 0, K_KP_DEL},   {0x53, true, 0, K_DEL},
        {0x1E, false, 0, 'a'},          {0x39, false, 0, ' '},        {0x58, false, 0, 156},
        {0x54, false, 0, 0},            {0x80, false, 0, 0},          {0xFF, true, 1, 0},
        {0x5D, true, 0, K_POPUPMENU},   {0x29, false, 0, '`'},
    };
    for (const Case& c : cases) {
        // The setting is a global that translation consults, so each row sets it before its call.
        cl_keypad.number = static_cast<float>(c.keypad);
        EXPECT_EQ(IN_TranslateScanCode(Data(c.scan, c.extended)), c.key)
            << std::hex << c.scan << (c.extended ? " extended" : "") << " keypad " << c.keypad;
    }
    // The setting outlives the test, and the next test's table counts on 0.
    cl_keypad.number = 0;
}

TEST(KeyTranslation, TheSdlKeyboardReachesTheRightKeys) {
    // These rows hold with cl_keypad at 0, which is why keypad Enter gives plain K_ENTER, keypad
    // divide gives '/' and Num Lock gives K_PAUSE.
    struct Case {
        SDL_Scancode sdl;
        int key;
    } cases[] = {
        {SDL_SCANCODE_KP_8, K_KP_UPARROW},  {SDL_SCANCODE_UP, K_UPARROW},     {SDL_SCANCODE_KP_ENTER, K_ENTER},
        {SDL_SCANCODE_RETURN, K_ENTER},     {SDL_SCANCODE_A, 'a'},            {SDL_SCANCODE_0, '0'},
        {SDL_SCANCODE_ESCAPE, K_ESCAPE},    {SDL_SCANCODE_GRAVE, '`'},        {SDL_SCANCODE_F12, 156},
        {SDL_SCANCODE_RCTRL, K_CTRL},       {SDL_SCANCODE_LSHIFT, K_SHIFT},   {SDL_SCANCODE_RSHIFT, K_SHIFT},
        {SDL_SCANCODE_RALT, K_ALT},         {SDL_SCANCODE_HOME, K_HOME},      {SDL_SCANCODE_KP_7, K_KP_HOME},
        {SDL_SCANCODE_KP_DIVIDE, '/'},      {SDL_SCANCODE_KP_MULTIPLY, K_KP_STAR}, {SDL_SCANCODE_KP_PLUS, K_KP_PLUS},
        {SDL_SCANCODE_NUMLOCKCLEAR, K_PAUSE}, {SDL_SCANCODE_PAUSE, K_PAUSE},  {SDL_SCANCODE_LGUI, K_LWINKEY},
        {SDL_SCANCODE_F13, 0},              {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IN_TranslateScanCode(KeyCodes_DataOfScancode(c.sdl)), c.key) << SDL_GetScancodeName(c.sdl);
    }
    // Two of the keys above change their number once the keypad counts as separate; the rest of
    // the table is not repeated.
    cl_keypad.number = 1;
    EXPECT_EQ(IN_TranslateScanCode(KeyCodes_DataOfScancode(SDL_SCANCODE_KP_ENTER)), K_KP_ENTER);
    EXPECT_EQ(IN_TranslateScanCode(KeyCodes_DataOfScancode(SDL_SCANCODE_NUMLOCKCLEAR)), K_KP_NUMLOCK);
    // Put back so that tests run later in the same process start from the default assumed here.
    cl_keypad.number = 0;
}
} // namespace
