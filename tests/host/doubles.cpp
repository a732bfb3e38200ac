// Every entry point and variable outside the core (and its system layer) that the core uses.
// A new call from the core into another subsystem needs its double here.
#include "tests/host/doubles.h"

#include "client/client.h"
#include "client/console_hooks.h"
#include "client/keys.h"
#include "client/matrix.h"
#include "client/menu.h"
#include "client/sbar.h"
#include "client/view.h"
#include "devices/capture.h"
#include "devices/cdaudio.h"
#include "devices/input.h"
#include "devices/sound.h"
#include "devices/sound_output.h"
#include "net/datagram.h"
#include "net/net.h"
#include "net/vcr.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "render/texture.h"
#include "server/client_input.h"
#include "server/client_messages.h"
#include "server/iplog.h"
#include "server/physics.h"
#include "server/progs.h"
#include "server/server.h"

// Calls from the core end in small functions here that either note their name in one shared list
// or silently give a fixed answer. After noting a name, Trace runs the hook a test may have
// installed, so the test can change state or throw from inside a chosen call. The variables are
// the real storage the core reads and writes, which lets tests set up client and server state
// directly. Doubles_Reset belongs between tests, since the list, the hook and that state otherwise
// carry over.
std::vector<std::string> double_trace;
std::function<void(const std::string&)> double_action;
bool double_quit_menu_available;


namespace {
void Trace(const char* name) {
    // Recorded before the hook runs, so the name is in the list even when the hook throws.
    double_trace.emplace_back(name);
    if (double_action) double_action(name);
}
} // namespace

