/*
 * Reads the waiting messages of each taken client slot and turns the last movement command into
 * player velocity. SV_RunAllClients sets current_client and current_player for a slot, and most
 * functions here work through those globals instead of arguments. A move message only stores
 * last_move, the view angles and the buttons; SV_PlayerThink then copies the command into the
 * shared move record and picks water jump, swimming, or ground and air movement. Position is read
 * here but not written. SV_UpdateIdealPitch stands apart: it takes its player as an argument and
 * runs when that player's client state is written.
 */
#include "server/client_input.h"

#include <cmath>
#include <cstring>

#include "client/keys.h"
#include "client/protocol.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys/sys.h"
#include "net/net.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"

namespace {

// The commands a client may run on the server.
constexpr const char* ALLOWED_COMMANDS[] = {"status", "god",   "notarget", "fly",  "name",     "noclip", "say",
                                            "say_team", "tell", "color",    "kill", "pause",    "spawn",  "begin",
                                            "prespawn", "kick", "ping",     "give", "ban"};

// A ping sample beyond this many seconds is a broken clock, not a slow line.
constexpr float PING_SAMPLE_LIMIT = 1e6f;

// This frame's movement state of the current player.
struct player_move_t {
    // Set by SV_PlayerAirMove after the speed cap and read by SV_PlayerAccelerate, so it holds
    // nothing useful before that.
    float wish_speed;
    bool on_ground;
    move_cmd_t command;
};
player_move_t move;

float FrameTime() { return static_cast<float>(host_frame_delta); }

// The entity stores its flags as a float, so they must become an integer before a bit can be
// tested.
int Flags(const edict_rec_t* edict) { return PR_TruncToInt(edict->v.state_flags); }

void ScaleVector(float* v, float scale) {
    for (int i = 0; i < 3; i++) v[i] *= scale;
}

// Sets clamped only when a limit was hit and leaves it alone otherwise, so the caller must start
// it as false.
float ClampPitch(float pitch, bool* clamped) {
    if (pitch > 80) {
        *clamped = true;
        return 80;
    }
    if (pitch < -70) {
        *clamped = true;
        return -70;
    }
    return pitch;
}

} // namespace

// Compares the whole first word without regard to case: "KILL" passes, "killer" does not.
// Arguments after the word are not looked at.
bool SV_ClientCommandAllowed(const char* text) {
    // The first word as the tokenizer will find it.
    const char* p = text;
    while (*p && *p != '\n' && (static_cast<unsigned char>(*p) < 0x21 || static_cast<unsigned char>(*p) >= 0x80)) p++;
    // An empty text, or one whose first line has no word, is refused here, so a command placed
    // after a leading newline is not considered.
    if (!*p || *p == '\n' || !COM_NextToken(p)) return false;
    for (const char* word : ALLOWED_COMMANDS)
        if (Str_CompareNoCase(com_token, word) == 0) return true;
    return false;
}

void SV_RunAllClients() {
    client_slot_t* slots = server_persistent.client_slots;
    for (int i = 0; i < server_persistent.player_slots; i++) {
        client_slot_t* slot = &slots[i];
        if (!slot->slot_taken) continue;
        // Both globals must be set before the calls below, which read them instead of taking the
        // slot.
        current_client = slot;
        current_player = slot->player_edict;
        if (!SV_ReadClientMessage()) {
            Host_DropClient(0);
            continue;
        }
        if (!slot->in_game) {
            // Until the client is in the game its stored move is kept at zero, so no earlier input
            // steers the player on the first frame of play.
            slot->last_move = move_cmd_t{};
            continue;
        }
        // With a single player slot, movement also stops while the keyboard goes somewhere other
        // than the game; with more slots only the pause stops it.
        if (!server_level.is_paused && (server_persistent.player_slots > 1 || key_dest == KEYDEST_GAME))
            SV_PlayerThink();
    }
}

