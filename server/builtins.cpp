// The built-in functions the game program calls by number. Every value a program passes is
// checked before it is used: entities through PROG_TO_EDICT and PR_EntityNumberOf, strings
// through PR_GetStringChecked, fields through PR_FieldWords.
#include "server/builtins.h"

#include <cmath>
#include <cstring>
#include <string>

#include "client/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/model.h"
#include "core/msg.h"
#include "server/monster.h"
#include "server/physics.h"
#include "server/server.h"
#include "server/world.h"

namespace {

// The damage_mode value that makes an entity a target for PF_AutoAim.
constexpr int DAMAGE_AIM = 2;

// Holds the result of PF_JoinArgs until the next call, so a caller must use the text up before
// joining again.
char join_text[PF_JOIN_TEXT_SIZE];
// Shared by the number and vector texts: each call overwrites the other's result.
char number_text[PF_NUMBER_TEXT_SIZE];

// Destination 1 for a slot that was never taken: written to and forgotten.
uint8_t scratch_bytes[MAX_MSGLEN];
sizebuf scratch_buffer = {1, 0, scratch_bytes, MAX_MSGLEN, 0};

// ---- arguments and results

int32_t ArgWord(int n) { return pr_global_block[GLOBAL_ARG0 + GLOBAL_ARG_WORDS * n].i; }
float ArgFloat(int n) { return pr_global_struct->args[n][0]; }
// Points into the program's globals and is not a copy, so the values last only until those
// argument words are written again.
const float* ArgVector(int n) { return pr_global_struct->args[n]; }
const char* ArgString(int n) { return PR_GetStringChecked(ArgWord(n)); }
edict_rec_t* ArgEdict(int n) { return PROG_TO_EDICT(ArgWord(n)); }
// PROG_TO_EDICT is called for its check alone. The number itself comes from PR_EntityNumberOf,
// after the reference has passed.
int ArgEntityNumber(int n) {
    PROG_TO_EDICT(ArgWord(n));
    return PR_EntityNumberOf(ArgWord(n));
}
edict_rec_t* Self() { return PROG_TO_EDICT(pr_global_struct->self_entity); }

void ReturnFloat(float value) { pr_global_struct->result[0] = value; }
// Stores the bits unconverted, as entity references and string offsets need; ReturnFloat would
// turn them into a float value.
void ReturnWord(int32_t value) { pr_global_block[GLOBAL_RESULT].i = value; }
void ReturnEdict(const edict_rec_t* edict) { ReturnWord(EDICT_TO_PROG(edict)); }
void ReturnVector(const float* v) { VectorCopy(v, pr_global_struct->result); }
void ReturnEngineText(const char* text) { ReturnWord(PR_SetEngineString(text)); }

int IntegerFlags(float flags) { return PR_TruncToInt(flags); }

// The whole degrees of atan2(y, x), in double precision as the program's angles always were.
float WholeDegrees(float y, float x) {
    return static_cast<float>(std::trunc(std::atan2(static_cast<double>(y), static_cast<double>(x)) * 180 / M_PI_DOUBLE));
}

// The slot of a player edict number, or null for any other number.
client_slot_t* SlotOfNumber(int number) {
    // Player edicts are numbered from 1 while slots are indexed from 0, so edict 1 owns slot 0.
    // Edict 0 is no player and gives null.
    if (number < 1 || number > server_persistent.player_slots) return nullptr;
    return &server_persistent.client_slots[number - 1];
}

// ---- support routines

const char* PF_JoinArgs(int first) {
    size_t length = 0;
    join_text[0] = 0;
    for (int i = first; i < pr_arg_count; i++) {
        const char* part = ArgString(i);
        size_t n = std::strlen(part);
        // Cuts the part to the room left, keeping one byte for the terminator. Text that does not
        // fit is dropped without an error, and the result stays terminated after each part.
        if (n > sizeof(join_text) - 1 - length) n = sizeof(join_text) - 1 - length;
        std::memcpy(join_text + length, part, n);
        length += n;
        join_text[length] = 0;
    }
    return join_text;
}

void PF_RejectEmptyString(const char* text) {
    // Looks at the first character only: an empty string, a space or a control character is
    // refused. The unsigned cast keeps characters above 127 from counting as negative and being
    // refused too.
    if (static_cast<unsigned char>(text[0]) <= ' ') PR_RuntimeError("Bad string");
}

// All three axes are checked before anything is stored, so a backwards box never reaches the
// edict. box_size is derived here and the entity is relinked afterwards, because its place in the
// world depends on the new box.
void PF_ApplyBounds(edict_rec_t* edict, const float* box_min, const float* box_max) {
    for (int i = 0; i < 3; i++)
        if (box_min[i] > box_max[i]) PR_RuntimeError("backwards mins/maxs");
    VectorCopy(box_min, edict->v.box_min);
    VectorCopy(box_max, edict->v.box_max);
    VectorSubtract(box_max, box_min, edict->v.box_size);
    SV_RelinkEntity(edict, false);
}

// Picks the next player edict monsters may notice, starting behind the last one and wrapping
// round. With 4 slots and last 2 it tries 3, 4 and 1, then settles for 2. It also stores the
// visibility row seen from the chosen player's eyes.
int PF_RotateCheckClient(int last) {
    const int slots = server_persistent.player_slots;
    if (last < 1) last = 1;
    if (last > slots) last = slots;
    int i = last == slots ? 1 : last + 1;
    edict_rec_t* edict;
    for (;; i++) {
        if (i == slots + 1) i = 1;
        edict = EDICT_NUM(i);
        if (i == last) break; // nobody else: the last one stays, whatever its state
        if (edict->is_free || edict->v.hit_points <= 0) continue;
        // Players flagged as no target are passed over, but the last one can still be returned,
        // since the loop ends on it before these tests.
        if (IntegerFlags(edict->v.state_flags) & ENT_NO_TARGET) continue;
        break;
    }
    float eye[3];
    VectorAdd(edict->v.position, edict->v.eye_offset, eye);
    model_rec_t* world = server_level.map_model;
    const uint8_t* row = Mod_LeafVisibility(Mod_PointInLeaf(eye, world), world);
    // One bit per leaf, rounded up to whole bytes: 9 leaves take 2 bytes. The cap keeps the copy
    // within MOD_VIS_ROW_BYTES.
    int bytes = (world->leaf_count + 7) / 8;
    if (bytes > MOD_VIS_ROW_BYTES) bytes = MOD_VIS_ROW_BYTES;
    // The row is copied into the level state because PF_PickVisibleClient tests other entities
    // against it in later calls, without looking it up again.
    std::memcpy(server_level.check_client_row, row, static_cast<size_t>(bytes));
    return i;
}

// The destination of a write of that many bytes.
sizebuf* WriteDest(int bytes) {
    // Argument 0 chooses the buffer. The byte count matters only for destination 2, where room is
    // reserved before the caller writes, so each caller must pass the size it is about to write.
    switch (PR_TruncToInt(ArgFloat(0))) {
    case 0: return &server_level.frame_datagram;
    case 1: {
        PROG_TO_EDICT(pr_global_struct->message_target);
        client_slot_t* slot = SlotOfNumber(PR_EntityNumberOf(pr_global_struct->message_target));
        if (!slot) PR_RuntimeError("WriteDest: not a client");
        // A slot never taken has no buffer to write to.
        if (!slot->slot_taken) {
            // Emptied on each use, so discarded writes never pile up in it.
            SZ_Reset(&scratch_buffer);
            return &scratch_buffer;
        }
        return &slot->reliable_out;
    }
    case 2:
        SV_ReserveBroadcast(bytes);
        return &server_level.frame_reliable;
    case 3: return &server_level.signon_buffer;
    default: PR_RuntimeError("WriteDest: bad destination");
    }
}

bool TeamMates(const edict_rec_t* a, const edict_rec_t* b) {
    // Team 0 means no team: two entities that both have 0 are not mates, even with teamplay on.
    return teamplay.number != 0 && a->v.team_number > 0 && a->v.team_number == b->v.team_number;
}

void BoxCentre(const edict_rec_t* edict, float* out) {
    // The box is relative to the position, so its middle need not be the position itself. A box
    // from -24 to 32 in height has its centre 4 units above it.
    for (int i = 0; i < 3; i++) out[i] = edict->v.position[i] + 0.5f * (edict->v.box_min[i] + edict->v.box_max[i]);
}

// "%d" of a whole number, else "%5.1f"; NaN and values past 32 bits are not whole here.
void FormatNumber(char* out, size_t size, float value) {
    // The value is whole when it survives the trip to an integer and back: 3.0 prints as "3",
    // while 2.5 fails the comparison and prints as "  2.5", padded to five characters.
    int32_t whole = PR_TruncToInt(value);
    if (value == static_cast<float>(whole))
        Str_FormatBounded(out, size, "%d", whole);
    else
        Str_FormatBounded(out, size, "%5.1f", static_cast<double>(value));
}

// A name that can stand inside the quotes of one command line.
bool LevelNameFitsCommand(const char* name) {
    // An empty name is refused as well. Quotes, semicolons and control characters, line breaks
    // among them, could end the quoted name or the command that PF_QueueLevelChange builds.
    if (!name[0]) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++)
        if (*p == '"' || *p == ';' || *p < 0x20 || *p == 0x7F) return false;
    return true;
}

