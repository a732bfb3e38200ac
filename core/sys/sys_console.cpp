// The dedicated server's text console: output, the line editor over key events, and the event
// pump with its waits.
#include <cstdarg>
#include <cstring>

#include "core/host.h"
#include "core/msg.h"
#include "core/sys/khost.h"
#include "core/sys/sys.h"
#include "core/sys/sys_local.h"
#include "platform/console.h"
#include "platform/events.h"

// Both a null hook and a null result mean no remote command is being answered, so Sys_ConsolePrint
// checks for each.
sizebuf* (*sys_remote_reply)();

namespace {
// The one editor behind reading, resetting and waiting, so a half-typed line survives from one
// Sys_ReadConsoleLine call to the next.
sys_line_editor_t console_editor;

// Echo bypasses Sys_FilterTerminalText, which would turn the backspaces in "\b \b" into dots.
void EchoToConsole(const char* text, int length) { TextConsole_Write(text, length); }

// Appends in place of the reply's terminating zero, while the reply keeps 64 bytes spare.
void AppendToRconReply(sizebuf& reply, const char* text, int length) {
    // Text that does not fit is dropped whole, not cut: with a capacity of 1000 and 100 bytes of
    // text, the reply must be shorter than 836.
    if (!reply.data || reply.length < 0 || reply.length >= reply.capacity - length - 64) return;
    // The zero counts in the length, so it is taken off first; otherwise it would end the reply
    // before the new text.
    if (reply.length > 0 && reply.data[reply.length - 1] == 0) reply.length--;
    std::memcpy(reply.data + reply.length, text, static_cast<size_t>(length));
    reply.length += length;
    reply.data[reply.length++] = 0;
}
} // namespace

void Sys_FilterTerminalText(char* text, int length) {
    for (int i = 0; i < length; i++) {
        // With a signed char, bytes from 0xA0 up would be negative and pass for control
        // characters; the cast keeps them intact.
        uint8_t c = static_cast<uint8_t>(text[i]);
        bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
        if (control || (c >= 0x80 && c <= 0x9F)) text[i] = '.';
    }
}

void Sys_WriteConsoleText(const char* text) {
    char filtered[SYS_PRINT_SIZE];
    size_t length = std::strlen(text);
    // The text is const, so it is filtered in a local copy, one buffer at a time; no terminator is
    // needed because each part is written by length.
    while (length > 0) {
        size_t part = length < sizeof(filtered) ? length : sizeof(filtered);
        std::memcpy(filtered, text, part);
        Sys_FilterTerminalText(filtered, static_cast<int>(part));
        TextConsole_Write(filtered, static_cast<int>(part));
        text += part;
        length -= part;
    }
}

void Sys_ConsolePrint(const char* format, ...) {
    char text[SYS_PRINT_SIZE];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0) return;
    // The length is measured again because vsnprintf returns what the full text would have needed,
    // even when it was cut to the buffer.
    int length = static_cast<int>(std::strlen(text));

    if (cx_demorvek.number != 0) {
        for (int i = 0; i < length; i++) text[i] = static_cast<char>(demorvek_table[static_cast<uint8_t>(text[i])]);
        length = static_cast<int>(std::strlen(text)); // a byte that maps to 0 ends the text
    }
    // A remote console command is answered on a listen server too.
    if (sizebuf* reply = sys_remote_reply ? sys_remote_reply() : nullptr) AppendToRconReply(*reply, text, length);
    if (!sys_dedicated) return;
    Sys_WriteConsoleText(text);
}

// Leaves echo and return_on_bare_enter as they were; Sys_ResetConsoleInput clears the latter
// itself.
void Sys_LineEditorReset(sys_line_editor_t* editor) {
    editor->length = 0;
    editor->line[0] = 0;
}

// Returns the finished line on Enter, otherwise null. The result points into the editor, so it
// must be used before the next key is fed in.
const char* Sys_LineEditorKey(sys_line_editor_t* editor, uint8_t character,
                              void (*write)(const char* text, int length)) {
    auto echo = [&](const char* text, int length) {
        if (editor->echo && write) write(text, length);
    };
    if (editor->length < 0 || editor->length >= SYS_LINE_SIZE) editor->length = 0;

    if (character == '\r') {
        echo("\r\n", 2);
        if (editor->length > 0) {
            // The length can be SYS_LINE_SIZE - 1 here, so the terminating zero may land at index
            // SYS_LINE_SIZE. "ab" comes back as "ab\n".
            editor->line[editor->length] = '\n';
            editor->line[editor->length + 1] = 0;
            editor->length = 0;
            return editor->line;
        }
        // Lets Sys_WaitForEnter notice Enter on an empty line, which otherwise gives null like an
        // unfinished one.
        if (editor->return_on_bare_enter) {
            editor->line[0] = '\r';
            editor->line[1] = 0;
            return editor->line;
        }
        return nullptr;
    }
    if (character == 0x08) {
        echo("\b \b", 3);
        if (editor->length > 0) editor->length--;
        return nullptr;
    }
    if (character < 0x20 || character >= 0x80) return nullptr;
    char c = static_cast<char>(character);
    echo(&c, 1);
    editor->line[editor->length] = c;
    // The line wraps: a 257th character overwrites the first.
    editor->length = (editor->length + 1) % SYS_LINE_SIZE;
    return nullptr;
}

bool Sys_OpenDedicatedConsole() {
    if (!TextConsole_Open()) return false;
    Sys_LineEditorReset(&console_editor);
    console_editor.echo = TextConsole_IsTerminal();
    return true;
}

// Stops at the first finished line, so a caller wanting all pending input calls again until null.
const char* Sys_ReadConsoleLine() {
    if (!sys_dedicated) return nullptr;
    KHOST_FlushPrints();
    TextConsole_PollInput();
    console_key_t key;
    while (TextConsole_NextKey(&key)) {
        // Key presses are only half a key stroke; the release carries it.
        if (key.key_down) continue;
        const char* line = Sys_LineEditorKey(&console_editor, key.character, EchoToConsole);
        if (line) return line;
    }
    return nullptr;
}

void Sys_ResetConsoleInput() {
    TextConsole_ClearKeys();
    Sys_LineEditorReset(&console_editor);
    console_editor.return_on_bare_enter = 0;
}

void Sys_WaitForEnter(double seconds) {
    if (!TextConsole_IsTerminal()) return;
    console_editor.return_on_bare_enter = 1;
    double start = Sys_Seconds();
    for (;;) {
        if (Sys_ReadConsoleLine()) return;
        // Tested after the read, so a line that arrived before the input ended is still taken.
        if (TextConsole_InputEnded()) return;
        double left = seconds - (Sys_Seconds() - start);
        if (left <= 0) return;
        // Waits in slices of at most 100 ms; the added 1 rounds up, so 0.0004 seconds left gives 1
        // ms instead of a zero wait.
        int ms = left > 0.1 ? 100 : static_cast<int>(left * 1000) + 1;
        TextConsole_WaitForInput(ms);
    }
}

// Keeps the dedicated frame loop from spinning while it waits for sys_ticrate to pass.
void Sys_Nap() { Events_Sleep(1); }

void Sys_PumpMessages() {
    while (Events_Pending()) {
        // RunFrames sets this while the window is idle; a pending event clears it so the next
        // refresh is not skipped.
        sys_skip_next_refresh = 0;
        if (Events_DispatchHeld() == EVENT_QUIT) Sys_CleanExit();
    }
}

void Sys_WaitForInput(int milliseconds) { Events_WaitForInput(milliseconds); }
