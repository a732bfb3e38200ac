/*
 * Holds the client's shared state and runs its side of a connection, from joining a server through
 * the signon replies to the exchange of each frame. CL_ReadFromServer advances the clocks, parses
 * the waiting messages and then places entities between the two newest updates, which fills the
 * render list. CL_WriteToServer sends what has gathered in cl_conn.outgoing, including moves once
 * signon is complete. CL_ResetState clears the level's state in cl and the entity tables, while
 * cl_conn holds the connection and the demo list across levels. CL_Setup must come first, because
 * it creates the outgoing buffer.
 */
#include "client/client.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "client/demo.h"
#include "client/input.h"
#include "client/ownmsg.h"
#include "client/parse.h"
#include "client/sbar.h"
#include "client/temp_entities.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "core/zone.h"
#include "devices/input.h"
#include "devices/sound.h"
#include "net/net.h"
#include "render/entity_frag.h"
#include "render/particles.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "server/progs.h"
#include "server/server.h"

// The client's tables are indexed by the server's numbers.
static_assert(CLIENT_PRECACHE_SLOTS == PRECACHE_SLOTS);
static_assert(MAX_LIGHT_STYLES == MAX_LIGHTSTYLES);

// A demo_index of -1 means that no demo loop is running; otherwise it is the next entry to play.
client_conn_t cl_conn = {.demo_index = -1};
client_level_t cl;
scene_entity_t cl_entity_slots[MAX_ENTITY_SLOTS];
scene_entity_t cl_static_slots[STATIC_ENTITY_SLOTS];
scene_entity_t cl_temp_slots[TEMP_ENTITY_SLOTS];
dyn_light_t cl_dyn_lights[DYN_LIGHT_SLOTS];
entity_frag_t cl_efrag_pool[EFRAG_POOL_SIZE];
style_ramp_t cl_style_ramps[MAX_LIGHT_STYLES];
active_beam_t cl_active_beams[BEAM_SLOTS];
render_list_t cl_render_list;
// Zero in either saved value means that nothing has been saved, and the restore commands test for
// it.
float saved_fov;
float saved_sensitivity;
// A time on the host_game_time clock, up to which ViewSmoothing may smooth the view in live play.
double view_smooth_until;
char last_server_address[LAST_SERVER_ADDRESS_SIZE];
int32_t noclip_angle_mode;
int32_t startup_demo_pending;

cvar_rec_t _cl_name = CVAR("_cl_name", "player", 1);
cvar_rec_t _cl_color = CVAR("_cl_color", "0", 1);
cvar_rec_t cl_upspeed = CVAR("cl_upspeed", "200", 1);
cvar_rec_t cl_forwardspeed = CVAR("cl_forwardspeed", "200", 1);
cvar_rec_t cl_backspeed = CVAR("cl_backspeed", "200", 1);
cvar_rec_t cl_sidespeed = CVAR("cl_sidespeed", "350", 1);
cvar_rec_t cl_movespeedkey = CVAR("cl_movespeedkey", "2.0");
cvar_rec_t cl_yawspeed = CVAR("cl_yawspeed", "140");
cvar_rec_t cl_pitchspeed = CVAR("cl_pitchspeed", "150");
cvar_rec_t cl_anglespeedkey = CVAR("cl_anglespeedkey", "1.5");
cvar_rec_t cl_shownet = CVAR("cl_shownet", "0");
// Nonzero makes CL_ComputeLerp jump to the newest message instead of moving between two.
cvar_rec_t cl_nolerp = CVAR("cl_nolerp", "0");
cvar_rec_t lookspring = CVAR("lookspring", "0", 1);
cvar_rec_t lookstrafe = CVAR("lookstrafe", "0", 1);
cvar_rec_t sensitivity = CVAR("sensitivity", "3", 1);
cvar_rec_t freelook = CVAR("freelook", "1", 1);
cvar_rec_t m_pitch = CVAR("m_pitch", "0.022", 1);
cvar_rec_t m_yaw = CVAR("m_yaw", "0.022", 1);
cvar_rec_t m_forward = CVAR("m_forward", "1", 1);
cvar_rec_t m_side = CVAR("m_side", "0.8", 1);
// Nonzero runs the display clock backwards, but only during demo playback.
cvar_rec_t cl_demorewind = CVAR("cl_demorewind", "0");
cvar_rec_t cl_demospeed = CVAR("cl_demospeed", "1");
cvar_rec_t cx_needrl = CVAR("cx_needrl", "I need RL", 1);
cvar_rec_t cx_haverl = CVAR("cx_haverl", "I have RL", 1);
cvar_rec_t cx_needrox = CVAR("cx_needrox", "I need rockets", 1);
cvar_rec_t cx_quad = CVAR("cx_quad", "quad", 1);
cvar_rec_t cx_pent = CVAR("cx_pent", "pent", 1);
cvar_rec_t cx_ring = CVAR("cx_ring", "eyes", 1);
cvar_rec_t cx_weapons = CVAR("cx_weapons", "SSG:NG:SNG:GL:RL:LG", 1);
cvar_rec_t cx_noweapons = CVAR("cx_noweapons", "no weapons", 1);
cvar_rec_t cx_moveup = CVAR("cx_moveup", "0", 1);
cvar_rec_t cx_smoothcam = CVAR("cx_smoothcam", "1", 1);

