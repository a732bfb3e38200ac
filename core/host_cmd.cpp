/*
 * Handles the console commands that start, join, run and end a game, plus the cheats, chat and
 * model viewing tools. A handler first looks at cmd_source: many commands typed locally are passed
 * on with Cmd_ForwardToServer, and the same handler then runs on the server as a client's command,
 * acting on current_client. A joining client passes through prespawn, spawn and begin in that
 * order, and slot flags refuse steps out of turn. Printing to or dropping another player means
 * making that player's slot current for a while, which ClientScope does and undoes.
 * Host_RegisterCommands ties the names to the handlers and must run before the commands can be
 * used.
 */
#include "core/host_cmd.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "client/client.h"
#include "client/demo.h"
#include "core/savegame.h"
#include "client/keys.h"
#include "client/menu.h"
#include "client/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/forward.h"
#include "core/host.h"
#include "core/model.h"
#include "core/sys/sys.h"
#include "net/datagram.h"
#include "net/ipx.h"
#include "net/net.h"
#include "net/udp.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "server/client_messages.h"
#include "server/iplog.h"
#include "server/progs.h"
#include "server/server.h"

// With a value other than 0, Host_Quit_f opens the quit menu where one can be shown; with 0 it
// quits at once.
cvar_rec_t cl_confirmquit = CVAR("cl_confirmquit", "1", 1);

namespace {

// Buffers for a name are one byte larger, for the terminating zero.
constexpr int PLAYER_NAME_MAX = 15;
// Input is first masked to 0-15 and then held to this, so 14 and 15 both end as 13.
constexpr int PLAYER_COLOR_MAX = 13;
// What a name's carriage return becomes: shown, never a line break.
constexpr char NAME_CARRIAGE_RETURN = static_cast<char>(141);

// The distance from the first slot is the player's number, so current_client must point into
// client_slots.
int CurrentSlotNumber() { return static_cast<int>(current_client - server_persistent.client_slots); }

// The arguments from `first` on, each followed by a blank, cut to the buffer.
void JoinArguments(int first, char* out, size_t size) {
    // Makes the buffer a valid empty string even when there are no arguments, so size must be at
    // least 1.
    out[0] = 0;
    for (int i = first; i < Cmd_ArgCount(); i++) {
        size_t used = std::strlen(out);
        // Stops once only the terminator's byte is left. With size 8, "map start" becomes "map ",
        // then "map sta" with 7 bytes used, and the next round ends here.
        if (used + 1 >= size) break;
        std::snprintf(out + used, size - used, "%s ", Cmd_ArgValue(i));
    }
}

// The signon steps run only as a client's command.
bool RefusedFromConsole(const char* command) {
    // Anything but a client's command is refused, because the signon handlers work on
    // current_client, which means nothing for a typed line.
    if (cmd_source == CMD_SOURCE_CLIENT) return false;
    Console_Print("%s is not valid from the console\n", command);
    return true;
}

} // namespace

// Has two ways out: it opens the menu and returns with the game still running, or it closes the
// client, then the server, then the program.
void Host_Quit_f() {
    // A server or a demo may ask, never decide: the page waits for the player's answer.
    if (cmd_origin == CMD_SOURCE_REMOTE) {
        menu_quit();
        return;
    }
    // A quit that no menu can confirm goes ahead: headless runs ending in "+quit" end.
    if (cl_confirmquit.number != 0 && key_dest != KEYDEST_CONSOLE && cl_conn.state != CONN_DEDICATED &&
        M_QuitMenuAvailable()) {
        menu_quit();
        return;
    }
    // The client leaves first, while a local server it may be playing on still runs; the exit
    // comes last because both sides must be closed by then.
    CL_DropConnection();
    Host_ShutdownServer(0);
    Sys_CleanExit();
}

// Starts a fresh game: the present connection and server go first, then the new level is spawned,
// and a program with a client joins it as a local player.
void Host_Map_f() {
    if (cmd_source == CMD_SOURCE_CLIENT) return;

    // An index of -1 turns the demo loop off; Host_Startdemos_f then stores its list without
    // playing it.
    cl_conn.demo_index = -1;
    CL_DropConnection();
    Host_ShutdownServer(0);
    key_dest = KEYDEST_GAME;
    SCR_StartLoadingPlaque();

    char map_command[sizeof(cl_conn.map_command)];
    // One byte is held back for the line end that strcat adds next; with the full size a long
    // command would run past the buffer.
    JoinArguments(0, map_command, sizeof(map_command) - 1);
    std::strcat(map_command, "\n");
    Str_CopyBounded(cl_conn.map_command, map_command, sizeof(cl_conn.map_command));
    // A level change still queued in the game just closed must not carry over into this one.
    server_persistent.level_change_queued = 0;

    char name[64];
    Str_CopyBounded(name, Cmd_ArgValue(1), sizeof(name));
    SV_SpawnServer(name);
    // The spawn can fail and leave no server running, in which case there is nothing for the local
    // client to join.
    if (!server_level.running) return;

    if (cl_conn.state != CONN_DEDICATED) {
        // What follows the map name is kept for the spawn: "map start a b" stores "a b " here.
        // This is done before "connect local" runs as a command with arguments of its own.
        JoinArguments(2, cl_conn.spawn_args, sizeof(cl_conn.spawn_args));
        Cmd_RunString("connect local", CMD_SOURCE_LOCAL);
    }
}

// Without an argument it shows the name. Typed locally it stores the name in _cl_name and tells
// the server; as a client's command it renames that client's slot and announces it to the players.
void Host_Name_f() {
    if (Cmd_ArgCount() == 1) {
        Console_Print("\"name\" is \"%s\"\n", _cl_name.text);
        return;
    }

    char name[PLAYER_NAME_MAX + 1];
    // A single argument is taken as parsed, while several are taken from the raw line, so that a
    // name typed without quotes keeps its blanks. Either is cut to 15 characters.
    Str_CopyBounded(name, Cmd_ArgCount() == 2 ? Cmd_ArgValue(1) : Cmd_ArgsLine(), sizeof(name));
    for (char* c = name; *c; c++) {
        if (*c == '\n') *c = ' ';
        if (*c == '\r') *c = NAME_CARRIAGE_RETURN;
    }
    if (cmd_source != CMD_SOURCE_CLIENT) {
        // An unchanged name ends here, so the server gets no needless rename and the player no
        // mute for it.
        if (std::strcmp(_cl_name.text, name) == 0) return;
        Cvar_Set("_cl_name", name);
        if (cl_conn.state == CONN_CONNECTED) Cmd_ForwardToServer();
        return;
    }

    client_slot_t* slot = current_client;
    // "unconnected" marks a slot that has had no name yet, so a player's first name is not
    // reported as a rename.
    if (std::strcmp(slot->name_text, "unconnected") != 0 && std::strcmp(slot->name_text, name) != 0)
        Console_Print("%s renamed to %s\n", slot->name_text, name);
    Str_CopyBounded(slot->name_text, name, sizeof(slot->name_text));
    // The game program holds strings by its own references, not by C pointers, so the slot's text
    // has to be converted for the edict.
    slot->player_edict->v.player_name = PR_SetEngineString(slot->name_text);
    int numbers[3];
    // The log files a name under the first three numbers of the address, packed into one: 10.1.2
    // gives 10 * 65536 + 1 * 256 + 2 = 655618. PrefixOf must pack them the same way, or "identify"
    // would look under the wrong key.
    if (slot->connection && Datagram_ParseThreeNumbers(slot->connection->address_text, numbers))
        IPLog_Record(numbers[0] * 65536 + numbers[1] * 256 + numbers[2], slot->name_text);
    // Starts the one-second silence that MayTalk applies after a rename when cx_tempmute is on.
    slot->last_rename_time = server_level.level_time;

    // Room is made before writing: two bytes ahead of the text, the text itself and its
    // terminating zero, so "Bob" needs 6.
    SV_ReserveBroadcast(2 + static_cast<int>(std::strlen(slot->name_text)) + 1);
    Proto_WriteUpdateName(&server_level.frame_reliable, CurrentSlotNumber(), slot->name_text);
}

