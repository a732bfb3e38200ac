/*
 * Carries the program from start-up through its frames to shutdown. Host_Init brings the
 * subsystems up in a fixed order and ends by recording a hunk mark, the level to which
 * Host_ReleaseLevelMemory later cuts memory back. Host_AdvanceFrame runs each frame through
 * Host_RunOneFrame, where Host_PaceFrame decides whether it is due and sets its time step before
 * commands, server, client, screen and sound take their turns. Host_Error and Host_EndGame leave a
 * frame by throwing host_abort_t, which Host_RunOneFrame catches; host_frame_active tells them
 * whether that catch is there. Server shutdown and client removal share the slot array and the
 * global current_client.
 */
#include "core/host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "client/client.h"
#include "client/console_hooks.h"
#include "client/demo.h"
#include "client/keys.h"
#include "client/menu.h"
#include "client/protocol.h"
#include "client/sbar.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/config.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/host_cmd.h"
#include "core/model.h"
#include "core/msg.h"
#include "core/wad.h"
#include "core/zone.h"
#include "devices/capture.h"
#include "devices/cdaudio.h"
#include "devices/input.h"
#include "devices/sound.h"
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

host_params_t host_params;
int host_initialized;
double host_elapsed_time;
double host_previous_time;
// Seconds the current frame advances the game, after demo speed, time scale and clamping have been
// applied.
double host_frame_delta;
double host_game_time;
int32_t host_frame_number;
// Zero until Host_Init is nearly done; what lies above it on the low hunk belongs to the level and
// can be released.
int host_hunk_mark;
int host_in_error;
int host_shutting_down;
// Level time at which Host_RunServerFrame last ran the "port" command.
double port_rerun_time;
int demo_on_command_line;
uint8_t demorvek_table[256];
uint8_t* host_palette;
uint8_t* host_colormap;

cvar_rec_t host_framerate = CVAR("host_framerate", "0");
cvar_rec_t host_speeds = CVAR("host_speeds", "0");
cvar_rec_t host_timescale = CVAR("host_timescale", "0");
cvar_rec_t sys_ticrate = CVAR("sys_ticrate", "0.05");
cvar_rec_t serverprofile = CVAR("serverprofile", "0");
cvar_rec_t fraglimit = CVAR("fraglimit", "0", 0, 1);
cvar_rec_t timelimit = CVAR("timelimit", "0", 0, 1);
cvar_rec_t teamplay = CVAR("teamplay", "0", 0, 1);
cvar_rec_t samelevel = CVAR("samelevel", "0");
cvar_rec_t noexit = CVAR("noexit", "0", 0, 1);
cvar_rec_t skill = CVAR("skill", "1");
cvar_rec_t developer = CVAR("developer", "0");
cvar_rec_t deathmatch = CVAR("deathmatch", "0");
cvar_rec_t coop = CVAR("coop", "0");
cvar_rec_t pausable = CVAR("pausable", "1");
cvar_rec_t temp1 = CVAR("temp1", "0");
cvar_rec_t calyrix = CVAR("calyrix", "Q15J");
cvar_rec_t cx_spam_rate = CVAR("cx_spam_rate", "0");
cvar_rec_t cx_spam_grace = CVAR("cx_spam_grace", "999");
cvar_rec_t cx_tempmute = CVAR("cx_tempmute", "0");
cvar_rec_t cx_showedict = CVAR("cx_showedict", "0");
cvar_rec_t cx_demorvek = CVAR("cx_demorvek", "1");
cvar_rec_t cx_maxfps = CVAR("cx_maxfps", "72.0", 1);
cvar_rec_t cx_logbinds = CVAR("cx_logbinds", "0");

// Set while Host_RunOneFrame is on the stack, which is when throwing host_abort_t has a catch to
// reach.
int host_frame_active;

