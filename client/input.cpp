/*
 * Turns key commands into button states, view angles and move messages for the server.
 * CL_BuildBaseMove turns the view first and then sums the movement axes; CL_QueueMoveMessage adds
 * buttons and impulse and writes the result into a ring, which CL_SendMove empties as entries come
 * due. Reading a button with CL_ButtonFraction uses up its press and release marks, so a second
 * read in the same frame gives a different answer. The strafe and klook tests therefore send each
 * shared key either to turning or to moving, not to both.
 */
#include "client/input.h"

#include <algorithm>

#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "net/net.h"

input_button_t button_klook;
input_button_t button_mlook;
input_button_t button_moveup;
input_button_t button_movedown;
input_button_t button_left;
input_button_t button_right;
input_button_t button_forward;
input_button_t button_back;
input_button_t button_lookup;
input_button_t button_lookdown;
input_button_t button_moveleft;
input_button_t button_moveright;
input_button_t button_speed;
input_button_t button_strafe;
input_button_t button_attack;
input_button_t button_use;
input_button_t button_jump;

// Waits for the next queued move, which carries it once and sets it back to 0. A newer impulse
// before then replaces it.
int32_t pending_impulse;
move_queue_t move_queue;

cvar_rec_t cx_lag = CVAR("cx_lag", "0");
cvar_rec_t cl_fullpitch = CVAR("cl_fullpitch", "0");

namespace {

// The ammunition stat of weapons 2..8.
constexpr int bestweapon_ammo_stats[7] = {CSTAT_SHELLS,  CSTAT_SHELLS,  CSTAT_NAILS, CSTAT_NAILS,
                                          CSTAT_ROCKETS, CSTAT_ROCKETS, CSTAT_CELLS};

bool Held(const input_button_t& button) { return (button.state & BUTTON_HELD) != 0; }

bool SwimsUp() { return cx_moveup.number != 0 && cl.stats[CSTAT_HEALTH] > 0 && cl.in_water; }

// Makes one plain function per button, since a console command is registered without any argument
// that could name the button.
template <input_button_t* B> void Press() { CL_ButtonPress(B); }
template <input_button_t* B> void Release() { CL_ButtonRelease(B); }

void MlookUp() {
    CL_ButtonRelease(&button_mlook);
    // The button is tested again after the release because a second key may still hold it; the
    // view then stays under mouse control and must not start drifting.
    if (freelook.number == 0 && !Held(button_mlook) && lookspring.number != 0) V_StartPitchDrift();
}

void Impulse_f() { pending_impulse = Str_ToInt(Cmd_ArgValue(1)); }

// Takes the arguments as weapon numbers in order of preference and picks the first usable one.
// Weapon 1 needs neither item nor ammunition; if nothing fits, the pending impulse is left as it
// was.
void BestWeapon_f() {
    for (int i = 1; i < Cmd_ArgCount(); i++) {
        int w = Str_ToInt(Cmd_ArgValue(i));
        if (w == 1) {
            pending_impulse = 1;
            return;
        }
        if (w < 2 || w > 8) continue;
        // Weapon 2 is item bit 0 and table entry 0. Weapon 7 tests bit 5, value 32, and entry 5,
        // the rockets.
        if ((cl.items & (1 << (w - 2))) && cl.stats[bestweapon_ammo_stats[w - 2]]) {
            pending_impulse = w;
            return;
        }
    }
}

bool WideAngles() {
    return !cl_conn.playing_back && cl_conn.connection && cl_conn.connection->client_kind == CLIENT_KIND_CALYRIX;
}

} // namespace

