/*
 * Formats console messages and passes them to the system output, the optional log file and a ring
 * of fixed-width text lines. Console_Print is the common path: Console_AddText wraps its text into
 * the ring, and the drawing functions read the lines back through the hooks in console_io and
 * console_client. The shared state in console_state ties these together: a column of 0 means that
 * the next character opens a new line. Console_Setup has to allocate the ring and fit its width
 * before it marks the console initialized, because prints store text from then on.
 */
#include "core/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/cmd.h"
#include "core/common.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "core/zone.h"

console_state_t console_state;
console_io_t console_io;
console_client_t console_client;

// Seconds a notify line stays on screen, counted from when the line began.
cvar_rec_t con_notifytime = CVAR("con_notifytime", "3");
cvar_rec_t con_notifylines = CVAR("con_notifylines", "4");
// When nonzero, a finished pickup message is overwritten by the text that follows it.
cvar_rec_t cx_confilter = CVAR("cx_confilter", "0");
// 0 writes no stamps, 1 writes minutes and seconds, and other values write the seconds alone.
cvar_rec_t cx_timestamp = CVAR("cx_timestamp", "0");
// When nonzero, a carriage return is drawn as a glyph; at 0 it makes the following text overwrite
// the current line.
cvar_rec_t cx_removecr = CVAR("cx_removecr", "1");