// ---- the built-ins

void PF_Unimplemented() { PR_RuntimeError("unimplemented bulitin"); }

void PF_ComputeViewAxes() {
    // The three axes go to globals instead of the result. PF_AutoAim later reads axis_forward from
    // there, so a program has to set the axes before it asks for an aim.
    AnglesToVectors(ArgVector(0), pr_global_struct->axis_forward, pr_global_struct->axis_right,
                    pr_global_struct->axis_up);
}

void PF_SetPosition() {
    edict_rec_t* edict = ArgEdict(0);
    VectorCopy(ArgVector(1), edict->v.position);
    // Changing the position alone leaves the entity linked at its old place, so the relink has to
    // follow it.
    SV_RelinkEntity(edict, false);
}

void PF_AssignModel() {
    edict_rec_t* edict = ArgEdict(0);
    const char* name = ArgString(1);
    int index = 0;
    // The search ends at the first empty slot, so it relies on the names being packed from the
    // front without gaps. Reaching the end or an empty slot means the model was never precached.
    while (index < PRECACHE_SLOTS && server_level.model_names[index] &&
           std::strcmp(server_level.model_names[index], name) != 0)
        index++;
    if (index == PRECACHE_SLOTS || !server_level.model_names[index]) PR_RuntimeError("no precache: %s\n", name);

    // Keeps the program's own string word, not the C pointer; PF_ConvertToStatic turns it back
    // into text through PR_GetStringChecked.
    edict->v.model_path = ArgWord(1);
    edict->v.model_number = static_cast<float>(index);
    const model_rec_t* model = server_level.model_refs[index];
    const float zero[3] = {0, 0, 0};
    // A listed name may have no loaded model; the entity then gets a box of zero size at its
    // position.
    if (model)
        PF_ApplyBounds(edict, model->bounds_min, model->bounds_max);
    else
        PF_ApplyBounds(edict, zero, zero);
}

