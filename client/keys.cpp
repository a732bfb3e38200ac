/*
 * Turns key events into bound commands, console or chat text, or menu input, and keeps the table
 * of bindings. Key_HandleKey takes an event and, for a press, either runs the key's binding or
 * passes the key to the editor or menu that key_dest selects; a release only sends the "-" half of
 * a held command. Binding text goes to the command buffer with the origin of whoever made the
 * binding, so a remote one does not run as the local user's. The console editor works in a ring of
 * input lines that doubles as its history. Key_Setup has to come before key handling, since it
 * fills the tables of allowed and shifted keys.
 */
#include "client/keys.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "client/client.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "platform/events.h"
#include "render/renderer.h"
#include "render/screen.h"

int32_t key_dest;
char console_lines[KEY_CONSOLE_LINES][KEY_LINE_SIZE];
int32_t console_edit_slot;
// Equal to console_edit_slot while no older line is being recalled.
int32_t console_history_slot;
int32_t console_cursor;
char chat_text[CHAT_TEXT_SIZE];
int32_t chat_length;
int32_t chat_to_team;

// Zone copies owned by this table. Both null and an empty string mean unbound, so readers test the
// pointer and then the first character.
char* key_bound_commands[KEY_CODE_COUNT];
int32_t key_down[KEY_CODE_COUNT];
// Presses seen since the last release; a value above 1 marks an automatic repeat.
int32_t key_repeat_count[KEY_CODE_COUNT];
int32_t key_grab_count;
int32_t last_key_pressed;
int32_t shift_held;
int32_t glyph_mode;
int32_t high_bit_mode;
int32_t international_keymap;
uint8_t key_shifted[KEY_CODE_COUNT];

cvar_rec_t cl_bindprotect = CVAR("cl_bindprotect", "2", 1);