namespace {

// The name a stage-2 reply carries: the server keeps no more of it.
constexpr int SIGNON_NAME_LENGTH = PLAYER_NAME_SIZE - 1;

// A command for the server; one that cannot fit the message marks it overflowed, which the next
// write to the server reports.
void WriteCommand(const char* text) {
    sizebuf& out = cl_conn.outgoing;
    // The two extra bytes are the message type and the closing zero. The sum is made in 64 bits,
    // so a long text cannot wrap it.
    int64_t needed = static_cast<int64_t>(std::strlen(text)) + 2;
    if (static_cast<int64_t>(out.length) + needed > out.capacity) {
        // Whatever was already queued is dropped along with this command. The flag remains for
        // CL_WriteToServer, which turns it into a Host_Error.
        out.overflowed = 1;
        SZ_Reset(&out);
        return;
    }
    Proto_WriteCommand(&out, text);
}

void SaveFov_f() { saved_fov = Cvar_ValueOf("fov"); }

void RestoreFov_f() {
    if (saved_fov == 0) {
        Console_Print("RestoreFOV: No saved FOV to restore\n");
        return;
    }
    Cvar_SetFloat("fov", saved_fov);
}

void SaveSensitivity_f() { saved_sensitivity = sensitivity.number; }

void RestoreSensitivity_f() {
    if (saved_sensitivity == 0) {
        Console_Print("RestoreSensitivity: No saved SENSITIVITY to restore\n");
        return;
    }
    Cvar_SetFloat("sensitivity", saved_sensitivity);
}

void ViewPos_f() {
    // The position is the view entity's placed origin, not the eye point, and the angles are the
    // player's own aim rather than the smoothed view.
    const float* origin = cl_entity_slots[cl.view_ent_num].origin;
    Console_Print("You are at xyz = %i %i %i   angles: %i %i %i\n", PR_TruncToInt(origin[0]),
                  PR_TruncToInt(origin[1]), PR_TruncToInt(origin[2]), PR_TruncToInt(cl.aim_angles[0]),
                  PR_TruncToInt(cl.aim_angles[1]), PR_TruncToInt(cl.aim_angles[2]));
}

// The difference of two angles brought into -180..180.
float AngleDelta(float from, float to) {
    // From 350 to 10 the plain difference is -340, which becomes 20, the short way round. One
    // correction is enough while the two angles are less than 540 apart.
    float d = to - from;
    if (d > 180) d -= 360;
    else if (d < -180) d += 360;
    return d;
}

// history[0] is the newest angle and history[1] the one before. Halfway from 350 to 10 gives 350 +
// 0.5 * 20 = 360, so the result can leave the usual range and is not wrapped here.
void LerpAngles(const float history[2][3], float fraction, float out[3]) {
    for (int i = 0; i < 3; i++) out[i] = history[1][i] + fraction * AngleDelta(history[1][i], history[0][i]);
}

// CL_NewDynamicLight clears the record, so decay stays zero and the light keeps its radius until
// it expires.
void AddEntityLight(int key, const float origin[3], float radius, float lifetime) {
    dyn_light_t* light = CL_NewDynamicLight(key);
    VectorCopy(origin, light->origin);
    light->radius = radius;
    light->expire_time = static_cast<float>(cl.time + lifetime);
}

// The lights are keyed by entity number, so an entity has one slot. With several light flags set,
// a later branch replaces the light of an earlier one.
void EntityEffects(int number, scene_entity_t* entity) {
    if (entity->effects & EFFECT_PARTICLE_FIELD) R_SpawnEntityParticles(entity);
    if (entity->effects & EFFECT_MUZZLE_FLASH) {
        dyn_light_t* light = CL_NewDynamicLight(number);
        float forward[3], right[3], up[3];
        VectorCopy(entity->origin, light->origin);
        // The flash sits 16 units above the origin and 18 ahead along the entity's facing, roughly
        // at the weapon instead of inside the body.
        light->origin[2] += 16;
        AnglesToVectors(entity->angles, forward, right, up);
        VectorMultiplyAdd(light->origin, 18, forward, light->origin);
        // The mask gives 0 to 31, so the radius flickers between 200 and 231.
        int spread = COM_Rand() & 31;
        light->radius = 200.0f + spread;
        light->light_floor = 32;
        light->expire_time = static_cast<float>(cl.time + 0.1);
    }
    if (entity->effects & EFFECT_BRIGHT_LIGHT) {
        float origin[3];
        VectorCopy(entity->origin, origin);
        origin[2] += 16;
        int spread = COM_Rand() & 31;
        // A lifetime this short is enough because the light is made anew on each update that still
        // has the flag; it goes out almost at once when the flag clears.
        AddEntityLight(number, origin, 400.0f + spread, 0.001);
    }
    if (entity->effects & EFFECT_DIM_LIGHT) {
        int spread = COM_Rand() & 31;
        AddEntityLight(number, entity->origin, 200.0f + spread, 0.001);
    }
}

// The trail runs from where the entity was placed last time to where it is now, so its length
// follows the movement and not the frame rate. The first matching flag decides, and the model must
// not be null.
void EntityTrail(int number, scene_entity_t* entity, float old_origin[3]) {
    int flags = entity->model->flags;
    if (flags & MODEL_FLAG_GIB) {
        R_SpawnTrail(old_origin, entity->origin, 2);
    } else if (flags & MODEL_FLAG_ZOMBIE_GIB) {
        R_SpawnTrail(old_origin, entity->origin, 4);
    } else if (flags & MODEL_FLAG_TRACER) {
        R_SpawnTrail(old_origin, entity->origin, 3);
    } else if (flags & MODEL_FLAG_TRACER2) {
        R_SpawnTrail(old_origin, entity->origin, 5);
    } else if (flags & MODEL_FLAG_ROCKET) {
        R_SpawnTrail(old_origin, entity->origin, 0);
        // A rocket also carries a light, which takes over the entity's slot from one made by
        // EntityEffects.
        AddEntityLight(number, entity->origin, 200, 0.01);
    } else if (flags & MODEL_FLAG_GRENADE) {
        R_SpawnTrail(old_origin, entity->origin, 1);
    } else if (flags & MODEL_FLAG_TRACER3) {
        R_SpawnTrail(old_origin, entity->origin, 6);
    }
}

void AddToRenderList(scene_entity_t* entity) {
    // With the list full, further entities are left out of this frame.
    if (cl_render_list.count < RENDER_LIST_SIZE) cl_render_list.entities[cl_render_list.count++] = entity;
}

// Demo playback smooths in every case. In live play it needs an open time window and cx_smoothcam,
// and touching the attack button ends it at once, so the view then follows the player's own aim.
bool ViewSmoothing() {
    if (cl_conn.playing_back) return true;
    return view_smooth_until > host_game_time && !(button_attack.state & (BUTTON_HELD | BUTTON_PRESSED)) &&
           cx_smoothcam.number != 0;
}

} // namespace