namespace {

// Time stamps of "host_speeds"; the third survives into the next frame.
double speeds_time1, speeds_time2, speeds_time3;

// "serverprofile" totals.
double profile_total;
int profile_frames;

// Under traffic playback the game clock is the recording's: the frame's time step takes the
// next recorded time as it is.
bool playback_clock;
double playback_next_time;

// Reads the number after an option, or the fallback when the option is last.
int Host_OptionValue(int index, int fallback) {
    if (index + 1 < com_argc) return Str_ToInt(com_argv[index + 1]);
    return fallback;
}

// Unwinds to Host_RunOneFrame. Callers test host_frame_active first and finish all their cleanup,
// since nothing after this call runs.
[[noreturn]] void Host_Abort() {
    // Without a frame to return to there is nothing to abandon: the error ends the program.
    throw host_abort_t{};
}

__attribute__((format(printf, 3, 0))) void Host_FormatV(char* text, size_t size, const char* format, va_list args) {
    std::vsnprintf(text, size, format, args);
}

// Plays a demo given as the program's first argument. Options, which begin with '-' or '+', and
// names without the "dem" extension are left alone.
void Host_QueueDemoFromCommandLine() {
    if (com_argc < 2) return;
    const char* first = com_argv[1];
    if (!first[0] || first[0] == '-' || first[0] == '+') return;
    if (Str_CompareNoCase(COM_ExtensionOf(first), "dem") != 0) return;
    // The name comes from outside (a desktop association); it must not add commands of its own.
    if (!Host_DemoNameIsSafe(first)) {
        Console_Print("Not playing a demo whose name holds a quote, a ';' or a control character\n");
        return;
    }
    Cbuf_AddText(COM_FormatTemp("playdemo \"%s\"\n", first));
    demo_on_command_line = 1;
}


void Host_RunFrameBody(double elapsed) {
    // One number is drawn and thrown away before pacing, so the random sequence moves on even when
    // the frame is skipped.
    COM_Rand();

    if (!Host_PaceFrame(elapsed)) {
        // Delayed movement messages still leave on time while frames are skipped.
        if (!server_level.running && cl.moves_sent > 2) CL_SendMove();
        return;
    }

    Sys_PumpMessages();
    IN_JoystickButtons();
    Cbuf_RunText();
    NET_RunPollTasks();

    // With a local server the client writes first, so the server step below can act on its input
    // in the same frame. Connected elsewhere, it writes after the console has been polled.
    if (server_level.running) CL_WriteToServer();
    // Cbuf_RunText has already run by now, so lines added here wait in the command buffer for a
    // later frame.
    Host_PollConsoleInput();
    if (server_level.running)
        Host_RunServerFrame();
    else
        NET_AnswerQueries();
    if (!server_level.running) CL_WriteToServer();

    // Moved on between the server step and the client's read: the server works at the time the
    // frame began, the client and the screen at the time it ends.
    host_game_time = playback_clock ? playback_next_time : host_game_time + host_frame_delta;

    if (cl_conn.state == CONN_CONNECTED) CL_ReadFromServer();

    if (host_speeds.number != 0) speeds_time1 = Sys_Seconds();
    SCR_RefreshScreen();
    if (host_speeds.number != 0) speeds_time2 = Sys_Seconds();

    // Until sign-on is complete there is no view to listen from, so the listener gets zero
    // vectors.
    if (cl_conn.signon == SIGNON_STAGES) {
        S_UpdateListener(r_viewdef.eye_origin, r_view_forward, r_view_right, r_view_up);
        CL_FadeDynamicLights();
    } else {
        static const float zero[3] = {0, 0, 0};
        S_UpdateListener(zero, zero, zero, zero);
    }

    CDAudio_FollowVolume();

    if (host_speeds.number != 0) {
        // The server share runs from the end of the last measured frame to the start of drawing,
        // so it includes waiting and client reads. With a previous stamp of 10.0 and new ones of
        // 10.25, 10.75 and 11.0, the line shows 250 server, 500 gfx, 250 snd and 1000 tot.
        double previous = speeds_time3;
        speeds_time3 = Sys_Seconds();
        int server_ms = static_cast<int>((speeds_time1 - previous) * 1000);
        int gfx_ms = static_cast<int>((speeds_time2 - speeds_time1) * 1000);
        int sound_ms = static_cast<int>((speeds_time3 - speeds_time2) * 1000);
        Console_Print("%3i tot %3i server %3i gfx %3i snd\n", server_ms + gfx_ms + sound_ms, server_ms, gfx_ms,
                      sound_ms);
    }

    if (!cl_conn.playing_back && cl_demorewind.number != 0) {
        Cvar_Set("cl_demorewind", "0");
        Console_Print("Demorewind is only enabled during playback\n");
    }

    // Frames skipped by pacing or abandoned by host_abort_t do not get here, so they are not
    // counted.
    host_frame_number++;
}
} // namespace