namespace {
// Order matters where entries share a number: Key_NameOfKey returns the first, so 130 is reported
// as SCRLCK although SCROLLOCK is accepted too. The punctuation names at the end only serve
// lookups by name, because Key_NameOfKey answers printable codes before it searches here.
constexpr key_name_entry_t kKeyNames[] = {
    {"TAB", K_TAB}, {"ENTER", K_ENTER}, {"ESCAPE", K_ESCAPE}, {"SPACE", K_SPACE}, {"BACKSPACE", K_BACKSPACE},
    {"CAPSLOCK", K_CAPSLOCK}, {"PRINTSCR", K_PRINTSCR}, {"SCRLCK", K_SCRLCK}, {"SCROLLOCK", K_SCRLCK},
    {"PAUSE", K_PAUSE}, {"UPARROW", K_UPARROW}, {"DOWNARROW", K_DOWNARROW}, {"LEFTARROW", K_LEFTARROW},
    {"RIGHTARROW", K_RIGHTARROW}, {"ALT", K_ALT}, {"LALT", K_LALT}, {"RALT", K_RALT}, {"CTRL", K_CTRL},
    {"LCTRL", K_LCTRL}, {"RCTRL", K_RCTRL}, {"SHIFT", K_SHIFT}, {"LSHIFT", K_LSHIFT}, {"RSHIFT", K_RSHIFT},
    {"WINKEY", K_WINKEY}, {"LWINKEY", K_LWINKEY}, {"RWINKEY", K_RWINKEY}, {"POPUPMENU", K_POPUPMENU},
    {"NUMLOCK", K_KP_NUMLOCK}, {"KP_NUMLCK", K_KP_NUMLOCK}, {"KP_NUMLOCK", K_KP_NUMLOCK},
    {"KP_SLASH", K_KP_SLASH}, {"KP_DIVIDE", K_KP_SLASH}, {"KP_STAR", K_KP_STAR}, {"KP_MULTIPLY", K_KP_STAR},
    {"KP_MINUS", K_KP_MINUS}, {"KP_HOME", K_KP_HOME}, {"KP_7", K_KP_HOME}, {"KP_UPARROW", K_KP_UPARROW},
    {"KP_8", K_KP_UPARROW}, {"KP_PGUP", K_KP_PGUP}, {"KP_9", K_KP_PGUP}, {"KP_PLUS", K_KP_PLUS},
    {"KP_LEFTARROW", K_KP_LEFTARROW}, {"KP_4", K_KP_LEFTARROW}, {"KP_5", K_KP_5},
    {"KP_RIGHTARROW", K_KP_RIGHTARROW}, {"KP_6", K_KP_RIGHTARROW}, {"KP_END", K_KP_END}, {"KP_1", K_KP_END},
    {"KP_DOWNARROW", K_KP_DOWNARROW}, {"KP_2", K_KP_DOWNARROW}, {"KP_PGDN", K_KP_PGDN}, {"KP_3", K_KP_PGDN},
    {"KP_INS", K_KP_INS}, {"KP_0", K_KP_INS}, {"KP_DEL", K_KP_DEL}, {"KP_ENTER", K_KP_ENTER},
    {"F1", 145}, {"F2", 146}, {"F3", 147}, {"F4", 148}, {"F5", 149}, {"F6", 150}, {"F7", 151}, {"F8", 152},
    {"F9", 153}, {"F10", 154}, {"F11", 155}, {"F12", 156},
    {"INS", K_INS}, {"DEL", K_DEL}, {"PGDN", K_PGDN}, {"PGUP", K_PGUP}, {"HOME", K_HOME}, {"END", K_END},
    {"PAUSE", K_PAUSE}, {"MWHEELUP", K_MWHEELUP}, {"MWHEELDOWN", K_MWHEELDOWN},
    {"MOUSE1", 200}, {"MOUSE2", 201}, {"MOUSE3", 202}, {"MOUSE4", 203}, {"MOUSE5", 204}, {"MOUSE6", 205},
    {"MOUSE7", 206}, {"MOUSE8", 207},
    {"JOY1", 208}, {"JOY2", 209}, {"JOY3", 210}, {"JOY4", 211},
    {"AUX1", 212}, {"AUX2", 213}, {"AUX3", 214}, {"AUX4", 215}, {"AUX5", 216}, {"AUX6", 217}, {"AUX7", 218},
    {"AUX8", 219}, {"AUX9", 220}, {"AUX10", 221}, {"AUX11", 222}, {"AUX12", 223}, {"AUX13", 224},
    {"AUX14", 225}, {"AUX15", 226}, {"AUX16", 227}, {"AUX17", 228}, {"AUX18", 229}, {"AUX19", 230},
    {"AUX20", 231}, {"AUX21", 232}, {"AUX22", 233}, {"AUX23", 234}, {"AUX24", 235}, {"AUX25", 236},
    {"AUX26", 237}, {"AUX27", 238}, {"AUX28", 239}, {"AUX29", 240}, {"AUX30", 241}, {"AUX31", 242},
    {"AUX32", 243},
    {"SEMICOLON", ';'}, {"TILDE", '~'}, {"BACKQUOTE", '`'}, {"QUOTE", '"'}, {"APOSTROPHE", '\''},
};
// Adding or removing a name means changing this count as well.
static_assert(sizeof(kKeyNames) / sizeof(kKeyNames[0]) == 127);

constexpr int kQuoteKey = '"';
constexpr int kScrollStep = 2;

// Keys the console takes as input; a key that is not marked runs its binding even while the
// console is open.
bool key_console_allowed[KEY_CODE_COUNT];
// Keys that run their binding while the menu is open instead of going to the menu.
bool key_menu_bound[KEY_CODE_COUNT];
// Who set each binding, and each key's last binding from the local user: what config.cfg keeps.
cmd_source_t key_binding_origin[KEY_CODE_COUNT];
char* key_local_binding[KEY_CODE_COUNT];

// The unsigned cast keeps the index inside the ring even for a negative slot: -1 becomes 31.
char* EditLine() { return console_lines[static_cast<uint32_t>(console_edit_slot) % KEY_CONSOLE_LINES]; }

// Frees the old copy before reading the new text, so text must not point into the string that the
// slot holds. A null text leaves the slot null, while "" leaves an allocated empty string.
void ReplaceCopy(char** slot, const char* text) {
    if (*slot) Z_Free(*slot);
    *slot = nullptr;
    if (!text) return;
    size_t length = std::strlen(text);
    *slot = static_cast<char*>(Z_Malloc(static_cast<int>(length + 1)));
    std::memcpy(*slot, text, length + 1);
}

// With the international keymap the character supplied with the event is used as it is. Otherwise
// the key code is the character, and codes above 127 such as the arrows give 0, meaning no
// character.
int CharacterOf(int key, int given) {
    if (international_keymap) return given;
    int c = key & 0xFF;
    return c > 127 ? 0 : c;
}

// Uses the origin stored for the key, not that of the key press: pressing a key bound by a remote
// line still queues its text as remote.
void AppendBinding(int key, const char* text) {
    cmd_source_t origin = key_binding_origin[key];
    Cbuf_AddTextFrom(text, origin == CMD_SOURCE_LOCAL ? CMD_SOURCE_LOCAL : CMD_SOURCE_REMOTE);
}

// A "+" command gets the key number as an argument, so that a button held by two keys can tell
// them apart: 'w' bound to "+forward" queues "+forward 119".
void RunBinding(int key) {
    const char* binding = key_bound_commands[key];
    if (!binding || !binding[0]) return;
    std::string text = binding;
    if (binding[0] == '+') text += " " + std::to_string(key);
    text += "\n";
    AppendBinding(key, text.c_str());
}

// Builds the counterpart of what RunBinding queued, with the same key number: "+forward" on 'w'
// gives "-forward 119". Bindings without a leading '+' do nothing on release.
void ReleaseButton(int key) {
    const char* binding = key_bound_commands[key];
    if (!binding || binding[0] != '+') return;
    std::string text = std::string("-") + (binding + 1) + " " + std::to_string(key) + "\n";
    AppendBinding(key, text.c_str());
}

// Appends text to the edit line up to the first line break, a backspace or the length limit.
void PasteInto(char* line, int32_t* cursor, int limit) {
    std::string clip = Events_ClipboardText();
    for (char c : clip) {
        // Stopping at a line break means a paste never submits a line by itself. The limit has to
        // be below the buffer size, because the terminator is written one past the last character.
        if (c == '\n' || c == '\r' || c == '\b' || *cursor >= limit) break;
        line[(*cursor)++] = c;
        line[*cursor] = 0;
    }
}

// Both cases count, because Key_HandleKey passes on the shifted code while SHIFT is held.
bool PasteRequested(int key) { return (key == 'v' || key == 'V') && Events_CtrlHeld(); }

// Maps a character typed with CTRL to a code in the console's character set, or -1 when it has
// none; '7' gives 18 + 7 = 25.
int GlyphOf(int c) {
    if (c >= '0' && c <= '9') return 18 + (c - '0');
    switch (c) {
    case '(': return 128;
    case ')': return 130;
    case ',': return 28;
    case '-': return 30;
    case '.': return 156;
    case '<': return 29;
    case '=': return 129;
    case '>': return 31;
    case 'B': return 139;
    case 'C': return 141;
    case '[': return 16;
    case ']': return 17;
    case 'a': return 131;
    case 'b': return 137;
    case 'g': return 134;
    case 'r': return 135;
    case 'y': return 136;
    default: return -1;
    }
}

int KeypadCharacter(int key) {
    switch (key) {
    case K_KP_SLASH: return '/';
    case K_KP_STAR: return '*';
    case K_KP_MINUS: return '-';
    case K_KP_PLUS: return '+';
    case K_KP_HOME: return '7';
    case K_KP_UPARROW: return '8';
    case K_KP_PGUP: return '9';
    case K_KP_LEFTARROW: return '4';
    case K_KP_5: return '5';
    case K_KP_RIGHTARROW: return '6';
    case K_KP_END: return '1';
    case K_KP_DOWNARROW: return '2';
    case K_KP_PGDN: return '3';
    case K_KP_INS: return '0';
    case K_KP_DEL: return '.';
    default: return key;
    }
}

// The furthest backscroll, taking one text row as 8 pixels: 1024 total lines at a height of 480
// give 1024 - 60 - 1 = 963. Fewer lines than fit the screen give 0, so there is no scrolling.
int ScrollLimit() {
    int limit = console_state.total_lines - (vid.height >> 3) - 1;
    return limit < 0 ? 0 : limit;
}

// Recalling copies the old line into the edit line, so changing it afterwards leaves the history
// entry as it was.
void CopyHistoryLine(int slot) {
    char* edit = EditLine();
    Str_CopyBounded(edit, console_lines[slot], KEY_LINE_SIZE);
    console_cursor = Str_Length(edit);
}

void HistoryBack() {
    int slot = console_history_slot;
    // Every slot is looked at once at most: a fresh console has no text anywhere.
    for (int steps = 0; steps < KEY_CONSOLE_LINES; steps++) {
        // The mask wraps the ring, so going back from slot 0 gives 31; this needs
        // KEY_CONSOLE_LINES to stay a power of two.
        slot = (slot - 1) & (KEY_CONSOLE_LINES - 1);
        // Index 0 holds the prompt, so a character at index 1 means the slot has text.
        if (slot == console_edit_slot || console_lines[slot][1]) break;
    }
    // Arriving at the edit slot means no older line has text. The slot after it, the oldest in the
    // ring, is taken instead, since copying the edit line onto itself must be avoided.
    if (slot == console_edit_slot) slot = (console_edit_slot + 1) & (KEY_CONSOLE_LINES - 1);
    console_history_slot = slot;
    CopyHistoryLine(slot);
}

void HistoryForward() {
    if (console_history_slot == console_edit_slot) return;
    int slot = console_history_slot;
    for (int steps = 0; steps < KEY_CONSOLE_LINES; steps++) {
        slot = (slot + 1) & (KEY_CONSOLE_LINES - 1);
        if (slot == console_edit_slot || console_lines[slot][1]) break;
    }
    console_history_slot = slot;
    // Moving past the newest history line ends the recall with a bare prompt.
    if (slot == console_edit_slot) {
        char* edit = EditLine();
        edit[0] = ']';
        edit[1] = 0;
        console_cursor = 1;
        return;
    }
    CopyHistoryLine(slot);
}

void CompleteFirstWord() {
    char* edit = EditLine();
    std::string text(edit + 1, static_cast<size_t>(console_cursor > 1 ? console_cursor - 1 : 0));
    text = text.c_str(); // the line may end before the cursor
    // A space before the last character means a second word has begun, and only the first is
    // completed. "bind x" has its space at 4, below 5, and stops here; "bind " has it at 4, not
    // below 4, and goes on, so TAB can be pressed again after a completion, which ends in a space.
    if (text.size() > 1 && text.find(' ') < text.size() - 1) return;
    const char* name = Cmd_CompleteName(text.c_str(), true);
    if (!name) return;
    Str_FormatBounded(edit, KEY_LINE_SIZE, "]%s ", name);
    console_cursor = Str_Length(edit);
}

// Queues the text after the prompt and echoes the line with it. The line then stays in its slot as
// history, and the next slot, which held the oldest line, is blanked for editing.
void SubmitConsoleLine() {
    console_state.backscroll = 0;
    char* edit = EditLine();
    // Cuts the line at the cursor, because moving back leaves the characters behind it in the
    // buffer.
    edit[console_cursor] = 0;
    Cbuf_AddText(edit + 1);
    Cbuf_AddText("\n");
    Console_Print("%s\n", edit);
    console_edit_slot = (console_edit_slot + 1) & (KEY_CONSOLE_LINES - 1);
    console_history_slot = console_edit_slot;
    char* next = EditLine();
    next[0] = ']';
    next[1] = 0;
    console_cursor = 1;
    // The command may take long: what was typed shows first.
    if (cl_conn.state != CONN_CONNECTED) SCR_RefreshScreen();
}

// Leaves chat mode as well as emptying the line, so keys go to the game again.
void ClearChat() {
    key_dest = KEYDEST_GAME;
    chat_length = 0;
    chat_text[0] = 0;
}

int ChatLimit() { return chat_to_team ? CHAT_TEAM_TEXT_LIMIT : CHAT_TEXT_LIMIT; }

void Bind_f() {
    int count = Cmd_ArgCount();
    // Exactly one command argument is taken, so a command with spaces has to be quoted.
    if (count != 2 && count != 3) {
        Console_Print("bind <key> [command] : attach a command to a key\n");
        return;
    }
    int key = Key_NumberOfName(Cmd_ArgValue(1));
    if (key == -1) {
        Console_Print("\"%s\" isn't a valid key\n", Cmd_ArgValue(1));
        return;
    }
    if (count == 2) {
        if (key_bound_commands[key] && key_bound_commands[key][0])
            Console_Print("\"%s\" = \"%s\"\n", Cmd_ArgValue(1), key_bound_commands[key]);
        else
            Console_Print("\"%s\" is not bound\n", Cmd_ArgValue(1));
        return;
    }
    // cmd_origin records who issued this bind, which later decides the origin the binding runs
    // with and whether config.cfg keeps it.
    Key_AssignCommand(key, Cmd_ArgValue(2), cmd_origin);
}

void Unbind_f() {
    if (Cmd_ArgCount() != 2) {
        Console_Print("unbind <key> : remove commands from a key\n");
        return;
    }
    int key = Key_NumberOfName(Cmd_ArgValue(1));
    if (key == -1) {
        Console_Print("\"%s\" isn't a valid key\n", Cmd_ArgValue(1));
        return;
    }
    // Assigns "" rather than null; when the origin is local, that also empties the saved binding,
    // so Key_SaveBindings leaves the key out.
    Key_AssignCommand(key, "", cmd_origin);
}

void Unbindall_f() {
    // The protection applies only while connected and outside the menu. cl_bindprotect 0 turns it
    // off, 2 asks the player, and other values refuse outright.
    if (cl_conn.state == CONN_CONNECTED && cl_bindprotect.number != 0 && key_dest != KEYDEST_MENU) {
        if (cl_bindprotect.number != 2) {
            Console_Print("unbindall keys command entered and denied by cl_bindprotect.\n");
            return;
        }
        if (!SCR_ModalQuery("Unbindall keys entered, allow? y/n\n", 0)) return;
    }
    for (int i = 0; i < KEY_CODE_COUNT; i++) {
        if (key_bound_commands[i]) Key_AssignCommand(i, "", cmd_origin);
    }
}

void Bindlist_f() {
    int count = 0;
    for (int i = 0; i < KEY_CODE_COUNT; i++) {
        if (!key_bound_commands[i] || !key_bound_commands[i][0]) continue;
        Console_PrintNoRedraw("   %s \"%s\"\n", Key_NameOfKey(i), key_bound_commands[i]);
        count++;
    }
    Console_PrintNoRedraw("%i bindings\n", count);
}

void BuildTables() {
    for (int i = 0; i < KEY_CONSOLE_LINES; i++) {
        console_lines[i][0] = ']';
        console_lines[i][1] = 0;
    }
    console_cursor = 1;

    // The backquote and tilde are left out so that their bindings still run with the console open.
    for (int i = 32; i < 128; i++) key_console_allowed[i] = i != '`' && i != '~';
    for (int k : {K_ENTER, K_TAB, K_LEFTARROW, K_RIGHTARROW, K_UPARROW, K_DOWNARROW, K_BACKSPACE, K_INS, K_DEL,
                  K_HOME, K_END, K_PGUP, K_PGDN, K_ALT, K_CTRL, K_SHIFT, K_MWHEELUP, K_MWHEELDOWN}) {
        key_console_allowed[k] = true;
    }
    // The range 168 to 183 also takes in K_KP_ENTER, which submits the line.
    for (int k = K_KP_SLASH; k <= K_KP_DEL; k++) key_console_allowed[k] = true;

    key_menu_bound[K_ESCAPE] = true;
    for (int k = K_F1; k <= K_F12; k++) key_menu_bound[k] = true;

    // Each key starts as its own shifted form; ReleaseButton's second call in Key_HandleKey relies
    // on this to skip keys that SHIFT does not change.
    for (int i = 0; i < KEY_CODE_COUNT; i++) key_shifted[i] = static_cast<uint8_t>(i);
    for (int i = 'a'; i <= 'z'; i++) key_shifted[i] = static_cast<uint8_t>(i - 'a' + 'A');
    // The two strings pair up by position and must stay equally long: '2' becomes '@' and ';'
    // becomes ':'.
    const char* plain = "1234567890-=,./;'[]`\\";
    const char* shifted = "!@#$%^&*()_+<>?:\"{}~|";
    for (int i = 0; plain[i]; i++) key_shifted[static_cast<unsigned char>(plain[i])] = static_cast<uint8_t>(shifted[i]);
}
} // namespace