void Empty_Stub() {}

// False without a connection; the pointer is tested before the record is read.
bool CL_ServerIsOwnKind() { return cl_conn.connection && cl_conn.connection->client_kind == CLIENT_KIND_CALYRIX; }

void CL_Setup() {
    SZ_Create(&cl_conn.outgoing, CLIENT_OUTGOING_SIZE);
    // Overflow is reported by the next write to the server rather than ending the program.
    cl_conn.outgoing.allowoverflow = 1;
    CL_RegisterInputCommands();
    CL_LoadTempEntitySounds();

    // Defining a variable above does not register it: a new one must also be added to this list or
    // to the one below.
    for (cvar_rec_t* v : {&_cl_name, &_cl_color, &cl_upspeed, &cl_forwardspeed, &cl_backspeed, &cl_sidespeed,
                          &cl_movespeedkey, &cl_yawspeed, &cl_pitchspeed, &cl_anglespeedkey, &cl_shownet, &cl_nolerp,
                          &lookspring, &lookstrafe, &sensitivity, &freelook, &m_pitch, &m_yaw, &m_forward, &m_side,
                          &cl_demorewind, &cl_demospeed}) {
        Cvar_RegisterVariable(v, nullptr);
    }
    Cmd_AddCommand("entities", CL_PrintEntities_f);
    Cmd_AddCommand("disconnect", CL_Disconnect_f);
    Cmd_AddCommand("record", CL_Record_f);
    Cmd_AddCommand("stop", CL_Stop_f);
    Cmd_AddCommand("playdemo", CL_PlayDemo_f);
    Cmd_AddCommand("timedemo", CL_TimeDemo_f);
    Cmd_AddCommand("savefov", SaveFov_f);
    Cmd_AddCommand("savesensitivity", SaveSensitivity_f);
    Cmd_AddCommand("restorefov", RestoreFov_f);
    Cmd_AddCommand("restoresensitivity", RestoreSensitivity_f);
    Cmd_AddCommand("viewpos", ViewPos_f);
    for (cvar_rec_t* v : {&cx_needrl, &cx_haverl, &cx_needrox, &cx_quad, &cx_pent, &cx_ring, &cx_weapons,
                          &cx_noweapons, &cx_moveup, &cx_smoothcam}) {
        Cvar_RegisterVariable(v, nullptr);
    }
}