// Up to two keys can hold one button, and a key number of 0 marks a free place. The key number is
// the command's first argument; a command typed without one uses BUTTON_TYPED_KEY.
void CL_ButtonPress(input_button_t* button) {
    int key = Cmd_ArgCount() > 1 ? Str_ToInt(Cmd_ArgValue(1)) : BUTTON_TYPED_KEY;
    // While a living player is in water and cx_moveup is on, the jump key is recorded under
    // moveup. The release has to look for it there.
    if (button == &button_jump && SwimsUp()) button = &button_moveup;

    if (key == button->keys[0] || key == button->keys[1]) return; // key repeat
    if (!button->keys[0]) {
        button->keys[0] = key;
    } else if (!button->keys[1]) {
        button->keys[1] = key;
    } else {
        Console_Print("Three keys down for a button!\n");
        return;
    }
    // A second key on a held button adds no new press mark, so it neither restarts the fraction
    // nor counts as another tap.
    if (!Held(*button)) button->state |= BUTTON_HELD | BUTTON_PRESSED;
}

void CL_ButtonRelease(input_button_t* button) {
    if (Cmd_ArgCount() < 2) {
        // Typed at the console: whatever keys hold it.
        button->keys[0] = button->keys[1] = 0;
        button->state = BUTTON_RELEASED;
        return;
    }
    int key = Str_ToInt(Cmd_ArgValue(1));
    if (button == &button_jump && cx_moveup.number != 0) {
        // The key is looked up rather than the water tested again, because the player may have
        // left the water between press and release.
        if (key == button_moveup.keys[0] || key == button_moveup.keys[1]) {
            button = &button_moveup;
        } else {
            button_moveup.keys[0] = button_moveup.keys[1] = 0;
            button_moveup.state = BUTTON_RELEASED;
        }
    }

    if (button->keys[0] == key) {
        button->keys[0] = 0;
    } else if (button->keys[1] == key) {
        button->keys[1] = 0;
    } else {
        // A release whose press was not recorded here changes nothing.
        return;
    }
    // The button stays held until its last key is up.
    if (button->keys[0] || button->keys[1]) return;
    if (Held(*button)) {
        button->state &= ~BUTTON_HELD;
        button->state |= BUTTON_RELEASED;
    }
}

// Estimates the part of the frame the button was down, from its state and marks. A fresh press
// still held gives 0.5, a press and release within the frame 0.25, a release and new press 0.75,
// and a button held throughout 1.
float CL_ButtonFraction(input_button_t* button) {
    bool held = Held(*button);
    bool pressed = (button->state & BUTTON_PRESSED) != 0;
    bool released = (button->state & BUTTON_RELEASED) != 0;
    float value;
    if (pressed && !released)
        value = held ? 0.5f : 0.0f;
    else if (pressed && released)
        value = held ? 0.75f : 0.25f;
    else if (released)
        value = 0.0f;
    else
        value = held ? 1.0f : 0.0f;
    // Only the held bit survives, so the next frame starts without old marks.
    button->state &= BUTTON_HELD;
    return value;
}

void CL_TurnFromKeys() {
    // Speeds are per second, so they are scaled by the frame time. At 0.02 seconds and a yaw speed
    // of 140, a held key turns 2.8 degrees, and a key pressed this frame 1.4.
    float step = static_cast<float>(host_frame_delta);
    if (Held(button_speed)) step *= cl_anglespeedkey.number;

    float* angles = cl.aim_angles;
    if (!Held(button_strafe)) {
        angles[1] -= step * cl_yawspeed.number * CL_ButtonFraction(&button_right);
        angles[1] += step * cl_yawspeed.number * CL_ButtonFraction(&button_left);
        angles[1] = AngleWrap(angles[1]);
    }
    // With klook held, forward and back tilt the view, and CL_BuildBaseMove leaves them out of the
    // movement. Looking up lowers the pitch.
    if (Held(button_klook)) {
        V_CancelPitchDrift();
        angles[0] -= step * cl_pitchspeed.number * CL_ButtonFraction(&button_forward);
        angles[0] += step * cl_pitchspeed.number * CL_ButtonFraction(&button_back);
    }
    // Both fractions are kept in variables because they are needed again for the drift test, and a
    // second read would find the marks gone.
    float up = CL_ButtonFraction(&button_lookup);
    float down = CL_ButtonFraction(&button_lookdown);
    angles[0] -= step * cl_pitchspeed.number * up;
    angles[0] += step * cl_pitchspeed.number * down;
    if (up != 0 || down != 0) V_CancelPitchDrift();

    if (Cvar_ValueOf("cx_fullpitch") != 0)
        angles[0] = std::clamp(angles[0], -90.0f, 90.0f);
    else
        angles[0] = std::clamp(angles[0], -70.0f, 80.0f);
    angles[2] = std::clamp(angles[2], -50.0f, 50.0f);
}