// Both colours travel as one number, top * 16 + bottom. Locally that number goes into _cl_color
// and the command is forwarded; on the server it goes into the slot, the edict's team and a
// broadcast.
void Host_Color_f() {
    if (Cmd_ArgCount() == 1) {
        // Splits the stored number again: 77 shows as "4 13", since 77 / 16 is 4 with 13 left
        // over.
        int color = PR_TruncToInt(Cvar_ValueOf("_cl_color"));
        Console_Print("\"color\" is \"%i %i\"\n", color / 16, color % 16);
        Console_Print("color <0-13> [0-13]\n");
        return;
    }

    // The low four bits are the modulo 16 that keeps "-1" a colour (15, then 13).
    int top = Str_ToInt(Cmd_ArgValue(1)) & 15;
    // A single argument sets both colours alike.
    int bottom = Cmd_ArgCount() == 2 ? top : Str_ToInt(Cmd_ArgValue(2)) & 15;
    if (top > PLAYER_COLOR_MAX) top = PLAYER_COLOR_MAX;
    if (bottom > PLAYER_COLOR_MAX) bottom = PLAYER_COLOR_MAX;
    // "color 4 13" gives 4 * 16 + 13 = 77.
    int color = top * 16 + bottom;
    if (cmd_source != CMD_SOURCE_CLIENT) {
        Cvar_SetFloat("_cl_color", static_cast<float>(color));
        if (cl_conn.state == CONN_CONNECTED) Cmd_ForwardToServer();
        return;
    }

    client_slot_t* slot = current_client;
    // Setting the same colours again costs no broadcast and does not touch the rename time.
    if (slot->color_pair == color) return;
    slot->color_pair = color;
    // The team is the bottom colour plus one, giving 1 to 14; Host_Spawn_f derives it the same way
    // and the two must agree.
    slot->player_edict->v.team_number = static_cast<float>(bottom + 1);
    // A colour change counts as a rename for the chat mute, except when the new bottom colour is
    // 0.
    if (bottom != 0) slot->last_rename_time = server_level.level_time;

    SV_ReserveBroadcast(3);
    Proto_WriteUpdateColors(&server_level.frame_reliable, CurrentSlotNumber(), color);
}

// First signon step on the server: sends the level's prepared signon data, followed by signon
// number 2, to the client that asked.
void Host_PreSpawn_f() {
    if (RefusedFromConsole("prespawn")) return;
    client_slot_t* slot = current_client;
    if (slot->in_game) {
        Host_ClientPrint("prespawn not valid -- already spawned\n");
        return;
    }
    const sizebuf& signon = server_level.signon_buffer;
    // Checked before anything is appended: a client that cannot be given the whole signon data is
    // dropped rather than sent part of it.
    if (signon.length > SIGNON_DATA_MAX) {
        Console_Print("%s dropped: signon data too large\n", slot->name_text);
        Host_DropClient(0);
        return;
    }
    SZ_Append(&slot->reliable_out, signon.data, signon.length);
    Proto_WriteSignonNum(&slot->reliable_out, 2);
    // Set after the step's data and number are both in the buffer; Host_Spawn_f does the same for
    // its step.
    slot->signon_pending = 1;
}

// Second signon step: readies the player's edict, either from the saved game or through the game
// program, then sends this client the whole present state of the game and signon number 3.
void Host_Spawn_f() {
    if (RefusedFromConsole("spawn")) return;
    client_slot_t* slot = current_client;
    if (slot->in_game) {
        Host_ClientPrint("Spawn not valid -- already spawned\n");
        return;
    }

    edict_rec_t* player = slot->player_edict;
    // In a loaded game the edict already holds the player's saved state. Clearing it or running
    // the connect and spawn functions would wipe that out, so the pause is lifted and nothing else
    // is done.
    if (server_level.from_saved_game) {
        server_level.is_paused = 0;
    } else {
        // Clears what the slot's last user left behind, so the fields set below must come after
        // it.
        ED_ZeroFields(player);
        player->v.color_map_index = static_cast<float>(NUM_FOR_EDICT(player));
        player->v.team_number = static_cast<float>((slot->color_pair & 15) + 1);
        player->v.player_name = PR_SetEngineString(slot->name_text);
        // The parameters carried over from the level before reach the program through its globals,
        // and must be there before its connect function runs.
        for (int i = 0; i < 16; i++) pr_global_struct->spawn_parm[i] = slot->saved_parms[i];
        pr_global_struct->server_time = static_cast<float>(server_level.level_time);
        // The program functions act on self_entity and read server_time, so both are set before
        // the first call.
        pr_global_struct->self_entity = EDICT_TO_PROG(player);
        PR_ExecuteProgram(pr_global_struct->client_connect_fn);
        // Announces newcomers but not players who came along from the last level. At level time 30
        // a connection 12 seconds old is announced; one 600 seconds old began before this level
        // and is not.
        if (NET_ReadClock() - slot->connection->opened_at <= server_level.level_time)
            Sys_ConsolePrint("%s entered the game\n", slot->name_text);
        PR_ExecuteProgram(pr_global_struct->client_spawn_fn);
    }

    sizebuf* out = &slot->reliable_out;
    // Whatever is still waiting in this client's reliable buffer is thrown away, leaving the room
    // for the full state written below.
    SZ_Reset(out);
    Proto_WriteTime(out, static_cast<float>(server_level.level_time));
    // Goes through empty slots too, so that the client's table is overwritten from end to end and
    // keeps no player of an earlier level.
    for (int i = 0; i < server_persistent.player_slots; i++) {
        const client_slot_t* other = &server_persistent.client_slots[i];
        Proto_WriteUpdateName(out, i, other->name_text);
        Proto_WriteUpdateFrags(out, i, other->last_sent_frags);
        Proto_WriteUpdateColors(out, i, other->color_pair);
    }
    for (int i = 0; i < MAX_LIGHTSTYLES; i++) Proto_WriteLightStyle(out, i, server_level.light_patterns[i]);
    // The client starts from these four totals, taken from the program's float globals.
    Proto_WriteUpdateStat(out, CSTAT_TOTAL_SECRETS, PR_TruncToInt(pr_global_struct->secrets_total));
    Proto_WriteUpdateStat(out, CSTAT_TOTAL_MONSTERS, PR_TruncToInt(pr_global_struct->monsters_total));
    Proto_WriteUpdateStat(out, CSTAT_FOUND_SECRETS, PR_TruncToInt(pr_global_struct->secrets_found));
    Proto_WriteUpdateStat(out, CSTAT_KILLED_MONSTERS, PR_TruncToInt(pr_global_struct->monsters_killed));
    // Pitch and yaw come from the edict; roll is sent as 0 so that the view starts level.
    const float angles[3] = {player->v.angles[0], player->v.angles[1], 0};
    Proto_WriteSetAngle(out, angles);
    SV_WriteClientState(player, out);
    Proto_WriteSignonNum(out, 3);
    slot->signon_pending = 1;
    // Talk times count in level time, which has begun again. From 0, MayTalk moves the budget up
    // to its full grace.
    slot->talk_budget_time = 0;
    // Level time starts again at 1: a rename on the last level must not mute this one.
    if (slot->last_rename_time > server_level.level_time) slot->last_rename_time = 0;
    // Lets Host_Begin_f accept this client from now on.
    slot->spawned_this_level = 1;
}