void PF_SetBox() { PF_ApplyBounds(ArgEdict(0), ArgVector(1), ArgVector(2)); }

void PF_DebugBreak() { Console_Print("break statement\n"); }

// Keeps 15 random bits and divides by their largest value, so both 0 and 1 can come out.
void PF_RandomFraction() { ReturnFloat(static_cast<float>(COM_Rand() & 0x7fff) / 32767.0f); }

void PF_EntitySound() {
    edict_rec_t* edict = ArgEdict(0);
    int channel = PR_TruncToInt(ArgFloat(1));
    const char* sample = ArgString(2);
    // The program's volume of 0 to 1 becomes 0 to 255, with the fraction cut off: 0.5 gives 127.
    int volume = PR_TruncToInt(ArgFloat(3) * 255);
    SV_StartSound(edict, channel, sample, volume, ArgFloat(4));
}

void PF_UnitVector() {
    float v[3];
    VectorCopy(ArgVector(0), v);
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector has no direction, and dividing by its length would yield NaN, so it is
    // returned as zero.
    if (length == 0) {
        VectorClear(v);
    } else {
        float inverse = 1 / length;
        for (float& c : v) c *= inverse;
    }
    ReturnVector(v);
}

void PF_GameError() {
    const char* text = PF_JoinArgs(0);
    Console_Print("======SERVER ERROR in %s:\n%s\n", PR_GetString(pr_running_function->name_offset), text);
    ED_PrintFields(Self());
    Host_Error("Program error");
}

// Reports like PF_GameError but also frees the entity at fault. The fields are printed first,
// while they still describe it.
void PF_EntityError() {
    const char* text = PF_JoinArgs(0);
    Console_Print("======OBJECT ERROR in %s:\n%s\n", PR_GetString(pr_running_function->name_offset), text);
    edict_rec_t* self = Self();
    ED_PrintFields(self);
    ED_FreeEdict(self);
    Host_Error("Program error");
}