void Host_ResetState() {
    host_initialized = 0;
    host_elapsed_time = 0;
    host_previous_time = 0;
    host_frame_delta = 0;
    host_game_time = 1.0;
    host_frame_number = 0;
    host_in_error = 0;
    host_frame_active = 0;
    host_shutting_down = 0;
    port_rerun_time = 0;
    demo_on_command_line = 0;
    speeds_time1 = speeds_time2 = speeds_time3 = 0;
    profile_total = 0;
    profile_frames = 0;
    playback_clock = false;
    playback_next_time = 0;
}

// Maps each byte of console text to a plain character. The first 128 entries are filled one by one
// or by range, then repeated for the upper half.
void Host_BuildDemorvekTable() {
    uint8_t* t = demorvek_table;
    t[0] = 0;
    t[1] = t[5] = '.';
    for (int i : {2, 3, 4, 6, 7, 8}) t[i] = '#';
    t[9] = '\t';
    t[10] = '\n';
    t[11] = '#';
    t[12] = ' ';
    t[13] = '\r';
    t[14] = t[15] = '.';
    t[16] = '[';
    t[17] = ']';
    for (int i = 0; i < 10; i++) t[18 + i] = static_cast<uint8_t>('0' + i);
    t[28] = '.';
    t[29] = '<';
    t[30] = '-';
    t[31] = '>';
    for (int i = 32; i < 128; i++) t[i] = static_cast<uint8_t>(i);
    // The upper half starts as a copy, so 'A' at 65 and the byte 193 both give 'A', and 18 and 146
    // both give '0'. The assignments below replace entries of that copy and have to follow it.
    for (int i = 0; i < 128; i++) t[128 + i] = t[i];
    t[128] = '(';
    t[129] = '=';
    t[130] = ')';
    t[131] = '*';
    t[141] = '>';
}

// Sets the connection state and the number of players from the command line, then allocates the
// slots. Without options there is one player; "-dedicated" or "-listen" as the last argument gives
// 8.
void Host_ParseMaxClients() {
    server_persistent.player_slots = 1;

    int i = COM_FindArg("-dedicated");
    if (i) {
        cl_conn.state = CONN_DEDICATED;
        server_persistent.player_slots = Host_OptionValue(i, 8);
    } else {
        cl_conn.state = CONN_DISCONNECTED;
    }

    i = COM_FindArg("-listen");
    if (i) {
        if (cl_conn.state == CONN_DEDICATED) Sys_FatalError("Only one of -dedicated or -listen can be specified");
        server_persistent.player_slots = Host_OptionValue(i, 8);
    }

    // Zero and negative counts become 8 rather than 1, while counts that are too large are cut to
    // the scoreboard's size.
    if (server_persistent.player_slots < 1) server_persistent.player_slots = 8;
    else if (server_persistent.player_slots > MAX_SCOREBOARD) server_persistent.player_slots = MAX_SCOREBOARD;

    // At least four slots are allocated whatever the player count: a single-player start has
    // player_slots 1 and a limit of 4. Loops over players use the first number, while the size of
    // the array is the second.
    server_persistent.player_slots_limit = std::max(server_persistent.player_slots, 4);
    // Allocated before Host_Init records host_hunk_mark, so the slots survive
    // Host_ReleaseLevelMemory.
    server_persistent.client_slots = static_cast<client_slot_t*>(
        Hunk_Alloc(server_persistent.player_slots_limit * static_cast<int>(sizeof(client_slot_t)), "clients"));

    Cvar_SetFloat("deathmatch", server_persistent.player_slots > 1 ? 1.0f : 0.0f);
}