// Last signon step: once in_game is set, the player gets chat lines, and further prespawn or spawn
// commands are refused.
void Host_Begin_f() {
    if (RefusedFromConsole("begin")) return;
    // Playing an edict the program's connect function never saw would break its game.
    if (!current_client->spawned_this_level) {
        Console_DevPrint("begin not valid -- not spawned\n");
        return;
    }
    current_client->in_game = 1;
}

namespace {

// Item bits "give" sets.
constexpr int32_t ITEM_ARMOR_LIGHT = 0x2000;
constexpr int32_t ITEM_ARMOR_MEDIUM = 0x4000;
constexpr int32_t ITEM_ARMOR_HEAVY = 0x8000;
// All three armour bits together, 0xE000, so that GiveArmor can clear the old kind before it sets
// the new one.
constexpr int32_t ITEMS_ARMOR = ITEM_ARMOR_LIGHT | ITEM_ARMOR_MEDIUM | ITEM_ARMOR_HEAVY;
// "give 6a", "give 9" and "give 0" need bits of their own with wendel_game. GiveWeapon's usual
// shift would turn '9' into 1 << 7 = 0x80, which here belongs to "give 0".
constexpr int32_t ITEM_WENDEL_6A = 0x10000;
constexpr int32_t ITEM_WENDEL_9 = 0x800000;
constexpr int32_t ITEM_WENDEL_0 = 0x80;
// The expansion's second set of weapons has active_weapon bits above this.
constexpr float HARLUNE_FIRST_SET_LAST = 64;

// A chat line: the character 1, the prefix and the text, cut at 62 bytes, then a line end.
constexpr size_t CHAT_LINE_SIZE = 64;
// 62 characters, the line end and the terminating zero fill the 64 bytes exactly. Raising this
// without CHAT_LINE_SIZE would let Finish write past the buffer.
constexpr size_t CHAT_LINE_CUT = 62;
constexpr char CHAT_MARK = 1;
// What a chat carriage return becomes with cx_removecr.
constexpr char CHAT_CARRIAGE_RETURN = static_cast<char>(141);

// Files are numbered 0 to 9, because RandomFileNumber accepts a single digit.
constexpr int RANDOM_MESSAGE_FILES = 10;
constexpr int RANDOM_MESSAGE_LINES = 64;
constexpr int RANDOM_MESSAGE_LINE_SIZE = 64;
constexpr int RANDOM_COMMAND_SIZE = 16;

// One file's messages and a shuffled playing order. The first count entries of order hold each
// line's index once, so a pass says every message before one comes round again.
struct random_messages_t {
    char lines[RANDOM_MESSAGE_LINES][RANDOM_MESSAGE_LINE_SIZE];
    int32_t count;
    int32_t order[RANDOM_MESSAGE_LINES];
    int32_t position; // in order; 0 starts a new pass
};
random_messages_t random_messages[RANDOM_MESSAGE_FILES];
// The command system keeps the name pointers.
char random_command_names[RANDOM_MESSAGE_FILES][RANDOM_COMMAND_SIZE];

// What "identify" compares: letters without case, digits and the font's gold digits as the
// letters they look like, the bracket glyphs as brackets, the rest alike.
constexpr char NAME_MATCH_TABLE[] =
    "................[]olzeasbt89............[]......olzeasbt89..[.].aabcdefghijklmnopqrstuvwxyz[.]...abcdefghi"
    "jklmnopqrstuvwxyz[.]..";
// 128 entries and the string's terminator: the lookup masks a character to seven bits, so a
// shorter table would be read past its end.
static_assert(sizeof(NAME_MATCH_TABLE) == 129);

// Prints to another slot, or drops it, act on current_client: the sender is current again
// afterwards, whatever way out there is.
struct ClientScope {
    // Member initialisers run before the constructor's body, so both pointers are saved before the
    // body changes them.
    client_slot_t* saved_client = current_client;
    edict_rec_t* saved_player = current_player;
    explicit ClientScope(client_slot_t* slot) {
        current_client = slot;
        current_player = slot->player_edict;
    }
    ~ClientScope() {
        current_client = saved_client;
        current_player = saved_player;
    }
    // A copy would put the saved pointers back a second time, possibly in the middle of another
    // scope.
    ClientScope(const ClientScope&) = delete;
    ClientScope& operator=(const ClientScope&) = delete;
};

// Builds a chat line in a fixed buffer. Characters past the cut are dropped without notice, and
// Finish must be called once, at the end.
struct ChatLine {
    char text[CHAT_LINE_SIZE];
    size_t used = 0;

