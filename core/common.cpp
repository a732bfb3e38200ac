#include "core/common.h"

#include <cstring>

int com_argc;
char** com_argv;
char com_cmdline[COM_CMDLINE_SIZE];
char com_token[COM_TOKEN_SIZE];
int standard_game = 1;
int harlune_game;
int wendel_game;

namespace {
// The vector handed out: the entries, seven more with "-safe", and the closing " " entry.
char* args_vector[COM_MAX_ARGS + COM_SAFE_ARGS + 1];
char safe_args[COM_SAFE_ARGS][10] = {"-stdvid", "-nolan", "-nosound", "-cdaudio", "-joy", "-nomouse", "-dibonly"};
char blank_arg[] = " ";

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
} // namespace

// Reads a number the way the console does: decimal, "0x" hexadecimal or a quoted character.
// The value wraps to 32 bits like the original arithmetic, without signed overflow.
int32_t Str_ToInt(const char* text) {
    uint32_t value = 0;
    bool negative = false;
    if (*text == '-') {
        negative = true;
        text++;
    }
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        while (IsHexDigit(*text)) value = value * 16 + static_cast<uint32_t>(HexValue(*text++));
    } else if (text[0] == '\'') {
        value = static_cast<uint8_t>(text[1]);
    } else {
        while (*text >= '0' && *text <= '9') value = value * 10 + static_cast<uint32_t>(*text++ - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

float Str_ToFloat(const char* text) {
    bool negative = false;
    if (*text == '-') {
        negative = true;
        text++;
    }
    double value = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        while (IsHexDigit(*text)) value = value * 16 + HexValue(*text++);
    } else if (text[0] == '\'') {
        value = static_cast<uint8_t>(text[1]);
    } else {
        // The digits are one integer; with several points only the last one counts.
        int decimals = -1;
        for (;; text++) {
            if (*text == '.') {
                decimals = 0;
            } else if (*text >= '0' && *text <= '9') {
                value = value * 10 + (*text - '0');
                if (decimals >= 0) decimals++;
            } else {
                break;
            }
        }
        for (int i = 0; i < decimals; i++) value *= 0.1;
    }
    return static_cast<float>(negative ? -value : value);
}

int COM_FindArg(const char* option) {
    for (int i = 1; i < com_argc; i++) {
        if (com_argv[i] && std::strcmp(option, com_argv[i]) == 0) return i;
    }
    return 0;
}

void COM_SetupArgs(int count, char** vector) {
    if (count > COM_MAX_ARGS) count = COM_MAX_ARGS;

    com_cmdline[0] = 0;
    size_t used = 0;
    for (int i = 0; i < count; i++) {
        size_t length = std::strlen(vector[i]);
        if (used + length + 1 > COM_CMDLINE_SIZE - 1) break;
        std::memcpy(com_cmdline + used, vector[i], length);
        com_cmdline[used + length] = ' ';
        used += length + 1;
        com_cmdline[used] = 0;
    }

    bool safe = false;
    int n = 0;
    for (; n < count; n++) {
        args_vector[n] = vector[n];
        if (std::strcmp(vector[n], "-safe") == 0) safe = true;
    }
    if (safe) {
        for (auto& arg : safe_args) args_vector[n++] = arg;
    }
    args_vector[n] = blank_arg;
    com_argc = n;
    com_argv = args_vector;

    if (COM_FindArg("-harlune")) {
        harlune_game = 1;
        standard_game = 0;
    }
    if (COM_FindArg("-wendel")) {
        wendel_game = 1;
        standard_game = 0;
    }
}

namespace {
uint32_t rand_state;
}

void COM_SeedRand(uint32_t seed) { rand_state = seed; }

int COM_Rand() {
    rand_state = rand_state * 214013u + 2531011u;
    return static_cast<int>((rand_state >> 16) & 0x7FFF);
}

void COM_Setup(const char*) {}
