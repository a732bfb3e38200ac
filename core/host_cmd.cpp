#include "core/host_cmd.h"

#include <cstring>

#include "client/client.h"
#include "client/keys.h"
#include "client/menu.h"
#include "client/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "net/datagram.h"
#include "net/net.h"
#include "render/screen.h"
#include "server/client_messages.h"
#include "server/iplog.h"
#include "server/progs.h"
#include "server/server.h"

cvar_rec_t cl_confirmquit = CVAR("cl_confirmquit", "1", 1);

namespace {

constexpr int PLAYER_NAME_MAX = 15;
constexpr int PLAYER_COLOR_MAX = 13;
// What a name's carriage return becomes: shown, never a line break.
constexpr char NAME_CARRIAGE_RETURN = static_cast<char>(141);

int CurrentSlotNumber() { return static_cast<int>(current_client - server_persistent.client_slots); }

// The arguments from `first` on, each followed by a blank, cut to the buffer.
void JoinArguments(int first, char* out, size_t size) {
    out[0] = 0;
    for (int i = first; i < Cmd_ArgCount(); i++) {
        size_t used = std::strlen(out);
        if (used + 1 >= size) break;
        std::snprintf(out + used, size - used, "%s ", Cmd_ArgValue(i));
    }
}

// The signon steps run only as a client's command.
bool RefusedFromConsole(const char* command) {
    if (cmd_source == CMD_SOURCE_CLIENT) return false;
    Console_Print("%s is not valid from the console\n", command);
    return true;
}

} // namespace

void Host_Quit_f() {
    // A quit that no menu can confirm goes ahead: the player would be left with no way out.
    if (cl_confirmquit.number != 0 && key_dest != KEYDEST_CONSOLE && cl_conn.state != CONN_DEDICATED &&
        M_QuitMenuAvailable()) {
        menu_quit();
        return;
    }
    CL_DropConnection();
    Host_ShutdownServer(0);
    Sys_CleanExit();
}

void Host_Map_f() {
    if (cmd_source == CMD_SOURCE_CLIENT) return;

    cl_conn.demo_index = -1;
    CL_DropConnection();
    Host_ShutdownServer(0);
    key_dest = KEYDEST_GAME;
    SCR_StartLoadingPlaque();

    char map_command[sizeof(cl_conn.map_command)];
    JoinArguments(0, map_command, sizeof(map_command) - 1);
    std::strcat(map_command, "\n");
    Str_CopyBounded(cl_conn.map_command, map_command, sizeof(cl_conn.map_command));
    server_persistent.level_change_queued = 0;

    char name[64];
    Str_CopyBounded(name, Cmd_ArgValue(1), sizeof(name));
    SV_SpawnServer(name);
    if (!server_level.running) return;

    if (cl_conn.state != CONN_DEDICATED) {
        JoinArguments(2, cl_conn.spawn_args, sizeof(cl_conn.spawn_args));
        Cmd_RunString("connect local", CMD_SOURCE_LOCAL);
    }
}

void Host_Name_f() {
    if (Cmd_ArgCount() == 1) {
        Console_Print("\"name\" is \"%s\"\n", Cvar_StringOf("_cl_name"));
        return;
    }
    if (cmd_source != CMD_SOURCE_CLIENT) return;

    char name[PLAYER_NAME_MAX + 1];
    Str_CopyBounded(name, Cmd_ArgCount() == 2 ? Cmd_ArgValue(1) : Cmd_ArgsLine(), sizeof(name));
    for (char* c = name; *c; c++) {
        if (*c == '\n') *c = ' ';
        if (*c == '\r') *c = NAME_CARRIAGE_RETURN;
    }

    client_slot_t* slot = current_client;
    if (std::strcmp(slot->name_text, "unconnected") != 0 && std::strcmp(slot->name_text, name) != 0)
        Console_Print("%s renamed to %s\n", slot->name_text, name);
    Str_CopyBounded(slot->name_text, name, sizeof(slot->name_text));
    slot->player_edict->v.player_name = PR_SetEngineString(slot->name_text);
    int numbers[3];
    if (slot->connection && Datagram_ParseThreeNumbers(slot->connection->address_text, numbers))
        IPLog_Record(numbers[0] * 65536 + numbers[1] * 256 + numbers[2], slot->name_text);
    slot->last_rename_time = server_level.level_time;

    SV_ReserveBroadcast(2 + static_cast<int>(std::strlen(slot->name_text)) + 1);
    Proto_WriteUpdateName(&server_level.frame_reliable, CurrentSlotNumber(), slot->name_text);
}