void CL_BuildBaseMove(move_cmd_t* move) {
    *move = move_cmd_t{};
    // Before signon is complete the move stays zero and the view does not turn; the button marks
    // are left unread.
    if (cl_conn.signon != SIGNON_STAGES) return;

    CL_TurnFromKeys();
    if (Held(button_strafe)) {
        move->side += cl_sidespeed.number * CL_ButtonFraction(&button_right);
        move->side -= cl_sidespeed.number * CL_ButtonFraction(&button_left);
    }
    move->side += cl_sidespeed.number * CL_ButtonFraction(&button_moveright);
    move->side -= cl_sidespeed.number * CL_ButtonFraction(&button_moveleft);
    move->up += cl_upspeed.number * CL_ButtonFraction(&button_moveup);
    move->up -= cl_upspeed.number * CL_ButtonFraction(&button_movedown);
    if (!Held(button_klook)) {
        move->forward += cl_forwardspeed.number * CL_ButtonFraction(&button_forward);
        move->forward -= cl_backspeed.number * CL_ButtonFraction(&button_back);
    }
    // Applied after the sums, so it scales all three axes, whichever keys filled them.
    if (Held(button_speed)) {
        move->forward *= cl_movespeedkey.number;
        move->side *= cl_movespeedkey.number;
        move->up *= cl_movespeedkey.number;
    }
    VectorCopy(cl.aim_angles, move->aim_angles);
}

void CL_QueueMoveMessage(const move_cmd_t* move) {
    move_queue_t& q = move_queue;
    // A full queue loses its oldest move, so every entry still leaves once.
    if (q.moves_queued - q.moves_flushed >= static_cast<uint32_t>(MOVE_QUEUE_SLOTS)) q.moves_flushed++;

    // The counters only grow between resets and the modulo picks the slot. Their unsigned
    // difference is the number of waiting moves, even after a counter wraps.
    move_queue_entry_t& entry = q.entries[q.moves_queued % MOVE_QUEUE_SLOTS];
    entry.message.data = entry.bytes;
    entry.message.capacity = MOVE_MESSAGE_SIZE;
    SZ_Reset(&entry.message);
    // The variable is in milliseconds: 200 makes a move due 0.2 seconds from now, and 0 makes it
    // due at once.
    entry.due_time = host_elapsed_time + cx_lag.number * 0.001;
    q.moves_queued++;
    cl.current_move = *move;

    int buttons = 0;
    // The press mark counts as well as the held bit, so a tap that began and ended between two
    // moves is still sent. Clearing the mark keeps it out of the following move.
    if (button_attack.state & (BUTTON_HELD | BUTTON_PRESSED)) buttons |= MOVE_BUTTON_ATTACK;
    button_attack.state &= ~BUTTON_PRESSED;
    if (button_jump.state & (BUTTON_HELD | BUTTON_PRESSED)) buttons |= MOVE_BUTTON_JUMP;
    button_jump.state &= ~BUTTON_PRESSED;

    // The angles come from cl, not from the move, so turns made after the base move was built are
    // included.
    Proto_WriteMove(&entry.message, static_cast<float>(cl.msg_time[0]), cl.aim_angles, move->forward, move->side,
                    move->up, buttons, pending_impulse, WideAngles());
    pending_impulse = 0;

    if (!cl_conn.playing_back) CL_SendMove();
}