void Host_RegisterVariables() {
    Host_RegisterCommands();

    for (cvar_rec_t* v : {&host_framerate, &host_speeds, &host_timescale, &sys_ticrate, &serverprofile, &fraglimit,
                          &timelimit, &teamplay, &samelevel, &noexit, &skill, &developer, &deathmatch, &coop,
                          &pausable, &temp1}) {
        Cvar_RegisterVariable(v, nullptr);
    }
    Cmd_AddCommand("writeconfig", Host_WriteConfig_f);
    for (cvar_rec_t* v : {&calyrix, &cx_spam_rate, &cx_spam_grace, &cx_tempmute, &cx_showedict, &cx_demorvek,
                          &cx_maxfps, &cx_logbinds}) {
        Cvar_RegisterVariable(v, nullptr);
    }

    // Comes after the registration loops because it sets "deathmatch" by name. It also sets the
    // connection state that Host_IsDedicated reads, which Host_Init relies on further down.
    Host_ParseMaxClients();
    host_game_time = 1.0;
    view_smooth_until = 0;
    Host_BuildDemorvekTable();
}

// Brings up the whole program, and the order matters: memory before anything that allocates,
// command-line replacement before the options are acted on, variables before the code that reads
// or sets them. A dedicated server skips everything that draws, plays sound or reads input
// devices.
void Host_Init(host_params_t* params) {
    // The smallest heap accepted depends on which game is run; "-minmemory" asks for exactly that
    // amount.
    int32_t minimum = standard_game ? HOST_MIN_MEMORY : HOST_MIN_MEMORY_EXPANSION;
    if (COM_FindArg("-minmemory")) params->heap_size = minimum;
    host_params = *params;
    if (params->heap_size < minimum)
        Sys_FatalError("Only %4.1f megs of memory available, can't execute game", params->heap_size / 1048576.0);

    com_argc = params->arg_count;
    com_argv = params->arg_values;
    CL_ConnectConsole();

    // Mixing in the process id gives two programs started within the same second different seeds.
    COM_SeedRand(static_cast<uint32_t>(std::time(nullptr)) ^ static_cast<uint32_t>(Sys_ProcessId()));

    // The hunk that holds the client slots and the level mark lives in this block, so it is set up
    // before any of them.
    Memory_Init(params->heap_base, params->heap_size);
    Cbuf_Setup();
    Cmd_Setup();
    Cvar_Setup();
    V_Setup();
    Chase_Setup();

    // Traffic playback can put the recorded command line in place of the given one. The arguments
    // are therefore copied back to `params` and to com_argc and com_argv before later option
    // lookups, such as the one for "-dedicated" just below.
    Host_VcrCommandLine(&host_params);
    params->arg_count = host_params.arg_count;
    params->arg_values = host_params.arg_values;
    com_argc = host_params.arg_count;
    com_argv = host_params.arg_values;
    // A replayed recording of a dedicated server is one again, text console included.
    if (COM_FindArg("-dedicated")) Sys_StartDedicatedConsole();

    COM_Setup(host_params.basedir);
    Host_RegisterVariables();

    W_LoadWadFile("gfx.wad");
    Key_Setup();
    Console_Setup();
    M_SetupMenus();
    PR_Setup();
    Mod_InitNoVis();
    NET_Init();
    SV_RegisterCvars();
    IPLog_Setup();

    Console_Print("%s", R_BuildStamp());
    Console_Print("%4.1f megabyte heap\n", host_params.heap_size / 1048576.0);

    R_InitDefaultTexture();

    // The connection state was set by Host_ParseMaxClients, through Host_RegisterVariables, so
    // this test is not valid any earlier.
    if (!Host_IsDedicated()) {
        host_palette = COM_LoadRequiredFile("gfx/palette.lmp", PALETTE_FILE_SIZE);
        host_colormap = COM_LoadRequiredFile("gfx/colormap.lmp", COLORMAP_FILE_SIZE);
        VID_Init(host_palette);
        Draw_Setup();
        SCR_Setup();
        R_Setup();
        R_StartSoundAfterSetup();
        CDAudio_Init();
        Sbar_Setup();
        CL_Setup();
        IN_Setup();
        Host_QueueDemoFromCommandLine();
    }

    // Put in front, so the start-up script runs before a "playdemo" queued from the command line;
    // the two save commands are appended and run after both.
    Cbuf_InsertTextFront("exec morvek.rc\n");
    Cbuf_AddText("savefov\n");
    Cbuf_AddText("savesensitivity\n");

    // A zero-size block that names the boundary. Hunk memory taken from the low end after this is
    // freed by Host_ReleaseLevelMemory, so what must last for the whole run has to be allocated
    // above.
    Hunk_Alloc(0, "-HOST_HUNKLEVEL-");
    host_hunk_mark = Hunk_GetLowUsed();
    host_initialized = 1;

    Console_Print("Host Initialized\n");
    Sys_ConsolePrint("========Morvek Initialized=========\n");
}