void PF_VectorLength() {
    const float* v = ArgVector(0);
    ReturnFloat(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
}

void PF_VectorToYaw() {
    const float* v = ArgVector(0);
    float yaw = 0;
    // With no horizontal part there is no direction to measure, so yaw stays 0. Otherwise negative
    // angles are moved up by a full turn: (0, -1) gives -90 and returns 270.
    if (v[0] != 0 || v[1] != 0) {
        yaw = WholeDegrees(v[1], v[0]);
        if (yaw < 0) yaw += 360;
    }
    ReturnFloat(yaw);
}

void PF_NewEntity() { ReturnEdict(ED_Alloc()); }

void PF_DeleteEntity() { ED_FreeEdict(ArgEdict(0)); }

void PF_TraceSegment() {
    // A box of zero size makes the trace a plain line. The answer goes to the tr_ globals, which
    // the next trace overwrites, so a program must read them before tracing again.
    const float zero[3] = {0, 0, 0};
    float start[3], end[3];
    VectorCopy(ArgVector(0), start);
    VectorCopy(ArgVector(1), end);
    int kind = PR_TruncToInt(ArgFloat(2));
    edict_rec_t* ignore = ArgEdict(3);
    trace_result_t trace = SV_TraceMove(start, zero, zero, end, kind, ignore);

    program_globals_t* g = pr_global_struct;
    g->tr_all_solid = static_cast<float>(trace.fully_solid);
    g->tr_start_solid = static_cast<float>(trace.started_solid);
    g->tr_fraction = trace.completed_fraction;
    g->tr_in_open = static_cast<float>(trace.reached_open);
    g->tr_in_water = static_cast<float>(trace.reached_water);
    VectorCopy(trace.end_position, g->tr_end_position);
    VectorCopy(trace.hit_plane.surface_normal, g->tr_plane_normal);
    g->tr_plane_distance = trace.hit_plane.distance;
    // The hit entity may be null, and then reference 0 is stored in its place.
    g->tr_hit_entity = trace.hit_entity ? EDICT_TO_PROG(trace.hit_entity) : 0;
}

void PF_PickVisibleClient() {
    // A new player is chosen at most once per 0.1 seconds of level time. Calls in between share
    // the same player and visibility row, which spares the leaf lookup and copy for each monster
    // asking.
    if (server_level.level_time - server_level.check_client_time >= 0.1) {
        server_level.check_client_index = PF_RotateCheckClient(server_level.check_client_index);
        server_level.check_client_time = server_level.level_time;
    }
    edict_rec_t* client = EDICT_NUM(server_level.check_client_index);
    // Checked on each call, since the player may have died or left after being chosen, and the
    // rotation can return its last player in any state.
    if (client->is_free || client->v.hit_points <= 0) {
        ReturnWord(0);
        return;
    }
    edict_rec_t* self = Self();
    float eye[3];
    VectorAdd(self->v.position, self->v.eye_offset, eye);
    model_rec_t* world = server_level.map_model;
    // Row bits start at leaf 1, hence the minus one. Leaf 10 has bit 9, which is found in byte 1
    // under mask 2.
    int bit = static_cast<int>(Mod_PointInLeaf(eye, world) - world->leaves) - 1;
    // Leaf 0 (in solid) and leaves past the visible ones have no bit in the row.
    if (bit < 0 || bit >= world->leaf_count || !(server_level.check_client_row[bit >> 3] & (1 << (bit & 7)))) {
        ReturnWord(0);
        return;
    }
    ReturnEdict(client);
}

void PF_Find() {
    // The search begins after the given entity, so a program can pass the last result back in to
    // get the next match. Entity 0 starts a fresh search, and 0 is also returned when nothing is
    // left.
    int start = ArgEntityNumber(0);
    int32_t field = ArgWord(1);
    const char* text = PR_FindString(ArgWord(2));
    if (!text) PR_RuntimeError("PF_Find: bad search string");
    for (int n = start + 1; n < server_level.num_edicts; n++) {
        edict_rec_t* edict = EDICT_NUM(n);
        if (edict->is_free) continue;
        // PR_FieldWords checks the field before it is read. An entity whose field yields no string
        // is skipped, whereas a search text that yields none is an error.
        const char* value = PR_FindString(PR_FieldWords(EDICT_TO_PROG(edict), field, 1)->i);
        if (value && std::strcmp(value, text) == 0) {
            ReturnEdict(edict);
            return;
        }
    }
    ReturnWord(0);
}

void PF_precache_sound() {
    // Names may be entered only while the level loads.
    if (server_level.phase != LEVEL_LOADING) PR_RuntimeError("PF_Precache_*: Precache can only be done in spawn functions");
    // The name is returned to the program as its own string word. Setting it first means the
    // result is in place even when the path is refused below.
    ReturnWord(ArgWord(0));
    const char* name = ArgString(0);
    PF_RejectEmptyString(name);
    if (std::strlen(name) >= PRECACHE_NAME_SIZE) PR_RuntimeError("PF_precache_sound: name too long");
    if (!COM_PathIsSafe(name)) {
        Console_Print("Refusing unsafe path %s\n", name);
        return;
    }
    if (SV_EnterPrecacheName(server_level.sound_names, name) < 0) PR_RuntimeError("PF_precache_sound: overflow");
}

void PF_precache_model() {
    if (server_level.phase != LEVEL_LOADING) PR_RuntimeError("PF_Precache_*: Precache can only be done in spawn functions");
    ReturnWord(ArgWord(0));
    const char* name = ArgString(0);
    PF_RejectEmptyString(name);
    if (std::strlen(name) >= PRECACHE_NAME_SIZE) PR_RuntimeError("PF_precache_model: name too long");
    // Gives the slot of the name, or a negative value when there is no room. The same index is
    // used in model_refs, so names and models stay in step.
    int index = SV_EnterPrecacheName(server_level.model_names, name);
    if (index < 0) PR_RuntimeError("PF_precache_model: overflow");
    // A slot that already has its model is left alone, so precaching a name again does not load it
    // twice.
    if (!server_level.model_refs[index]) server_level.model_refs[index] = Mod_FindAndLoad(name, 1);
}

void PF_ClientCommandText() {
    int number = ArgEntityNumber(0);
    const char* text = ArgString(1);
    client_slot_t* slot = SlotOfNumber(number);
    if (!slot) PR_RuntimeError("Parm 0 not a client");
    if (!slot->slot_taken) return;
    // Host_ClientStuffText takes no client argument and works on current_client, so that is
    // switched for the call and put back. The "%s" keeps percent signs in the program's text from
    // being read as formats.
    client_slot_t* saved = current_client;
    current_client = slot;
    Host_ClientStuffText("%s", text);
    current_client = saved;
}

void PF_EntitiesInRadius() {
    float point[3];
    VectorCopy(ArgVector(0), point);
    float radius = ArgFloat(1);
    // Matches are linked through chain_next, each in front of the one before, so the highest
    // entity number comes first and 0 ends the list. A later call rewrites the links, so a program
    // must finish walking one chain before asking for another.
    prog_entity_t chain = 0;
    for (int n = 1; n < server_level.num_edicts; n++) {
        edict_rec_t* edict = EDICT_NUM(n);
        if (edict->is_free || edict->v.solid_kind == static_cast<float>(SOLID_PASS_THROUGH)) continue;
        float centre[3], delta[3];
        // Distance is measured to the middle of the box, so a large entity can touch the sphere
        // and still be left out.
        BoxCentre(edict, centre);
        VectorSubtract(point, centre, delta);
        if (std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]) > radius) continue;
        edict->v.chain_next = chain;
        chain = EDICT_TO_PROG(edict);
    }
    ReturnWord(chain);
}

