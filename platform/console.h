// The dedicated server's text console on standard input and output. A terminal is put into raw
// mode (no line buffering, no echo; Ctrl+C still interrupts) and put back on every way out,
// including fatal signals and job control; a pipe or file is read as it is. Input arrives as key
// events in a queue that other threads may feed too.
#pragma once

#include <cstdint>

struct console_key_t {
    uint8_t character;
    uint8_t key_down; // 1 for a press, 0 for a release
};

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