void Host_AdvanceFrame(float elapsed) {
    if (serverprofile.number == 0) {
        Host_RunOneFrame(elapsed);
        return;
    }

    double start = Sys_Seconds();
    Host_RunOneFrame(elapsed);
    profile_total += Sys_Seconds() - start;
    // Counts calls, including those where pacing skipped the frame. After 1000 of them the total
    // is turned into milliseconds and divided by 1000 calls: 2.5 seconds in all is 2.5 ms each,
    // printed as 2.
    if (++profile_frames < 1000) return;

    int clients = 0;
    for (int i = 0; i < server_persistent.player_slots_limit; i++) {
        if (server_persistent.client_slots[i].slot_taken) clients++;
    }
    Console_Print("serverprofile: %2i clients %2i msec\n", clients, static_cast<int>(profile_total * 1000 / 1000));
    profile_total = 0;
    profile_frames = 0;
}

// Only host_abort_t is caught. The flag is cleared after the handler, so it is reset both when the
// frame completes and when it is abandoned.
void Host_RunOneFrame(double elapsed) {
    host_frame_active = 1;
    try {
        Host_RunFrameBody(elapsed);
    } catch (const host_abort_t&) {
        // The rest of the frame is abandoned; the next one starts normally.
    }
    host_frame_active = 0;
}

// Adds the elapsed time and returns 0 while the next frame is not yet due. Skipped time is kept,
// since host_previous_time stays put: at 72 frames per second, calls 5 ms apart skip at 5 and 10
// ms and run at 15 ms with a step of 0.015.
int Host_PaceFrame(double elapsed) {
    host_elapsed_time += elapsed;

    double recorded_time;
    playback_clock = VCR_HeadTime(&recorded_time);
    if (playback_clock) {
        // No real-time wait: each frame runs at the time of the next record.
        host_game_time = recorded_time;
        // After the last recorded time there is nothing to step to, so the frame takes 0.1
        // seconds.
        if (!VCR_NextLaterTime(&playback_next_time)) playback_next_time = recorded_time + 0.1;
        host_frame_delta = playback_next_time - recorded_time;
        host_previous_time = host_elapsed_time;
        return 1;
    }

    // Timed demos and demo capture run as fast as they can. A cx_maxfps below 10 counts as 10, so
    // the wait is at most 0.1 seconds.
    if (!cl_conn.timedemo_active && !cl_conn.demo_capture &&
        host_elapsed_time - host_previous_time < 1.0 / std::max<double>(cx_maxfps.number, 10.0)) {
        return 0;
    }

    // While capturing, the step is the capture's own frame time instead of the real time that
    // passed, which keeps the recorded motion independent of how long a frame takes to make.
    host_frame_delta = Capture_IsActive() ? Capture_FrameTime() : host_elapsed_time - host_previous_time;
    if (cl_conn.playing_back) host_frame_delta *= std::clamp<double>(cl_demospeed.number, 0.0, 20.0);
    host_previous_time = host_elapsed_time;

    // The time scale wins over the fixed frame time, and neither result is clamped. A scale of 2
    // turns a step of 0.015 into 0.03; otherwise a host_framerate of 0.05 replaces the step
    // outright. With both off, the step is held between 1 and 100 ms, so a long stall does not
    // become one huge move.
    if (host_timescale.number > 0) {
        host_frame_delta *= host_timescale.number;
    } else if (host_framerate.number > 0) {
        host_frame_delta = host_framerate.number;
    } else {
        host_frame_delta = std::clamp(host_frame_delta, 0.001, 0.1);
    }
    return 1;
}