void Host_Color_f() {
    if (Cmd_ArgCount() == 1) {
        int color = PR_TruncToInt(Cvar_ValueOf("_cl_color"));
        Console_Print("\"color\" is \"%i %i\"\n", color / 16, color % 16);
        Console_Print("color <0-13> [0-13]\n");
        return;
    }
    if (cmd_source != CMD_SOURCE_CLIENT) return;

    int top = Str_ToInt(Cmd_ArgValue(1)) & 15;
    int bottom = Cmd_ArgCount() == 2 ? top : Str_ToInt(Cmd_ArgValue(2)) & 15;
    if (top > PLAYER_COLOR_MAX) top = PLAYER_COLOR_MAX;
    if (bottom > PLAYER_COLOR_MAX) bottom = PLAYER_COLOR_MAX;
    int color = top * 16 + bottom;

    client_slot_t* slot = current_client;
    if (slot->color_pair == color) return;
    slot->color_pair = color;
    slot->player_edict->v.team_number = static_cast<float>(bottom + 1);
    if (bottom != 0) slot->last_rename_time = server_level.level_time;

    SV_ReserveBroadcast(3);
    Proto_WriteUpdateColors(&server_level.frame_reliable, CurrentSlotNumber(), color);
}

void Host_PreSpawn_f() {
    if (RefusedFromConsole("prespawn")) return;
    client_slot_t* slot = current_client;
    if (slot->in_game) {
        Host_ClientPrint("prespawn not valid -- already spawned\n");
        return;
    }
    const sizebuf& signon = server_level.signon_buffer;
    if (signon.length > SIGNON_DATA_MAX) {
        Console_Print("%s dropped: signon data too large\n", slot->name_text);
        Host_DropClient(0);
        return;
    }
    SZ_Append(&slot->reliable_out, signon.data, signon.length);
    Proto_WriteSignonNum(&slot->reliable_out, 2);
    slot->signon_pending = 1;
}

void Host_Spawn_f() {
    if (RefusedFromConsole("spawn")) return;
    client_slot_t* slot = current_client;
    if (slot->in_game) {
        Host_ClientPrint("Spawn not valid -- already spawned\n");
        return;
    }

    edict_rec_t* player = slot->player_edict;
    if (server_level.from_saved_game) {
        server_level.is_paused = 0;
    } else {
        ED_ZeroFields(player);
        player->v.color_map_index = static_cast<float>(NUM_FOR_EDICT(player));
        player->v.team_number = static_cast<float>((slot->color_pair & 15) + 1);
        player->v.player_name = PR_SetEngineString(slot->name_text);
        for (int i = 0; i < 16; i++) pr_global_struct->spawn_parm[i] = slot->saved_parms[i];
        pr_global_struct->server_time = static_cast<float>(server_level.level_time);
        pr_global_struct->self_entity = EDICT_TO_PROG(player);
        PR_ExecuteProgram(pr_global_struct->client_connect_fn);
        if (NET_ReadClock() - slot->connection->opened_at <= server_level.level_time)
            Sys_ConsolePrint("%s entered the game\n", slot->name_text);
        PR_ExecuteProgram(pr_global_struct->client_spawn_fn);
    }

    sizebuf* out = &slot->reliable_out;
    SZ_Reset(out);
    Proto_WriteTime(out, static_cast<float>(server_level.level_time));
    for (int i = 0; i < server_persistent.player_slots; i++) {
        const client_slot_t* other = &server_persistent.client_slots[i];
        Proto_WriteUpdateName(out, i, other->name_text);
        Proto_WriteUpdateFrags(out, i, other->last_sent_frags);
        Proto_WriteUpdateColors(out, i, other->color_pair);
    }
    for (int i = 0; i < MAX_LIGHTSTYLES; i++) Proto_WriteLightStyle(out, i, server_level.light_patterns[i]);
    Proto_WriteUpdateStat(out, CSTAT_TOTAL_SECRETS, PR_TruncToInt(pr_global_struct->secrets_total));
    Proto_WriteUpdateStat(out, CSTAT_TOTAL_MONSTERS, PR_TruncToInt(pr_global_struct->monsters_total));
    Proto_WriteUpdateStat(out, CSTAT_FOUND_SECRETS, PR_TruncToInt(pr_global_struct->secrets_found));
    Proto_WriteUpdateStat(out, CSTAT_KILLED_MONSTERS, PR_TruncToInt(pr_global_struct->monsters_killed));
    const float angles[3] = {player->v.angles[0], player->v.angles[1], 0};
    Proto_WriteSetAngle(out, angles);
    SV_WriteClientState(player, out);
    Proto_WriteSignonNum(out, 3);
    slot->signon_pending = 1;
    slot->talk_budget_time = 0;
}

void Host_Begin_f() {
    if (RefusedFromConsole("begin")) return;
    current_client->in_game = 1;
}

void Host_RegisterCommands() {
    Cmd_AddCommand("quit", Host_Quit_f);
    Cmd_AddCommand("map", Host_Map_f);
    Cmd_AddCommand("name", Host_Name_f);
    Cmd_AddCommand("color", Host_Color_f);
    Cmd_AddCommand("spawn", Host_Spawn_f);
    Cmd_AddCommand("begin", Host_Begin_f);
    Cmd_AddCommand("prespawn", Host_PreSpawn_f);
    Cvar_RegisterVariable(&cl_confirmquit, nullptr);
}