void CL_ResetState() {
    // A local server still uses the level memory, so it is released only when none is running.
    if (!server_level.running) Host_ReleaseLevelMemory();
    // This zeroes pointers and counts alike, so what must hold a value afterwards, such as
    // free_fragments, is set further down.
    std::memset(&cl, 0, sizeof(cl));
    SZ_Reset(&cl_conn.outgoing);
    std::memset(cl_efrag_pool, 0, sizeof(cl_efrag_pool));
    std::memset(cl_entity_slots, 0, sizeof(cl_entity_slots));
    std::memset(cl_static_slots, 0, sizeof(cl_static_slots));
    std::memset(cl_dyn_lights, 0, sizeof(cl_dyn_lights));
    std::memset(cl_style_ramps, 0, sizeof(cl_style_ramps));
    std::memset(cl_temp_slots, 0, sizeof(cl_temp_slots));
    std::memset(cl_active_beams, 0, sizeof(cl_active_beams));
    cl_render_list.count = 0;
    // Chains the pool into one free list, entry 0 to 1 and so on, with null at the end. It has to
    // follow the clearing of the pool, the entities and cl, or links to old fragments would
    // remain.
    for (int i = 0; i < EFRAG_POOL_SIZE - 1; i++) cl_efrag_pool[i].next_of_entity = &cl_efrag_pool[i + 1];
    cl_efrag_pool[EFRAG_POOL_SIZE - 1].next_of_entity = nullptr;
    cl.free_fragments = cl_efrag_pool;
    CL_SetMapNameVariable("");
}