void Key_Setup() {
    BuildTables();
    Cvar_RegisterVariable(&cl_bindprotect, nullptr);
    Cmd_AddCommand("bindlist", Bindlist_f);
    Cmd_AddCommand("bind", Bind_f);
    Cmd_AddCommand("unbind", Unbind_f);
    Cmd_AddCommand("unbindall", Unbindall_f);
}

// A single character is its own key number, with capitals folded to lower case, so "W" gives 119.
// Longer names are looked up without regard to case; null, empty and unknown names give -1.
int Key_NumberOfName(const char* text) {
    if (!text || !text[0]) return -1;
    if (!text[1]) {
        unsigned char c = static_cast<unsigned char>(text[0]);
        return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    }
    for (const key_name_entry_t& entry : kKeyNames) {
        if (Str_CompareNoCase(text, entry.name) == 0) return entry.number;
    }
    return -1;
}

// For printable keys the result is a shared static buffer that the next such call overwrites.
// Space (32) and backspace (127) lie just outside that range and get their names from the table.
const char* Key_NameOfKey(int number) {
    static char single[2];
    if (number > 32 && number < 127) {
        single[0] = static_cast<char>(number);
        single[1] = 0;
        return single;
    }
    if (number == -1) return "<KEY NOT FOUND>";
    for (const key_name_entry_t& entry : kKeyNames) {
        if (entry.number == number) return entry.name;
    }
    return "<UNKNOWN KEYNUM>";
}

