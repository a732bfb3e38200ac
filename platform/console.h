// The dedicated server's text console on standard input and output. A terminal is put into raw
// mode (no line buffering, no echo; Ctrl+C still interrupts) and put back on every way out,
// including fatal signals and job control; a pipe or file is read as it is. Input arrives as key
// events in a queue that other threads may feed too.
#pragma once

#include <cstdint>

struct console_key_t {
    uint8_t character;
    uint8_t key_down; // 1 for a press, 0 for a release
    // What a keyboard would have reported with it; 0 for keys read from a terminal or a pipe.
    uint8_t virtual_key;
    uint8_t scan_code;
    uint32_t control_state; // CONSOLE_CAPSLOCK_ON for a capital
};

constexpr uint32_t CONSOLE_CAPSLOCK_ON = 0x80;

constexpr int CONSOLE_KEY_QUEUE_SIZE = 4096;

// Opens the console on standard input and output; false when the output is not open.
bool TextConsole_Open();
// The same on other descriptors (tests).
bool TextConsole_OpenOn(int input_fd, int output_fd);
// Puts the terminal back. Safe when never opened, and more than once.
void TextConsole_Close();
bool TextConsole_IsOpen();
// The input is an interactive terminal.
bool TextConsole_IsTerminal();
// The input reached its end (or failed); it is not read again.
bool TextConsole_InputEnded();

// Moves what the input has ready into the key queue, as much as the queue has room for: the
// rest stays in the input for a later call, so nothing typed or piped is lost. Never blocks. A
// terminal gives one release per byte; Enter is '\r' ('\n', '\r' and "\r\n" alike), Backspace
// 0x08, and the escape sequences of cursor and function keys are dropped whole. Main thread only.
void TextConsole_PollInput();
// Waits up to the given time for input, or returns at once when keys are queued or the input ended.
void TextConsole_WaitForInput(int milliseconds);

// The key queue; safe from any thread. A key that does not fit is refused (false) and stays
// the caller's to offer again.
bool TextConsole_PushKey(console_key_t key);
bool TextConsole_NextKey(console_key_t* key);
void TextConsole_ClearKeys();

// Unbuffered output to the console and to the error stream; a stream that cannot take more is
// skipped rather than waited on forever.
void TextConsole_Write(const char* bytes, int length);
void TextConsole_WriteError(const char* bytes, int length);

// How raw input bytes become keys (exposed for tests).
struct console_input_state_t {
    int terminal;  // escape sequences are parsed only on a terminal
    int escape;    // 0 none, 1 after ESC, 2 inside ESC [, 3 after ESC O
    int last_cr;   // the previous byte was a carriage return
};
// Returns 1 and sets the character when the byte completes a key.
int TextConsole_TranslateByte(console_input_state_t* state, uint8_t byte, uint8_t* character);

// The console's screen as a window console keeps it: a grid of cells and a cursor, fed with every
// byte TextConsole_Write sends. Printable bytes fill cells and wrap at the last column; '\n' goes
// to the start of the next line, '\r' to the start of this one, '\b' one cell left, '\t' to the
// next multiple of 8; other control bytes are ignored. Below the last line the grid scrolls. Kept
// only once a size was asked for (the console hooks do); every call is safe from any thread.
constexpr int CONSOLE_SCREEN_MAX_COLUMNS = 255;
constexpr int CONSOLE_SCREEN_MAX_LINES = 1000;

// Starts the grid or resizes it, keeping the newest lines (those up to the cursor's); false, and
// nothing changes, outside 1..CONSOLE_SCREEN_MAX_COLUMNS by 1..CONSOLE_SCREEN_MAX_LINES.
bool TextConsole_ScreenResize(int columns, int lines);
// 0 while no grid is kept.
int TextConsole_ScreenLines();
int TextConsole_ScreenColumns();
void TextConsole_ScreenCursor(int* column, int* line);
// Copies `count` whole lines from line `first` on, one after the other, at most `limit` bytes;
// returns the bytes copied (lines outside the grid give none).
int64_t TextConsole_ScreenRead(int64_t first, int64_t count, char* out, int64_t limit);
// What TextConsole_Write feeds the grid with; a no-op while none is kept.
void TextConsole_ScreenFeed(const char* bytes, int length);
// Drops the grid (the state before any size was asked for).
void TextConsole_ScreenDrop();
