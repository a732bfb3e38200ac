// Hooks through which a controlling program (a server manager that started the dedicated server)
// reads the server's console screen and types into it: a shared block and two events whose handles
// it passes as "-HFILE", "-HPARENT" and "-HCHILD". A thread of the server serves one request each
// time the parent event is set and then sets the child event.
#pragma once

#include <cstddef>
#include <cstdint>

// Request codes, the block's first little-endian word on entry; the result replaces it.
constexpr uint32_t KHOST_WRITE_TEXT = 2; // a zero-terminated text from offset 4: typed in
constexpr uint32_t KHOST_READ_TEXT = 3;  // first and last line at 4 and 8: the screen's text from 4
constexpr uint32_t KHOST_GET_LINES = 4;  // the screen's height at 4
constexpr uint32_t KHOST_SET_LINES = 5;  // a height at 4: the screen resized to it
constexpr int KHOST_COLUMNS = 80;
constexpr int KHOST_START_LINES = 25;
constexpr size_t KHOST_MIN_BLOCK = 8; // the code and one word

// Starts the hooks when all three handles are given (non-zero). Each must be what it claims, an
// inherited shared block and two events, else "KHOST: bad handle" names it and nothing starts.
void KHOST_Start(intptr_t file, intptr_t parent, intptr_t child);
// Ends the thread and waits for it. Safe when the hooks never started, and more than once.
void KHOST_Stop();
// Whether the request thread runs.
bool KHOST_Running();
// Prints the thread left for the main thread (it calls nothing of the engine itself).
void KHOST_FlushPrints();

// Serves the request in a mapped block (at least KHOST_MIN_BLOCK bytes); unknown codes leave the
// block as it is.
void KHOST_ServeRequest(uint8_t* block, size_t size);
uint32_t KHOST_WriteInput(uint8_t* block, size_t size);
uint32_t KHOST_ReadScreenText(uint8_t* block, size_t size);
uint32_t KHOST_GetScreenLines(uint8_t* block, size_t size);
uint32_t KHOST_SetScreenLines(uint8_t* block, size_t size);
uint8_t KHOST_KeyScanCode(uint8_t character);
bool KHOST_ResizeConsole(int columns, int lines);
