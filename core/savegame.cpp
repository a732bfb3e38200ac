/*
 * Saves a running one-player game as text and restores it. A save is a fixed run of header lines
 * followed by brace blocks, the globals first and then one block per edict, matched to edicts
 * purely by position. Saving writes a replacement file that is committed over the old save at the
 * end. Loading pulls the whole file into memory, parses the header, spawns the named map and then
 * lays the blocks over its edicts. Writer and reader share no table of the header's layout, so a
 * line added to one must be added at the same place in the other.
 */
#include "core/savegame.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/host_cmd.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"

namespace {

// Header strings follow the entity text's rule, so nothing in them can end a quoted value.
void WriteHeaderText(FILE* file, const char* text) {
    // Walks unsigned bytes, so characters from 0x80 up do not turn negative and get dropped as
    // control bytes.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        if (*p < 0x20) continue; // a line must stay one line
        // The quote is replaced for good, while the doubled backslash is undone on reading: a"b\c
        // is written as a'b\\c and comes back as a'b\c.
        if (*p == '"')
            std::fputc('\'', file);
        else if (*p == '\\')
            std::fputs("\\\\", file);
        else
            std::fputc(*p, file);
    }
    std::fputc('\n', file);
}

// Skips the first backslash of each pair and copies the second, so four become two. A lone
// backslash is kept as it is.
std::string UnescapeHeaderText(std::string_view line) {
    std::string out;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') i++;
        out += line[i];
    }
    return out;
}

// Hands out lines as views into the text, which must outlive them. The offset rests at the start
// of the next unread line, so after the last header line it marks where the blocks begin.
struct line_reader_t {
    std::string_view text;
    size_t offset = 0;