namespace {

console_state_t& con = console_state;

// Copy of the text while it is re-wrapped.
char rewrap_buffer[CONSOLE_TEXT_SIZE];

// The glyph stamps and the chat sound use these character codes.
constexpr unsigned char kStampSeparator = 216;
constexpr int kStampLowering = 30;
constexpr unsigned char kCarriageGlyph = 141;
constexpr int kCursorGlyph = 10;

// The hooks, each with its answer when nothing is connected.
bool Dedicated() { return !console_client.dedicated || console_client.dedicated(); }
bool SignedOn() { return console_client.signed_on && console_client.signed_on(); }
bool Connected() { return console_client.connected && console_client.connected(); }
bool KeysToConsole() { return console_client.keys_to_console && console_client.keys_to_console(); }
bool KeysToChat() { return console_client.keys_to_chat && console_client.keys_to_chat(); }
int ScreenDisabled() { return console_io.screen_disabled ? console_io.screen_disabled() : 0; }
void DrawChar(int x, int y, int code) {
    if (console_io.draw_char) console_io.draw_char(x, y, code);
}

char* LineAt(int32_t line) {
    uint32_t slot = static_cast<uint32_t>(line) % static_cast<uint32_t>(con.total_lines);
    return con.text + slot * static_cast<uint32_t>(con.line_width);
}

// Alternates between codes 10 and 11 each quarter second: at 1.3 s, 1.3 * 4 truncates to 5, which
// is odd, so the code is 11.
int CursorGlyph() { return kCursorGlyph + (static_cast<int>(host_elapsed_time * 4) & 1); }

// Four times are kept, so a new line takes over the slot of the line four before it. The guard is
// needed because a negative line number would give a negative index.
void NoteLineStart() {
    if (con.current_line >= 0) con.notify_times[con.current_line % CONSOLE_NOTIFY_LINES] = host_elapsed_time;
}

// Compares the whole text, not its start: "You got the " matches only when it is printed as a
// piece of its own, with the rest of the message following in later prints.
bool IsPickupText(const char* text) {
    static const char* const kPickups[] = {"You got armor\n", "You receive ", "You got the ", "no weapon.\n",
                                           "not enough ammo.\n"};
    for (const char* pickup : kPickups) {
        if (std::strcmp(text, pickup) == 0) return true;
    }
    return false;
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A match time written in the text ("m:ss" or "mm:ss"), in seconds, or -10 when there is none.
int TimeInText(const unsigned char* text) {
    size_t length = std::strlen(reinterpret_cast<const char*>(text));
    // Starting at 2 keeps text[i - 2] inside the string. The reads past the colon stop at the
    // terminator, since it is not a digit.
    for (size_t i = 2; i < length; i++) {
        if (text[i] != ':' || !IsDigit(text[i - 1])) continue;
        if (!IsDigit(text[i + 1]) || !IsDigit(text[i + 2])) continue;
        // "12:34" gives 2 * 60 + 3 * 10 + 4 = 154 here, and the tens of minutes below add 600 for
        // 754 seconds.
        int seconds = (text[i - 1] - '0') * 60 + (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
        if (IsDigit(text[i - 2])) seconds += 600 * (text[i - 2] - '0');
        return seconds;
    }
    // Lies outside the two-second tolerance in WriteStamp for any remaining time of 0 or more, so
    // text without a time gets its stamp.
    return -10;
}

// Opens a new line and leaves the column behind the stamp, so Console_AddText continues on the
// same line. Text that already names a time within two seconds of the remaining one gets no stamp.
void WriteStamp(const unsigned char* text, int remaining) {
    int written = TimeInText(text);
    if (written >= remaining - 2 && written <= remaining + 2) return;

    char stamp[32];
    // With 125 seconds remaining, mode 1 writes 2, the separator and 05; the other modes write
    // only 05.
    if (cx_timestamp.number == 1) {
        Str_FormatBounded(stamp, sizeof(stamp), "%d%c%02d", remaining / 60, kStampSeparator, remaining % 60);
    } else {
        Str_FormatBounded(stamp, sizeof(stamp), "%02d", remaining % 60);
    }

    // The pending step back is taken here because the stamp is written before the character loop
    // that normally does it. Clearing the flag keeps that loop from stepping back again, over the
    // stamp.
    if (con.carriage_pending) {
        con.current_line--;
        con.carriage_pending = 0;
    }
    Console_NewLine();
    NoteLineStart();
    // Digits lowered by 30 are the gold digits of the console font; no colour bit.
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(stamp); *s && con.column < con.line_width; s++) {
        LineAt(con.current_line)[con.column++] = static_cast<char>(*s - kStampLowering);
    }
    if (con.column < con.line_width) LineAt(con.current_line)[con.column++] = ' ';
    if (con.column >= con.line_width) con.column = 0;
}

// Cuts the result to size - 1 characters and terminates it, so overlong messages are shortened.
__attribute__((format(printf, 3, 0))) void FormatInto(char* out, size_t size, const char* format, va_list args) {
    std::vsnprintf(out, size, format, args);
}

void Console_Toggle_f() { toggleconsole(); }

// Blanks only the characters; the line number, column and scrollback stay as they are.
void Console_Clear_f() {
    if (con.text) std::memset(con.text, ' ', CONSOLE_TEXT_SIZE);
}

void Console_Time_f() {
    char text[CONSOLE_TIME_SIZE];
    std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    // strftime returns 0 when the result does not fit and leaves the buffer's contents
    // unspecified, so the text is emptied.
    if (!local || std::strftime(text, sizeof(text), "%B %d, %Y - %I:%M:%S %p", local) == 0) text[0] = 0;
    Console_Print("%s \n", text);
}

void Console_Dump_f() {
    // Writes a file: only the local user may.
    if (Cmd_FromRemote()) {
        Console_Print("condump can only be used from the local console\n");
        return;
    }
    char path[CONSOLE_LOG_NAME_SIZE + 64];
    Str_FormatBounded(path, sizeof(path), "%s/condump.txt", com_gamedir);
    COM_MakeDirs(path);
    std::FILE* file = std::fopen(path, "w");
    if (!file) {
        Console_Print("ERROR: couldn't open file.\n");
        return;
    }

    // The oldest line still in the ring. The loop below skips blank lines from there; if all are
    // blank, the file is created empty.
    int32_t line = con.current_line - con.total_lines + 1;
    for (; line <= con.current_line; line++) {
        const char* text = LineAt(line);
        int x = 0;
        while (x < con.line_width && text[x] == ' ') x++;
        if (x != con.line_width) break;
    }
    std::string out;
    for (; line <= con.current_line; line++) {
        const char* text = LineAt(line);
        int length = con.line_width;
        while (length > 0 && text[length - 1] == ' ') length--;
        out.assign(text, static_cast<size_t>(length));
        // Drops the colour bit, so a coloured 'A' stored as 193 is written as 65.
        for (char& c : out) c = static_cast<char>(c & 0x7F);
        std::fprintf(file, "%s\n", out.c_str());
    }
    std::fclose(file);
    Console_Print("Dumped console text to %s.\n", path);
}

void Console_MessageMode_f() {
    if (console_client.start_chat) console_client.start_chat(false);
}

void Console_MessageMode2_f() {
    if (console_client.start_chat) console_client.start_chat(true);
}

// Picks the log file's name for "-condebug"; false when no log can be written.
bool ChooseLogName(const char* argument) {
    if (!argument) {
        Str_CopyBounded(con.log_name, "kconsole.log", sizeof(con.log_name));
        return true;
    }
    const char* number_at = std::strstr(argument, "%d");
    if (!number_at) {
        Str_FormatBounded(con.log_name, sizeof(con.log_name), "%s.log", argument);
        // A name that was cut short is not exactly four characters, the length of ".log", longer
        // than the argument, and is refused.
        return Str_Length(con.log_name) == Str_Length(argument) + 4;
    }

    // The name is no format: only its first "%d" is replaced, other '%' stay as they are.
    std::string before(argument, static_cast<size_t>(number_at - argument));
    std::string after(number_at + 2);
    std::string name;
    // Takes the first free number: with "run%d" and an existing run1.log, the result is run2.log.
    for (int number = 1; number <= CONSOLE_LOG_NUMBER_LIMIT; number++) {
        name = before + std::to_string(number) + after + ".log";
        std::string path = std::string(com_gamedir) + "/" + name;
        if (name.size() >= sizeof(con.log_name)) break;
        // Mode "wx" fails if the file exists, so testing the name and claiming it are one step.
        std::FILE* file = std::fopen(path.c_str(), "wx");
        if (file) {
            std::fclose(file);
            Str_CopyBounded(con.log_name, name.c_str(), sizeof(con.log_name));
            return true;
        }
        // Only an existing file is a reason to try the next number; other errors, such as a
        // missing directory, end the search.
        if (errno != EEXIST) break;
    }
    Console_Print("Couldn't create log file %s\n", name.c_str());
    return false;
}

} // namespace

// Logging stays off until the name is chosen and the old file removed, so an error printed by
// ChooseLogName does not itself go to a log.
void Console_OpenLog() {
    con.log_enabled = 0;
    int at = COM_FindArg("-condebug");
    if (!at) return;
    const char* argument = nullptr;
    // A following word that begins with '-' or '+' is taken as another option or command, not as
    // the log's name.
    if (at + 1 < com_argc && com_argv[at + 1][0] != '-' && com_argv[at + 1][0] != '+') argument = com_argv[at + 1];
    if (!ChooseLogName(argument)) return;

    if (Str_Length(com_gamedir) < 1000 - Str_Length(con.log_name)) {
        char path[CONSOLE_LOG_NAME_SIZE + 1024];
        Str_FormatBounded(path, sizeof(path), "%s/%s", com_gamedir, con.log_name);
        // Console_AppendLog only appends, so an earlier log of the same name is removed first.
        std::remove(path);
    }
    con.log_enabled = 1;

    Console_Print("Log file initialized.\n");
    Console_Print("%s/%s\n", com_gamedir, con.log_name);
    std::time_t now = std::time(nullptr);
    char date[64];
    const char* calendar = std::ctime(&now);
    Str_CopyBounded(date, calendar ? calendar : "", sizeof(date));
    // ctime ends its text with a newline, which the print below supplies itself.
    if (char* end = std::strchr(date, '\n')) *end = 0;
    Console_Print("%s\n", date);
}

void Console_Print(const char* format, ...) {
    char text[CONSOLE_PRINT_SIZE];
    va_list args;
    va_start(args, format);
    FormatInto(text, sizeof(text), format, args);
    va_end(args);

    // The finished text is passed as an argument, because a '%' in it would be read as a
    // conversion if it were the format.
    Sys_ConsolePrint("%s", text);
    if (con.log_enabled) Console_AppendLog("%s", text);

    if (!con.initialized || Dedicated()) return;
    Console_AddText(text);

    // Start-up and loading messages show as they are printed.
    if (!SignedOn() && !ScreenDisabled() && !con.in_forced_refresh) {
        // A print made during the refresh would request another refresh from inside it; the flag
        // stops that, and the destructor clears it when the block is left.
        struct RefreshGuard {
            RefreshGuard() { con.in_forced_refresh = 1; }
            ~RefreshGuard() { con.in_forced_refresh = 0; }
        } guard;
        if (console_io.refresh_screen) console_io.refresh_screen();
    }
}

void Console_DevPrint(const char* format, ...) {
    if (developer.number == 0) return;
    char text[CONSOLE_PRINT_SIZE];
    va_list args;
    va_start(args, format);
    FormatInto(text, sizeof(text), format, args);
    va_end(args);
    Console_Print("%s", text);
}

void Console_PrintNoRedraw(const char* format, ...) {
    char text[CONSOLE_NOREDRAW_PRINT_SIZE];
    va_list args;
    va_start(args, format);
    FormatInto(text, sizeof(text), format, args);
    va_end(args);

    // While the flag is set, Console_Print skips its forced refresh. The member initializer reads
    // the old value before the constructor body sets 1, and the destructor restores that value
    // instead of assuming 0.
    struct LoadingGuard {
        int saved = ScreenDisabled();
        LoadingGuard() { Set(1); }
        ~LoadingGuard() { Set(saved); }
        static void Set(int disabled) {
            if (console_io.set_screen_disabled) console_io.set_screen_disabled(disabled);
        }
    } guard;
    Console_Print("%s", text);
}

// Opens and closes the file for each call, so text already printed does not wait in a stream
// buffer if the program ends abruptly. If the file cannot be opened, the text is dropped without a
// message.
void Console_AppendLog(const char* format, ...) {
    char text[CONSOLE_PRINT_SIZE];
    va_list args;
    va_start(args, format);
    FormatInto(text, sizeof(text), format, args);
    va_end(args);

    char path[CONSOLE_LOG_NAME_SIZE + 1024];
    Str_FormatBounded(path, sizeof(path), "%s/%s", com_gamedir, con.log_name);
    std::FILE* file = std::fopen(path, "ab");
    if (!file) return;
    std::fputs(text, file);
    std::fclose(file);
}

void Console_NewLine() {
    con.column = 0;
    // A scrolled-back view is measured from the newest line, so it grows by one with each new line
    // to keep the same text in view.
    if (con.backscroll) con.backscroll++;
    con.current_line++;
    // The slot may still hold the oldest line of the ring, which would show behind shorter text.
    std::memset(LineAt(con.current_line), ' ', static_cast<size_t>(con.line_width));
}

// Line breaks are deferred: a newline or a full line only sets the column to 0, and the next
// character opens the line. A message's final newline thus leaves no empty line below it.
void Console_AddText(const char* text) {
    if (!con.text || !text) return;
    if (cx_confilter.number != 0 && IsPickupText(text)) con.pickup_line = 1;

    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    unsigned char mask = 0;
    if (p[0] == CONSOLE_CHAT_MARK) {
        mask = 0x80;
        if (console_io.local_sound) console_io.local_sound("misc/talk.wav");
        p++;
        int remaining = 0;
        // A stamp starts a line of its own, so none is written when the text continues a line
        // already begun.
        if (con.column == 0 && cx_timestamp.number != 0 && console_client.chat_stamp_time &&
            console_client.chat_stamp_time(p, &remaining)) {
            WriteStamp(p, remaining);
        }
    } else if (p[0] == CONSOLE_COLOUR_MARK) {
        mask = 0x80;
        p++;
    }

    while (unsigned char c = *p) {
        // Measures the rest of the word from this character. At width 38 and column 35, a
        // five-letter word would reach 40, so it moves to a new line; a word as long as the whole
        // line is split instead.
        int word = 0;
        while (word < con.line_width && p[word] > ' ' && p[word] < 0x80) word++;
        if (word != con.line_width && con.column + word > con.line_width) con.column = 0;
        p++;

        // Stepping back only now leaves the old line visible until new text arrives. The column is
        // 0 at this point, so Console_NewLine below returns to the same line and blanks it.
        if (con.carriage_pending) {
            con.current_line--;
            con.carriage_pending = 0;
        }
        if (con.column == 0) {
            Console_NewLine();
            NoteLineStart();
        }

        if (c == '\n') {
            con.column = 0;
            // The pickup mark lasts until the newline, even across several prints: "You got the "
            // sets it, the newline after the item's name turns it into a pending overwrite, and
            // the next message replaces the line.
            con.carriage_pending = con.pickup_line;
            con.pickup_line = 0;
            continue;
        }
        if (c == '\r' && cx_removecr.number == 0) {
            con.carriage_pending = 1;
            con.column = 0;
            continue;
        }
        unsigned char shown = c == '\r' ? kCarriageGlyph : c;
        LineAt(con.current_line)[con.column] = static_cast<char>(shown | mask);
        con.column++;
        if (con.column >= con.line_width) con.column = 0;
    }
}

void Console_FitWidth() {
    int video_width = console_io.video_width ? console_io.video_width() : 0;
    // Characters are 8 pixels wide and one cell is left free on each side: 320 pixels give 40 - 2
    // = 38 columns.
    int width = (video_width >> 3) - 2;
    if (width == con.line_width) return;

    // Below 24 pixels the width would be 0 or negative and could not divide the buffer; 24 pixels
    // give the smallest usable width, 1.
    if (video_width < 24) {
        con.line_width = CONSOLE_DEFAULT_WIDTH;
        con.total_lines = CONSOLE_TEXT_SIZE / con.line_width;
        if (con.text) std::memset(con.text, ' ', CONSOLE_TEXT_SIZE);
    } else {
        int old_width = con.line_width;
        int old_total = con.total_lines;
        con.line_width = width;
        con.total_lines = CONSOLE_TEXT_SIZE / width;
        if (con.text) {
            // Old and new lines share one buffer at different offsets, so the old text is read
            // from a copy.
            std::memcpy(rewrap_buffer, con.text, CONSOLE_TEXT_SIZE);
            std::memset(con.text, ' ', CONSOLE_TEXT_SIZE);
            if (old_width > 0 && old_total > 0) {
                int lines = old_total < con.total_lines ? old_total : con.total_lines;
                int chars = old_width < con.line_width ? old_width : con.line_width;
                // Works from the newest line backwards and puts it in the last slot. Lines are cut
                // or padded, not joined: going from 38 to 78 columns keeps the newest 840 lines,
                // 38 characters of each.
                for (int i = 0; i < lines; i++) {
                    uint32_t old_slot = static_cast<uint32_t>(con.current_line - i) % static_cast<uint32_t>(old_total);
                    const char* from = rewrap_buffer + old_slot * static_cast<uint32_t>(old_width);
                    char* to = con.text + static_cast<size_t>(con.total_lines - 1 - i) * static_cast<size_t>(con.line_width);
                    std::memcpy(to, from, static_cast<size_t>(chars));
                }
            }
        }
        // Notify times are found by line number, and the lines are renumbered here, so old times
        // would belong to other lines.
        Console_ResetNotify();
    }
    con.backscroll = 0;
    con.current_line = con.total_lines - 1;
}

void Console_ResetState() {
    if (con.text) std::memset(con.text, ' ', CONSOLE_TEXT_SIZE);
    con.current_line = con.total_lines - 1;
    con.column = 0;
    con.carriage_pending = 0;
    con.pickup_line = 0;
    con.backscroll = 0;
    con.visible_lines = 0;
    con.notify_height = 0;
    Console_ResetNotify();
}

void Console_ResetNotify() {
    for (double& t : con.notify_times) t = 0;
}

void Console_DrawDown(int lines, bool draw_input) {
    if (lines <= 0 || !con.text) return;
    if (console_io.draw_back) console_io.draw_back(lines);
    con.visible_lines = lines;

    // The lowest 16 pixels are kept for the input line. A height of 100 gives 10 rows starting at
    // y = 4 and ending at 84, where the input line is drawn.
    int rows = (lines - 16) / 8;
    int y = lines % 8;
    for (int r = 0; r < rows; r++, y += 8) {
        int32_t line = con.current_line - rows + 1 + r - con.backscroll;
        if (line < 0) line = 0;
        const unsigned char* text = reinterpret_cast<const unsigned char*>(LineAt(line));
        for (int x = 0; x < con.line_width; x++) DrawChar((x + 1) * 8, y, text[x]);
    }
    if (draw_input) Console_DrawInputLine();
}

void Console_DrawInputLine() {
    bool forced = console_io.console_forced_down && console_io.console_forced_down();
    if (!KeysToConsole() && !forced) return;
    if (con.line_width <= 0 || !console_client.edit_line) return;

    int capacity = 0;
    int cursor = 0;
    char* edit = console_client.edit_line(&capacity, &cursor);
    if (!edit || capacity <= 0) return;
    // The cursor is held to 0..capacity - 1 so that the terminator written at it stays inside the
    // edit buffer.
    if (cursor < 0) cursor = 0;
    if (cursor > capacity - 1) cursor = capacity - 1;
    // The edit line ends at the cursor: the editor relies on that, and it is the only write
    // into it. Everything drawn is a copy, however wide the console is.
    edit[cursor] = 0;

    // The copy must hold both a full console row and the cursor, whichever reaches further.
    size_t shown_length = static_cast<size_t>(cursor + 1 > con.line_width ? cursor + 1 : con.line_width);
    std::string shown(shown_length, ' ');
    std::memcpy(shown.data(), edit, std::strlen(edit));
    shown[static_cast<size_t>(cursor)] = static_cast<char>(CursorGlyph());
    // Scrolls sideways to keep the cursor in the last column: at width 38, a cursor at 40 gives a
    // shift of 3 and shows characters 3 to 40.
    size_t shift = cursor >= con.line_width ? static_cast<size_t>(1 + cursor - con.line_width) : 0;

    int y = con.visible_lines - 16;
    for (int x = 0; x < con.line_width; x++) {
        DrawChar((x + 1) * 8, y, static_cast<unsigned char>(shown[shift + static_cast<size_t>(x)]));
    }
}

void Console_DrawNotifyLines() {
    if (!con.text) return;
    int count = static_cast<int>(con_notifylines.number);
    if (count < 0) count = 0;
    // Only four start times exist; a larger count would check older lines against the times of
    // newer ones.
    if (count > CONSOLE_NOTIFY_LINES) count = CONSOLE_NOTIFY_LINES;

    int y = 0;
    for (int32_t line = con.current_line - count + 1; line <= con.current_line; line++) {
        if (line < 0) continue;
        double started = con.notify_times[line % CONSOLE_NOTIFY_LINES];
        if (started == 0) continue;
        if (host_elapsed_time - started > con_notifytime.number) continue;
        const unsigned char* text = reinterpret_cast<const unsigned char*>(LineAt(line));
        if (console_io.note_top_drawn) console_io.note_top_drawn();
        for (int x = 0; x < con.line_width; x++) DrawChar((x + 1) * 8, y, text[x]);
        // Moves down only for lines that were drawn, so expired lines leave no gap.
        y += 8;
    }

    if (KeysToChat() && console_client.chat_input) {
        int length = 0;
        bool to_team = false;
        const char* chat = console_client.chat_input(&length, &to_team);
        const char* label = to_team ? "(say team):" : "say:";
        // The labels start in column 1 and have 11 and 4 characters, so typed text begins in
        // column 12 or 5. Wrapped text returns to that column.
        int start = to_team ? 12 : 5;
        for (int i = 0; label[i]; i++) DrawChar(8 + 8 * i, y, static_cast<unsigned char>(label[i]));
        int x = start;
        for (int i = 0; i < length && chat[i]; i++) {
            DrawChar(x * 8, y, static_cast<unsigned char>(chat[i]));
            x++;
            if (x > con.line_width) {
                x = start;
                y += 8;
            }
        }
        DrawChar(x * 8, y, CursorGlyph());
        y += 8;
    }

    // Only raises the recorded height, so a smaller notify area does not lower it here.
    if (y > con.notify_height) con.notify_height = y;
}

void toggleconsole() {
    if (KeysToConsole()) {
        // Without a connection there is no game to return to, so the main menu opens instead.
        if (Connected()) {
            if (console_client.close_console) console_client.close_console();
        } else if (console_client.open_main_menu) {
            console_client.open_main_menu();
        }
    } else {
        if (console_client.open_console) console_client.open_console();
        con.backscroll = 0;
    }
    if (console_io.stop_loading_plaque) console_io.stop_loading_plaque();
    // Lines just seen in the console would otherwise remain as notify lines after it closes.
    Console_ResetNotify();
}

void Console_Setup() {
    // The log is opened first so that the start-up messages below reach it.
    Console_OpenLog();

    con.text = static_cast<char*>(Hunk_Alloc(CONSOLE_TEXT_SIZE, "context"));
    std::memset(con.text, ' ', CONSOLE_TEXT_SIZE);
    // Differs from the -2 that Console_FitWidth computes when no video width is available, so the
    // call below does not return early and sets a real width.
    con.line_width = -1;
    Console_FitWidth();

    Console_Print("Console initialized.\n");
    Cvar_RegisterVariable(&con_notifytime, nullptr);
    Cvar_RegisterVariable(&con_notifylines, nullptr);
    Cvar_RegisterVariable(&cx_confilter, nullptr);
    Cvar_RegisterVariable(&cx_timestamp, nullptr);
    Cvar_RegisterVariable(&cx_removecr, nullptr);
    Cmd_AddCommand("toggleconsole", Console_Toggle_f);
    Cmd_AddCommand("messagemode", Console_MessageMode_f);
    Cmd_AddCommand("messagemode2", Console_MessageMode2_f);
    Cmd_AddCommand("clear", Console_Clear_f);
    Cmd_AddCommand("condump", Console_Dump_f);
    Cmd_AddCommand("time", Console_Time_f);
    // Earlier messages went only to the system output and the log; from here on, prints also enter
    // the ring unless the program is dedicated.
    con.initialized = 1;
    Console_Print("Console initialized\n");
}