void Host_PollConsoleInput() {
    // Typed on the server's own console: local text. Lines are taken only while the command
    // buffer can hold the longest one; the rest waits in the console for the next frame.
    while (Cbuf_PendingLength() + SYS_LINE_SIZE + 2 < CBUF_SIZE) {
        const char* line = Sys_ReadConsoleLine();
        if (!line) break;
        Cbuf_AddText(line);
    }
}

bool Host_LocalServerActive() { return server_level.running != 0; }

bool Host_IsDedicated() { return cl_conn.state == CONN_DEDICATED; }

// One server step: new clients are admitted and input is handled before physics moves the world,
// and messages go out last so that they carry the result.
void Host_RunServerFrame() {
    // Runs "port" again when level time has gone back by more than a second, as on a new level, or
    // has moved on by more than 60. With the last run at 100, both 98 and 160.5 trigger it, while
    // 130 does not.
    if (server_level.level_time + 1.0 < port_rerun_time || server_level.level_time - 60.0 > port_rerun_time) {
        port_rerun_time = server_level.level_time;
        Cmd_RunString(COM_FormatTemp("port %d\n", net_host_port), CMD_SOURCE_LOCAL);
    }

    if (pr_global_struct) pr_global_struct->frame_interval = static_cast<float>(host_frame_delta);

    SV_ResetFrameDatagram();
    Host_CheckForNewClients();
    SV_RunAllClients();

    // A pause stops the world for everyone. With a single player slot it also stands still
    // whenever the keyboard goes somewhere other than the game; with more slots it keeps running.
    if (!server_level.is_paused && (server_persistent.player_slots > 1 || key_dest == KEYDEST_GAME)) SV_Physics();

    SV_SendAllClientMessages();
}

void Host_ShutdownAll() {
    // An error raised during shutdown can lead back here; the second call returns so that no
    // device is closed twice.
    if (host_shutting_down) {
        std::fputs("recursive shutdown\n", stdout);
        return;
    }
    host_shutting_down = 1;
    scr_disabled_for_loading = 1;

    // First, so that a quit, a signal or a fatal error later in the shutdown leaves a finished file.
    Capture_EndSession();
    Host_SaveConfigOnExit();
    IPLog_Write();
    CDAudio_Shutdown();
    NET_Teardown();
    S_Close();
    IN_Close();
    // Matches Host_Init, which starts video for non-dedicated runs only.
    if (!Host_IsDedicated()) VID_ShutdownDisplay();
}

