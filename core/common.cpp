/*
 * Engine-wide helpers: program arguments, text and number parsing, path editing, byte order,
 * linked lists, random numbers and CRC-16. COM_SetupArgs has to run first, because COM_FindArg
 * searches the vector it builds and COM_Setup publishes the joined text it leaves in com_cmdline.
 * Several results live in static storage: COM_NextToken leaves its word in com_token, while
 * COM_FormatTemp and COM_ExtensionOf return buffers that their next call overwrites. The helpers
 * given a size cut the text or return false when it does not fit; Str_Copy and Str_Append leave
 * the room to the caller.
 */
#include "core/common.h"

#include <array>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/filesys.h"

// Does not count the closing " " entry, so com_argv[com_argc] can still be read after
// COM_SetupArgs.
int com_argc;
char** com_argv;
char com_cmdline[COM_CMDLINE_SIZE];
char com_token[COM_TOKEN_SIZE];
// Cleared as soon as COM_SetupArgs finds either game option. The other two flags are independent,
// so both can be 1 together.
int standard_game = 1;
int harlune_game;
int wendel_game;
// Not a server variable: rule queries would show the command line to any peer.
cvar_rec_t cmdline = CVAR("cmdline", "0");

namespace {
// The vector handed out: the entries, seven more with "-safe", and the closing " " entry.
char* args_vector[COM_MAX_ARGS + COM_SAFE_ARGS + 1];
// Writable arrays rather than literals, since args_vector hands out plain char pointers to them.
char safe_args[COM_SAFE_ARGS][10] = {"-stdvid", "-nolan", "-nosound", "-cdaudio", "-joy", "-nomouse", "-dibonly"};
char blank_arg[] = " ";
char temp_text[COM_TEMP_SIZE];
char extension_text[COM_EXTENSION_SIZE];

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that IsHexDigit accepted; anything else falls through to the upper-case
// formula and gives a meaningless number.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
// Folds ASCII letters only, whatever the locale; bytes of 0x80 and above compare as they are.
unsigned char FoldUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }
} // namespace

// The lists are circular, so an empty head points at itself and insertion and removal need no null
// tests.
void Link_Clear(link_t* node) { node->prev = node->next = node; }

// Only the neighbours are changed. The node keeps its old pointers, so it must be linked when this
// is called and must not be removed twice.
void Link_Remove(link_t* node) {
    node->next->prev = node->prev;
    node->prev->next = node->next;
}

void Link_InsertBefore(link_t* node, link_t* before) {
    node->next = before;
    // The old predecessor has to be read before the last line overwrites before->prev. Passing the
    // list head as before appends at the tail.
    node->prev = before->prev;
    node->prev->next = node;
    node->next->prev = node;
}

void Mem_Fill(void* buffer, int byte, int size) {
    // A negative size would turn into a huge size_t, so it is treated like zero.
    if (size > 0) std::memset(buffer, byte, static_cast<size_t>(size));
}

void Mem_Copy(void* destination, const void* source, int count) {
    // memmove allows the two ranges to overlap.
    if (count > 0) std::memmove(destination, source, static_cast<size_t>(count));
}

void Str_Copy(char* destination, const char* source) {
    while ((*destination++ = *source++) != 0) {
    }
}

void Str_CopyN(char* destination, const char* source, int n) {
    while (n > 0 && *source) {
        *destination++ = *source++;
        n--;
    }
    // The terminator is written only when room is left: "abcd" with n = 4 fills four bytes and
    // leaves them unterminated. The rest of the buffer is not padded.
    if (n > 0) *destination = 0;
}

int Str_Length(const char* text) { return static_cast<int>(std::strlen(text)); }

char* Str_FindLastChar(char* text, char character) { return std::strrchr(text, character); }
const char* Str_FindLastChar(const char* text, char character) { return std::strrchr(text, character); }

void Str_Append(char* destination, const char* source) { Str_Copy(destination + std::strlen(destination), source); }

// Returns only 0 or -1, as the other compare functions here do, so the result tests equality and
// cannot sort.
int Str_Compare(const char* a, const char* b) { return std::strcmp(a, b) == 0 ? 0 : -1; }

int Str_CompareN(const char* a, const char* b, int n) {
    for (int i = 0; i < n; i++) {
        if (a[i] != b[i]) return -1;
        if (!a[i]) return 0;
    }
    return 0;
}