void PF_PrintAll() { Host_BroadcastPrint("%s", PF_JoinArgs(0)); }

// 24 and 73: a text on one client's reliable stream.
void PrintToClient(void (*write)(sizebuf*, const char*)) {
    int number = ArgEntityNumber(0);
    // Joining starts at argument 1 because argument 0 names the client.
    const char* text = PF_JoinArgs(1);
    client_slot_t* slot = SlotOfNumber(number);
    if (!slot) {
        Console_Print("tried to sprint to a non-client\n");
        return;
    }
    // A player number whose slot is not taken is ignored quietly, unlike a number that is no
    // player at all, which is reported above.
    if (!slot->slot_taken) return;
    write(&slot->reliable_out, text);
}

void PF_PrintClient() { PrintToClient(Proto_WritePrint); }
void PF_PrintCentered() { PrintToClient(Proto_WriteCenterPrint); }

void PF_DeveloperPrint() { Console_DevPrint("%s", PF_JoinArgs(0)); }

void PF_FloatToString() {
    FormatNumber(number_text, sizeof(number_text), ArgFloat(0));
    ReturnEngineText(number_text);
}

void PF_VectorToString() {
    const float* v = ArgVector(0);
    Str_FormatBounded(number_text, sizeof(number_text), "'%5.1f %5.1f %5.1f'", static_cast<double>(v[0]),
                      static_cast<double>(v[1]), static_cast<double>(v[2]));
    ReturnEngineText(number_text);
}

void PF_DumpEdicts() { ED_PrintAll_f(); }
void PF_StatementTraceOn() { pr_trace_on = true; }
void PF_StatementTraceOff() { pr_trace_on = false; }
void PF_PrintEntity() { ED_PrintEdictNum(ArgEntityNumber(0)); }

void PF_MonsterStep() {
    edict_rec_t* self = Self();
    float yaw = ArgFloat(0), distance = ArgFloat(1);
    // An entity that neither stands, flies nor swims cannot step, and the program gets 0 without
    // any move being tried.
    if (!(IntegerFlags(self->v.state_flags) & (ENT_ON_GROUND | ENT_FLIES | ENT_SWIMS))) {
        ReturnFloat(0);
        return;
    }
    float move[3];
    SV_YawStepVector(yaw, distance, move);
    // The step may run touch functions, which change both.
    progs_function_t* running = pr_running_function;
    prog_entity_t saved_self = pr_global_struct->self_entity;
    ReturnFloat(static_cast<float>(SV_TryStepMove(self, move, true)));
    pr_running_function = running;
    pr_global_struct->self_entity = saved_self;
}

void PF_SettleToFloor() {
    edict_rec_t* self = Self();
    float end[3];
    VectorCopy(self->v.position, end);
    // Looks for a floor up to 256 units below. A trace that completes found nothing within that
    // reach, and one wholly in solid has no valid place to settle; both return 0 and leave the
    // entity as it was.
    end[2] -= 256;
    trace_result_t trace = SV_TraceMove(self->v.position, self->v.box_min, self->v.box_max, end, TRACE_ALL, self);
    if (trace.completed_fraction == 1 || trace.fully_solid) {
        ReturnFloat(0);
        return;
    }
    VectorCopy(trace.end_position, self->v.position);
    SV_RelinkEntity(self, false);
    // Flags are kept as a float in the program's fields, so they go to an integer to set the bit
    // and back again. Standing state is set only after the entity has been moved and relinked.
    self->v.state_flags = static_cast<float>(IntegerFlags(self->v.state_flags) | ENT_ON_GROUND);
    self->v.standing_on = trace.hit_entity ? EDICT_TO_PROG(trace.hit_entity) : 0;
    ReturnFloat(1);
}

void PF_SetLightStyle() {
    int style = PR_TruncToInt(ArgFloat(0));
    const char* pattern = ArgString(1);
    if (style < 0 || style >= MAX_LIGHTSTYLES) PR_RuntimeError("PF_SetLightStyle: bad style %i", style);
    // Stores the pointer, not a copy, so the program's string has to stay in place while the level
    // uses it.
    server_level.light_patterns[style] = pattern;
    // Outside the active phase the pattern is only recorded; once the level is active, connected
    // clients are told of the change at once.
    if (server_level.phase != LEVEL_ACTIVE) return;
    for (int i = 0; i < server_persistent.player_slots; i++) {
        client_slot_t* slot = &server_persistent.client_slots[i];
        if (slot->slot_taken || slot->in_game) Proto_WriteLightStyle(&slot->reliable_out, style, pattern);
    }
}