void CL_DropConnection() {
    S_SilenceAll(true);
    // A demo has no server to notify, so playback is just ended. The other branch says goodbye and
    // closes the socket.
    if (cl_conn.playing_back) {
        CL_EndDemoPlayback();
    } else if (cl_conn.state == CONN_CONNECTED) {
        if (cl_conn.recording) CL_Stop_f();
        Console_DevPrint("Sending clc_disconnect\n");
        // Messages still waiting are thrown away, so the packet carries the disconnect alone. It
        // goes out unreliably because nobody will stay to wait for an answer.
        SZ_Reset(&cl_conn.outgoing);
        Proto_WriteClientDisconnect(&cl_conn.outgoing);
        NET_SendUnreliable(cl_conn.connection, &cl_conn.outgoing);
        SZ_Reset(&cl_conn.outgoing);
        // Cleared here so that an old overflow does not end the next connection at its first
        // write.
        cl_conn.outgoing.overflowed = 0;
        NET_CloseKSocket(cl_conn.connection);
        // Readers of the server's kind (the console's chat stamps) must not find a closed record.
        cl_conn.connection = nullptr;
        cl_conn.state = CONN_DISCONNECTED;
        // By now the state is already disconnected, so a nested call to this function would not
        // close the connection a second time.
        if (server_level.running) Host_ShutdownServer(0);
    }
    // These are cleared on each path, even when nothing was connected. demo_index is left alone,
    // and callers that want the loop ended set it to -1 themselves.
    cl_conn.playing_back = 0;
    cl_conn.timedemo_active = 0;
    cl_conn.signon = 0;
    CL_SetMapNameVariable("");
}

void CL_Disconnect_f() {
    CL_DropConnection();
    // CL_DropConnection stops a local server only when it closes a live connection. This covers a
    // server that runs while the client plays a demo or is not connected.
    if (server_level.running) Host_ShutdownServer(0);
}

void CL_EstablishConnection(const char* host) {
    // A dedicated server has no client to connect, and a request made during demo playback is
    // ignored.
    if (cl_conn.state == CONN_DEDICATED || cl_conn.playing_back) return;
    CL_DropConnection();

    cl_conn.connection = NET_ConnectToHost(host);
    if (!cl_conn.connection) {
        Console_Print("\nsyntax: connect server:port (port is optional)\n");
        if (net_listen_port != NET_DEFAULT_PORT) Console_Print("\nTry using port %d\n", NET_DEFAULT_PORT);
        // Host_Error has to leave this function, because the lines below would otherwise mark a
        // null connection as connected.
        Host_Error("connect failed");
    }
    Console_DevPrint("CL_EstablishConnection: connected to %s\n", host);
    if (CL_ServerIsOwnKind()) Console_Print("%c%cConnected to Calyrix server%c\n", 1, 29, 31);

    // Joining a server ends the demo loop: CL_PlayNextDemo returns at once on -1.
    cl_conn.demo_index = -1;
    cl_conn.state = CONN_CONNECTED;
    cl_conn.signon = 0;
    // Queued so that the next CL_WriteToServer has something to send; no moves are made until
    // signon is complete.
    Proto_WriteKeepalive(&cl_conn.outgoing);
}