const char* Key_CommandNameOfKey(int number) { return number == kQuoteKey ? "QUOTE" : Key_NameOfKey(number); }

// A remote origin changes the active binding but leaves key_local_binding alone, so the user's own
// choice is still what gets saved. An out-of-range number is ignored.
void Key_AssignCommand(int number, const char* text, cmd_source_t origin) {
    if (number < 0 || number >= KEY_CODE_COUNT) return;
    ReplaceCopy(&key_bound_commands[number], text);
    bool local = origin == CMD_SOURCE_LOCAL;
    key_binding_origin[number] = local ? CMD_SOURCE_LOCAL : CMD_SOURCE_REMOTE;
    if (local) ReplaceCopy(&key_local_binding[number], text);
}

void Key_SaveBindings(FILE* file) {
    std::fputs("\n// Key bindings\n\n", file);
    for (int i = 0; i < KEY_CODE_COUNT; i++) {
        const char* binding = key_local_binding[i];
        if (!binding || !binding[0]) continue;
        std::fprintf(file, "bind \"%s\" \"", Key_CommandNameOfKey(i));
        // Read as unsigned, because with a signed char the high-bit characters would be negative
        // and dropped as control characters. A double quote inside the binding is written as a
        // single one, since it would end the quoted argument early.
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(binding); *p; p++) {
            if (*p < 0x20) continue;
            std::fputc(*p == '"' ? '\'' : *p, file);
        }
        std::fputs("\"\n", file);
    }
}