// Fits only functions without parameters or a result; the others are written out by hand. The
// traced text is the function's own name, spelled exactly as tests look it up.
#define DOUBLE(name) \
    void name() { Trace(#name); }

// Client.
client_conn_t cl_conn = {.demo_index = -1};
client_level_t cl;
double view_smooth_until;
cvar_rec_t cl_demorewind = CVAR("cl_demorewind", "0");
cvar_rec_t cl_demospeed = CVAR("cl_demospeed", "1");
int32_t key_dest;
DOUBLE(CL_Setup)
DOUBLE(CL_ConnectConsole)
DOUBLE(CL_ResetState)
DOUBLE(CL_DropConnection)
DOUBLE(CL_WriteToServer)
int CL_ReadFromServer() {
    Trace("CL_ReadFromServer");
    // The same result on every call; a hook that throws leaves the function before this return.
    return 0;
}
DOUBLE(CL_FadeDynamicLights)
DOUBLE(CL_PlayNextDemo)
DOUBLE(CL_SendMove)
DOUBLE(CL_EndDemoPlayback)
DOUBLE(V_Setup)
DOUBLE(Chase_Setup)
DOUBLE(Key_Setup)
DOUBLE(M_SetupMenus)
DOUBLE(menu_quit)
bool M_QuitMenuAvailable() { return double_quit_menu_available; }
DOUBLE(Sbar_Setup)
DOUBLE(Matrix_Command)

// Server and program.
server_level_t server_level;
server_persistent_t server_persistent;
client_slot_t* current_client;
edict_rec_t* current_player;
program_globals_t* pr_global_struct;
DOUBLE(SV_RegisterCvars)
DOUBLE(Host_CheckForNewClients)
DOUBLE(SV_ResetFrameDatagram)
DOUBLE(SV_RunAllClients)
DOUBLE(SV_Physics)
DOUBLE(SV_SendAllClientMessages)
DOUBLE(IPLog_Setup)
DOUBLE(IPLog_Write)
DOUBLE(PR_Setup)
void PR_ExecuteProgram(func_t) { Trace("PR_ExecuteProgram"); }
// Every edict maps to 0, as in NUM_FOR_EDICT, so a test cannot tell entities apart by these
// numbers.
prog_entity_t EDICT_TO_PROG(const edict_rec_t*) { return 0; }
void SV_SpawnServer(const char*) { Trace("SV_SpawnServer"); }
void SV_ReserveBroadcast(int) {}
void SV_WriteClientState(edict_rec_t*, sizebuf*) { Trace("SV_WriteClientState"); }
void IPLog_Record(int32_t, const char*) { Trace("IPLog_Record"); }
void ED_ZeroFields(edict_rec_t*) {}
int NUM_FOR_EDICT(const edict_rec_t*) { return 0; }
string_t PR_SetEngineString(const char*) { return 0; }
int32_t PR_TruncToInt(float value) {
    // Real arithmetic rather than a fixed answer. The test is negated so that NaN, which fails
    // both comparisons, also gives INT32_MIN; casting such values directly would be undefined. 3.9
    // gives 3, -3.9 gives -3, and 2147483648 is already out of range.
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Networking.
sizebuf net_inbound;
int net_host_port = 26000;
int net_listen_port = 26000;
int active_connections;
int proxy_connected;
DOUBLE(NET_Init)
DOUBLE(NET_Teardown)
DOUBLE(NET_RunPollTasks)
void NET_AnswerQueries() {}
// This clock stands still, so time taken from it does not advance during a test.
double NET_ReadClock() { return 0; }
// Reports failure and leaves the caller's array unwritten.
bool Datagram_ParseThreeNumbers(const char*, int*) { return false; }
int NET_GetMessage(KSocket*) {
    Trace("NET_GetMessage");
    return 0;
}
int NET_SendMessage(KSocket*, sizebuf*) {
    Trace("NET_SendMessage");
    // Sending succeeds without looking at the buffer; only the call itself is traced, not its
    // bytes.
    return 1;
}
bool NET_CanSendReliable(KSocket*) {
    Trace("NET_CanSendReliable");
    return true;
}
int NET_SendToAll(sizebuf*, int) {
    Trace("NET_SendToAll");
    return 0;
}
void NET_CloseKSocket(KSocket*) { Trace("NET_CloseKSocket"); }
void Host_VcrCommandLine(host_params_t*) { Trace("Host_VcrCommandLine"); }
// False with the output untouched, so a caller must not read the time after it.
bool VCR_HeadTime(double*) { return false; }
bool VCR_NextLaterTime(double*) { return false; }

// Rendering and video.
view_def_t r_viewdef;
float r_view_forward[3];
float r_view_right[3];
float r_view_up[3];
int r_pixbytes = 1;
uint16_t d_8to16_table[256];
world_texture_t* r_notexture_mip;
int32_t scr_disabled_for_loading;
void VID_Init(uint8_t*) { Trace("VID_Init"); }
DOUBLE(VID_ShutdownDisplay)
DOUBLE(VID_ForceUnlock)
DOUBLE(VID_RestoreLock)
DOUBLE(VID_RestoreForError)
void VID_WindowProc(const SDL_Event*) {}
// The window counts as active, and the three queries below deny full screen, minimised and
// suspended.
int VID_IsAppActive() { return 1; }
int VID_IsKitFullscreen() { return 0; }
int VID_IsMinimised() { return 0; }
int VID_IsSuspended() { return 0; }
DOUBLE(Draw_Setup)
DOUBLE(Draw_ShowDiskIcon)
DOUBLE(Draw_HideDiskIcon)
DOUBLE(R_Setup)
DOUBLE(R_InitDefaultTexture)
void R_InitSkyTexture(world_texture_t*) { Trace("R_InitSkyTexture"); }
DOUBLE(D_FlushSurfaceCache)
DOUBLE(SCR_RefreshScreen)
DOUBLE(SCR_Setup)
DOUBLE(SCR_StartLoadingPlaque)
DOUBLE(SCR_StopLoadingPlaque)
DOUBLE(R_StartSoundAfterSetup)
const char* R_BuildStamp() { return "Exe: test build\n"; }

// Devices.
DOUBLE(S_Setup)
DOUBLE(S_Close)
DOUBLE(SNDDMA_Block)
void S_UpdateListener(const float*, const float*, const float*, const float*) { Trace("S_UpdateListener"); }
int CDAudio_Init() {
    Trace("CDAudio_Init");
    // A negative result, unlike the zero or positive ones of the other doubles, so the start of CD
    // audio does not report success.
    return -1;
}
DOUBLE(CDAudio_FollowVolume)
DOUBLE(CDAudio_Shutdown)
DOUBLE(IN_Setup)
DOUBLE(IN_JoystickButtons)
DOUBLE(IN_Close)
bool Capture_IsActive() { return false; }
double Capture_FrameTime() { return 0.0; }

// Not everything goes back: the ports, net_inbound, the view vectors and r_viewdef keep what a
// test wrote, so a test that changes them has to restore them.
void Doubles_Reset() {
    double_trace.clear();
    // Dropped so that a lambda holding references to one test's locals cannot run in the next.
    double_action = nullptr;
    double_quit_menu_available = false;
    // The doubled subsystems' state, as before their start-up.
    cl_conn = client_conn_t{.demo_index = -1};
    cl = client_level_t{};
    key_dest = KEYDEST_GAME;
    // Only the number is written; the variable's text stays as it was.
    cl_demorewind.number = 0;
    cl_demospeed.number = 1;
    server_level = server_level_t{};
    server_persistent = server_persistent_t{};
    current_client = nullptr;
    current_player = nullptr;
    pr_global_struct = nullptr;
    active_connections = 0;
    proxy_connected = 0;
    scr_disabled_for_loading = 0;
}