    void Put(char c) {
        if (used < CHAT_LINE_CUT) text[used++] = c;
    }
    void Put(const char* s) {
        while (*s) Put(*s++);
    }
    const char* Finish() {
        // At most 62 bytes are used here, so the line end lands at index 62 at the latest and the
        // zero at 63.
        text[used++] = '\n';
        text[used] = 0;
        return text;
    }
};

bool FromClient() { return cmd_source == CMD_SOURCE_CLIENT; }

// Does no range check: callers loop below player_slots or test the number first.
client_slot_t* SlotAt(int number) { return &server_persistent.client_slots[number]; }

// Whole seconds and milliseconds without undefined conversions.
int ClampToInt(double value) {
    // Written as a negated test so that a NaN, which fails every comparison, also returns here and
    // never reaches the cast.
    if (!(value > -2147483648.0)) return INT32_MIN;
    if (value > 2147483647.0) return INT32_MAX;
    return static_cast<int>(value);
}

// The sender of a client's command is the host's own client, in this process.
bool SenderIsOwnClient() {
    return current_client && current_client->connection && current_client->connection->driver_index == 0;
}

// The cheats may be used outside deathmatch, or by a privileged sender.
bool CheatsRefused() { return pr_global_struct->deathmatch_mode != 0 && !current_client->has_privilege; }

// To the sender of a client's command, else to the local console.
__attribute__((format(printf, 1, 2))) void Reply(const char* format, ...) {
    char text[HOST_FORMAT_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The finished text is passed through "%s", so a percent sign in a player's name is not taken
    // as a format again. Text over 1023 characters has been cut by then.
    if (FromClient())
        Host_ClientPrint("%s", text);
    else
        Console_Print("%s", text);
}

// The current line after its first `count` arguments past the command word, with leading
// blanks skipped: reasons and messages keep their own spacing and quotes.
const char* LineAfterArguments(int count) {
    // For "kick # 3 stop that", the line is "# 3 stop that" and a count of 2 returns "stop that".
    const char* p = Cmd_ArgsLine();
    for (int i = 0; i < count; i++) {
        // Blanks as the tokenizer skips them between arguments.
        while (*p && *p != '\n' && (static_cast<unsigned char>(*p) < 0x21 || static_cast<unsigned char>(*p) >= 0x80))
            p++;
        p = COM_NextToken(p);
        // The line held fewer arguments than asked for, so there is no rest to return.
        if (!p) return "";
    }
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

// A message's text: a leading quote and the text's last character are dropped.
std::string ChatText(const char* text) {
    std::string out = text;
    // Text without a leading quote stays whole: "hi" in quotes and a bare hi both come out as hi.
    if (!out.empty() && out[0] == '"') {
        out.erase(0, 1);
        if (!out.empty()) out.pop_back();
    }
    return out;
}

// Flood control and the rename mute: false when the sender's message is dropped.
bool MayTalk(client_slot_t* slot) {
    double rate = cx_spam_rate.number;
    double grace = cx_spam_grace.number;
    double now = server_level.level_time;
    // The budget time may lag the level time by rate * grace at most, so a long silence saves up
    // no more than that. With rate 2 and grace 3 at time 100 it is lifted to 94; three messages
    // bring it to 96, 98 and 100, and a fourth at the same moment would make 102 and is dropped.
    if (now - slot->talk_budget_time > rate * grace) slot->talk_budget_time = now - rate * grace;
    // Charged before the test, so a dropped message counts as well and talking on lengthens the
    // wait.
    slot->talk_budget_time += rate;
    if (slot->talk_budget_time > now) return false;
    // For one second of level time after a rename the player stays silent, which stops a quick
    // change of name before a line. Proxy connections are exempt.
    if (cx_tempmute.number != 0 && now - slot->last_rename_time < 1 &&
        !Datagram_IsProxyConnection(slot->connection))
        return false;
    return true;
}

// The program keeps its flags in a float, so they go to an integer, have the bit flipped and go
// back. The message is chosen from the new state.
void ToggleFlag(int bit, const char* on, const char* off) {
    entity_vars_t& v = current_client->player_edict->v;
    int flags = PR_TruncToInt(v.state_flags) ^ bit;
    v.state_flags = static_cast<float>(flags);
    Host_ClientPrint("%s", (flags & bit) ? on : off);
}

// Which weapon set an ammunition count of "give" belongs to with the expansion: its field is the
// program's, and the engine's count follows only while that set is in hand.
enum ammo_set_t { AMMO_BOTH_SETS, AMMO_FIRST_SET, AMMO_SECOND_SET };
// One row of the "give" table: the item letter, the engine's count as a pointer to member, the
// expansion's field name and the weapon set it belongs to.
struct ammo_give_t {
    char item;
    float entity_vars_t::*count;
    const char* field; // with "-harlune"
    ammo_set_t set;
};
// Two letters can share one engine count, as 'n' and 'l' share nails_count. Their set decides
// which of them may write it at a given moment.
constexpr ammo_give_t AMMO_GIVES[] = {
    {'s', &entity_vars_t::shells_count, "ammo_shells1", AMMO_BOTH_SETS},
    {'n', &entity_vars_t::nails_count, "ammo_nails1", AMMO_FIRST_SET},
    {'l', &entity_vars_t::nails_count, "ammo_lava_nails", AMMO_SECOND_SET},
    {'r', &entity_vars_t::rockets_count, "ammo_rockets1", AMMO_FIRST_SET},
    {'m', &entity_vars_t::rockets_count, "ammo_multi_rockets", AMMO_SECOND_SET},
    {'c', &entity_vars_t::cells_count, "ammo_cells1", AMMO_FIRST_SET},
    {'p', &entity_vars_t::cells_count, "ammo_plasma", AMMO_SECOND_SET},
};

void GiveAmmo(edict_rec_t* player, const ammo_give_t& ammo, int value) {
    float amount = static_cast<float>(value);
    if (!harlune_game) {
        // Without the expansion there is no second set, so "give l 50" changes nothing while "give
        // n 50" sets the nails.
        if (ammo.set != AMMO_SECOND_SET) player->v.*ammo.count = amount;
        return;
    }
    prog_word_t* word = ED_FindFieldValue(player, ammo.field);
    // Shells are the engine's in both sets; the other counts go with their field or not at all.
    if (ammo.set == AMMO_BOTH_SETS) player->v.*ammo.count = amount;
    // The program has no such field: shells have been set above, and any other kind is left alone.
    if (!word) return;
    word->f = amount;
    bool second = player->v.active_weapon > HARLUNE_FIRST_SET_LAST;
    // Keeps the engine's count matched to the weapon in hand: "give l 50" while holding a
    // first-set weapon fills ammo_lava_nails but leaves nails_count as it is.
    if ((ammo.set == AMMO_FIRST_SET && !second) || (ammo.set == AMMO_SECOND_SET && second))
        player->v.*ammo.count = amount;
}

void GiveArmor(entity_vars_t& v, int value) {
    float factor;
    int32_t bit;
    // The amount picks the kind of armour: 100 is light with factor 0.3, 101 is medium with 0.6,
    // and 200 is heavy with 0.8.
    if (value >= 0 && value <= 100) {
        factor = 0.3f;
        bit = ITEM_ARMOR_LIGHT;
    } else if (value >= 101 && value <= 150) {
        factor = 0.6f;
        bit = ITEM_ARMOR_MEDIUM;
    } else if (value >= 151 && value <= 200) {
        factor = 0.8f;
        bit = ITEM_ARMOR_HEAVY;
    } else {
        // Below 0 or above 200 no kind fits, and the player's present armour stays untouched.
        return;
    }
    v.armor_factor = factor;
    v.armor_points = static_cast<float>(value);
    // The old armour bit is cleared before the new one is set, so the player carries exactly one.
    v.item_bits = static_cast<float>((PR_TruncToInt(v.item_bits) & ~ITEMS_ARMOR) | bit);
}

// A float holds whole numbers exactly up to 2^24, so the bits used here, up to 0x800000, survive
// the trip through it.
void AddItemBits(entity_vars_t& v, int32_t bits) {
    v.item_bits = static_cast<float>(PR_TruncToInt(v.item_bits) | bits);
}

void GiveWeapon(entity_vars_t& v, const char* item) {
    char c = item[0];
    // Tested ahead of the general rule. A plain '6' matches none of these and goes on to the shift
    // below.
    if (wendel_game) {
        if (c == '6' && item[1] == 'a') return AddItemBits(v, ITEM_WENDEL_6A);
        if (c == '9') return AddItemBits(v, ITEM_WENDEL_9);
        if (c == '0') return AddItemBits(v, ITEM_WENDEL_0);
    }
    // '2' gives bit 1, '3' gives 2 and '8' gives 64; '0' and '1' would shift by a negative count,
    // so they are left out.
    if (c >= '2') AddItemBits(v, 1 << (c - '2'));
}

// Returns the first edict in use whose class is "viewthing". Without a server there are no edicts
// to search, hence the early null.
edict_rec_t* LocateViewEntityQuietly() {
    if (!server_level.running) return nullptr;
    for (int i = 0; i < server_level.num_edicts; i++) {
        edict_rec_t* e = EDICT_NUM(i);
        if (!e->is_free && std::strcmp(PR_GetString(e->v.spawn_class), "viewthing") == 0) return e;
    }
    return nullptr;
}

// The client's model slot the viewthing names; null with a message when there is none.
model_rec_t** ViewModelSlot(edict_rec_t* viewthing) {
    // The viewer writes into the client's model table, which a dedicated server does not use.
    if (cl_conn.state == CONN_DEDICATED) {
        Console_Print("The model viewer needs a client\n");
        return nullptr;
    }
    float number = viewthing->v.model_number;
    // Tested as a float before the cast: a negative number, one past the table or a NaN all fail
    // and get the message.
    if (!(number >= 0 && number < CLIENT_PRECACHE_SLOTS)) {
        Console_Print("The viewthing's model number %i is no model slot\n", PR_TruncToInt(number));
        return nullptr;
    }
    // Returns the address of the slot, not the model, so that Host_Viewmodel_f can replace what is
    // in it.
    return &cl.precached_models[static_cast<int>(number)];
}

// The viewthing and the model it shows, for the frame commands.
bool ViewedModel(edict_rec_t** viewthing, model_rec_t** model) {
    *viewthing = Host_LocateViewEntity();
    if (!*viewthing) return false;
    model_rec_t** slot = ViewModelSlot(*viewthing);
    // An empty model slot ends the command quietly; the other failures have printed their reason
    // already.
    if (!slot || !*slot) return false;
    *model = *slot;
    return true;
}

int ClampFrame(const model_rec_t* model, int frame) {
    // The upper limit comes first, so a model with no frames goes to -1 and then to 0. With 5
    // frames, 7 becomes 4.
    if (frame > model->frame_count - 1) frame = model->frame_count - 1;
    if (frame < 0) frame = 0;
    return frame;
}

void StepViewFrame(int step) {
    edict_rec_t* viewthing;
    model_rec_t* model;
    if (!ViewedModel(&viewthing, &model)) return;
    // Stepping stops at the first and last frames and does not wrap round.
    int frame = ClampFrame(model, PR_TruncToInt(viewthing->v.anim_frame) + step);
    viewthing->v.anim_frame = static_cast<float>(frame);
    Host_ShowModelFrame(model, frame);
}

void ListAliases(const char* label, int32_t prefix) {
    Console_Print("known aliases for %.15s:\n", label);
    IPLog_ListAliases(prefix);
}

int32_t PrefixOf(const int numbers[3]) { return numbers[0] * 65536 + numbers[1] * 256 + numbers[2]; }

void IdentifyOnServer(int number, const char* pattern) {
    client_slot_t* slot = nullptr;
    // A nonzero number is a player number counted from 1. Zero means that the argument was no
    // number, and the text is matched against the names instead, the first match winning.
    if (number) {
        if (number >= 1 && number <= server_persistent.player_slots) slot = SlotAt(number - 1);
    } else {
        for (int i = 0; i < server_persistent.player_slots && !slot; i++)
            if (SlotAt(i)->slot_taken && Host_NamesMatchDemorvek(pattern, SlotAt(i)->name_text)) slot = SlotAt(i);
    }
    if (!slot || !slot->slot_taken) {
        Console_Print("No such player\n");
        return;
    }
    int numbers[3];
    // A slot without a connection, or with an address not made of numbers, has no prefix to look
    // up.
    if (!slot->connection || !Datagram_ParseThreeNumbers(slot->connection->address_text, numbers)) {
        Console_Print("Could not determine IP information for %s\n", slot->name_text);
        return;
    }
    ListAliases(slot->name_text, PrefixOf(numbers));
}

void IdentifyOnClient(int number, const char* pattern) {
    // Without a score table the count is 0, so both ways of searching end in "No such player" and
    // nothing is read.
    int count = cl.scores ? cl.maxclients : 0;
    int entry = -1;
    if (number) {
        entry = number - 1;
    } else {
        for (int i = 0; i < count && entry < 0; i++)
            if (Host_NamesMatchDemorvek(pattern, cl.scores[i].name)) entry = i;
    }
    // The bounds are tested before the name is read, since a typed number can be anything; an
    // empty name marks an unused entry.
    if (entry < 0 || entry >= count || !cl.scores[entry].name[0]) {
        Console_Print("No such player\n");
        return;
    }
    const player_score_t& score = cl.scores[entry];
    // A prefix of 0 stands for an address the client does not know.
    if (!score.ip_prefix) {
        Console_Print("No IP information for %.15s\nUse 'status'\n", score.name);
        return;
    }
    ListAliases(score.name, score.ip_prefix);
}

void ShuffleRandomOrder(random_messages_t& messages) {
    int n = messages.count;
    for (int i = 0; i < n; i++) messages.order[i] = i;
    for (int i = 0; i < n; i++) {
        // Picks from the places not settled yet: with n = 4 and i = 1 the remainder is 0 to 2, so
        // j is 1 to 3. The divisor is at least 1 inside the loop, and COM_Rand must not return a
        // negative number.
        int j = COM_Rand() % (n - i) + i;
        std::swap(messages.order[i], messages.order[j]);
    }
}

// "say_rand" in any case, then exactly one digit: the file's number, else -1.
int RandomFileNumber(const char* command) {
    if (Str_CompareNoCaseN(command, "say_rand", 8) != 0) return -1;
    // For a bare "say_rand" the first test meets the terminating zero and returns, so command[9]
    // is not read past the end. "say_rand7" goes on to give 7, "say_rand10" is refused.
    if (command[8] < '0' || command[8] > '9' || command[9]) return -1;
    return command[8] - '0';
}

} // namespace

void Host_Status_f() {
    if (!FromClient() && !server_level.running) {
        // Noted before forwarding, so that the client knows that the coming reply was asked for.
        cl.status_reply_wanted = 1;
        Cmd_ForwardToServer();
        return;
    }
    Reply("host:    %s\n", net_hostname.text);
    Reply("version: Calyrix %4.2f %s\n", CALYRIX_SERVER_VERSION, "");
    if (tcpip_ready) Reply("tcp/ip:  %s\n", tcpip_address_text);
    if (ipx_ready) Reply("ipx:     %s\n", ipx_address_text);
    Reply("map:     %s\n", server_level.map_base_name);
    Reply("players: %i active (%i max)\n\n", active_connections, server_persistent.player_slots);

    // Read once, so that all connection times in the list refer to the same moment.
    double now = NET_SetTime();
    for (int i = 0; i < server_persistent.player_slots; i++) {
        const client_slot_t* slot = SlotAt(i);
        if (!slot->slot_taken) continue;
        const KSocket* connection = slot->connection;
        // A slot without a connection shows a time of zero.
        int seconds = connection ? ClampToInt(now - connection->opened_at) : 0;
        int minutes = seconds / 60;
        int hours = 0;
        // 3725 seconds give 62 minutes and 5 seconds, then 1 hour and 2 minutes, shown as 1:02:05.
        if (minutes) {
            seconds -= minutes * 60;
            hours = minutes / 60;
            if (hours) minutes -= hours * 60;
        }
        int frags = slot->player_edict ? PR_TruncToInt(slot->player_edict->v.score) : 0;
        Reply("#%-2u %-16.16s  %3i  %2i:%02i:%02i\n", static_cast<unsigned>(i + 1), slot->name_text, frags, hours,
              minutes, seconds);
        const char* address = connection ? connection->address_text : "";
        int numbers[3];
        // A player who asks sees other players' addresses without the last number unless -noipmask
        // is given; the server's console sees them whole, as does anyone an address that is not
        // made of numbers.
        if (FromClient() && !COM_FindArg("-noipmask") && Datagram_ParseThreeNumbers(address, numbers))
            Reply("   %d.%d.%d.xxx\n", numbers[0], numbers[1], numbers[2]);
        else
            Reply("   %s\n", address);
    }
}

void Host_God_f() {
    // Typed locally, the command goes to the server and comes back to this handler as a client's
    // command. The other cheats work the same way.
    if (!FromClient()) return Cmd_ForwardToServer();
    if (CheatsRefused()) return;
    ToggleFlag(ENT_GOD_MODE, "godmode ON\n", "godmode OFF\n");
}

void Host_Notarget_f() {
    if (!FromClient()) return Cmd_ForwardToServer();
    if (CheatsRefused()) return;
    ToggleFlag(ENT_NO_TARGET, "notarget ON\n", "notarget OFF\n");
}

void Host_Noclip_f() {
    if (!FromClient()) return Cmd_ForwardToServer();
    if (CheatsRefused()) return;
    entity_vars_t& v = current_client->player_edict->v;
    // The angle mode is the host's own client's mouse: another player's noclip leaves it.
    bool own = SenderIsOwnClient();
    // Noclip turns off for a ghost and on from any other kind of motion, so a flying player
    // becomes a ghost.
    if (v.motion_kind == static_cast<float>(MOVETYPE_GHOST)) {
        v.motion_kind = MOVETYPE_PLAYER;
        if (own) noclip_angle_mode = 0;
        Host_ClientPrint("noclip OFF\n");
    } else {
        v.motion_kind = MOVETYPE_GHOST;
        if (own) noclip_angle_mode = 1;
        Host_ClientPrint("noclip ON\n");
    }
}

void Host_Fly_f() {
    if (!FromClient()) return Cmd_ForwardToServer();
    if (CheatsRefused()) return;
    entity_vars_t& v = current_client->player_edict->v;
    // The same toggle for flying: a player in noclip changes to flying, not to walking.
    if (v.motion_kind == static_cast<float>(MOVETYPE_AIRBORNE)) {
        v.motion_kind = MOVETYPE_PLAYER;
        Host_ClientPrint("flymode OFF\n");
    } else {
        v.motion_kind = MOVETYPE_AIRBORNE;
        Host_ClientPrint("flymode ON\n");
    }
}

// Spawns the running level again. Unlike changelevel it does not save the players' parameters
// first, so they start with those already in their slots.
void Host_Restart_f() {
    if (FromClient() || cl_conn.playing_back || !server_level.running) return;
    // The level's own name buffer goes with the level.
    char name[sizeof(server_level.map_base_name)];
    Str_CopyBounded(name, server_level.map_base_name, sizeof(name));
    SV_SpawnServer(name);
}

void Host_Changelevel_f() {
    if (Cmd_ArgCount() != 2) {
        Console_Print("changelevel <levelname> : continue game on a new level\n");
        return;
    }
    if (!server_level.running || cl_conn.playing_back) {
        Console_Print("Only the server may changelevel\n");
        return;
    }
    // Must come before the spawn, which replaces the level that the parameters are read from;
    // Host_Spawn_f hands them to the program on the new one.
    SV_SaveClientSpawnParms();
    char name[sizeof(server_level.map_base_name)];
    Str_CopyBounded(name, Cmd_ArgValue(1), sizeof(name));
    SV_SpawnServer(name);
}

void Host_Reconnect_f() {
    SCR_StartLoadingPlaque();
    // The client repeats the signon on the connection it has.
    cl_conn.signon = 0;
}

void Host_Connect_f() {
    // Joining a server ends the demo loop, as "map" does.
    cl_conn.demo_index = -1;
    if (cl_conn.playing_back) {
        CL_EndDemoPlayback();
        CL_DropConnection();
    }
    char address[LAST_SERVER_ADDRESS_SIZE];
    // Cut once and used twice, so that the address connected to and the one remembered are the
    // same text.
    Str_CopyBounded(address, Cmd_ArgValue(1), sizeof(address));
    CL_EstablishConnection(address);
    // Puts up the loading plaque and sets the signon back to its start for the new connection.
    Host_Reconnect_f();
    Str_CopyBounded(last_server_address, address, sizeof(last_server_address));
}

void Host_Version_f() {
    Console_Print("Calyrix Version %4.2f\n", CALYRIX_SERVER_VERSION);
    Console_Print("%s", R_BuildStamp());
}

// Builds one line, "name: text", "(name): text" to a team or "<host> text" from a dedicated
// server, and prints it to the players in the game and to the server's console.
void Host_SayText(bool team) {
    bool from_client = FromClient();
    // On a program with a client, a typed line goes to the server as that player's; a dedicated
    // server speaks for itself.
    if (!from_client && cl_conn.state != CONN_DEDICATED) return Cmd_ForwardToServer();
    if (Cmd_ArgCount() < 2) return;
    // The server itself never speaks to a team.
    if (!from_client) team = false;

    client_slot_t* sender = from_client ? current_client : nullptr;
    bool to_team = team && teamplay.number != 0;
    ChatLine line;
    line.Put(CHAT_MARK);
    if (!sender) {
        line.Put('<');
        line.Put(net_hostname.text);
        line.Put("> ");
    } else {
        // Comes after the argument check, so an empty "say" does not use up the talking budget.
        if (!MayTalk(sender)) return;
        if (cx_showedict.number != 0) Sys_ConsolePrint("#%d ", NUM_FOR_EDICT(sender->player_edict));
        if (to_team) line.Put('(');
        line.Put(sender->name_text);
        line.Put(to_team ? "): " : ": ");
    }
    std::string text = ChatText(Cmd_ArgsLine());
    if (sender && cx_removecr.number != 0)
        for (char& c : text)
            if (c == '\r') c = CHAT_CARRIAGE_RETURN;
    line.Put(text.c_str());
    const char* shown = line.Finish();

    for (int i = 0; i < server_persistent.player_slots; i++) {
        client_slot_t* slot = SlotAt(i);
        if (!slot->slot_taken || !slot->in_game) continue;
        // The sender is not null here, because to_team can be set only for a client's message.
        if (to_team && slot->player_edict->v.team_number != sender->player_edict->v.team_number) continue;
        // Host_ClientPrint writes to current_client, so the recipient is made current for this one
        // round.
        ClientScope scope(slot);
        Host_ClientPrint("%s", shown);
    }
    // The variable chooses which of the two console outputs gets the line. The leading mark
    // character is for the players' screens and is skipped.
    if (cx_logbinds.number != 0)
        Console_Print("%s", shown + 1);
    else
        Sys_ConsolePrint("%s", shown + 1);
}

void Host_Say_f() { Host_SayText(false); }
void Host_SayTeam_f() { Host_SayText(true); }

void Host_Tell_f() {
    if (!FromClient()) return Cmd_ForwardToServer();
    // Private messages are open to senders on a proxy connection; others get the notice.
    if (!Datagram_IsProxyConnection(current_client->connection)) {
        Host_ClientPrint("%cTell is diabled on this server\n", CHAT_MARK);
        return;
    }
    if (Cmd_ArgCount() < 3) return;
    ChatLine line;
    line.Put(current_client->name_text);
    line.Put(": ");
    // Skips the recipient's name: "tell bob hi there" sends "hi there".
    line.Put(ChatText(LineAfterArguments(1)).c_str());
    const char* text = line.Finish();
    for (int i = 0; i < server_persistent.player_slots; i++) {
        client_slot_t* slot = SlotAt(i);
        if (!slot->slot_taken || !slot->in_game) continue;
        // The name is compared without regard to case, and the first player in the game who bears
        // it gets the message.
        if (Str_CompareNoCase(slot->name_text, Cmd_ArgValue(1)) != 0) continue;
        ClientScope scope(slot);
        Host_ClientPrint("%s", text);
        break;
    }
}

void Host_Kill_f() {
    if (!FromClient()) return Cmd_ForwardToServer();
    edict_rec_t* player = current_client->player_edict;
    // A dead player must not be killed again, as that would run the program's kill function a
    // second time.
    if (player->v.hit_points <= 0) {
        Host_ClientPrint("Can't suicide -- already dead!\n");
        return;
    }
    // The program's globals are shared by all its calls, so the time and the player are set again
    // before this one.
    pr_global_struct->server_time = static_cast<float>(server_level.level_time);
    pr_global_struct->self_entity = EDICT_TO_PROG(player);
    PR_ExecuteProgram(pr_global_struct->client_kill_fn);
}

void Host_Pause_f() {
    bool from_client = FromClient();
    // The local pause bit is this program's own client's: a remote player's pause leaves it.
    if (!from_client || SenderIsOwnClient()) cl.paused ^= 2;
    if (!from_client) return Cmd_ForwardToServer();
    if (pausable.number == 0) {
        Host_ClientPrint("Pause not allowed.\n");
        return;
    }
    // Flips the server's pause; the notice and the message below tell the players the new state,
    // not the request.
    server_level.is_paused ^= 1;
    const char* name = PR_GetString(current_client->player_edict->v.player_name);
    if (server_level.is_paused)
        Host_BroadcastPrint("%s paused the game\n", name);
    else
        Host_BroadcastPrint("%s unpaused the game\n", name);
    // The pause message takes two bytes.
    SV_ReserveBroadcast(2);
    Proto_WriteSetPause(&server_level.frame_reliable, server_level.is_paused != 0);
}

void Host_Kick_f() {
    bool from_client = FromClient();
    if (!from_client && !server_level.running) return Cmd_ForwardToServer();
    if (from_client && CheatsRefused()) return;
    if (Cmd_ArgCount() < 2) return;

    client_slot_t* target = nullptr;
    // How many arguments name the target, 2 for "# 3" and 1 for a name, so that the reason can be
    // found after them.
    int name_words;
    if (Cmd_ArgCount() > 2 && std::strcmp(Cmd_ArgValue(1), "#") == 0) {
        // Players are numbered from 1 on screen: "# 3" is slot 2, and "# 0" becomes -1 and is
        // refused below.
        int number = PR_TruncToInt(Str_ToFloat(Cmd_ArgValue(2))) - 1;
        if (number < 0 || number >= server_persistent.player_slots || !SlotAt(number)->slot_taken) return;
        target = SlotAt(number);
        name_words = 2;
    } else {
        for (int i = 0; i < server_persistent.player_slots && !target; i++)
            if (SlotAt(i)->slot_taken && Str_CompareNoCase(SlotAt(i)->name_text, Cmd_ArgValue(1)) == 0)
                target = SlotAt(i);
        name_words = 1;
    }
    if (!target) return;
    // Typed at the console, current_client is whichever slot ran last: no self to spare.
    if (from_client && target == current_client) return;

    // Worked out while the kicker is still current, since the scope below makes the target
    // current.
    const char* kicker = from_client ? current_client->name_text
                         : cl_conn.state == CONN_DEDICATED ? "Console"
                                                           : _cl_name.text;
    char kicker_name[sizeof(current_client->name_text)];
    Str_CopyBounded(kicker_name, kicker, sizeof(kicker_name));
    // From here on both the message and the drop act on the target. The kicker is current again
    // when the function ends.
    ClientScope scope(target);
    // Counts the command word too: "kick # 3 stop that" has 5 arguments, more than 3, so a reason
    // follows.
    if (Cmd_ArgCount() > name_words + 1)
        Host_ClientPrint("Kicked by %s: %s\n", kicker_name, LineAfterArguments(name_words));
    else
        Host_ClientPrint("Kicked by %s\n", kicker_name);
    Host_DropClient(0);
}

void Host_Ping_f() {
    if (!FromClient()) {
        if (Cmd_ArgCount() == 2) {
            bool connected = cl_conn.state == CONN_CONNECTED;
            // "ping +100" sends nothing and sets cx_lag to "100"; while not connected, a single
            // argument ends the command.
            if (connected && Cmd_ArgValue(1)[0] == '+') {
                Cvar_Set("cx_lag", Cmd_ArgValue(1) + 1);
                return;
            }
            if (!connected) return;
        }
        cl.ping_reply_wanted = 1;
        return Cmd_ForwardToServer();
    }
    Host_ClientPrint("Client ping times:\n");
    for (int i = 0; i < server_persistent.player_slots; i++) {
        const client_slot_t* slot = SlotAt(i);
        if (!slot->slot_taken) continue;
        double total = 0;
        for (float sample : slot->ping_samples) total += sample;
        // Averages over the whole sample array, so unfilled samples of 0 lower a new player's
        // figure. The samples are in seconds: 0.05 prints as 50.
        total /= std::size(slot->ping_samples);
        Host_ClientPrint("%4i %s\n", ClampToInt(total * 1000), slot->name_text);
    }
}

void Host_Give_f() {
    if (!FromClient()) return Cmd_ForwardToServer();
    if (CheatsRefused()) return;
    edict_rec_t* player = current_client->player_edict;
    entity_vars_t& v = player->v;
    const char* item = Cmd_ArgValue(1);
    int value = Str_ToInt(Cmd_ArgValue(2));
    // A digit means a weapon and the amount is not used; letters pick armour, health or a row of
    // the ammunition table by their first character alone.
    if (item[0] >= '0' && item[0] <= '9') return GiveWeapon(v, item);
    if (item[0] == 'a') return GiveArmor(v, value);
    if (item[0] == 'h') {
        v.hit_points = static_cast<float>(value);
        return;
    }
    // A letter that is in no row changes nothing.
    for (const ammo_give_t& ammo : AMMO_GIVES)
        if (ammo.item == item[0]) GiveAmmo(player, ammo, value);
}

// A quote could end the argument early, a ';' could begin another command, and a control
// character, the line end among them, could break the line. The cast keeps characters above 127
// from counting as negative and being refused.
bool Host_DemoNameIsSafe(const char* name) {
    for (const char* c = name; *c; c++)
        if (*c == '"' || *c == ';' || static_cast<unsigned char>(*c) < 0x20) return false;
    return true;
}

void Host_Startdemos_f() {
    // A demo named on the command line takes the place of the loop.
    if (demo_on_command_line) return;
    if (cl_conn.state == CONN_DEDICATED) {
        // A dedicated server has no demos to show, so it starts a map instead, unless one is
        // running.
        if (!server_level.running) Cbuf_AddText("map start\n");
        return;
    }
    // The loop runs each name as a command line: one that could hold commands of its own is left
    // out, whoever sent it.
    const char* kept[CMD_MAX_ARGS];
    int count = 0;
    for (int i = 1; i < Cmd_ArgCount(); i++) {
        if (Host_DemoNameIsSafe(Cmd_ArgValue(i)))
            kept[count++] = Cmd_ArgValue(i);
        else
            Console_Print("Not adding a demo whose name holds a quote, a ';' or a control character\n");
    }
    // Names beyond the list's slots are left out, as the copy below would otherwise run past
    // demo_names.
    if (count > DEMO_LIST_SLOTS) {
        Console_Print("Max %i demos in demoloop\n", DEMO_LIST_SLOTS);
        count = DEMO_LIST_SLOTS;
    }
    Console_Print("%i demo(s) in loop\n", count);
    for (int i = 0; i < count; i++) Str_CopyBounded(cl_conn.demo_names[i], kept[i], sizeof(cl_conn.demo_names[i]));

    // Plays at once only when nothing else is going on and the loop has not been turned off by
    // "map" or "connect".
    if (!server_level.running && cl_conn.demo_index != -1 && !cl_conn.playing_back) {
        cl_conn.demo_index = 0;
        CL_PlayNextDemo();
    } else {
        // The names stay stored, so "demos" can still start the loop later.
        cl_conn.demo_index = -1;
    }
}

void Host_Demos_f() {
    if (cl_conn.state == CONN_DEDICATED) return;
    // Turns a loop that was off on again, from index 1; a loop that is on goes on from where it
    // stands.
    if (cl_conn.demo_index == -1) cl_conn.demo_index = 1;
    Cmd_RunString("disconnect", CMD_SOURCE_LOCAL);
    CL_PlayNextDemo();
}

void Host_Stopdemo_f() {
    if (cl_conn.state == CONN_DEDICATED || !cl_conn.playing_back) return;
    CL_EndDemoPlayback();
    CL_DropConnection();
}

edict_rec_t* Host_LocateViewEntity() {
    edict_rec_t* viewthing = LocateViewEntityQuietly();
    if (!viewthing) Console_Print("No viewthing on map\n");
    return viewthing;
}

void Host_ShowModelFrame(model_rec_t* model, int frame) {
    // Only alias models name their frames.
    if (model->kind != MODEL_ALIAS || frame < 0 || frame >= model->frame_count) return;
    // The model's data is fetched through the cache for each use and may be missing, hence the
    // null test.
    auto* header = static_cast<alias_cache_hdr_t*>(Mod_Extradata(model));
    if (!header) return;
    Console_Print("frame %i: %.16s\n", frame, AliasFrameEntries(header)[frame].name);
}

void Host_Viewmodel_f() {
    edict_rec_t* viewthing = Host_LocateViewEntity();
    if (!viewthing) return;
    // Loaded before the slot is touched, so a name that cannot be loaded leaves the shown model in
    // place.
    model_rec_t* model = Mod_FindAndLoad(Cmd_ArgValue(1), 0);
    if (!model) {
        Console_Print("Can't load %s\n", Cmd_ArgValue(1));
        return;
    }
    model_rec_t** slot = ViewModelSlot(viewthing);
    if (!slot) return;
    // The old frame number may lie beyond the new model's last frame.
    viewthing->v.anim_frame = 0;
    *slot = model;
}

void Host_Viewframe_f() {
    edict_rec_t* viewthing;
    model_rec_t* model;
    if (!ViewedModel(&viewthing, &model)) return;
    // Held to the frames the model has; a number too high shows the last one.
    viewthing->v.anim_frame = static_cast<float>(ClampFrame(model, Str_ToInt(Cmd_ArgValue(1))));
}

void Host_Viewnext_f() { StepViewFrame(1); }
void Host_Viewprev_f() { StepViewFrame(-1); }

bool Host_NamesMatchDemorvek(const char* pattern, const char* name) {
    // An empty name belongs to no player and must not match, not even an empty pattern.
    if (!*name) return false;
    auto same = [](char a, char b) {
        return NAME_MATCH_TABLE[static_cast<unsigned char>(a) & 0x7F] ==
               NAME_MATCH_TABLE[static_cast<unsigned char>(b) & 0x7F];
    };
    size_t name_length = std::strlen(name);
    size_t pattern_length = std::strlen(pattern);
    // Tries the pattern at each place where it still fits: "ob" is found in "Bob" at 1. The sum on
    // the left avoids an unsigned subtraction that would wrap when the pattern is longer than the
    // name.
    for (size_t start = 0; start + pattern_length <= name_length; start++) {
        size_t i = 0;
        while (i < pattern_length && same(pattern[i], name[start + i])) i++;
        if (i == pattern_length) return true;
    }
    return false;
}

void Host_Identify_f() {
    if (IPLog_RefuseWhenOff()) return;
    if (Cmd_ArgCount() < 2) {
        Console_Print("usage: identify <player number or name>\n");
        return;
    }
    const char* argument = Cmd_ArgValue(1);
    int numbers[3];
    // Addresses are tried first, since the text of one also begins with digits and could be taken
    // for a player number.
    if (Datagram_ParseThreeNumbers(argument, numbers)) {
        Console_Print("known aliases for %d.%d.%d:\n", numbers[0], numbers[1], numbers[2]);
        IPLog_ListAliases(PrefixOf(numbers));
        return;
    }
    int number = Str_ToInt(argument);
    // A running server looks in its own slots, where the full addresses are; a client has just the
    // score table.
    if (server_level.running)
        IdentifyOnServer(number, argument);
    else
        IdentifyOnClient(number, argument);
}

void Host_ReadRandomMessages(std::FILE* file, int file_number) {
    random_messages_t& messages = random_messages[file_number];
    // Also sets position to 0, so the next message starts a new shuffle and no index from an
    // older, longer list is used.
    messages = random_messages_t{};
    char piece[RANDOM_MESSAGE_LINE_SIZE];
    // A piece holds 63 characters, so a line of 100 becomes two messages, of 63 and 37. Reading
    // stops at 64 messages.
    while (messages.count < RANDOM_MESSAGE_LINES && std::fgets(piece, sizeof(piece), file)) {
        size_t length = std::strlen(piece);
        if (length && piece[length - 1] == '\n') {
            piece[--length] = 0;
            if (length && piece[length - 1] == '\r') piece[--length] = 0;
        }
        // Blank lines are skipped and take no place in the list.
        if (length) Str_CopyBounded(messages.lines[messages.count++], piece, RANDOM_MESSAGE_LINE_SIZE);
    }
}

int Host_RandomMessageCount(int file_number) { return random_messages[file_number].count; }

void Host_LoadRandomMessages() {
    for (int n = 0; n < RANDOM_MESSAGE_FILES; n++) {
        char path[COM_PATH_SIZE + 32];
        // Needs com_gamedir to be set, so the file system has to be ready before the commands are
        // registered.
        Str_FormatBounded(path, sizeof(path), "%s/msgrand%d.txt", com_gamedir, n);
        std::FILE* file = std::fopen(path, "rb");
        // Without a file the number gets no command, and messages loaded for it earlier stay.
        if (!file) continue;
        Host_ReadRandomMessages(file, n);
        std::fclose(file);
        Str_FormatBounded(random_command_names[n], RANDOM_COMMAND_SIZE, "say_rand%d", n);
        // Loading again replaces the messages but must not add the command twice.
        if (!Cmd_IsCommand(random_command_names[n])) Cmd_AddCommand(random_command_names[n], Host_SayRandom_f);
    }
}

void Host_SayRandom_f() {
    if (FromClient()) return;
    // One handler serves all ten commands and learns the file from the word it was called by.
    int n = RandomFileNumber(Cmd_ArgValue(0));
    if (n < 0) return;
    random_messages_t& messages = random_messages[n];
    if (!messages.count || cl_conn.state != CONN_CONNECTED) return;
    // Position 0 means that a pass begins, so the order is drawn anew.
    if (messages.position == 0) ShuffleRandomOrder(messages);
    std::string text = "say ";
    text += messages.lines[messages.order[messages.position]];
    // Sent as an ordinary "say", so the server applies its chat rules to it.
    Cmd_QueueServerCommand(text.c_str());
    // With three messages the positions run 0, 1, 2 and back to 0, where the next call shuffles.
    if (++messages.position >= messages.count) messages.position = 0;
}

// Adds the handlers under their names. The array is local, but the names are string literals,
// which last as long as the program, as the command system needs.
void Host_RegisterCommands() {
    Host_LoadRandomMessages();
    const struct {
        const char* name;
        xcommand_t handler;
    } commands[] = {
        {"status", Host_Status_f},         {"quit", Host_Quit_f},           {"god", Host_God_f},
        {"notarget", Host_Notarget_f},     {"fly", Host_Fly_f},             {"map", Host_Map_f},
        {"restart", Host_Restart_f},       {"changelevel", Host_Changelevel_f}, {"connect", Host_Connect_f},
        {"reconnect", Host_Reconnect_f},   {"name", Host_Name_f},           {"noclip", Host_Noclip_f},
        {"version", Host_Version_f},       {"say", Host_Say_f},             {"say_team", Host_SayTeam_f},
        {"tell", Host_Tell_f},             {"color", Host_Color_f},         {"kill", Host_Kill_f},
        {"pause", Host_Pause_f},           {"spawn", Host_Spawn_f},         {"begin", Host_Begin_f},
        {"prespawn", Host_PreSpawn_f},     {"kick", Host_Kick_f},           {"ping", Host_Ping_f},
        {"load", Host_Load_f},             {"save", Host_Save_f},           {"give", Host_Give_f},
        {"startdemos", Host_Startdemos_f}, {"demos", Host_Demos_f},         {"stopdemo", Host_Stopdemo_f},
        {"viewmodel", Host_Viewmodel_f},   {"viewframe", Host_Viewframe_f}, {"viewnext", Host_Viewnext_f},
        {"viewprev", Host_Viewprev_f},
        // "mcache" comes with the model table.
        {"identify", Host_Identify_f},     {"ipdump", IPLog_Dump_f},        {"ipmerge", IPLog_Merge_f},
    };
    for (const auto& c : commands) Cmd_AddCommand(c.name, c.handler);
    Cvar_RegisterVariable(&cl_confirmquit, nullptr);
}