void PF_RoundInt() {
    float x = ArgFloat(0);
    // Halves move away from zero: 2.5 becomes 3 and -2.5 becomes -3. The offset follows the sign
    // because the conversion cuts towards zero.
    ReturnFloat(static_cast<float>(x > 0 ? PR_TruncToInt(x + 0.5f) : PR_TruncToInt(x - 0.5f)));
}

void PF_RoundDown() { ReturnFloat(std::floor(ArgFloat(0))); }
void PF_RoundUp() { ReturnFloat(std::ceil(ArgFloat(0))); }
void PF_OnSolidGround() { ReturnFloat(static_cast<float>(SV_IsOnSolidGround(ArgEdict(0)))); }
void PF_ContentsAt() { ReturnFloat(static_cast<float>(SV_ContentsAtPoint(ArgVector(0)))); }
void PF_Absolute() { ReturnFloat(std::fabs(ArgFloat(0))); }

void PF_AutoAim() {
    edict_rec_t* edict = ArgEdict(0);
    const float zero[3] = {0, 0, 0};
    const float* forward = pr_global_struct->axis_forward;
    float start[3], end[3];
    VectorCopy(edict->v.position, start);
    // Shots are traced from 20 units above the entity's position.
    start[2] += 20;

    // Straight ahead first.
    VectorMultiplyAdd(start, 2048, forward, end);
    trace_result_t trace = SV_TraceMove(start, zero, zero, end, TRACE_ALL, edict);
    if (trace.hit_entity && trace.hit_entity->v.damage_mode == DAMAGE_AIM && !TeamMates(edict, trace.hit_entity)) {
        ReturnVector(forward);
        return;
    }

    float best_direction[3];
    VectorCopy(forward, best_direction);
    // Serves as the least dot product allowed and then as the best so far. If it starts at 0.93
    // and a target at 0.95 is accepted, later ones need at least 0.95, so the target nearest the
    // line of sight wins.
    float best_dot = sv_aim.number;
    edict_rec_t* best = nullptr;
    for (int n = 1; n < server_level.num_edicts; n++) {
        edict_rec_t* check = EDICT_NUM(n);
        if (check->v.damage_mode != DAMAGE_AIM || check == edict || TeamMates(edict, check)) continue;
        float direction[3];
        BoxCentre(check, end);
        VectorSubtract(end, start, direction);
        VectorMakeUnit(direction);
        float dot = DotProduct(direction, forward);
        if (dot < best_dot) continue; // too far to turn
        // The trace comes last because it costs the most. A target counts only if the trace
        // strikes that very entity, meaning nothing stands in between.
        trace = SV_TraceMove(start, zero, zero, end, TRACE_ALL, edict);
        if (trace.hit_entity == check) {
            best_dot = dot;
            best = check;
        }
    }
    if (!best) {
        ReturnVector(best_direction);
        return;
    }
    float direction[3], aim[3];
    VectorSubtract(best->v.position, edict->v.position, direction);
    // Keeps the shooter's heading and takes just the height from the target. With forward (1, 0,
    // 0) and a target at (100, 20, 30), aim becomes (100, 0, 30) before scaling to unit length, so
    // the sideways 20 is not corrected.
    VectorScaleTo(forward, DotProduct(direction, forward), aim);
    aim[2] = direction[2];
    VectorMakeUnit(aim);
    ReturnVector(aim);
}

void PF_CvarValue() { ReturnFloat(Cvar_ValueOf(ArgString(0))); }

void PF_QueueLocalCommand() { Cbuf_AddText(ArgString(0)); }

void PF_NextEntity() {
    // Starts after the given entity and skips freed ones, so feeding each result back in walks the
    // live entities until 0 comes back.
    for (int n = ArgEntityNumber(0) + 1; n < server_level.num_edicts; n++) {
        edict_rec_t* edict = EDICT_NUM(n);
        if (!edict->is_free) {
            ReturnEdict(edict);
            return;
        }
    }
    ReturnWord(0);
}

void PF_SpawnParticles() {
    SV_SendParticle(ArgVector(0), ArgVector(1), PR_TruncToInt(ArgFloat(2)), PR_TruncToInt(ArgFloat(3)));
}

void PF_VectorToAngles() {
    const float* v = ArgVector(0);
    float yaw, pitch;
    // A vector without a horizontal part has no yaw, so it is set to 0 and pitch is straight up or
    // down. A zero vector also lands here and gets 270.
    if (v[0] == 0 && v[1] == 0) {
        yaw = 0;
        pitch = v[2] > 0 ? 90 : 270;
    } else {
        yaw = WholeDegrees(v[1], v[0]);
        if (yaw < 0) yaw += 360;
        float horizontal = std::sqrt(v[0] * v[0] + v[1] * v[1]);
        // Pitch is the angle above the horizontal, brought into 0 to 359: (1, 0, 1) gives 45 and
        // (1, 0, -1) gives 315.
        pitch = WholeDegrees(v[2], horizontal);
        if (pitch < 0) pitch += 360;
    }
    const float angles[3] = {pitch, yaw, 0};
    ReturnVector(angles);
}

