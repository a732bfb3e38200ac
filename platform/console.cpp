/*
 * Turns bytes from a terminal, pipe or file into queued keys, and sends output both to a
 * descriptor and to an in-memory grid of characters. Polling reads what is ready, passes it byte
 * by byte through the translator and pushes the resulting keys on a ring, from whose head they are
 * taken. One console record holds the descriptors and the saved and raw terminal settings, and the
 * signal handlers use it too. The ring and the grid each have a mutex of their own; the record has
 * none. Input is read only after an open, while the ring and the grid work without one.
 */
#include "platform/console.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <vector>
#include <unistd.h>

namespace {
struct console_state_t {
    bool open = false;
    int input_fd = -1;
    int output_fd = 1;
    bool input_ended = true;
    console_input_state_t translate{};

    // Terminal state, also read by the signal handlers.
    bool terminal = false;
    termios saved{};
    termios raw{};
    // Raised once the raw settings are in force and cleared on restoring, so a repeated restore
    // does nothing and settings that were never replaced are not written back.
    volatile sig_atomic_t raw_applied = 0;
    bool handlers_installed = false;
    bool exit_hook_registered = false;
};
console_state_t console;

std::mutex key_mutex;
std::array<console_key_t, CONSOLE_KEY_QUEUE_SIZE> key_queue;
// The index of the oldest key and the number queued. The next free slot is their sum modulo the
// size: head 4095 with 2 keys gives 4097 % 4096 = slot 1.
int key_head, key_count;

// Job control only stops readers and writers of the controlling terminal; any other terminal
// counts as ours.
bool InForeground(int fd) {
    pid_t group = tcgetpgrp(fd);
    return group == -1 || group == getpgrp();
}

// Async-signal-safe: only tcsetattr.
void RestoreTerminal() {
    if (console.raw_applied) {
        tcsetattr(console.input_fd, TCSANOW, &console.saved);
        console.raw_applied = 0;
    }
}

void ApplyRawMode() {
    // A background job changing the terminal would be stopped; it waits until brought forward.
    if (!console.terminal || console.raw_applied || !InForeground(console.input_fd)) return;
    // The flag stays 0 when the call fails, so the next poll of the terminal tries again.
    if (tcsetattr(console.input_fd, TCSANOW, &console.raw) == 0) console.raw_applied = 1;
}

// Fatal signals: put the terminal back, then let the earlier handler (or the default) act.
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
// Entry i is the action that fatal_signals[i] had before ours, filled at installation and put back
// by the handler.
struct sigaction previous_fatal[sizeof(fatal_signals) / sizeof(fatal_signals[0])];

void OnFatalSignal(int sig) {
    RestoreTerminal();
    for (size_t i = 0; i < sizeof(fatal_signals) / sizeof(fatal_signals[0]); i++) {
        if (fatal_signals[i] != sig) continue;
        // The earlier action must be back before the signal comes again, or this handler would be
        // entered once more instead.
        sigaction(sig, &previous_fatal[i], nullptr);
        // A fault repeats when the handler returns; a sent signal must be raised again.
        if (sig == SIGABRT || sig == SIGQUIT) raise(sig);
        return;
    }
}

// Restores the terminal for whoever uses it while the job is stopped. The default action has to be
// set before the raise, since the signal would otherwise run this handler again and not stop the
// job. OnContinue reinstalls it.
void OnStop(int) {
    int saved_errno = errno;
    RestoreTerminal();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP); // delivered, and the job stopped, once this handler returns
    errno = saved_errno;
}

// Undoes both steps of OnStop: the stop handler is set again, then raw mode. A job continued in
// the background leaves the terminal alone, and a later poll from the foreground applies raw mode.
void OnContinue(int) {
    int saved_errno = errno;
    struct sigaction stop{};
    stop.sa_handler = OnStop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &stop, nullptr);
    if (console.terminal && !console.raw_applied && InForeground(console.input_fd) &&
        tcsetattr(console.input_fd, TCSANOW, &console.raw) == 0)
        console.raw_applied = 1;
    errno = saved_errno;
}