void Key_ResetAll() {
    std::memset(key_down, 0, sizeof(key_down));
    std::memset(key_repeat_count, 0, sizeof(key_repeat_count));
    shift_held = 0;
    glyph_mode = 0;
    high_bit_mode = 0;
}

// Key state is cleared first, so a key held during the switch does not count as held under the new
// keymap.
void Key_KeymapChanged() {
    Key_ResetAll();
    if (in_keymap.number != 0) {
        international_keymap = 1;
        Console_Print("International Keyboard is ON\n");
    } else {
        international_keymap = 0;
        Console_Print("International Keyboard is OFF\n");
    }
}

int Key_InternationalActive() { return international_keymap; }

void Key_HandleKey(int key, int character, int down) {
    if (key < 0 || key >= KEY_CODE_COUNT) return;
    character = CharacterOf(key, character);

    // Recorded before the grab check, so a swallowed event still shows in key_down and
    // last_key_pressed.
    key_down[key] = down;
    if (!down) key_repeat_count[key] = 0;
    last_key_pressed = key;
    key_grab_count++;
    if (key_grab_count <= 0) return;

    if (down) {
        key_repeat_count[key]++;
        if (key_repeat_count[key] > 1) {
            bool repeats = key == K_BACKSPACE || key == K_PAUSE || key == K_PGUP || key == K_PGDN || key == K_TAB;
            // In the game, with the console not forced up, no key repeats, so a held key runs its
            // binding once. Elsewhere only the keys listed above repeat.
            if (!repeats || (key_dest == KEYDEST_GAME && !scr_console_forced_up)) return;
        } else if (key >= K_MOUSE5 && key <= K_MOUSE8 && (!key_bound_commands[key] || !key_bound_commands[key][0])) {
            Console_Print("%s is unbound, hit F4 to set.\n", Key_NameOfKey(key));
        }
    }

    if (key == K_SHIFT) shift_held = down;
    if (key == K_ALT) high_bit_mode = down;
    if (key == K_CTRL) glyph_mode = down;

    // Handled before any binding is looked at, so ESCAPE closes chat, goes to the menu or toggles
    // it, whatever it is bound to. Its release is dropped.
    if (key == K_ESCAPE) {
        if (!down) return;
        switch (key_dest) {
        case KEYDEST_CHAT: ClearChat(); break;
        case KEYDEST_MENU: M_HandleKey(key, character, down); break;
        case KEYDEST_GAME:
        case KEYDEST_CONSOLE: togglemenu(); break;
        default: Sys_FatalError("Bad key_dest");
        }
        return;
    }

    // Releases are handled whatever key_dest is, so a button pressed in the game is let go even if
    // the menu or console has opened since. The shifted code is released too: letting go of '1'
    // also covers a binding on '!'.
    if (!down) {
        ReleaseButton(key);
        if (key_shifted[key] != key) ReleaseButton(key_shifted[key]);
        return;
    }

    if (cl_conn.playing_back) {
        // During playback an ordinary typing key opens the menu; the excepted keys go on to the
        // code below.
        if (key_dest == KEYDEST_GAME && key_console_allowed[key] && key != K_TAB && key != K_PGUP && key != K_PGDN &&
            key != '=' && key != '-') {
            togglemenu();
            return;
        }
        if (key_dest != KEYDEST_CONSOLE) {
            // PGUP switches between normal playback and speed 5, and PGDN between normal playback
            // and rewinding at speed 5. When playback is already altered, either key first returns
            // to normal speed: from a rewind at 5, PGUP sets speed 1 and rewind 0. Neither returns
            // here, so the key still goes on to its binding or the current target.
            bool normal = cl_demospeed.number == 1 && cl_demorewind.number == 0;
            if (key == K_PGUP) {
                Cvar_SetFloat("cl_demospeed", normal ? 5 : 1);
                Cvar_SetFloat("cl_demorewind", 0);
            } else if (key == K_PGDN) {
                if (cl_demospeed.number == 1) {
                    Cvar_Set("cl_demorewind", "1");
                    Cvar_SetFloat("cl_demospeed", 5);
                } else {
                    Cvar_SetFloat("cl_demospeed", 1);
                    Cvar_SetFloat("cl_demorewind", 0);
                }
            }
        }
    }

    int target = key_dest;
    switch (key_dest) {
    case KEYDEST_MENU:
        if (key_menu_bound[key]) {
            RunBinding(key);
            return;
        }
        break;
    case KEYDEST_CONSOLE:
        if (!key_console_allowed[key]) {
            RunBinding(key);
            return;
        }
        break;
    case KEYDEST_GAME:
        // With the console forced up, typing goes to it although key_dest still says game; keys
        // the console does not accept run their bindings as usual.
        if (!scr_console_forced_up || !key_console_allowed[key]) {
            RunBinding(key);
            return;
        }
        target = KEYDEST_CONSOLE;
        break;
    // Chat runs no bindings: every key that gets this far goes to the chat line.
    default: break;
    }

    // Applied only after the binding lookups, so bindings are found by the unshifted key: SHIFT
    // with '2' would run the binding of '2', while the editor receives '@'.
    if (shift_held) {
        key = key_shifted[key];
        character = CharacterOf(key, character);
    }
    switch (target) {
    case KEYDEST_CONSOLE: Key_EditConsoleLine(key, character); break;
    case KEYDEST_CHAT: Key_EditChatLine(key, character); break;
    case KEYDEST_MENU: M_HandleKey(key, character, down); break;
    default: Sys_FatalError("Bad key_dest");
    }
}