void PF_MsgByte() { Msg_PutByte(WriteDest(1), PR_TruncToInt(ArgFloat(1))); }
void PF_MsgShort() { Msg_PutShort(WriteDest(2), PR_TruncToInt(ArgFloat(1))); }
void PF_MsgLong() { Msg_PutLong(WriteDest(4), PR_TruncToInt(ArgFloat(1))); }
void PF_MsgCoord() { Msg_PutCoord(WriteDest(2), ArgFloat(1)); }
void PF_MsgAngle() { Msg_PutAngle(WriteDest(1), ArgFloat(1)); }
void PF_MsgString() {
    // The text is fetched before the destination because its length decides how much to reserve.
    // The extra byte is for the terminating zero.
    const char* text = ArgString(1);
    sizebuf* out = WriteDest(static_cast<int>(std::strlen(text)) + 1);
    Msg_PutString(out, text);
}
void PF_MsgEntity() {
    // The entity is checked before room is reserved for its number.
    int number = ArgEntityNumber(1);
    sizebuf* out = WriteDest(2);
    Msg_PutShort(out, number);
}

// Hands the name back and does nothing else; it serves both file precache numbers, 68 and 77.
void PF_PrecacheFileStub() { ReturnWord(ArgWord(0)); }

void PF_ConvertToStatic() {
    edict_rec_t* edict = ArgEdict(0);
    // Copies what clients need to show the entity into the signon buffer and then frees the edict,
    // so the server no longer runs it. The fields must be read before the edict is freed.
    proto_entity_state_t state{};
    state.model = SV_ModelIndex(PR_GetStringChecked(edict->v.model_path));
    state.frame = PR_TruncToInt(edict->v.anim_frame);
    state.colormap = PR_TruncToInt(edict->v.color_map_index);
    state.skin = PR_TruncToInt(edict->v.skin_number);
    VectorCopy(edict->v.position, state.origin);
    VectorCopy(edict->v.angles, state.angles);
    Proto_WriteSpawnStatic(&server_level.signon_buffer, state);
    ED_FreeEdict(edict);
}

void PF_QueueLevelChange() {
    // One request is enough: once the flag is set, further calls change nothing, so several
    // triggers in one frame queue a single command.
    if (server_persistent.level_change_queued) return;
    server_persistent.level_change_queued = 1;
    const char* name = ArgString(0);
    // The name comes from map text: it must not end the quotes or the command.
    if (!LevelNameFitsCommand(name)) {
        Console_Print("Refusing level change to a bad map name\n");
        return;
    }
    Cbuf_AddText(("changelevel \"" + std::string(name) + "\"\n").c_str());
}

void PF_SetCvar() {
    const char* name = ArgString(0);
    const char* value = ArgString(1);
    // The third argument is optional. When given, it replaces the variable's notify flag before
    // the value is set, and an unknown name ends the call there.
    if (pr_arg_count > 2) {
        cvar_rec_t* variable = Cvar_Lookup(name);
        if (!variable) {
            Console_Print("Cvar_Set: variable %s not found\n", name);
            return;
        }
        variable->notify_flag = PR_TruncToInt(ArgFloat(2));
    }
    Cvar_Set(name, value);
}

void PF_StaticAmbientSound() {
    const float* position = ArgVector(0);
    const char* sample = ArgString(1);
    int index = 0;
    while (index < PRECACHE_SLOTS && server_level.sound_names[index] &&
           std::strcmp(server_level.sound_names[index], sample) != 0)
        index++;
    // Unlike PF_AssignModel, a sound that was not precached only prints a message, and the level
    // goes on without it.
    if (index == PRECACHE_SLOTS || !server_level.sound_names[index]) {
        Console_Print("no precache: %s\n", sample);
        return;
    }
    Proto_WriteSpawnStaticSound(&server_level.signon_buffer, position, index, PR_TruncToInt(ArgFloat(2) * 255),
                                ArgFloat(3));
}

void PF_LoadSpawnParms() {
    client_slot_t* slot = SlotOfNumber(ArgEntityNumber(0));
    if (!slot) PR_RuntimeError("Entity is not a client");
    // The size is that of the program's globals, so saved_parms must hold at least as many bytes.
    std::memcpy(pr_global_struct->spawn_parm, slot->saved_parms, sizeof(pr_global_struct->spawn_parm));
}

} // namespace