// Stops the running server: flushes waiting reliable data, announces the disconnect, drops each
// client, then clears the level and the slots. `crash` is passed on to Host_DropClient, which then
// leaves out the goodbye.
void Host_ShutdownServer(int crash) {
    if (!server_level.running) return;
    // Cleared first, so a second call made while this one is at work returns at once.
    server_level.running = 0;

    if (cl_conn.state == CONN_CONNECTED) CL_DropConnection();

    client_slot_t* slots = server_persistent.client_slots;
    double start = Sys_Seconds();
    int pending;
    // Gives waiting reliable messages up to 3 seconds to leave. A slot that cannot send yet is
    // read from instead, which lets its connection make progress, and is tried again on the next
    // pass.
    do {
        pending = 0;
        for (int i = 0; i < server_persistent.player_slots; i++) {
            client_slot_t* slot = &slots[i];
            if (!slot->slot_taken || !slot->reliable_out.length) continue;
            if (NET_CanSendReliable(slot->connection)) {
                NET_SendMessage(slot->connection, &slot->reliable_out);
                SZ_Reset(&slot->reliable_out);
            } else {
                NET_GetMessage(slot->connection);
                pending++;
            }
        }
    } while (pending && Sys_Seconds() - start < 3.0);

    uint8_t byte_space[4];
    sizebuf message = {};
    message.data = byte_space;
    message.capacity = sizeof(byte_space);
    Msg_PutByte(&message, svc_disconnect);
    int failed = NET_SendToAll(&message, 5);
    if (failed) Console_Print("Host_ShutdownServer: NET_SendToAll failed for %u clients\n", static_cast<unsigned>(failed));

    for (int i = 0; i < server_persistent.player_slots; i++) {
        // Host_DropClient takes its client from this global, not from an argument.
        current_client = &slots[i];
        if (current_client->slot_taken) Host_DropClient(crash);
    }

    SV_ResetLevel();
    // Covers the allocated array, not just the slots in use, and comes after the drops because
    // they still read the connection from each slot.
    std::memset(slots, 0, sizeof(client_slot_t) * static_cast<size_t>(server_persistent.player_slots_limit));
}

// Removes current_client and tells the others. With `crash` set, neither the network goodbye nor
// the game's disconnect function runs, but the slot is still freed and announced as empty.
void Host_DropClient(int crash) {
    client_slot_t* client = current_client;
    if (!client->slot_taken) return;

    if (!crash) {
        if (NET_CanSendReliable(client->connection)) {
            Msg_PutByte(&client->reliable_out, svc_disconnect);
            NET_SendMessage(client->connection, &client->reliable_out);
        }
        if (client->player_edict && client->in_game && pr_global_struct) {
            // The drop may happen while game code has its own `self` set, so the value is put back
            // after the disconnect function has run.
            prog_entity_t saved_self = pr_global_struct->self_entity;
            pr_global_struct->self_entity = EDICT_TO_PROG(client->player_edict);
            PR_ExecuteProgram(pr_global_struct->client_disconnect_fn);
            pr_global_struct->self_entity = saved_self;
        }
        Sys_ConsolePrint("Client %s removed\n", client->name_text);
    }

    // Has to read the connection before it is closed and the pointer cleared.
    if (client->connection && client->connection->client_kind == CLIENT_KIND_BRANDLE) proxy_connected = 0;
    NET_CloseKSocket(client->connection);
    client->connection = nullptr;
    client->slot_taken = 0;
    client->name_text[0] = 0;
    client->last_sent_frags = -999999;
    active_connections--;

    // The slot's position in the array is the player number clients know: the slot at client_slots
    // + 3 is player 3. The dropped slot is already marked free, so the loop passes it by and sends
    // the rest an empty name, zero frags and zero colors.
    int number = static_cast<int>(client - server_persistent.client_slots);
    for (int i = 0; i < server_persistent.player_slots; i++) {
        client_slot_t* other = &server_persistent.client_slots[i];
        if (!other->slot_taken) continue;
        Msg_PutByte(&other->reliable_out, svc_updatename);
        Msg_PutByte(&other->reliable_out, number);
        Msg_PutString(&other->reliable_out, "");
        Msg_PutByte(&other->reliable_out, svc_updatefrags);
        Msg_PutByte(&other->reliable_out, number);
        Msg_PutShort(&other->reliable_out, 0);
        Msg_PutByte(&other->reliable_out, svc_updatecolors);
        Msg_PutByte(&other->reliable_out, number);
        Msg_PutByte(&other->reliable_out, 0);
    }
}

