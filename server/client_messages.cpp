/*
 * Sends each client its share of a server frame. SV_SendAllClientMessages first spreads score
 * changes into the reliable buffers, then goes through the slots: a client in the game gets an
 * unreliable datagram with time, own state, visible entities and shared events, while one still
 * signing on may get a keep-alive. The reliable buffer follows when the connection can take it.
 * One-time values such as damage and forced angles are cleared as they are written, and muzzle
 * flashes only after the loop, so each client can still see them.
 */
#include "server/client_messages.h"

#include <cstring>

#include "client/protocol.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "net/net.h"
#include "server/client_input.h"
#include "server/cull.h"
#include "server/progs.h"
#include "server/server.h"

namespace {

// Seconds a slot that is signing on may go without hearing from the server.
constexpr double KEEPALIVE_SECONDS = 5.0;
// Room an entity update always finds before the list goes on.
constexpr int ENTITY_UPDATE_ROOM = 16;

// The message writes into the caller's bytes and does not own them, so the array must outlive it.
sizebuf MessageOn(uint8_t* bytes, int capacity) {
    sizebuf message{};
    message.data = bytes;
    message.capacity = capacity;
    return message;
}

// Adds the middle of the box to the position, since the box need not be centred: bounds -24 and 32
// move that axis by 4.
void BoxCentre(const edict_rec_t* edict, float* out) {
    for (int i = 0; i < 3; i++) out[i] = edict->v.position[i] + 0.5f * (edict->v.box_min[i] + edict->v.box_max[i]);
}

// The number of the lowest set bit, 0 when none is.
int LowestBit(uint32_t bits) {
    for (int i = 0; i < 32; i++)
        if (bits & (1u << i)) return i;
    return 0;
}

bool RowHas(const uint8_t* row, int leaf) {
    // One bit for each leaf: leaf 19 is bit 3 of byte 2. Negative leaves and those beyond the row
    // count as not visible.
    return leaf >= 0 && (leaf >> 3) < sv_eye_row_bytes && (row[leaf >> 3] & (1 << (leaf & 7)));
}

// One visible leaf is enough. An entity with no leaves is not visible.
bool Visible(const edict_rec_t* edict, const uint8_t* row) {
    for (int i = 0; i < edict->leaf_count && i < EDICT_LEAF_MAX; i++)
        if (RowHas(row, edict->leaf_numbers[i])) return true;
    return false;
}

} // namespace

uint32_t SV_ClientItemsWord(edict_rec_t* player) {
    // The field is looked up once and the result kept in server_level, with -1 for a missing
    // field, so later calls skip the search by name.
    if (!server_level.items2_looked_up) {
        server_level.items2_looked_up = 1;
        const progs_def_t* def = ED_FieldDefByName("items2");
        server_level.items2_offset = def ? def->offset : -1;
    }
    uint32_t items = static_cast<uint32_t>(PR_TruncToInt(player->v.item_bits));
    if (server_level.items2_offset >= 0) {
        float items2 = ED_FieldWords(player)[server_level.items2_offset].f;
        // The shift binds before the OR, so bit 0 of items2 lands on bit 23 of the word.
        return items | static_cast<uint32_t>(PR_TruncToInt(items2)) << 23;
    }
    // Without that field the episode flags take the top four bits, starting at bit 28.
    return items | static_cast<uint32_t>(PR_TruncToInt(pr_global_struct->episode_flags)) << 28;
}

