#include "core/host_cmd.h"

#include "client/client.h"
#include "client/demo.h"
#include "client/keys.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "render/screen.h"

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

void Host_Reconnect_f() {
    SCR_StartLoadingPlaque();
    // The client repeats the signon on the connection it has.
    cl_conn.signon = 0;
}

void Host_Connect_f() {
    cl_conn.demo_index = -1;
    if (cl_conn.playing_back) {
        CL_EndDemoPlayback();
        CL_DropConnection();
    }
    char address[LAST_SERVER_ADDRESS_SIZE];
    Str_CopyBounded(address, Cmd_ArgValue(1), sizeof(address));
    CL_EstablishConnection(address);
    Host_Reconnect_f();
    Str_CopyBounded(last_server_address, address, sizeof(last_server_address));
}

void Host_RegisterCommands() {
    Cmd_AddCommand("quit", Host_Quit_f);
    Cmd_AddCommand("connect", Host_Connect_f);
    Cmd_AddCommand("reconnect", Host_Reconnect_f);
    Cvar_RegisterVariable(&cl_confirmquit, nullptr);
}