int Str_CompareNoCaseN(const char* a, const char* b, int n) {
    for (int i = 0; i < n; i++) {
        unsigned char ca = FoldUpper(static_cast<unsigned char>(a[i]));
        unsigned char cb = FoldUpper(static_cast<unsigned char>(b[i]));
        if (ca != cb) return -1;
        if (!ca) return 0;
    }
    return 0;
}

int Str_CompareNoCase(const char* a, const char* b) { return Str_CompareNoCaseN(a, b, 99999); }

// Reads a number the way the console does: decimal, "0x" hexadecimal or a quoted character.
// The value wraps to 32 bits like the original arithmetic, without signed overflow.
int32_t Str_ToInt(const char* text) {
    // Unsigned arithmetic makes overflow wrap: "4294967295" comes out as -1. Blanks and '+' are
    // not skipped, so text starting with them gives 0.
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
        // The closing quote is not looked at: 'A gives 65, and a lone quote reads the terminator
        // and gives 0.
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
                // Each point restarts the count of decimals: "1.25" collects 125 with two decimals
                // and gives 1.25, while "1.2.5" collects 125 with one and gives 12.5. An exponent
                // letter ends the number.
                decimals = 0;
            } else if (*text >= '0' && *text <= '9') {
                value = value * 10 + (*text - '0');
                if (decimals >= 0) decimals++;
            } else {
                break;
            }
        }
        // Without a point decimals is still -1 and the loop does not run.
        for (int i = 0; i < decimals; i++) value *= 0.1;
    }
    return static_cast<float>(negative ? -value : value);
}

void Str_CopyBounded(char* destination, const char* source, size_t size) {
    // With size 0 the subtraction below would wrap and let the whole source through.
    if (size == 0) return;
    size_t length = std::strlen(source);
    if (length > size - 1) length = size - 1;
    std::memcpy(destination, source, length);
    destination[length] = 0;
}

void Str_FormatBounded(char* destination, size_t size, const char* format, ...) {
    if (size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(destination, size, format, args);
    va_end(args);
}

// The text lasts until the next call, so two results cannot be used in one expression, and an
// earlier result must not be an argument.
char* COM_FormatTemp(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(temp_text, sizeof(temp_text), format, args);
    va_end(args);
    return temp_text;
}

int16_t Byte_SwapShort(int16_t value) { return static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(value))); }
int16_t Byte_KeepShort(int16_t value) { return value; }
int32_t Byte_SwapLong(int32_t value) { return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(value))); }
int32_t Byte_KeepLong(int32_t value) { return value; }
float Byte_SwapFloat(float value) {
    // Swaps the bit pattern, not the number; a swapped float is only good for storing or swapping
    // back.
    return std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(value)));
}
float Byte_KeepFloat(float value) { return value; }

// The machine's order is known when compiling, so the choice needs no start-up step.
namespace {
// Swapping twice restores a value, so the same Big or Little function serves for both reading and
// writing.
constexpr bool kLittleHost = std::endian::native == std::endian::little;
}
int16_t BigShort(int16_t value) { return kLittleHost ? Byte_SwapShort(value) : Byte_KeepShort(value); }
int16_t LittleShort(int16_t value) { return kLittleHost ? Byte_KeepShort(value) : Byte_SwapShort(value); }
int32_t BigLong(int32_t value) { return kLittleHost ? Byte_SwapLong(value) : Byte_KeepLong(value); }
int32_t LittleLong(int32_t value) { return kLittleHost ? Byte_KeepLong(value) : Byte_SwapLong(value); }
float BigFloat(float value) { return kLittleHost ? Byte_SwapFloat(value) : Byte_KeepFloat(value); }
float LittleFloat(float value) { return kLittleHost ? Byte_KeepFloat(value) : Byte_SwapFloat(value); }