bool SV_ReadClientMessage() {
    // Drains the connection: one frame may handle several messages, and a later move replaces
    // last_move, so only the newest one drives SV_PlayerThink.
    for (;;) {
        int result = NET_GetMessage(current_client->connection);
        if (result == -1) {
            Sys_ConsolePrint("SV_ReadClientMessage: NET_GetMessage failed\n");
            return false;
        }
        if (result == 0) return true;

        Msg_BeginRead();
        for (;;) {
            // A command run in the previous round may have freed this slot, so it is checked again
            // before more is read.
            if (!current_client->slot_taken) return false;
            // Reading past the end only sets a flag; testing it before the next command catches a
            // message cut in the middle of the last one.
            if (msg_badread) {
                Sys_ConsolePrint("SV_ReadClientMessage: badread\n");
                return false;
            }
            int command = Msg_GetChar();
            if (command == -1) break;
            switch (command) {
            case clc_keepalive: break;
            case clc_disconnect: return false;
            case clc_movement: SV_ReadMoveMessage(); break;
            case clc_command: {
                // The reader's buffer is shared; the command may read messages of its own.
                char text[MSG_STRING_SIZE];
                Str_CopyBounded(text, Msg_GetString(), sizeof(text));
                if (SV_ClientCommandAllowed(text)) {
                    Cmd_RunString(text, CMD_SOURCE_CLIENT);
                } else if (current_client->has_privilege) {
                    // The text goes to the front of the command buffer with a newline to end it,
                    // so it runs from there and not as a client command.
                    Cbuf_InsertTextFront(COM_FormatTemp("%s\n", text));
                } else {
                    Console_DevPrint("%s tried to %s\n", current_client->name_text, text);
                }
                break;
            }
            default: Sys_ConsolePrint("SV_ReadClientMessage: unknown command char\n"); return false;
            }
        }
    }
}

// The reads must stay in this order, as each takes the next bytes of the message. Player and slot
// are changed only after the whole move has been read.
void SV_ReadMoveMessage() {
    float time = Msg_GetFloat();
    float angles[3];
    // One kind of client sends angles in a wider format; reading the wrong width would shift every
    // field after them.
    bool wide = current_client->connection->client_kind == CLIENT_KIND_CALYRIX;
    for (float& angle : angles) angle = wide ? Msg_GetAngle16() : Msg_GetAngle();
    move_cmd_t command{};
    command.forward = static_cast<float>(Msg_GetShort());
    command.side = static_cast<float>(Msg_GetShort());
    command.up = static_cast<float>(Msg_GetShort());
    int buttons = Msg_GetByte();
    int impulse = Msg_GetByte();
    // A cut move changes nothing: the client is dropped for it.
    if (msg_badread) return;

    // The age of the time stamp in the move: level time 12.50 and stamp 12.42 give a sample of
    // 0.08 seconds.
    float sample = static_cast<float>(server_level.level_time) - time;
    if (!std::isfinite(sample) || std::fabs(sample) > PING_SAMPLE_LIMIT) sample = 0;
    // Counting unsigned lets the counter wrap without overflow, and the index stays within 0 to 15
    // even when the stored count is negative. Count 17 writes sample 1.
    uint32_t count = static_cast<uint32_t>(current_client->ping_count);
    current_client->ping_samples[count % 16] = sample;
    current_client->ping_count = static_cast<int32_t>(count + 1);

    if (cx_fullpitch.number == 0) {
        bool clamped = false;
        angles[0] = ClampPitch(angles[0], &clamped);
        // The client's view follows the limit.
        if (clamped) Proto_WriteSetAngle(&current_client->reliable_out, angles);
    }
    entity_vars_t& v = current_player->v;
    VectorCopy(angles, v.look_angles);
    VectorCopy(angles, command.aim_angles);
    current_client->last_move = command;
    // Bit 0 is attack and bit 1 is jump, each stored as 0 or 1: buttons 3 sets both.
    v.attack_button = static_cast<float>(buttons & 1);
    v.jump_button = static_cast<float>((buttons & 2) >> 1);
    // A zero impulse leaves the stored one alone, so a later move in the same frame does not wipe
    // out one that was just sent.
    if (impulse) v.impulse_code = static_cast<float>(impulse);
}

// Shortens the kick by 10 units a second and keeps its direction. A length of 4 becomes 3.5 after
// a frame of 0.05 seconds; it stops at zero instead of turning round.
void SV_DecayViewKick() {
    float* kick = current_player->v.view_kick;
    float length = VectorMakeUnit(kick);
    length -= FrameTime() * 10;
    if (length < 0) length = 0;
    ScaleVector(kick, length);
}

void SV_PlayerThink() {
    entity_vars_t& v = current_player->v;
    if (v.motion_kind == static_cast<float>(MOVETYPE_FIXED)) return;
    move.on_ground = (Flags(current_player) & ENT_ON_GROUND) != 0;

    // Comes before the health test so that the kick fades for dead players too.
    SV_DecayViewKick();
    if (v.hit_points <= 0) return;

    move.command = current_client->last_move;
    v.angles[2] = V_RollForVelocity(v.angles, v.linear_velocity) * 4;
    if (v.force_view_angles == 0) {
        // The body tilts by a third of the view pitch, with the sign reversed: a view pitch of 30
        // without kick gives -10. Forced angles are left untouched until SV_WriteClientState has
        // sent them and cleared the mark.
        v.angles[0] = -(v.look_angles[0] + v.view_kick[0]) * 0.33333334f;
        v.angles[1] = v.look_angles[1] + v.view_kick[1];
    }

    // The water jump comes first because it overrides swimming. A ghost in deep water still takes
    // the air move.
    if (Flags(current_player) & ENT_WATER_JUMP)
        SV_ContinueWaterJump();
    else if (v.immersion_level >= 2 && v.motion_kind != static_cast<float>(MOVETYPE_GHOST))
        SV_PlayerWaterMove();
    else
        SV_PlayerAirMove();
}