void InstallTerminalHandlers() {
    // A second installation would record OnFatalSignal as its own predecessor, and a fault would
    // then return to it endlessly.
    if (console.handlers_installed) return;
    console.handlers_installed = true;
    for (size_t i = 0; i < sizeof(fatal_signals) / sizeof(fatal_signals[0]); i++) {
        struct sigaction action{};
        action.sa_handler = OnFatalSignal;
        sigemptyset(&action.sa_mask);
        // Keeps the signal unblocked inside its handler, so the raise there takes effect at once.
        action.sa_flags = SA_NODEFER;
        sigaction(fatal_signals[i], &action, &previous_fatal[i]);
    }
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = OnStop;
    sigaction(SIGTSTP, &action, nullptr);
    action.sa_handler = OnContinue;
    sigaction(SIGCONT, &action, nullptr);
}

// A write may take only part of the text: if 4 of 10 bytes go out, the next call starts at offset
// 4 with 6 left. Errors other than an interruption or a full stream drop the rest without a
// report.
void WriteAll(int fd, const char* bytes, int length) {
    int done = 0;
    while (done < length) {
        ssize_t n = write(fd, bytes + done, static_cast<size_t>(length - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // A non-blocking stream that is full: wait a little, then give up on this text.
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 100) > 0) continue;
        }
        return;
    }
}

void EndInput() {
    console.input_ended = true;
}
} // namespace

// Runs as a state machine whose state lives with the caller, so a sequence split between two reads
// is still recognised. ESC [ 1 ; 5 C moves escape to 1, then 2, swallows the three parameter
// bytes, and ends at C with no key given.
int TextConsole_TranslateByte(console_input_state_t* state, uint8_t byte, uint8_t* character) {
    if (state->terminal) {
        switch (state->escape) {
        case 1:
            if (byte == '[') {
                state->escape = 2;
                return 0;
            }
            if (byte == 'O') {
                state->escape = 3;
                return 0;
            }
            state->escape = 0; // a lone escape (or Alt with a key): the key goes on alone
            break;
        case 2:
            if (byte >= 0x20 && byte <= 0x3F) return 0; // parameters and intermediates
            state->escape = 0;
            // A byte outside both ranges breaks the sequence off and is treated as a key: ESC [
            // followed by '\r' still gives Enter.
            if (byte >= 0x40 && byte <= 0x7E) return 0; // the final byte ends the key
            break;
        case 3:
            state->escape = 0;
            if (byte >= 0x40 && byte <= 0x7E) return 0;
            break;
        default:
            break;
        }
        if (byte == 0x1B) {
            state->escape = 1;
            // A '\n' that follows an escape sequence is an Enter of its own, not the second half
            // of an earlier '\r'.
            state->last_cr = 0;
            return 0;
        }
    }
    // The old flag is read before this byte replaces it. In "\r\n\n" the first '\n' is dropped and
    // clears the flag, so the second one counts and two Enters result.
    bool after_cr = state->last_cr != 0;
    state->last_cr = byte == '\r';
    if (byte == '\n') {
        if (after_cr) return 0; // the second half of "\r\n"
        byte = '\r';
    } else if (byte == 0x7F) {
        byte = 0x08;
    }
    *character = byte;
    return 1;
}

bool TextConsole_Open() { return TextConsole_OpenOn(0, 1); }

bool TextConsole_OpenOn(int input_fd, int output_fd) {
    // Must come first: it restores the previous terminal while its descriptor and saved settings
    // are still in the record.
    TextConsole_Close();
    if (fcntl(output_fd, F_GETFD) == -1) return false;
    console.open = true;
    console.input_fd = input_fd;
    console.output_fd = output_fd;
    // A missing input is no failure; the console opens for output alone, with its input already
    // ended.
    console.input_ended = fcntl(input_fd, F_GETFD) == -1;
    // True only when the current settings were also read into saved, so there is something to put
    // back.
    console.terminal = !console.input_ended && isatty(input_fd) && tcgetattr(input_fd, &console.saved) == 0;
    console.translate = console_input_state_t{};
    console.translate.terminal = console.terminal;
    if (console.terminal) {
        console.raw = console.saved;
        console.raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        console.raw.c_cc[VMIN] = 1;
        console.raw.c_cc[VTIME] = 0;
        if (!console.exit_hook_registered) {
            console.exit_hook_registered = true;
            std::atexit(TextConsole_Close);
        }
        // The handlers go in before raw mode, so the terminal is not switched while nothing would
        // restore it on a signal.
        InstallTerminalHandlers();
        ApplyRawMode();
    }
    return true;
}