const char* COM_PathTail(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

namespace {
// Copies count bytes and a terminator when they fit; otherwise as many as fit.
bool CopyPart(char* out, size_t out_size, const char* from, size_t count) {
    if (out_size == 0) return false;
    // Strictly less, because the terminator needs a byte too. A false return still leaves
    // terminated, shortened text unless out_size is 0.
    bool fits = count < out_size;
    if (!fits) count = out_size - 1;
    std::memcpy(out, from, count);
    out[count] = 0;
    return fits;
}

// The '.' of the last path element's extension, or null.
const char* LastElementDot(const char* path) {
    // Looking only at the tail keeps a '.' in a directory name from counting: "pack.d/start" has
    // no extension here.
    const char* dot = std::strrchr(COM_PathTail(path), '.');
    return dot;
}
} // namespace

bool COM_RemoveExtension(const char* path, char* out, size_t out_size) {
    const char* dot = std::strrchr(path, '.');
    size_t length = dot ? static_cast<size_t>(dot - path) : std::strlen(path);
    return CopyPart(out, out_size, path, length);
}

// Across '/' on purpose: the last '.' of the whole path counts, as users of it expect.
const char* COM_ExtensionOf(const char* path) {
    const char* dot = std::strrchr(path, '.');
    if (!dot) {
        extension_text[0] = 0;
        return extension_text;
    }
    Str_CopyBounded(extension_text, dot + 1, sizeof(extension_text));
    return extension_text;
}

bool COM_BaseNameOf(const char* path, char* out, size_t out_size) {
    const char* dot = std::strrchr(path, '.');
    const char* start = path;
    if (dot) {
        // Walks back from the '.' to just after the nearest '/': for "progs/player.mdl" start is
        // 6, the dot is at 12, and "player" is copied. With no '/' start remains the beginning of
        // the path.
        for (const char* p = dot; p > path; p--) {
            if (p[-1] == '/') {
                start = p;
                break;
            }
        }
    }
    // A path without a '.', or with nothing before it as in ".cfg", gets this placeholder name.
    if (!dot || dot - start < 1) return CopyPart(out, out_size, "?model?", 7);
    return CopyPart(out, out_size, start, static_cast<size_t>(dot - start));
}

// The extension brings its own '.', since the old one is overwritten: "maps/start.bsp" with ".lit"
// keeps 10 bytes, adds 4 and needs 15 with the terminator. When that does not fit, the path stays
// unchanged.
bool COM_SetExtension(char* path, size_t path_size, const char* extension) {
    char* dot = const_cast<char*>(LastElementDot(path));
    size_t keep = dot ? static_cast<size_t>(dot - path) : std::strlen(path);
    size_t add = std::strlen(extension);
    if (add > COM_SET_EXTENSION_MAX) add = COM_SET_EXTENSION_MAX;
    if (keep + add + 1 > path_size) return false;
    std::memcpy(path + keep, extension, add);
    path[keep + add] = 0;
    return true;
}

bool COM_EnsureExtension(char* path, size_t path_size, const char* extension) {
    // An existing extension is kept even if it differs from the one asked for.
    if (LastElementDot(path)) return true;
    size_t keep = std::strlen(path);
    size_t add = std::strlen(extension);
    if (keep + add + 1 > path_size) return false;
    std::memcpy(path + keep, extension, add + 1);
    return true;
}

namespace {
bool IsSingleCharToken(unsigned char c) {
    return c == '{' || c == '}' || c == ')' || c == '(' || c == '\'' || c == ':';
}
// Bytes of 0x80 and above are blanks to the tokenizer, between words and inside them.
bool IsBlank(unsigned char c) { return c <= ' ' || c >= 0x80; }
} // namespace

// Returns the place to continue from, or null when no token is left. Callers must test the pointer
// and not com_token, because a quoted "" is a valid empty token. Overlong tokens are cut to
// COM_TOKEN_SIZE - 1 characters but consumed whole.
const char* COM_NextToken(const char* text) {
    com_token[0] = 0;
    if (!text) return nullptr;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);

    for (;;) {
        while (*p && IsBlank(*p)) p++;
        if (!*p) return nullptr;
        // Comments are recognised only where a token could start; "a//b" stays one word.
        if (p[0] == '/' && p[1] == '/') {
            while (*p && *p != '\n') p++;
            continue;
        }
        break;
    }

    int length = 0;
    if (*p == '"') {
        p++;
        while (*p && *p != '"') {
            if (length < COM_TOKEN_SIZE - 1) com_token[length++] = static_cast<char>(*p);
            p++;
        }
        com_token[length] = 0;
        // An unclosed quote runs to the end of the text and leaves the pointer on the terminator,
        // so the next call returns null.
        if (*p == '"') p++;
        return reinterpret_cast<const char*>(p);
    }

    if (IsSingleCharToken(*p)) {
        com_token[0] = static_cast<char>(*p);
        com_token[1] = 0;
        return reinterpret_cast<const char*>(p + 1);
    }

    // ':' ends no word; it is a token of its own only where a token starts.
    do {
        // The first character is taken untested. "ip:27" is one word, whereas ":27" gives ":" and
        // then "27".
        if (length < COM_TOKEN_SIZE - 1) com_token[length++] = static_cast<char>(*p);
        p++;
    } while (*p && !IsBlank(*p) && (*p == ':' || !IsSingleCharToken(*p)));
    com_token[length] = 0;
    return reinterpret_cast<const char*>(p);
}