void CL_SendMove() {
    if (cl_conn.playing_back || cl_conn.state != CONN_CONNECTED || cl_conn.signon != SIGNON_STAGES) return;
    move_queue_t& q = move_queue;
    // The signed difference also ends the loop if the flushed counter should ever be ahead.
    while (static_cast<int32_t>(q.moves_queued - q.moves_flushed) > 0) {
        move_queue_entry_t& entry = q.entries[q.moves_flushed % MOVE_QUEUE_SLOTS];
        // Moves leave in order, so one that is not due also holds back those behind it, even if a
        // lowered lag made them due earlier.
        if (entry.due_time > host_elapsed_time) return;
        // Counted as flushed before sending, so a failed send is not tried again.
        q.moves_flushed++;
        cl.moves_sent++;
        if (cl.moves_sent <= 2) {
            // The first two moves of a level are dropped.
            q.moves_queued = q.moves_flushed = 0;
            continue;
        }
        if (NET_SendUnreliable(cl_conn.connection, &entry.message) == -1) {
            Console_Print("CL_SendMove: lost server connection\n");
            CL_DropConnection();
            return;
        }
    }
}

// Each button has a "+" command for press and a "-" command for release; "-mlook" goes through
// MlookUp so that letting go can also start the pitch drift.
void CL_RegisterInputCommands() {
    Cmd_AddCommand("+moveup", Press<&button_moveup>);
    Cmd_AddCommand("-moveup", Release<&button_moveup>);
    Cmd_AddCommand("+movedown", Press<&button_movedown>);
    Cmd_AddCommand("-movedown", Release<&button_movedown>);
    Cmd_AddCommand("+left", Press<&button_left>);
    Cmd_AddCommand("-left", Release<&button_left>);
    Cmd_AddCommand("+right", Press<&button_right>);
    Cmd_AddCommand("-right", Release<&button_right>);
    Cmd_AddCommand("+forward", Press<&button_forward>);
    Cmd_AddCommand("-forward", Release<&button_forward>);
    Cmd_AddCommand("+back", Press<&button_back>);
    Cmd_AddCommand("-back", Release<&button_back>);
    Cmd_AddCommand("+lookup", Press<&button_lookup>);
    Cmd_AddCommand("-lookup", Release<&button_lookup>);
    Cmd_AddCommand("+lookdown", Press<&button_lookdown>);
    Cmd_AddCommand("-lookdown", Release<&button_lookdown>);
    Cmd_AddCommand("+strafe", Press<&button_strafe>);
    Cmd_AddCommand("-strafe", Release<&button_strafe>);
    Cmd_AddCommand("+moveleft", Press<&button_moveleft>);
    Cmd_AddCommand("-moveleft", Release<&button_moveleft>);
    Cmd_AddCommand("+moveright", Press<&button_moveright>);
    Cmd_AddCommand("-moveright", Release<&button_moveright>);
    Cmd_AddCommand("+speed", Press<&button_speed>);
    Cmd_AddCommand("-speed", Release<&button_speed>);
    Cmd_AddCommand("+attack", Press<&button_attack>);
    Cmd_AddCommand("-attack", Release<&button_attack>);
    Cmd_AddCommand("+use", Press<&button_use>);
    Cmd_AddCommand("-use", Release<&button_use>);
    Cmd_AddCommand("+jump", Press<&button_jump>);
    Cmd_AddCommand("-jump", Release<&button_jump>);
    Cmd_AddCommand("impulse", Impulse_f);
    Cmd_AddCommand("+klook", Press<&button_klook>);
    Cmd_AddCommand("-klook", Release<&button_klook>);
    Cmd_AddCommand("+mlook", Press<&button_mlook>);
    Cmd_AddCommand("-mlook", MlookUp);
    Cmd_AddCommand("bestweapon", BestWeapon_f);
    // Clamped to 0..400 and announced at every set.
    cx_lag.on_set = Cvar_MovementLagSet;
    // The hook is set before registration, so the variable is never registered without its limits.
    Cvar_RegisterVariable(&cx_lag, nullptr);
    Cvar_RegisterVariable(&cl_fullpitch, nullptr);
}