void Host_ReleaseLevelMemory() {
    Console_DevPrint("Clearing memory\n");
    D_FlushSurfaceCache();
    Mod_ResetCache();
    // A zero mark means start-up has not got that far, and the hunk is left as it is.
    if (host_hunk_mark) Hunk_FreeToLowMark(host_hunk_mark);
    SV_ResetLevel();
    std::memset(&cl, 0, sizeof(cl));
    // Kept in cl_conn, which the memset of `cl` does not reach, so sign-on is started over
    // separately.
    cl_conn.signon = 0;
}

// Sends to current_client, which the caller must have set. Text longer than the buffer is cut to
// HOST_FORMAT_SIZE - 1 characters, here and in the other formatting functions.
void Host_ClientPrint(const char* format, ...) {
    char text[HOST_FORMAT_SIZE];
    va_list args;
    va_start(args, format);
    Host_FormatV(text, sizeof(text), format, args);
    va_end(args);
    Msg_PutByte(&current_client->reliable_out, svc_print);
    Msg_PutString(&current_client->reliable_out, text);
}

void Host_BroadcastPrint(const char* format, ...) {
    char text[HOST_FORMAT_SIZE];
    va_list args;
    va_start(args, format);
    Host_FormatV(text, sizeof(text), format, args);
    va_end(args);
    for (int i = 0; i < server_persistent.player_slots; i++) {
        client_slot_t* slot = &server_persistent.client_slots[i];
        // Players who hold a slot but have not entered the game yet do not get the message.
        if (!slot->slot_taken || !slot->in_game) continue;
        Msg_PutByte(&slot->reliable_out, svc_print);
        Msg_PutString(&slot->reliable_out, text);
    }
}

// Works like Host_ClientPrint, but the client puts the text into its command buffer instead of
// showing it, so a command needs its own newline.
void Host_ClientStuffText(const char* format, ...) {
    char text[HOST_FORMAT_SIZE];
    va_list args;
    va_start(args, format);
    Host_FormatV(text, sizeof(text), format, args);
    va_end(args);
    Msg_PutByte(&current_client->reliable_out, svc_stufftext);
    Msg_PutString(&current_client->reliable_out, text);
}

// Ends the game after a serious error and does not return. Within a frame, a client drops its
// connection and goes on with the next frame; a dedicated server ends the program, after shutting
// the server down.
void Host_Error(const char* format, ...) {
    char text[HOST_FORMAT_SIZE];
    va_list args;
    va_start(args, format);
    Host_FormatV(text, sizeof(text), format, args);
    va_end(args);

    // Shutting down or disconnecting below could raise another error; the flag turns that into a
    // fatal one instead of endless recursion.
    if (host_in_error) Sys_FatalError("Host_Error: recursively entered");
    if (!host_frame_active) Sys_FatalError("Host_Error: %s\n", text);
    host_in_error = 1;

    SCR_StopLoadingPlaque();
    Console_Print("Host_Error: %s\n", text);
    if (server_level.running) Host_ShutdownServer(0);
    if (Host_IsDedicated()) Sys_FatalError("Host_Error: %s\n", text);

    CL_DropConnection();
    // Leaves the demo loop, so no next demo starts after the error.
    cl_conn.demo_index = -1;
    // Reset before the throw, since nothing after Host_Abort runs; left set, the next error would
    // be taken for a recursive one.
    host_in_error = 0;
    Host_Abort();
}

// Ends the game without treating it as an error. It leaves the frame as Host_Error does, but a
// running demo loop carries on with its next demo instead of stopping.
void Host_EndGame(const char* format, ...) {
    char text[HOST_FORMAT_SIZE];
    va_list args;
    va_start(args, format);
    Host_FormatV(text, sizeof(text), format, args);
    va_end(args);

    if (!host_frame_active) Sys_FatalError("Host_EndGame: %s\n", text);
    Console_DevPrint("Host_EndGame: %s\n", text);
    if (server_level.running) Host_ShutdownServer(0);
    if (Host_IsDedicated()) Sys_FatalError("Host_EndGame: %s\n", text);

    if (cl_conn.demo_index != -1) {
        CL_EndDemoPlayback();
        CL_PlayNextDemo();
    } else {
        CL_DropConnection();
    }
    Host_Abort();
}