// Turns the current entity towards target_yaw by at most turn_rate per call, the shorter way
// round. Needs no arguments, as it works from the entity's own fields.
void PF_TurnToIdealYaw() {
    edict_rec_t* self = Self();
    float current = AngleWrap(self->v.angles[1]);
    float target = self->v.target_yaw;
    float speed = self->v.turn_rate;
    if (current == target) return;
    float move = target - current;
    // A difference of half a turn or more is replaced by the way round the other side. From 350 to
    // 10 the difference is -340, which becomes 20; with a rate of 15 the entity turns 15 in this
    // call.
    if (target > current) {
        if (move >= 180) move -= 360;
    } else {
        if (move <= -180) move += 360;
    }
    if (move > 0) {
        if (move > speed) move = speed;
    } else {
        if (move < -speed) move = -speed;
    }
    self->v.angles[1] = AngleWrap(current + move);
}

// The position in this list is the number a program calls, so entries must not be moved, and
// unused numbers need PF_Unimplemented to hold their place. Some functions appear twice: 75 and 76
// repeat 20 and 19, and 53 repeats 52.
const builtin_t pr_engine_builtins[BUILTIN_COUNT] = {
    PF_Unimplemented,      // 0
    PF_ComputeViewAxes,    // 1
    PF_SetPosition,        // 2
    PF_AssignModel,        // 3
    PF_SetBox,             // 4
    PF_Unimplemented,      // 5
    PF_DebugBreak,         // 6
    PF_RandomFraction,     // 7
    PF_EntitySound,        // 8
    PF_UnitVector,         // 9
    PF_GameError,          // 10
    PF_EntityError,        // 11
    PF_VectorLength,       // 12
    PF_VectorToYaw,        // 13
    PF_NewEntity,          // 14
    PF_DeleteEntity,       // 15
    PF_TraceSegment,       // 16
    PF_PickVisibleClient,  // 17
    PF_Find,               // 18
    PF_precache_sound,     // 19
    PF_precache_model,     // 20
    PF_ClientCommandText,  // 21
    PF_EntitiesInRadius,   // 22
    PF_PrintAll,           // 23
    PF_PrintClient,        // 24
    PF_DeveloperPrint,     // 25
    PF_FloatToString,      // 26
    PF_VectorToString,     // 27
    PF_DumpEdicts,         // 28
    PF_StatementTraceOn,   // 29
    PF_StatementTraceOff,  // 30
    PF_PrintEntity,        // 31
    PF_MonsterStep,        // 32
    PF_Unimplemented,      // 33
    PF_SettleToFloor,      // 34
    PF_SetLightStyle,      // 35
    PF_RoundInt,           // 36
    PF_RoundDown,          // 37
    PF_RoundUp,            // 38
    PF_Unimplemented,      // 39
    PF_OnSolidGround,      // 40
    PF_ContentsAt,         // 41
    PF_Unimplemented,      // 42
    PF_Absolute,           // 43
    PF_AutoAim,            // 44
    PF_CvarValue,          // 45
    PF_QueueLocalCommand,  // 46
    PF_NextEntity,         // 47
    PF_SpawnParticles,     // 48
    PF_TurnToIdealYaw,     // 49
    PF_Unimplemented,      // 50
    PF_VectorToAngles,     // 51
    PF_MsgByte,            // 52
    PF_MsgByte,            // 53
    PF_MsgShort,           // 54
    PF_MsgLong,            // 55
    PF_MsgCoord,           // 56
    PF_MsgAngle,           // 57
    PF_MsgString,          // 58
    PF_MsgEntity,          // 59
    PF_Unimplemented,      // 60
    PF_Unimplemented,      // 61
    PF_Unimplemented,      // 62
    PF_Unimplemented,      // 63
    PF_Unimplemented,      // 64
    PF_Unimplemented,      // 65
    PF_Unimplemented,      // 66
    SV_MoveToGoalBuiltin,  // 67
    PF_PrecacheFileStub,   // 68
    PF_ConvertToStatic,    // 69
    PF_QueueLevelChange,   // 70
    PF_Unimplemented,      // 71
    PF_SetCvar,            // 72
    PF_PrintCentered,      // 73
    PF_StaticAmbientSound, // 74
    PF_precache_model,     // 75
    PF_precache_sound,     // 76
    PF_PrecacheFileStub,   // 77
    PF_LoadSpawnParms,     // 78
};

// The working copy, which can be changed while pr_engine_builtins stays constant as its source. It
// starts zeroed and is filled by the initialiser below.
builtin_t pr_builtin_table[BUILTIN_COUNT] = {};

namespace {
// Filled before main, so that the table is the engine's from the first frame.
[[maybe_unused]] const bool builtins_installed = (PR_InstallEngineBuiltins(), true);
} // namespace

// Copies the whole table, so any entry replaced since the last install goes back to the engine's
// function.
void PR_InstallEngineBuiltins() { std::memcpy(pr_builtin_table, pr_engine_builtins, sizeof(pr_builtin_table)); }

// Besides the table, this empties the shared text and scratch buffers. Strings handed out from
// number_text read as empty afterwards.
void PR_ResetBuiltins() {
    PR_InstallEngineBuiltins();
    join_text[0] = 0;
    number_text[0] = 0;
    SZ_Reset(&scratch_buffer);
}
