#include "core/host_cmd.h"

#include "client/client.h"
#include "client/keys.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/host.h"
#include "core/sys/sys.h"

cvar_rec_t cl_confirmquit = CVAR("cl_confirmquit", "1", 1);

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

void Host_RegisterCommands() {
    Cmd_AddCommand("quit", Host_Quit_f);
    Cvar_RegisterVariable(&cl_confirmquit, nullptr);
}