    bool Next(std::string_view* line) {
        if (offset >= text.size()) return false;
        size_t end = text.find('\n', offset);
        if (end == std::string_view::npos) return false; // a header line is always whole
        *line = text.substr(offset, end - offset);
        // Accepts files whose lines end in CR LF.
        if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
        offset = end + 1;
        return true;
    }
};

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// The whole trimmed line must be one number: "1.5x" stops at the x and is refused. So are NaN,
// infinity and a value too large for a float, which strtof turns into infinity. The string copy
// supplies the terminating zero that strtof needs and a view lacks.
bool ParseFloat(std::string_view line, float* out) {
    std::string text(Trimmed(line));
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    float value = std::strtof(text.c_str(), &end);
    if (*end != 0 || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

bool ParseInt(std::string_view line, int* out) {
    std::string text(Trimmed(line));
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    // Both range tests are needed: where long has 64 bits, 3000000000 converts without ERANGE yet
    // does not fit an int.
    if (*end != 0 || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
    *out = static_cast<int>(value);
    return true;
}

// The save's file name in the game directory; ".sav" added when the name has none.
bool SavePath(const char* name, char* path, size_t size) {
    char file[COM_PATH_SIZE];
    // An overlong name is refused rather than cut, since a cut name would point at a different
    // file.
    if (std::strlen(name) >= sizeof(file)) return false;
    Str_CopyBounded(file, name, sizeof(file));
    if (!COM_EnsureExtension(file, sizeof(file), ".sav")) return false;
    int written = std::snprintf(path, size, "%s/%s", com_gamedir, file);
    // snprintf returns the length it wanted to write, so a result of size or more means the path
    // was cut.
    return written > 0 && static_cast<size_t>(written) < size;
}

// The name checks "save" and "load" share; false (printed) when refused.
bool NameAccepted(const char* name) {
    // Refuses two dots in a row anywhere, even inside a name such as "a..b".
    if (std::strstr(name, "..")) {
        Console_Print("Relative pathnames are not allowed.\n");
        return false;
    }
    if (!COM_PathIsSafe(name)) {
        Console_Print("Refusing unsafe path %s\n", name);
        return false;
    }
    return true;
}

client_slot_t* Slot(int i) { return &server_persistent.client_slots[i]; }

bool ReadWholeFile(const char* path, std::string* text) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) text->append(chunk, got);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before the file is closed.
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

void WriteSave(FILE* file, const char* comment) {
    std::fprintf(file, "%i\n", SAVEGAME_VERSION);
    std::fprintf(file, "%s\n", comment);
    for (int i = 0; i < SAVEGAME_SPAWN_PARMS; i++) std::fprintf(file, "%f\n", Slot(0)->saved_parms[i]);
    std::fprintf(file, "%d\n", level_skill);
    WriteHeaderText(file, server_level.map_base_name);
    std::fprintf(file, "%f\n", server_level.level_time);
    // Each style takes exactly one line, even an unset one, because the reader counts lines.
    for (int i = 0; i < SAVEGAME_LIGHT_STYLES; i++) {
        if (server_level.light_patterns[i])
            WriteHeaderText(file, server_level.light_patterns[i]);
        else
            std::fprintf(file, "m\n");
    }
    ED_WriteGlobalsText(file);
    // Goes through every index, free edicts included, since skipping one would shift all later
    // blocks onto the wrong edicts.
    for (int i = 0; i < server_level.num_edicts; i++) {
        ED_WriteEdict(file, EDICT_NUM(i));
        std::fflush(file);
    }
}

} // namespace

// Damage here is fatal, as with any broken entity text of the game's own.
int Host_LoadSaveBlocks(std::string_view text, size_t offset) {
    // Block -1 is the globals, and edicts count from 0 after it. Globals and three edict blocks
    // leave this at 3, the edict count that is returned.
    int entity = -1;
    std::string block;
    for (;;) {
        if (!Host_CollectSaveBlock(text, &offset, &block)) Sys_FatalError("Loadgame buffer overflow");
        const char* start = COM_NextToken(block.c_str());
        // Whatever follows the last closing brace, such as a newline, is collected as a block
        // without a token and ends the loop.
        if (!start || !com_token[0]) break;
        if (std::strcmp(com_token, "{") != 0) Sys_FatalError("First token isn't a brace");
        if (entity == -1) {
            ED_ParseGlobals(start);
        } else {
            edict_rec_t* edict = EDICT_NUM(entity);
            // The map's own spawn has already filled these edicts, so a field the save does not
            // mention must be zeroed or it would keep the spawned value.
            std::memset(ED_FieldWords(edict), 0, static_cast<size_t>(pr_progs.entity_field_count) * 4);
            edict->is_free = 0;
            ED_ParseEdict(start, edict);
            // Parsing can mark the edict free again, and a free one must not be linked into the
            // world.
            if (!edict->is_free) SV_RelinkEntity(edict, false);
        }
        entity++;
    }
    return entity;
}

// Builds a fixed-width comment, with the title at the left and the kills from
// SAVEGAME_TITLE_PLACES on. 5 of 12 kills ends up as "kills:__5/_12". The caller's buffer needs
// SAVEGAME_COMMENT_LENGTH + 1 bytes.
void Host_MakeSaveComment(char* out, const char* title, int killed, int total) {
    std::memset(out, ' ', SAVEGAME_COMMENT_LENGTH);
    size_t title_length = std::strlen(title);
    if (title_length > SAVEGAME_TITLE_PLACES) title_length = SAVEGAME_TITLE_PLACES;
    std::memcpy(out, title, title_length);
    char kills[SAVEGAME_COMMENT_LENGTH - SAVEGAME_TITLE_PLACES + 1];
    int length = std::snprintf(kills, sizeof(kills), "kills:%3i/%3i", killed, total);
    // snprintf reports the untruncated length; without the clamp, very large counts would make the
    // copy read past kills.
    if (length > static_cast<int>(sizeof(kills)) - 1) length = static_cast<int>(sizeof(kills)) - 1;
    std::memcpy(out + SAVEGAME_TITLE_PLACES, kills, static_cast<size_t>(length));
    // Any blank or control byte would split the word the comment is read back as.
    for (int i = 0; i < SAVEGAME_COMMENT_LENGTH; i++)
        if (static_cast<unsigned char>(out[i]) <= ' ') out[i] = '_';
    out[SAVEGAME_COMMENT_LENGTH] = 0;
}

// Takes the lines in the order WriteSave puts them out. On any result but OK the header may be
// partly filled and must not be used.
savegame_header_result_t Host_ReadSaveHeader(std::string_view text, savegame_header_t* header) {
    line_reader_t reader{text};
    std::string_view line;
    if (!reader.Next(&line) || !ParseInt(line, &header->version)) return SAVEGAME_HEADER_DAMAGED;
    // Tested before the other lines, so a save with another layout is reported by its version and
    // not as damaged.
    if (header->version != SAVEGAME_VERSION) return SAVEGAME_HEADER_VERSION;
    if (!reader.Next(&line)) return SAVEGAME_HEADER_DAMAGED; // the comment, shown by the menus only
    for (float& parm : header->spawn_parms)
        if (!reader.Next(&line) || !ParseFloat(line, &parm)) return SAVEGAME_HEADER_DAMAGED;
    if (!reader.Next(&line) || !ParseFloat(line, &header->skill)) return SAVEGAME_HEADER_DAMAGED;
    if (!reader.Next(&line)) return SAVEGAME_HEADER_DAMAGED;
    std::string map = UnescapeHeaderText(Trimmed(line));
    // The length is tested ahead of the bounded copy, so a long map name is refused instead of
    // being cut to another map's name.
    if (map.empty() || map.size() >= sizeof(header->map_name) || !COM_PathIsSafe(map.c_str()))
        return SAVEGAME_HEADER_DAMAGED;
    Str_CopyBounded(header->map_name, map.c_str(), sizeof(header->map_name));
    if (!reader.Next(&line) || !ParseFloat(line, &header->time)) return SAVEGAME_HEADER_DAMAGED;
    for (std::string& style : header->light_styles) {
        if (!reader.Next(&line)) return SAVEGAME_HEADER_DAMAGED;
        // The caller's header is static and reused, so text from an earlier load has to go first.
        style.clear();
        for (char c : UnescapeHeaderText(line))
            if (static_cast<unsigned char>(c) >= 0x20) style += c;
    }
    header->body_offset = reader.offset;
    return SAVEGAME_HEADER_OK;
}

// Moves the offset past one block, up to and including the first closing brace outside quotes, so
// { "a" "}" } stays whole. Reaching the end of the text is also true, with whatever was collected;
// false means only that the block is too long.
bool Host_CollectSaveBlock(std::string_view text, size_t* offset, std::string* block) {
    block->clear();
    bool quoted = false;
    while (*offset < text.size()) {
        char c = text[(*offset)++];
        if (c == 0) break;
        if (block->size() >= SAVEGAME_BLOCK_MAX) return false;
        *block += c;
        if (c == '"') quoted = !quoted;
        if (c == '}' && !quoted) break;
    }
    return true;
}

void Host_Save_f() {
    if (Cmd_FromRemote()) {
        Console_Print("save can only be used from the local console\n");
        return;
    }
    if (!server_level.running) {
        Console_Print("Not playing a local game.\n");
        return;
    }
    if (cl.intermission) {
        Console_Print("Can't save in intermission.\n");
        return;
    }
    // The save format holds the spawn parms of slot 0 alone.
    if (server_persistent.player_slots != 1) {
        Console_Print("Can't save multiplayer games.\n");
        return;
    }
    if (Cmd_ArgCount() != 2) {
        Console_Print("save <savename> : save a game\n");
        return;
    }
    const char* name = Cmd_ArgValue(1);
    if (!NameAccepted(name)) return;
    for (int i = 0; i < server_persistent.player_slots; i++) {
        client_slot_t* slot = Slot(i);
        if (slot->slot_taken && slot->player_edict && slot->player_edict->v.hit_points <= 0) {
            Console_Print("Can't savegame with a dead player\n");
            return;
        }
    }

    char path[COM_PATH_SIZE + 16];
    if (!SavePath(name, path, sizeof(path))) {
        Console_Print("ERROR: couldn't open.\n");
        return;
    }
    Console_Print("Saving game to %s...\n", path);
    // From here on the text goes to the replacement, so a failed write leaves the previous save in
    // place.
    FILE* file = COM_OpenReplacement(path);
    if (!file) {
        Console_Print("ERROR: couldn't open.\n");
        return;
    }
    char comment[SAVEGAME_COMMENT_LENGTH + 1];
    Host_MakeSaveComment(comment, cl.level_name, cl.stats[CSTAT_KILLED_MONSTERS], cl.stats[CSTAT_TOTAL_MONSTERS]);
    WriteSave(file, comment);
    if (!COM_CommitReplacement(file, path)) {
        Console_Print("ERROR: couldn't write %s, the old save is kept.\n", path);
        return;
    }
    Console_Print("done.\n");
}

void Host_Load_f() {
    if (Cmd_ArgCount() != 2) {
        Console_Print("load <savename> : load a game\n");
        return;
    }
    cl_conn.demo_index = -1;
    const char* name = Cmd_ArgValue(1);
    if (!NameAccepted(name)) return;
    char path[COM_PATH_SIZE + 16];
    std::string text;
    bool named = SavePath(name, path, sizeof(path));
    if (named) Console_Print("Loading game from %s...\n", path);
    if (!named || !ReadWholeFile(path, &text)) {
        Console_Print("ERROR: couldn't open.\n");
        return;
    }

    // The whole header is checked before the running game is touched.
    static savegame_header_t header;
    // Both failures return before the skill, the connection or the server has been changed.
    switch (Host_ReadSaveHeader(text, &header)) {
    case SAVEGAME_HEADER_VERSION:
        Console_Print("Savegame is version %i, not %i\n", header.version, SAVEGAME_VERSION);
        return;
    case SAVEGAME_HEADER_DAMAGED:
        Console_Print("Savegame %s is damaged\n", path);
        return;
    case SAVEGAME_HEADER_OK: break;
    }

    // The conversion drops the fraction, so the 0.1 lifts a value just under a whole number: 1.95
    // becomes 2, while 1.5 stays 1.
    int current_skill = static_cast<int>(header.skill + 0.1f);
    Cvar_SetFloat("skill", static_cast<float>(current_skill));
    CL_Disconnect_f();
    SV_SpawnServer(header.map_name);
    if (!server_level.running) {
        Console_Print("Couldn't load map\n");
        return;
    }
    server_level.is_paused = 1;
    server_level.from_saved_game = 1;

    for (int i = 0; i < SAVEGAME_LIGHT_STYLES; i++) {
        const std::string& style = header.light_styles[i];
        // The server keeps pointers to the patterns, so they are copied out of the static header,
        // whose strings the next load overwrites. The extra byte is for the terminating zero.
        char* copy = static_cast<char*>(Hunk_Alloc(static_cast<int>(style.size()) + 1, "lightstyle"));
        std::memcpy(copy, style.c_str(), style.size() + 1);
        server_level.light_patterns[i] = copy;
    }

    // Must follow SV_SpawnServer, which sets up the edicts that the blocks are written over. The
    // saved count replaces the spawned one.
    server_level.num_edicts = Host_LoadSaveBlocks(text, header.body_offset);
    // Set after the spawn and the blocks, so that the saved time is the one that stands.
    server_level.level_time = header.time;
    for (int i = 0; i < SAVEGAME_SPAWN_PARMS; i++) Slot(0)->saved_parms[i] = header.spawn_parms[i];

    // Unless the host is dedicated, its own client joins the server just restored.
    if (!Host_IsDedicated()) {
        CL_EstablishConnection("local");
        Host_Reconnect_f();
    }
}