// Queues the answer to the signon stage just reached. The commands only gather in the outgoing
// buffer, and CL_WriteToServer sends them later.
void CL_SignonReply() {
    Console_DevPrint("CL_SignonReply: %i\n", cl_conn.signon);
    // The 16 extra bytes leave room for "spawn " and the closing zero around the longest spawn
    // arguments.
    char text[SPAWN_ARGS_SIZE + 16];
    switch (cl_conn.signon) {
    case 1:
        WriteCommand("prespawn");
        break;
    case 2: {
        char name[SIGNON_NAME_LENGTH + 1];
        // A longer name is cut to SIGNON_NAME_LENGTH characters, with the last byte kept for the
        // zero.
        Str_CopyBounded(name, _cl_name.text, sizeof(name));
        Str_FormatBounded(text, sizeof(text), "name \"%s\"\n", name);
        WriteCommand(text);
        // One number packs both colours, the first in the upper bits and the second in the low
        // four: 77 is sent as "color 4 13".
        int color = static_cast<int>(_cl_color.number);
        Str_FormatBounded(text, sizeof(text), "color %i %i\n", color >> 4, color & 15);
        WriteCommand(text);
        Str_FormatBounded(text, sizeof(text), "spawn %s", cl_conn.spawn_args);
        WriteCommand(text);
        break;
    }
    case 3:
        WriteCommand("begin");
        Cache_ReportSize();
        break;
    case 4:
        // The last stage sends nothing; it only takes down the loading plaque.
        SCR_StopLoadingPlaque();
        break;
    }
}

void CL_PlayNextDemo() {
    if (cl_conn.demo_index == -1) return;
    SCR_StartLoadingPlaque();
    // The list ends at an empty name or at the table's end, and then starts over: with three
    // demos, index 3 is empty and play returns to 0.
    if (cl_conn.demo_index >= DEMO_LIST_SLOTS || !cl_conn.demo_names[cl_conn.demo_index][0]) {
        cl_conn.demo_index = 0;
        // Still empty after wrapping means that the list has no demos at all. The message is
        // skipped once if startup_demo_pending was set, and the loop is ended with -1.
        if (!cl_conn.demo_names[0][0]) {
            if (startup_demo_pending)
                startup_demo_pending = 0;
            else
                Console_Print("No demos listed with startdemos\n");
            CL_DropConnection();
            cl_conn.demo_index = -1;
            return;
        }
    }
    // Quoted, as any name from a list must be: it stays one argument.
    char line[DEMO_NAME_SIZE + 16];
    Str_FormatBounded(line, sizeof(line), "playdemo \"%s\"\n", cl_conn.demo_names[cl_conn.demo_index]);
    // Placed at the front, the command runs before others already waiting. It is only queued here,
    // so the index can move on to the next demo right away.
    Cbuf_InsertTextFront(line);
    cl_conn.demo_index++;
}

void CL_PrintEntities_f() {
    for (int i = 0; i < cl.entity_count; i++) {
        const scene_entity_t& e = cl_entity_slots[i];
        Console_Print("%3i:", i);
        if (!e.model) {
            Console_Print("EMPTY\n");
            continue;
        }
        Console_Print("%s:%2i  (%5.1f,%5.1f,%5.1f) [%5.1f %5.1f %5.1f]\n", e.model->name, e.frame, e.origin[0],
                      e.origin[1], e.origin[2], e.angles[0], e.angles[1], e.angles[2]);
    }
}

// Picks a slot in order of preference: the one the key already owns, then the first expired one,
// then slot 0 even if it is still lit. Key 0 means no owner and is not matched, so several such
// lights can exist together. The old contents are wiped, so the caller must set the position,
// radius and expiry.
dyn_light_t* CL_NewDynamicLight(int key) {
    dyn_light_t* found = nullptr;
    if (key) {
        for (dyn_light_t& light : cl_dyn_lights) {
            if (light.owner_key == key) {
                found = &light;
                break;
            }
        }
    }
    if (!found) {
        for (dyn_light_t& light : cl_dyn_lights) {
            if (static_cast<double>(light.expire_time) < cl.time) {
                found = &light;
                break;
            }
        }
    }
    if (!found) found = &cl_dyn_lights[0];
    *found = dyn_light_t{};
    found->owner_key = key;
    return found;
}

