// The client and user interface, as the core calls them.
#include "client/client.h"
#include "client/demo.h"
#include "client/keys.h"
#include "client/matrix.h"
#include "client/menu.h"
#include "client/sbar.h"
#include "client/view.h"
#include "tests/support/doubles/doubles.h"

client_conn_t cl_conn = {.demo_index = -1};
client_level_t cl;
double view_smooth_until;
char last_server_address[LAST_SERVER_ADDRESS_SIZE];
cvar_rec_t cl_demorewind = CVAR("cl_demorewind", "0");
cvar_rec_t cl_demospeed = CVAR("cl_demospeed", "1");
int32_t key_dest;
char console_lines[KEY_CONSOLE_LINES][KEY_LINE_SIZE];
int32_t console_edit_slot;
int32_t console_cursor;
char chat_text[CHAT_TEXT_SIZE];
int32_t chat_length;
int32_t chat_to_team;
DOUBLE(CL_Setup)
DOUBLE(CL_ResetState)
DOUBLE(CL_DropConnection)
DOUBLE(CL_WriteToServer)
int CL_ReadFromServer() {
    Double_Trace("CL_ReadFromServer");
    return 0;
}
DOUBLE(CL_FadeDynamicLights)
DOUBLE(CL_PlayNextDemo)
DOUBLE(CL_SendMove)
DOUBLE(CL_EndDemoPlayback)
void CL_EstablishConnection(const char* host) { Double_Trace(std::string("CL_EstablishConnection ") + host); }
DOUBLE(V_Setup)
DOUBLE(Chase_Setup)
DOUBLE(Key_Setup)
DOUBLE(M_SetupMenus)
DOUBLE(menu_quit)
DOUBLE(menu_main)
DOUBLE(Sbar_Setup)
DOUBLE(Matrix_Command)
