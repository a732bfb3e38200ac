// The client and user interface, as the core calls them.
#include "client/client.h"
#include "client/console_hooks.h"
#include "client/demo.h"
#include "client/keys.h"
#include "client/location.h"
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
bool double_quit_menu_available;
// The macro makes a function without arguments that records its own name, so this call's entry
// reads exactly "CL_Setup".
DOUBLE(CL_Setup)
DOUBLE(CL_ConnectConsole)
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
DOUBLE_ARGS(CL_EstablishConnection, const char*)
scene_entity_t cl_entity_slots[MAX_ENTITY_SLOTS];
int32_t noclip_angle_mode;
cvar_rec_t _cl_name = CVAR("_cl_name", "player", 1);
cvar_rec_t _cl_color = CVAR("_cl_color", "0", 1);
// Clamped and announced whenever it is set.
cvar_rec_t cx_lag = [] {
    cvar_rec_t v = CVAR("cx_lag", "0");
    // The hook is attached while the record is initialised, so it is in place before any code
    // registers or sets the variable.
    v.on_set = Cvar_MovementLagSet;
    return v;
}();
cvar_rec_t cx_needrl = CVAR("cx_needrl", "I need RL", 1);
cvar_rec_t cx_haverl = CVAR("cx_haverl", "I have RL", 1);
cvar_rec_t cx_needrox = CVAR("cx_needrox", "I need rockets", 1);
cvar_rec_t cx_quad = CVAR("cx_quad", "quad", 1);
cvar_rec_t cx_pent = CVAR("cx_pent", "pent", 1);
cvar_rec_t cx_ring = CVAR("cx_ring", "eyes", 1);
cvar_rec_t cx_weapons = CVAR("cx_weapons", "SSG:NG:SNG:GL:RL:LG", 1);
cvar_rec_t cx_noweapons = CVAR("cx_noweapons", "no weapons", 1);
// One answer for every point, and no trace entry.
const char* Loc_NameForPoint(const float*) { return "somewhere"; }
DOUBLE(V_Setup)
DOUBLE(Chase_Setup)
DOUBLE(Key_Setup)
void Key_SaveBindings(FILE*) { Double_Trace("Key_SaveBindings"); }
DOUBLE(M_SetupMenus)
DOUBLE(menu_quit)
bool M_QuitMenuAvailable() { return double_quit_menu_available; }
DOUBLE(Sbar_Setup)
DOUBLE(Matrix_Command)

namespace {
// Constructing this static object registers the lambda, which Doubles_Reset then runs. The two
// connection and level records are replaced whole, but the entity slots, the server address and
// the cvars not named here keep what a test left in them.
const double_state_reset_t reset_client([] {
    double_quit_menu_available = false;
    cl_conn = client_conn_t{.demo_index = -1};
    cl = client_level_t{};
    key_dest = KEYDEST_GAME;
    // Only the number goes back; the cvar's text is not touched, so a test that sets the text
    // restores it itself.
    cl_demorewind.number = 0;
    cl_demospeed.number = 1;
});
} // namespace