void CL_FadeDynamicLights() {
    // The step is the time gained since the previous frame. With a decay of 300 and 0.05 seconds,
    // a radius of 200 shrinks to 185.
    float dt = static_cast<float>(cl.time - cl.prev_time);
    for (dyn_light_t& light : cl_dyn_lights) {
        if (static_cast<double>(light.expire_time) < cl.time || light.radius == 0) continue;
        light.radius -= dt * light.decay;
        // Stops at zero, which the test above treats as a light that is out.
        if (light.radius < 0) light.radius = 0;
    }
}

// Returns how far the display clock lies between the previous message (0) and the newest (1), and
// pulls the clocks back when they have drifted out of that span.
float CL_ComputeLerp() {
    float span = static_cast<float>(cl.msg_time[0] - cl.msg_time[1]);
    // No gap between messages would mean dividing by zero. The other cases, a local server among
    // them, show the newest state without delay.
    if (span == 0 || cl_nolerp.number != 0 || cl_conn.timedemo_active || server_level.running) {
        cl.display_time = cl.time = cl.msg_time[0];
        return 1;
    }
    // A long gap counts as 0.1 seconds: with messages at 12.0 and 12.5 the older time becomes
    // 12.4, so movement does not crawl across the whole pause.
    if (span > 0.1f) {
        cl.msg_time[1] = cl.msg_time[0] - 0.1;
        span = 0.1f;
    }
    // With messages at 10.0 and 10.1 and the display clock at 10.05, this gives 0.5.
    float f = static_cast<float>(cl.display_time - cl.msg_time[1]) / span;
    if (f < 0) {
        // A drift within one hundredth of the span is only clamped. Beyond that both clocks are
        // set to the edge; doing it for tiny errors would make time jitter.
        if (f < -0.01f) cl.display_time = cl.time = cl.msg_time[1];
        return 0;
    }
    if (f > 1) {
        if (f > 1.01f) cl.display_time = cl.time = cl.msg_time[0];
        return 1;
    }
    return f;
}

void CL_UpdateEntities() {
    float f = CL_ComputeLerp();
    // Redraws the status bar when a whole second has passed. It comes after CL_ComputeLerp, which
    // may have changed cl.time.
    if (cx_timer.number != 0 && std::floor(cl.prev_time) != std::floor(cl.time)) Sbar_MarkDirty();
    cl_render_list.count = 0;

    for (int i = 0; i < 3; i++)
        cl.velocity[i] = cl.velocity_history[1][i] + f * (cl.velocity_history[0][i] - cl.velocity_history[1][i]);

    // The smoothed view comes from the angles in the last two messages, while the player's own aim
    // is shown without that delay.
    if (ViewSmoothing())
        LerpAngles(cl.angle_history, f, cl.shown_view_angles);
    else
        VectorCopy(cl.aim_angles, cl.shown_view_angles);

    // 100 degrees a second, one turn in 3.6 seconds, shared by the rotating models so that they
    // turn in step.
    float spin = AngleWrap(static_cast<float>(cl.time * 100));

    // Starts at 1, so slot 0 is neither moved nor added to the list here.
    for (int number = 1; number < cl.entity_count; number++) {
        scene_entity_t* entity = &cl_entity_slots[number];
        if (!entity->model) {
            if (entity->snap) R_UnlinkEntityFragments(entity);
            continue;
        }
        // An entity absent from the newest message loses its model and is not drawn. From the next
        // update on it takes the empty branch above.
        if (entity->update_time != cl.msg_time[0]) {
            entity->model = nullptr;
            continue;
        }
        float old_origin[3];
        // Kept before the origin is overwritten, because the trail starts here.
        VectorCopy(entity->origin, old_origin);

        // With snap set, the older history entry is not a place to slide from, so the newest
        // position and angles are used as they are.
        if (entity->snap) {
            VectorCopy(entity->origin_history[0], entity->origin);
            VectorCopy(entity->angle_history[0], entity->angles);
        } else {
            float delta[3];
            float fraction = f;
            for (int i = 0; i < 3; i++) {
                delta[i] = entity->origin_history[0][i] - entity->origin_history[1][i];
                // A jump this far is a teleport: no sliding across the map.
                if (delta[i] > 100 || delta[i] < -100) fraction = 1;
            }
            // A separate loop, because a large jump on one axis must set the fraction to 1 for the
            // others too; the angles below then snap as well.
            for (int i = 0; i < 3; i++) entity->origin[i] = entity->origin_history[1][i] + fraction * delta[i];
            LerpAngles(entity->angle_history, fraction, entity->angles);
        }

        // Replaces the yaw that was just interpolated, so it has to come after it.
        if (entity->model->flags & MODEL_FLAG_ROTATE) entity->angles[1] = spin;
        EntityEffects(number, entity);
        EntityTrail(number, entity, old_origin);
        entity->snap = 0;

        // The player's own body is left out in first person. The test comes this late so that its
        // lights and trail are still made.
        if (number == cl.view_ent_num && chase_active.number == 0) continue;
        AddToRenderList(entity);
    }
}