void TextConsole_Close() {
    // Needs input_fd, so it runs before the descriptor is forgotten. The descriptors themselves
    // are not closed here, and queued keys and the grid stay.
    RestoreTerminal();
    console.open = false;
    console.terminal = false;
    console.input_ended = true;
    // The descriptors may be reused for anything once closed; output falls back to stdout.
    console.input_fd = -1;
    console.output_fd = 1;
}

bool TextConsole_IsOpen() { return console.open; }
bool TextConsole_IsTerminal() { return console.open && console.terminal; }
bool TextConsole_InputEnded() { return !console.open || console.input_ended; }

void TextConsole_PollInput() {
    if (!console.open || console.input_ended) return;
    if (console.terminal) {
        // Reading the terminal from the background would stop the whole program.
        if (!InForeground(console.input_fd)) return;
        ApplyRawMode();
    }
    for (;;) {
        // A byte makes at most one key, so reading no more than the queue's room loses none.
        int room;
        {
            std::lock_guard<std::mutex> hold(key_mutex);
            room = CONSOLE_KEY_QUEUE_SIZE - key_count;
        }
        if (room <= 0) return;
        pollfd p{console.input_fd, POLLIN, 0};
        // The zero timeout only asks whether data is there, which keeps the read below from
        // blocking.
        int ready = poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        if (p.revents & POLLNVAL) {
            EndInput();
            return;
        }
        uint8_t bytes[256];
        // With 4000 keys queued the room is 96, so at most 96 bytes are read although the buffer
        // holds 256.
        size_t want = room < static_cast<int>(sizeof(bytes)) ? static_cast<size_t>(room) : sizeof(bytes);
        ssize_t n = read(console.input_fd, bytes, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        // Zero is the end of the input. Temporary errors were sorted out above, so a negative
        // result here ends it too.
        if (n <= 0) {
            EndInput();
            return;
        }
        for (ssize_t i = 0; i < n; i++) {
            uint8_t character;
            if (TextConsole_TranslateByte(&console.translate, bytes[i], &character))
                TextConsole_PushKey(console_key_t{character, 0});
        }
        // A short read means the input is drained for now; a full one may have left more, so the
        // loop goes round again.
        if (static_cast<size_t>(n) < want) return;
    }
}

void TextConsole_WaitForInput(int milliseconds) {
    {
        std::lock_guard<std::mutex> hold(key_mutex);
        if (key_count > 0) return;
    }
    if (!console.open || console.input_ended) return;
    pollfd p{console.input_fd, POLLIN, 0};
    // poll would take a negative time as waiting without limit, hence the 0.
    poll(&p, 1, milliseconds < 0 ? 0 : milliseconds);
}

bool TextConsole_PushKey(console_key_t key) {
    std::lock_guard<std::mutex> hold(key_mutex);
    if (key_count >= CONSOLE_KEY_QUEUE_SIZE) return false;
    key_queue[static_cast<size_t>((key_head + key_count) % CONSOLE_KEY_QUEUE_SIZE)] = key;
    key_count++;
    return true;
}

bool TextConsole_NextKey(console_key_t* key) {
    std::lock_guard<std::mutex> hold(key_mutex);
    if (key_count == 0) return false;
    *key = key_queue[static_cast<size_t>(key_head)];
    key_head = (key_head + 1) % CONSOLE_KEY_QUEUE_SIZE;
    key_count--;
    return true;
}

void TextConsole_ClearKeys() {
    std::lock_guard<std::mutex> hold(key_mutex);
    key_head = key_count = 0;
}

void TextConsole_Write(const char* bytes, int length) {
    // The grid is fed first and in full, even if the stream then takes only part of the text.
    TextConsole_ScreenFeed(bytes, length);
    WriteAll(console.output_fd, bytes, length);
}

void TextConsole_WriteError(const char* bytes, int length) { WriteAll(2, bytes, length); }

namespace {
// While a grid is kept, cells holds columns * lines characters, cell (x, y) is at y * columns + x,
// and the cursor lies inside the grid whenever screen_mutex is free.
struct screen_t {
    int columns = 0;
    int lines = 0; // 0: no grid
    int cursor_x = 0;
    int cursor_y = 0;
    std::vector<char> cells; // lines rows of columns cells
};
std::mutex screen_mutex;
screen_t screen;

void ScreenNewLine() {
    screen.cursor_x = 0;
    if (++screen.cursor_y < screen.lines) return;
    size_t row = static_cast<size_t>(screen.columns);
    std::copy(screen.cells.begin() + static_cast<std::ptrdiff_t>(row), screen.cells.end(), screen.cells.begin());
    std::fill(screen.cells.end() - static_cast<std::ptrdiff_t>(row), screen.cells.end(), ' ');
    screen.cursor_y = screen.lines - 1;
}
} // namespace

bool TextConsole_ScreenResize(int columns, int lines) {
    if (columns < 1 || columns > CONSOLE_SCREEN_MAX_COLUMNS || lines < 1 || lines > CONSOLE_SCREEN_MAX_LINES)
        return false;
    std::lock_guard<std::mutex> hold(screen_mutex);
    std::vector<char> cells(static_cast<size_t>(columns) * static_cast<size_t>(lines), ' ');
    int kept = 0;
    if (screen.lines > 0) {
        kept = std::min(lines, screen.cursor_y + 1);
        int from = screen.cursor_y + 1 - kept;
        int width = std::min(columns, screen.columns);
        for (int y = 0; y < kept; y++) {
            auto source = screen.cells.begin() + static_cast<std::ptrdiff_t>(from + y) * screen.columns;
            std::copy(source, source + width, cells.begin() + static_cast<std::ptrdiff_t>(y) * columns);
        }
    }
    screen.cursor_x = std::min(screen.cursor_x, columns - 1);
    screen.cursor_y = kept > 0 ? kept - 1 : 0;
    screen.columns = columns;
    screen.lines = lines;
    screen.cells = std::move(cells);
    return true;
}

int TextConsole_ScreenLines() {
    std::lock_guard<std::mutex> hold(screen_mutex);
    return screen.lines;
}

int TextConsole_ScreenColumns() {
    std::lock_guard<std::mutex> hold(screen_mutex);
    return screen.columns;
}

void TextConsole_ScreenCursor(int* column, int* line) {
    std::lock_guard<std::mutex> hold(screen_mutex);
    *column = screen.cursor_x;
    *line = screen.cursor_y;
}

int64_t TextConsole_ScreenRead(int64_t first, int64_t count, char* out, int64_t limit) {
    std::lock_guard<std::mutex> hold(screen_mutex);
    if (first < 0 || first >= screen.lines || count <= 0 || limit <= 0) return 0;
    int64_t lines = std::min<int64_t>(count, screen.lines - first);
    // The limit may cut a line short: 3 lines of 80 with a limit of 200 give two lines and 40
    // cells. No terminator is added.
    int64_t bytes = std::min<int64_t>(lines * screen.columns, limit);
    std::copy_n(screen.cells.begin() + static_cast<std::ptrdiff_t>(first * screen.columns), bytes, out);
    return bytes;
}

void TextConsole_ScreenFeed(const char* bytes, int length) {
    std::lock_guard<std::mutex> hold(screen_mutex);
    if (screen.lines == 0) return;
    for (int i = 0; i < length; i++) {
        auto c = static_cast<uint8_t>(bytes[i]);
        switch (c) {
        case '\n':
            ScreenNewLine();
            break;
        case '\r':
            screen.cursor_x = 0;
            break;
        case '\b':
            if (screen.cursor_x > 0) screen.cursor_x--;
            break;
        case '\t':
            // Column 5 goes to 8, and 8 to 16. In 80 columns, 75 gives 80, which is past the end
            // and starts a new line.
            screen.cursor_x = (screen.cursor_x / 8 + 1) * 8;
            if (screen.cursor_x >= screen.columns) ScreenNewLine();
            break;
        default:
            if (c < 0x20 || c == 0x7F) break;
            screen.cells[static_cast<size_t>(screen.cursor_y) * static_cast<size_t>(screen.columns) +
                         static_cast<size_t>(screen.cursor_x)] = static_cast<char>(c);
            // Wraps as soon as the last cell is filled, so a '\n' after exactly 80 characters in
            // 80 columns leaves an empty line.
            if (++screen.cursor_x == screen.columns) ScreenNewLine();
            break;
        }
    }
}

void TextConsole_ScreenDrop() {
    std::lock_guard<std::mutex> hold(screen_mutex);
    screen = screen_t{};
}