// Starts at 1 to skip the program name, which frees 0 to mean "not found".
int COM_FindArg(const char* option) {
    for (int i = 1; i < com_argc; i++) {
        if (com_argv[i] && std::strcmp(option, com_argv[i]) == 0) return i;
    }
    return 0;
}

namespace {
bool EndsWithPassword(const char* word) {
    static const char kTail[] = "PASSWORD";
    size_t length = std::strlen(word);
    size_t tail = sizeof(kTail) - 1;
    if (length < tail) return false;
    return Str_CompareNoCase(word + length - tail, kTail) == 0;
}
} // namespace

void COM_SetupArgs(int count, char** vector) {
    if (count > COM_MAX_ARGS) count = COM_MAX_ARGS;
    if (count < 0) count = 0;

    // The joined text is shown to users and written into config.cfg, so passwords given on the
    // command line are masked and control bytes cannot break its comment line.
    com_cmdline[0] = 0;
    size_t used = 0;
    for (int i = 0; i < count; i++) {
        // The word after any option ending in "password", in any case, is masked here only;
        // args_vector keeps the real one.
        const char* word = (i > 0 && EndsWithPassword(vector[i - 1])) ? "********" : vector[i];
        size_t length = std::strlen(word);
        // Room is needed for the word, its trailing space and the terminator. The first word that
        // does not fit ends the joined text, but the argument vector still receives them all.
        if (used + length + 1 > COM_CMDLINE_SIZE - 1) break;
        for (size_t k = 0; k < length; k++) {
            unsigned char c = static_cast<unsigned char>(word[k]);
            com_cmdline[used + k] = (c < ' ' || c == 0x7F) ? ' ' : static_cast<char>(c);
        }
        com_cmdline[used + length] = ' ';
        used += length + 1;
        com_cmdline[used] = 0;
    }

    bool safe = false;
    int n = 0;
    for (; n < count; n++) {
        // Stores pointers, not copies, so the caller's strings must outlive all use of com_argv.
        args_vector[n] = vector[n];
        if (std::strcmp(vector[n], "-safe") == 0) safe = true;
    }
    if (safe) {
        for (auto& arg : safe_args) args_vector[n++] = arg;
    }
    // An option in last place can have its value read at index + 1 and finds " " there.
    args_vector[n] = blank_arg;
    // Both must be set before the COM_FindArg calls below, which search them.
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
    // The low bits of this kind of generator repeat quickly, so the result is taken from bits 16
    // to 30, giving 0 to 32767. Seed 1 makes the state 2745024 and returns 41; equal seeds repeat
    // the same sequence.
    rand_state = rand_state * 214013u + 2531011u;
    return static_cast<int>((rand_state >> 16) & 0x7FFF);
}

void COM_Setup(const char*) {
    Cvar_RegisterVariable(&cmdline, nullptr);
    Cvar_Set("cmdline", com_cmdline);
    // Adding a command is fatal once the host is initialized, so COM_Setup has to run before that.
    Cmd_AddCommand("path", COM_PrintSearchPath);
    COM_SetupSearchPath();
}

namespace {
constexpr std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; i++) {
        uint16_t value = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; bit++) {
            // Shifts the top bit out first and applies the polynomial 0x1021 whenever that bit was
            // set. Entry 1 starts as 0x0100, reaches 0x8000 after seven shifts and ends as 0x1021.
            value = (value & 0x8000) ? static_cast<uint16_t>((value << 1) ^ 0x1021) : static_cast<uint16_t>(value << 1);
        }
        table[static_cast<size_t>(i)] = value;
    }
    return table;
}
constexpr std::array<uint16_t, 256> crc_table = MakeCrcTable();
} // namespace

void CRC16_Start(uint16_t* value) { *value = 0xFFFF; }

// The checksum's high byte, combined with the new byte, picks the table entry. From 0xFFFF, byte
// 0xFF picks entry 0 and leaves 0xFF00.
void CRC16_AddByte(uint16_t* value, uint8_t byte) {
    *value = static_cast<uint16_t>((*value << 8) ^ crc_table[((*value >> 8) ^ byte) & 0xFF]);
}

// Same result as CRC16_Start followed by CRC16_AddByte for each byte, so data arriving in pieces
// can be summed that way. An empty block gives 0xFFFF.
uint16_t CRC16_Block(const uint8_t* bytes, size_t count) {
    uint16_t value;
    CRC16_Start(&value);
    for (size_t i = 0; i < count; i++) CRC16_AddByte(&value, bytes[i]);
    return value;
}