void Key_EditConsoleLine(int key, int character) {
    // Done before the switch, so keypad 7 types '7' instead of scrolling like K_HOME.
    key = KeypadCharacter(key);
    int c = international_keymap ? character : key;
    char* edit = EditLine();

    switch (key) {
    case K_ENTER:
    case K_KP_ENTER: SubmitConsoleLine(); return;
    case K_TAB: CompleteFirstWord(); return;
    case K_BACKSPACE:
    case K_LEFTARROW:
        // Only the cursor moves. The characters behind it stay until typing or submitting ends the
        // line at the cursor. Stopping at 1 protects the prompt.
        if (console_cursor > 1) console_cursor--;
        return;
    case K_UPARROW: HistoryBack(); return;
    case K_DOWNARROW: HistoryForward(); return;
    case K_PGUP:
    case K_MWHEELUP:
        console_state.backscroll = std::min(console_state.backscroll + kScrollStep, ScrollLimit());
        return;
    case K_PGDN:
    case K_MWHEELDOWN:
        console_state.backscroll = std::max(console_state.backscroll - kScrollStep, 0);
        return;
    case K_HOME: console_state.backscroll = ScrollLimit(); return;
    case K_END: console_state.backscroll = 0; return;
    default: break;
    }

    // Tested before the character code below, which would otherwise type the 'v' itself.
    if (PasteRequested(key)) {
        PasteInto(edit, &console_cursor, KEY_LINE_LIMIT);
        return;
    }
    // The modifiers themselves type nothing, not even with ALT's high bit.
    if (key == K_ALT || key == K_CTRL || key == K_SHIFT) return;

    // CTRL's glyph wins over ALT's high bit, which is used when there is no glyph: ALT with 'a'
    // gives 97 | 128 = 225. Both results skip the printable range check that plain characters must
    // pass.
    int glyph = glyph_mode ? GlyphOf(c) : -1;
    if (glyph >= 0) {
        c = glyph;
    } else if (high_bit_mode && c != 0) {
        c |= 0x80;
    } else if (c < 32 || c > 127) {
        return;
    }
    // The last character can land at index 254 and the terminator at 255, the end of the 256-byte
    // line.
    if (console_cursor >= KEY_LINE_LIMIT) return;
    edit[console_cursor++] = static_cast<char>(c);
    edit[console_cursor] = 0;
}

void Key_EditChatLine(int key, int character) {
    if (key == K_ENTER || key == K_KP_ENTER) {
        // One command, never split at ';': the text is what the player said, nothing more.
        std::string line = std::string(chat_to_team ? "say_team \"" : "say \"") + chat_text + "\"";
        Cmd_RunString(line.c_str(), CMD_SOURCE_LOCAL);
        ClearChat();
        return;
    }
    if (key == K_ESCAPE) {
        ClearChat();
        return;
    }
    if (PasteRequested(key)) {
        PasteInto(chat_text, &chat_length, ChatLimit());
        return;
    }
    if (key == K_BACKSPACE) {
        // Unlike in the console, the character is really removed, since the whole of chat_text is
        // sent.
        if (chat_length > 0) chat_text[--chat_length] = 0;
        return;
    }
    int c = international_keymap ? character : key;
    // Keypad codes are not translated here, so without the international keymap they lie above 127
    // and type nothing.
    if (c < 32 || c > 127 || chat_length >= ChatLimit()) return;
    chat_text[chat_length++] = static_cast<char>(c);
    chat_text[chat_length] = 0;
}
