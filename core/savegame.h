// Save games: "save" writes a single-player game as text into the game directory, "load" brings
// it back (the level, clock, skill, the player's spawn parameters, light styles, the game
// program's globals and every edict).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int SAVEGAME_VERSION = 5;
constexpr int SAVEGAME_COMMENT_LENGTH = 39;
constexpr int SAVEGAME_TITLE_PLACES = 22;
constexpr int SAVEGAME_SPAWN_PARMS = 16;
constexpr int SAVEGAME_LIGHT_STYLES = 64;
constexpr int SAVEGAME_MAP_NAME_SIZE = 64;
// One brace block of the entity part, without its terminator.
constexpr int SAVEGAME_BLOCK_MAX = 32766;

// 39 characters and a terminator into `out`: the title in the first 22 places, then
// "kills:%3i/%3i", every byte up to the blank made '_' so the comment reads back as one word.
void Host_MakeSaveComment(char* out, const char* title, int killed, int total);

// What a save file's header holds, as read before anything of the running game changes.
struct savegame_header_t {
    int version;
    float spawn_parms[SAVEGAME_SPAWN_PARMS];
    float skill;
    char map_name[SAVEGAME_MAP_NAME_SIZE];
    float time;
    std::string light_styles[SAVEGAME_LIGHT_STYLES];
    size_t body_offset; // where the brace blocks start
};

enum savegame_header_result_t { SAVEGAME_HEADER_OK, SAVEGAME_HEADER_VERSION, SAVEGAME_HEADER_DAMAGED };

// Reads and checks the header: a version other than 5 stops there (the version is set), then
// every line must be whole and sound (numbers, a map name of 1 to 63 characters that passes the
// file system's name check). Lines may end in CR LF.
savegame_header_result_t Host_ReadSaveHeader(std::string_view text, savegame_header_t* header);

// The next brace block from `*offset`: up to and including the first '}' outside quotes, or to
// the end. False when the block would be longer than SAVEGAME_BLOCK_MAX.
bool Host_CollectSaveBlock(std::string_view text, size_t* offset, std::string* block);

// The globals and edicts from the blocks after the header into the running level (the edict count
// it made); damage is fatal with its text.
int Host_LoadSaveBlocks(std::string_view text, size_t offset);

void Host_Save_f();
void Host_Load_f();