void SV_ContinueWaterJump() {
    entity_vars_t& v = current_player->v;
    if (server_level.level_time > v.teleport_until || v.immersion_level == 0) {
        v.state_flags = static_cast<float>(Flags(current_player) & ~ENT_WATER_JUMP);
        v.teleport_until = 0;
    }
    // Only the horizontal velocity is held at the stored direction; the vertical part is left
    // alone. This also happens on the call that ends the jump.
    v.linear_velocity[0] = v.move_direction[0];
    v.linear_velocity[1] = v.move_direction[1];
}

void SV_PlayerAirMove() {
    entity_vars_t& v = current_player->v;
    float forward[3], right[3], up[3];
    AnglesToVectors(v.angles, forward, right, up);
    float forward_speed = move.command.forward;
    float side_speed = move.command.side;
    // No walking back into the teleporter just left.
    if (server_level.level_time < v.teleport_until && forward_speed < 0) forward_speed = 0;

    float wish_velocity[3];
    for (int i = 0; i < 3; i++) wish_velocity[i] = forward[i] * forward_speed + right[i] * side_speed;
    // Replaces the vertical part that came from the pitch: zero for a walking player, the up
    // command for the other kinds.
    wish_velocity[2] = v.motion_kind == static_cast<float>(MOVETYPE_PLAYER) ? 0 : move.command.up;

    // Kept in the client slot because SV_PlayerAccelerate reads it from there.
    float* wish_direction = current_client->wish_direction;
    VectorCopy(wish_velocity, wish_direction);
    move.wish_speed = VectorMakeUnit(wish_direction);
    // Scales the vector down to the limit: a wish of 400 with a limit of 320 is multiplied by 0.8.
    // The unit direction needs no change.
    if (move.wish_speed > sv_maxspeed.number) {
        ScaleVector(wish_velocity, sv_maxspeed.number / move.wish_speed);
        move.wish_speed = sv_maxspeed.number;
    }

    if (v.motion_kind == static_cast<float>(MOVETYPE_GHOST)) {
        VectorCopy(wish_velocity, v.linear_velocity);
    } else if (move.on_ground) {
        // Friction goes first, so that acceleration measures what is missing from the speed
        // already slowed.
        SV_PlayerFriction();
        SV_PlayerAccelerate();
    } else {
        SV_PlayerAirAccelerate(wish_velocity);
    }
}

void SV_PlayerFriction() {
    entity_vars_t& v = current_player->v;
    float* velocity = v.linear_velocity;
    float speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1]);
    // The divisions by speed below need it to be above zero.
    if (speed == 0) return;

    // Over a ledge the floor 16 units ahead is missing: stop harder.
    float start[3], stop[3];
    start[0] = v.position[0] + velocity[0] / speed * 16;
    start[1] = v.position[1] + velocity[1] / speed * 16;
    start[2] = v.position[2] + v.box_min[2];
    stop[0] = start[0];
    stop[1] = start[1];
    stop[2] = start[2] - 34;
    static const float point[3] = {0, 0, 0};
    trace_result_t trace = SV_TraceMove(start, point, point, stop, TRACE_NO_MONSTERS, current_player);
    float friction = trace.completed_fraction == 1 ? sv_friction.number * edgefriction.number : sv_friction.number;

    // Below sv_stopspeed the loss no longer shrinks with speed, so a slow player comes to a full
    // stop. With stop speed 100, friction 4 and a 0.05 second frame, speed 50 drops by 20 to 30.
    float control = speed < sv_stopspeed.number ? sv_stopspeed.number : speed;
    float new_speed = speed - FrameTime() * control * friction;
    if (new_speed < 0) new_speed = 0;
    ScaleVector(velocity, new_speed / speed);
}

void SV_PlayerAccelerate() {
    const float* wish_direction = current_client->wish_direction;
    float* velocity = current_player->v.linear_velocity;
    // Only the speed along the wished direction counts. Moving at 200 that way with a wish of 320
    // leaves 120 to add, and a larger acceleration is cut to that.
    float add = move.wish_speed - DotProduct(velocity, wish_direction);
    if (add <= 0) return;
    float accel = sv_accelerate.number * FrameTime() * move.wish_speed;
    if (accel > add) accel = add;
    for (int i = 0; i < 3; i++) velocity[i] += accel * wish_direction[i];
}