void SV_WriteClientState(edict_rec_t* player, sizebuf* out) {
    entity_vars_t& v = player->v;
    if (v.damage_taken != 0 || v.damage_absorbed != 0) {
        float from[3];
        BoxCentre(PROG_TO_EDICT(v.damage_source), from);
        Proto_WriteDamage(out, PR_TruncToInt(v.damage_absorbed), PR_TruncToInt(v.damage_taken), from);
        // Cleared once written, so the same damage is not reported again next frame.
        v.damage_taken = 0;
        v.damage_absorbed = 0;
    }

    // Must run before ideal_view_pitch is copied below, or the client would get the value from an
    // earlier frame.
    SV_UpdateIdealPitch(player);

    if (v.force_view_angles != 0) {
        Proto_WriteSetAngle(out, v.angles);
        // The angles are sent once; after this SV_PlayerThink sets the body angles from the view
        // again.
        v.force_view_angles = 0;
    }

    proto_client_data_t data{};
    data.view_height = v.eye_offset[2];
    data.ideal_pitch = v.ideal_view_pitch;
    VectorCopy(v.view_kick, data.punch_angle);
    VectorCopy(v.linear_velocity, data.velocity);
    data.items = static_cast<int32_t>(SV_ClientItemsWord(player));
    data.on_ground = (PR_TruncToInt(v.state_flags) & ENT_ON_GROUND) != 0;
    data.in_water = v.immersion_level >= 2;
    data.weapon_frame = PR_TruncToInt(v.weapon_anim_frame);
    data.armor = PR_TruncToInt(v.armor_points);
    data.weapon_model = SV_ModelIndex(PR_GetString(v.weapon_model_path));
    data.health = PR_TruncToInt(v.hit_points);
    data.ammo = PR_TruncToInt(v.shown_ammo);
    data.shells = PR_TruncToInt(v.shells_count);
    data.nails = PR_TruncToInt(v.nails_count);
    data.rockets = PR_TruncToInt(v.rockets_count);
    data.cells = PR_TruncToInt(v.cells_count);
    int weapon = PR_TruncToInt(v.active_weapon);
    // Outside the standard game the weapon goes out as a bit number instead of the bit itself:
    // 4096 is sent as 12.
    data.active_weapon = standard_game ? weapon : LowestBit(static_cast<uint32_t>(weapon));
    Proto_WriteClientData(out, data);
}

void SV_WriteEntityUpdates(edict_rec_t* player, sizebuf* out) {
    float eye[3];
    VectorAdd(player->v.position, player->v.eye_offset, eye);
    const uint8_t* row = SV_EyeVisibility(eye);
    const int players = server_persistent.player_slots;

    for (int n = 1; n < server_level.num_edicts; n++) {
        edict_rec_t* edict = EDICT_NUM(n);
        // The player's own entity skips the model and visibility tests and is always considered
        // for sending.
        if (edict != player) {
            if (edict->v.model_number == 0 || !PR_GetString(edict->v.model_path)[0]) continue;
            if (!Visible(edict, row)) continue;
            // Entities 1 to player_slots are the players. The trace runs only for those that
            // passed the leaf test, and one it finds hidden is left out.
            if (n <= players && sv_cullplayers_trace.number != 0) {
                int hidden = SV_PlayerHiddenByTrace(player, edict);
                if (sv_cullplayers_notify.number != 0) Console_Print(hidden ? "Not visible\n" : "Visible\n");
                if (hidden) continue;
            }
        }

        const entity_vars_t& v = edict->v;
        // The changes are measured against the fixed baseline, not the last update sent, so a lost
        // datagram does not spoil the next one.
        const entity_baseline_t& base = edict->baseline_state;
        proto_entity_state_t baseline{}, state{};
        VectorCopy(base.position, baseline.origin);
        VectorCopy(base.orientation, baseline.angles);
        baseline.model = base.model_number;
        baseline.frame = base.anim_frame;
        baseline.colormap = base.color_map_index;
        baseline.skin = base.skin_number;
        baseline.effects = base.effect_bits;
        VectorCopy(v.position, state.origin);
        VectorCopy(v.angles, state.angles);
        state.model = PR_TruncToInt(v.model_number);
        state.frame = PR_TruncToInt(v.anim_frame);
        state.colormap = PR_TruncToInt(v.color_map_index);
        state.skin = PR_TruncToInt(v.skin_number);
        state.effects = PR_TruncToInt(v.effect_bits);
        int bits = Proto_EntityDeltaBits(baseline, state);
        // The client does not interpolate what moves in steps.
        if (v.motion_kind == static_cast<float>(MOVETYPE_MONSTER_STEP)) bits |= EU_SNAP;

        // Both tests must pass before anything is written, so no update is cut in half. When room
        // runs out, the entities with higher numbers are left out for this client in this frame.
        int room = out->capacity - out->length;
        if (room < ENTITY_UPDATE_ROOM || room < Proto_EntityUpdateLength(n, bits)) {
            Console_Print("packet overflow\n");
            return;
        }
        Proto_WriteEntityUpdate(out, n, bits, state);
    }
}