int CL_ReadFromServer() {
    cl.time += host_frame_delta;
    // Taken before the display clock moves, so that prev_time holds the previous frame's time for
    // the fading lights and the timer.
    cl.prev_time = cl.display_time;
    if (cl_demorewind.number != 0 && cl_conn.playing_back)
        cl.display_time -= host_frame_delta;
    else
        cl.display_time += host_frame_delta;

    // Reads until nothing is waiting, so a slow frame catches up. Parsing can end the connection,
    // and the loop condition then stops further reads.
    do {
        int result = CL_GetMessage();
        if (result == -1) Host_Error("CL_ReadFromServer: lost server connection");
        if (result == 0) break;
        cl.last_message_time = static_cast<float>(host_elapsed_time);
        CL_ParseServerMessage();
    } while (cl_conn.state == CONN_CONNECTED);

    if (cl_shownet.number != 0) Console_Print("\n");
    // Runs after the last message has been parsed, so the entities are placed with the newest
    // message times.
    CL_UpdateEntities();
    CL_UpdateTempEntities();
    return 0;
}

void CL_WriteToServer() {
    if (cl_conn.state != CONN_CONNECTED) return;
    // Moves are sent only once signon is complete; until then the buffer carries just the signon
    // replies and other queued data.
    if (cl_conn.signon == SIGNON_STAGES) {
        move_cmd_t move;
        CL_BuildBaseMove(&move);
        IN_ApplyToMove(&move);
        CL_QueueMoveMessage(&move);
    }

    sizebuf& out = cl_conn.outgoing;
    // Playback also counts as connected, but there is no server to write to, so the queued data is
    // discarded.
    if (cl_conn.playing_back) {
        SZ_Reset(&out);
        out.overflowed = 0;
        return;
    }
    if (out.overflowed) {
        // Cleared before the error is raised, because Host_Error does not come back here and the
        // flag would trip the next write as well.
        SZ_Reset(&out);
        out.overflowed = 0;
        Host_Error("CL_WriteToServer: message overflow");
    }
    if (!out.length) return;
    // The buffer is kept when the channel is busy, so the data waits for a later call and new
    // messages are added behind it.
    if (!NET_CanSendReliable(cl_conn.connection)) {
        Console_DevPrint("CL_WriteToServer: can't send\n");
        return;
    }
    if (NET_SendMessage(cl_conn.connection, &out) == -1) Host_Error("CL_WriteToServer: lost server connection");
    // Emptied only after the send has been accepted.
    SZ_Reset(&out);
}

void CL_SetMapNameVariable(const char* name) {
    // Every drop clears it: only a change is set (and echoed to a remote console).
    if (std::strcmp(host_mapname.text, name) != 0) Cvar_Set("host_mapname", name);
}