void SV_PlayerAirAccelerate(const float* wish_velocity) {
    float unit[3];
    VectorCopy(wish_velocity, unit);
    float wish_speed = VectorMakeUnit(unit);
    // The cap of 30 limits the speed gained along the wish, while the acceleration below still
    // uses the full wish speed. With 20 already along the wish, at most 10 is added.
    float target = wish_speed > 30 ? 30 : wish_speed;
    float* velocity = current_player->v.linear_velocity;
    float add = target - DotProduct(velocity, unit);
    if (add <= 0) return;
    float accel = sv_accelerate.number * wish_speed * FrameTime();
    if (accel > add) accel = add;
    for (int i = 0; i < 3; i++) velocity[i] += accel * unit[i];
}

void SV_PlayerWaterMove() {
    entity_vars_t& v = current_player->v;
    float forward[3], right[3], up[3];
    // Uses the view angles, not the body angles with their reduced pitch, so a swimmer moves where
    // the player looks.
    AnglesToVectors(v.look_angles, forward, right, up);
    const move_cmd_t& command = move.command;
    float wish_velocity[3];
    for (int i = 0; i < 3; i++) wish_velocity[i] = forward[i] * command.forward + right[i] * command.side;
    if (command.forward == 0 && command.side == 0 && command.up == 0)
        wish_velocity[2] -= 60; // a player who does nothing sinks
    else
        wish_velocity[2] += command.up;

    float wish_speed = VectorNorm(wish_velocity);
    if (wish_speed > sv_maxspeed.number) {
        ScaleVector(wish_velocity, sv_maxspeed.number / wish_speed);
        wish_speed = sv_maxspeed.number;
    }
    // Applied after the cap, so swimming reaches at most 0.7 of sv_maxspeed: 320 becomes 224.
    wish_speed *= 0.7f;

    float* velocity = v.linear_velocity;
    float speed = VectorNorm(velocity);
    float new_speed = 0;
    if (speed != 0) {
        new_speed = speed - FrameTime() * speed * sv_friction.number;
        if (new_speed < 0) new_speed = 0;
        ScaleVector(velocity, new_speed / speed);
    }

    if (wish_speed == 0) return;
    // Compares whole speeds, not the part along the wish as on the ground; friction is what lets a
    // swimmer already at full speed turn.
    float add = wish_speed - new_speed;
    if (add <= 0) return;
    VectorMakeUnit(wish_velocity);
    float accel = sv_accelerate.number * wish_speed * FrameTime();
    if (accel > add) accel = add;
    for (int i = 0; i < 3; i++) velocity[i] += accel * wish_velocity[i];
}

void SV_UpdateIdealPitch(edict_rec_t* player) {
    entity_vars_t& v = player->v;
    if (!(Flags(player) & ENT_ON_GROUND)) return;

    float yaw = v.angles[1] * static_cast<float>(M_PI) * 2 / 360;
    float c = std::cos(yaw), s = std::sin(yaw);
    float floor[6];
    static const float point[3] = {0, 0, 0};
    for (int i = 0; i < 6; i++) {
        float top[3], bottom[3];
        // The six probes stand 36, 48, 60, 72, 84 and 96 units ahead, each going down 160 from eye
        // height.
        top[0] = v.position[0] + c * (i + 3) * 12;
        top[1] = v.position[1] + s * (i + 3) * 12;
        top[2] = v.position[2] + v.eye_offset[2];
        bottom[0] = top[0];
        bottom[1] = top[1];
        bottom[2] = top[2] - 160;
        trace_result_t trace = SV_TraceMove(top, point, point, bottom, TRACE_NO_MONSTERS, player);
        // A probe that starts in solid or finds no floor ends the attempt, and the previous ideal
        // pitch stays.
        if (trace.fully_solid || trace.completed_fraction == 1) return;
        // The point the trace stopped at, not the start moved by the fraction: steps are cut to
        // whole units, and a rounding below the true height would turn 8 into 7.
        floor[i] = trace.end_position[2];
    }

    int direction = 0, steps = 0;
    for (int i = 1; i < 6; i++) {
        // Differences under one unit count as level. Every other step must equal the first:
        // heights 0, 8, 16, 16, 24, 32 pass with direction 8, while a mix of 8 and 4 keeps the old
        // pitch.
        int step = PR_TruncToInt(floor[i] - floor[i - 1]);
        if (step == 0) continue;
        if (direction && step != direction) return;
        steps++;
        direction = step;
    }
    if (!direction) {
        v.ideal_view_pitch = 0;
        return;
    }
    // A single step is not taken as a slope, so the old pitch stays.
    if (steps < 2) return;
    v.ideal_view_pitch = -static_cast<float>(direction) * sv_idealpitchscale.number;
}
