// The dedicated console's input road: raw bytes through the terminal or pipe translation into
// the line editor. Completed lines must stay inside the editor's buffer and be well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/sys/sys.h"
#include "platform/console.h"

namespace {
size_t echoed;
void Echo(const char*, int length) {
    if (length < 0 || length > 3) std::abort();
    echoed += static_cast<size_t>(length);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the input kind and the editor's flags.
    console_input_state_t input{};
    input.terminal = data[0] & 1;
    sys_line_editor_t editor{};
    editor.echo = (data[0] >> 1) & 1;
    editor.return_on_bare_enter = (data[0] >> 2) & 1;
    Sys_LineEditorReset(&editor);

    for (size_t i = 1; i < size; i++) {
        uint8_t key;
        if (!TextConsole_TranslateByte(&input, data[i], &key)) continue;
        const char* line = Sys_LineEditorKey(&editor, key, Echo);
        if (editor.length < 0 || editor.length >= SYS_LINE_SIZE) std::abort();
        if (!line) continue;
        if (line < editor.line || line >= editor.line + sizeof(editor.line)) std::abort();
        size_t length = strnlen(line, sizeof(editor.line));
        if (length == sizeof(editor.line)) std::abort(); // unterminated
        if (std::strcmp(line, "\r") == 0) {
            if (!editor.return_on_bare_enter) std::abort();
            continue;
        }
        if (length < 2 || length > SYS_LINE_SIZE || line[length - 1] != '\n') std::abort();
        for (size_t j = 0; j + 1 < length; j++) {
            auto c = static_cast<uint8_t>(line[j]);
            if (c < 0x20 || c >= 0x80) std::abort();
        }
    }
    return 0;
}