bool SV_SendClientFrame(client_slot_t* slot) {
    uint8_t bytes[SERVER_DATAGRAM_MAX];
    sizebuf message = MessageOn(bytes, sizeof(bytes));
    Proto_WriteTime(&message, static_cast<float>(server_level.level_time));
    SV_WriteClientState(slot->player_edict, &message);
    SV_WriteEntityUpdates(slot->player_edict, &message);

    const sizebuf& events = server_level.frame_datagram;
    // The shared events go in whole or not at all, and only after the client's own state and
    // entities have taken their room.
    if (!events.overflowed && message.length + events.length < SERVER_DATAGRAM_MAX)
        SZ_Append(&message, events.data, events.length);

    if (NET_SendUnreliable(slot->connection, &message) == -1) {
        Host_DropClient(1);
        return false;
    }
    return true;
}

void SV_SendKeepAlive(client_slot_t* slot) {
    uint8_t bytes[4];
    sizebuf message = MessageOn(bytes, sizeof(bytes));
    Proto_WriteNop(&message);
    if (NET_SendUnreliable(slot->connection, &message) == -1) Host_DropClient(1);
    // Restarts the wait even though the message was unreliable; otherwise a new one would go out
    // on every frame after the first five seconds.
    slot->last_reliable_time = NET_ReadClock();
}

// Compares each score with the one last sent and writes only changes, to every taken slot
// including the scorer's own. Scores are cut to whole numbers first, so 3 to 3.5 sends nothing.
void SV_RelayReliableUpdates() {
    client_slot_t* slots = server_persistent.client_slots;
    for (int i = 0; i < server_persistent.player_slots; i++) {
        if (!slots[i].player_edict) continue;
        int score = PR_TruncToInt(slots[i].player_edict->v.score);
        if (score == slots[i].last_sent_frags) continue;
        for (int j = 0; j < server_persistent.player_slots; j++)
            if (slots[j].slot_taken) Proto_WriteUpdateFrags(&slots[j].reliable_out, i, score);
        slots[i].last_sent_frags = score;
    }
    SV_AppendFrameReliable();
}

void SV_ClearMuzzleFlashes() {
    for (int n = 1; n < server_level.num_edicts; n++) {
        edict_rec_t* edict = EDICT_NUM(n);
        int effects = PR_TruncToInt(edict->v.effect_bits);
        // Removes only the flash bit; the other effects stay.
        if (effects & EFFECT_MUZZLE_FLASH) edict->v.effect_bits = static_cast<float>(effects & ~EFFECT_MUZZLE_FLASH);
    }
}

void SV_SendAllClientMessages() {
    SV_RelayReliableUpdates();
    if (server_level.frame_datagram.overflowed) Console_DevPrint("frame datagram overflow, events dropped\n");

    client_slot_t* slots = server_persistent.client_slots;
    for (int i = 0; i < server_persistent.player_slots; i++) {
        client_slot_t* slot = &slots[i];
        if (!slot->slot_taken) continue;
        // The drop calls below are given no slot, so the current client must be set first.
        current_client = slot;
        if (slot->in_game) {
            // The client has just been dropped, so its reliable buffer must not be sent.
            if (!SV_SendClientFrame(slot)) continue;
        } else if (!slot->signon_pending) {
            // A client signing on with nothing pending gets only this, and its reliable buffer
            // waits until signon_pending is set or it enters the game.
            if (NET_ReadClock() - slot->last_reliable_time > KEEPALIVE_SECONDS) SV_SendKeepAlive(slot);
            continue;
        }

        if (slot->connection->await_new_address) continue;
        // An overflowed buffer has lost data that the client was meant to receive for certain, so
        // the client is dropped rather than sent an incomplete stream.
        if (slot->reliable_out.overflowed) {
            Host_DropClient(1);
            slot->reliable_out.overflowed = 0;
            continue;
        }
        if (!slot->reliable_out.length && !slot->drop_requested) continue;
        // Nothing is lost here: the buffer, or the requested drop, waits for a later frame.
        if (!NET_CanSendReliable(slot->connection)) continue;
        if (slot->drop_requested) {
            Host_DropClient(0);
            continue;
        }
        if (NET_SendMessage(slot->connection, &slot->reliable_out) == -1) Host_DropClient(1);
        // Emptied after each attempt, so the same data is not sent twice; the time stored next
        // also puts off the keep-alive.
        SZ_Reset(&slot->reliable_out);
        slot->last_reliable_time = NET_ReadClock();
        slot->signon_pending = 0;
    }

    SV_ClearMuzzleFlashes();
}
