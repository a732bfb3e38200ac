// The fixed layouts of the game program: the file format of progs.dat, its opcodes and value
// types, and the system globals and entity variables the engine reads and writes by position.
// Shared with the bytecode assembler, so nothing here may depend on the engine.
#pragma once

#include <cstddef>
#include <cstdint>

using string_t = int32_t;      // string value: offset into the string area, or an engine string
using func_t = int32_t;        // index into the function table; 0 is none
using prog_entity_t = int32_t; // byte offset of the edict from the first edict; 0 is the world

// One 32-bit word of the globals or of an edict's variable block.
union prog_word_t {
    // Both members view the same 32 bits, so the value's type decides which one may be read. A
    // float 1.0 reads as 1065353216 through i, and a float -0.0 equals zero through f but is
    // nonzero through i.
    float f;
    int32_t i;
};
// Word indices turn into byte offsets by multiplying by 4 throughout the layouts below, which
// holds only while a word is exactly four bytes.
static_assert(sizeof(prog_word_t) == 4);

// Counterparts of the first two header words. Both are literals: the layout number is not computed
// from the structs below, so changing a struct leaves it as it is and programs built for the old
// layout still carry the same value.
constexpr int32_t PROGS_VERSION = 6;
constexpr int32_t PROGS_LAYOUT_CRC = 5927;

// File records, all little-endian.
constexpr int PROGS_HEADER_WORDS = 15;
// 15 words of 4 bytes give 60, the size of progs_header_t, which has 15 int32_t members and no
// padding.
constexpr int PROGS_HEADER_SIZE = PROGS_HEADER_WORDS * 4;
// One 16-bit opcode and three 16-bit operands: 4 * 2 = 8 bytes.
constexpr int PROGS_STATEMENT_SIZE = 8;
// Two 16-bit words and one 32-bit name offset: 2 + 2 + 4 = 8 bytes.
constexpr int PROGS_DEF_SIZE = 8;
// Seven 32-bit members followed by the eight bytes of parm_widths: 7 * 4 + 8 = 36.
constexpr int PROGS_FUNCTION_SIZE = 36;
// This one limit shows in three places that must agree: the length of parm_widths, the args array
// of program_globals_t, and the opcodes OP_CALL0 to OP_CALL8.
constexpr int PROGS_MAX_PARMS = 8;

// Header word positions.
enum progs_header_word_t : int {
    // Positions count up from 0 in the member order of progs_header_t, so a header read as an
    // array of words and one read as the struct agree. A member added or moved in one has to be
    // added or moved in the other.
    PH_FORMAT_VERSION,
    PH_LAYOUT_CRC,
    PH_STATEMENTS_OFFSET,
    PH_STATEMENT_COUNT,
    PH_GLOBALDEFS_OFFSET,
    PH_GLOBALDEF_COUNT,
    PH_FIELDDEFS_OFFSET,
    PH_FIELDDEF_COUNT,
    PH_FUNCTIONS_OFFSET,
    PH_FUNCTION_COUNT,
    PH_STRINGS_OFFSET,
    PH_STRINGS_SIZE,
    PH_GLOBALS_OFFSET,
    PH_GLOBAL_COUNT,
    // The last position is 14, which matches PROGS_HEADER_WORDS being 15.
    PH_ENTITY_FIELD_COUNT,
};

// After the version and layout words, each section of the file is described by a pair: where it
// starts, in bytes from the start of the file, and how much it holds. The second number counts
// records, except for the strings, where it is a size in bytes. The final word stands alone and
// has no offset.
struct progs_header_t {
    int32_t format_version;
    int32_t layout_crc;
    int32_t statements_offset;
    int32_t statement_count;
    int32_t globaldefs_offset;
    int32_t globaldef_count;
    int32_t fielddefs_offset;
    int32_t fielddef_count;
    int32_t functions_offset;
    int32_t function_count;
    int32_t strings_offset;
    int32_t strings_size;
    int32_t globals_offset;
    int32_t global_count;
    int32_t entity_field_count;
};

// The operands have no fixed meaning of their own. Index PR_OPCODE_OPERANDS with the opcode to
// learn which are used, how many global words each covers, and which is a branch.
struct progs_statement_t {
    uint16_t opcode;
    // Signed, so a branch operand can be negative. Read as a plain int16_t, an operand reaches
    // global word 32767 at most, while the offset of a progs_def_t is unsigned and goes up to
    // 65535.
    int16_t operand_a;
    int16_t operand_b;
    int16_t operand_c;
};

// One record format serves both the global definitions and the entity field definitions. Which
// area the offset counts into depends on the section the record came from, not on anything in the
// record.
struct progs_def_t {
    uint16_t value_type; // PT_*, with DEF_SAVEGLOBAL
    uint16_t offset;     // word offset into the globals or the entity variables
    // Byte offset into the strings section, unlike the word offset above it.
    int32_t name_offset;
};

// A function either has code, starting at entry_statement, or is a built-in. For example,
// entry_statement -67 means built-in 67, so the sign has to be tested before the number is used as
// a statement index.
struct progs_function_t {
    int32_t entry_statement; // < 0: minus the built-in number
    // Start of the function's run of global words, which is local_count words long and holds its
    // parameters and then its locals.
    int32_t first_parm_global;
    int32_t local_count;
    int32_t profile_count;
    int32_t name_offset;
    int32_t file_offset;
    int32_t parm_count;
    // Words taken by each parameter, of which the first parm_count entries count. A vector
    // followed by a float has widths 3 and 1 and fills 4 consecutive words from first_parm_global,
    // whereas the caller's argument slots are always 3 words apart. An index of 8 or more would
    // run past the array and the record.
    uint8_t parm_widths[PROGS_MAX_PARMS];
};

// Value types.
enum : uint16_t {
    // These numbers are stored in the file's definitions, so they cannot be reordered. They run
    // without gaps from 0 to PT_COUNT - 1.
    PT_VOID = 0,
    PT_STRING = 1,
    PT_FLOAT = 2,
    PT_VECTOR = 3,
    PT_ENTITY = 4,
    PT_FIELD = 5,
    PT_FUNCTION = 6,
    PT_POINTER = 7,
};
constexpr int PT_COUNT = 8;
// The top bit of a definition's value_type, sharing the word with the type. Clear it before
// comparing types or calling PR_TypeWords: a saved vector is stored as 32768 + 3 = 32771, which
// the function would take for an unknown type and count as one word instead of three.
constexpr uint16_t DEF_SAVEGLOBAL = 1u << 15;

// Words a value of the type takes; unknown types take one.
constexpr int PR_TypeWords(int type) { return type == PT_VECTOR ? 3 : 1; }

// Opcodes.
enum : uint16_t {
    // Opcode numbers are part of the file format and also index PR_OPCODE_NAMES and
    // PR_OPCODE_OPERANDS. Inserting one in the middle would renumber everything after it and shift
    // both tables out of step. Since this one is 0, a statement of all zero bytes decodes as
    // OP_DONE.
    OP_DONE,
    OP_MUL_F,
    OP_MUL_V,
    OP_MUL_FV,
    OP_MUL_VF,
    OP_DIV,
    OP_ADD_F,
    OP_ADD_V,
    OP_SUB_F,
    OP_SUB_V,
    OP_EQ_F,
    OP_EQ_V,
    OP_EQ_S,
    OP_EQ_E,
    OP_EQ_FNC,
    OP_NE_F,
    OP_NE_V,
    OP_NE_S,
    OP_NE_E,
    OP_NE_FNC,
    OP_LE,
    OP_GE,
    OP_LT,
    OP_GT,
    // The six field reads take an entity in operand a and a field in b and put the value in c.
    // They differ in the type they read, and only the vector form writes three words.
    OP_INDIRECT_F,
    OP_INDIRECT_V,
    OP_INDIRECT_S,
    OP_INDIRECT_ENT,
    OP_INDIRECT_FLD,
    OP_INDIRECT_FNC,
    // Produces a one-word pointer to an entity's field, which the OP_STOREP_* opcodes then take as
    // their operand b. Writing a field therefore takes two statements, where reading one takes a
    // single OP_INDIRECT_*.
    OP_ADDRESS,
    // Stores copy from operand a to the global words at b, so the destination is b, not c as in
    // the arithmetic opcodes.
    OP_STORE_F,
    OP_STORE_V,
    OP_STORE_S,
    OP_STORE_ENT,
    OP_STORE_FLD,
    OP_STORE_FNC,
    // Here operand b is a global holding a pointer, and the value goes where it points. That is
    // why OP_STOREP_V has widths 3 and 1, while OP_STORE_V has 3 and 3.
    OP_STOREP_F,
    OP_STOREP_V,
    OP_STOREP_S,
    OP_STOREP_ENT,
    OP_STOREP_FLD,
    OP_STOREP_FNC,
    OP_RETURN,
    // The tests differ by type because zero does: a float has to be compared as a float, and a
    // vector over three words. Operand b is unused and the result goes to c.
    OP_NOT_F,
    OP_NOT_V,
    OP_NOT_S,
    OP_NOT_ENT,
    OP_NOT_FNC,
    // Operand a is the condition and b the branch. OP_GOTO has no condition and keeps its branch
    // in a.
    OP_IF,
    OP_IFNOT,
    // The nine calls are consecutive, so the argument count is the opcode minus OP_CALL0: OP_CALL3
    // is 54 and 54 - 51 = 3. Keep them together and in order.
    OP_CALL0,
    OP_CALL1,
    OP_CALL2,
    OP_CALL3,
    OP_CALL4,
    OP_CALL5,
    OP_CALL6,
    OP_CALL7,
    OP_CALL8,
    OP_STATE,
    OP_GOTO,
    OP_AND,
    OP_OR,
    OP_BITAND,
    OP_BITOR,
};
// One more than the last opcode, OP_BITOR, which is 65. An opcode from a file has to be below this
// before it may index either table.
constexpr int OPCODE_COUNT = 66;

// The names the statement trace prints; the six field reads share one.
inline constexpr const char* PR_OPCODE_NAMES[OPCODE_COUNT] = {
    "DONE",     "MUL_F",    "MUL_V",    "MUL_FV",    "MUL_VF",    "DIV",       "ADD_F",   "ADD_V",
    "SUB_F",    "SUB_V",    "EQ_F",     "EQ_V",      "EQ_S",      "EQ_E",      "EQ_FNC",  "NE_F",
    "NE_V",     "NE_S",     "NE_E",     "NE_FNC",    "LE",        "GE",        "LT",      "GT",
    "INDIRECT", "INDIRECT", "INDIRECT", "INDIRECT",  "INDIRECT",  "INDIRECT",  "ADDRESS", "STORE_F",
    "STORE_V",  "STORE_S",  "STORE_ENT", "STORE_FLD", "STORE_FNC", "STOREP_F", "STOREP_V", "STOREP_S",
    "STOREP_ENT", "STOREP_FLD", "STOREP_FNC", "RETURN", "NOT_F",  "NOT_V",     "NOT_S",   "NOT_ENT",
    "NOT_FNC",  "IF",       "IFNOT",    "CALL0",     "CALL1",     "CALL2",     "CALL3",   "CALL4",
    "CALL5",    "CALL6",    "CALL7",    "CALL8",     "STATE",     "GOTO",      "AND",     "OR",
    "BITAND",   "BITOR",
};

// Words of globals each operand of an opcode touches: 0 unused, 1 or 3 words; a branch is
// OPERAND_BRANCH.
constexpr int8_t OPERAND_BRANCH = -1;
// A nonzero width w at operand n covers globals n to n + w - 1, so the operand fits when n + w is
// at most the global count: a vector at word 90 needs at least 93 globals. OPERAND_BRANCH has to
// be told apart first, since such an operand is a distance in statements and not a global index.
struct opcode_operands_t {
    // Signed, to hold the -1 of OPERAND_BRANCH.
    int8_t a, b, c;
};
// Rows follow the opcode order exactly. The array has a fixed size, so a surplus row fails to
// compile, but a forgotten one would shift the later rows and leave a zero row at the end, read as
// an opcode without operands. The call rows list just the function word, because arguments travel
// in the fixed argument globals.
inline constexpr opcode_operands_t PR_OPCODE_OPERANDS[OPCODE_COUNT] = {
    {3, 0, 0}, // DONE
    {1, 1, 1}, {3, 3, 1}, {1, 3, 3}, {3, 1, 3}, {1, 1, 1}, // MUL_F MUL_V MUL_FV MUL_VF DIV
    {1, 1, 1}, {3, 3, 3}, {1, 1, 1}, {3, 3, 3},            // ADD_F ADD_V SUB_F SUB_V
    {1, 1, 1}, {3, 3, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, // EQ_*
    {1, 1, 1}, {3, 3, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, // NE_*
    {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1},            // LE GE LT GT
    {1, 1, 1}, {1, 1, 3}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, // INDIRECT_*
    {1, 1, 1},                                             // ADDRESS
    {1, 1, 0}, {3, 3, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, // STORE_*
    {1, 1, 0}, {3, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, // STOREP_*
    {3, 0, 0},                                             // RETURN
    {1, 0, 1}, {3, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, // NOT_*
    {1, OPERAND_BRANCH, 0}, {1, OPERAND_BRANCH, 0},        // IF IFNOT
    {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0},
    {1, 0, 0}, // CALL0..CALL8
    {1, 1, 0}, // STATE
    {OPERAND_BRANCH, 0, 0}, // GOTO
    {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, // AND OR BITAND BITOR
};

// Fixed global words.
constexpr int GLOBAL_RESULT = 1;
// Argument n starts at word 4 + 3 * n: argument 2 at word 10, and argument 7 at word 25, ending at
// 27, right before self_entity at 28.
constexpr int GLOBAL_ARG0 = 4;
// Each argument slot has room for a vector. A one-word argument uses the first word of its slot
// and the next argument still starts three words on.
constexpr int GLOBAL_ARG_WORDS = 3;

// The fixed start of the globals area.
struct program_globals_t {
    // Occupies word 0 so that the result starts at word 1, as GLOBAL_RESULT says. It has no entry
    // in PROGS_FIXED_GLOBALS.
    int32_t reserved;
    // Typed as floats, but a string, entity or function result is an integer in the first of these
    // words and has to be read as one, through prog_word_t.
    float result[3];
    float args[8][3];
    // Entity words hold byte offsets from the first edict, not edict numbers, so they must be
    // converted before they can index anything.
    prog_entity_t self_entity;
    prog_entity_t other_entity;
    prog_entity_t world_entity;
    float server_time;
    float frame_interval;
    float retouch_frames;
    string_t level_map_name;
    float deathmatch_mode;
    float coop_mode;
    float teamplay_mode;
    float episode_flags;
    float secrets_total;
    float monsters_total;
    float secrets_found;
    float monsters_killed;
    float spawn_parm[16];
    // The axes are stored forward, up, right. Code that fills them as one block in the more usual
    // forward, right, up order would swap the last two.
    float axis_forward[3];
    float axis_up[3];
    float axis_right[3];
    // The result of a trace, spread over 13 words from here to tr_in_water. The yes-or-no values
    // are floats too, like every number the program computes with.
    float tr_all_solid;
    float tr_start_solid;
    float tr_fraction;
    float tr_end_position[3];
    float tr_plane_normal[3];
    float tr_plane_distance;
    prog_entity_t tr_hit_entity;
    float tr_in_open;
    float tr_in_water;
    prog_entity_t message_target;
    // From here to the end are function table indices, words 82 to 91. An index of 0 means the
    // program has no such function, so test it before a call.
    func_t main_fn;
    func_t frame_start_fn;
    func_t player_pre_think_fn;
    func_t player_post_think_fn;
    func_t client_kill_fn;
    func_t client_connect_fn;
    func_t client_spawn_fn;
    func_t client_disconnect_fn;
    func_t new_parms_fn;
    func_t change_parms_fn;
};
// Written out by hand so that the assert below catches a member added or removed above.
constexpr int PROGRAM_GLOBALS_WORDS = 92;
static_assert(sizeof(program_globals_t) == PROGRAM_GLOBALS_WORDS * 4);

// The fixed start of every edict's variable block.
struct entity_vars_t {
    float model_number;
    float world_box_min[3];
    float world_box_max[3];
    float local_clock;
    // Holds a MOVETYPE_* value as a float, and solid_kind below holds a SOLID_* value. Convert to
    // int before a switch or comparison by kind.
    float motion_kind;
    float solid_kind;
    float position[3];
    float previous_position[3];
    float linear_velocity[3];
    float angles[3];
    float spin_velocity[3];
    float view_kick[3];
    string_t spawn_class;
    string_t model_path;
    float anim_frame;
    float skin_number;
    float effect_bits;
    float box_min[3];
    float box_max[3];
    float box_size[3];
    // Four handlers, each an index into the function table, with 0 for none.
    func_t touch_fn;
    func_t use_fn;
    func_t think_fn;
    func_t blocked_fn;
    float think_time;
    // As in every entity word, 0 is the world, so this value alone cannot tell "standing on the
    // world" from "never set".
    prog_entity_t standing_on;
    float hit_points;
    float score;
    float active_weapon;
    string_t weapon_model_path;
    float weapon_anim_frame;
    float shown_ammo;
    float shells_count;
    float nails_count;
    float rockets_count;
    float cells_count;
    float item_bits;
    float damage_mode;
    prog_entity_t chain_next;
    float death_state;
    float eye_offset[3];
    float attack_button;
    float spare_button;
    float jump_button;
    float impulse_code;
    float force_view_angles;
    float look_angles[3];
    float ideal_view_pitch;
    string_t player_name;
    prog_entity_t hostile_entity;
    // A set of ENT_* bits kept in a float. To change a bit, convert to int, apply the operation
    // and convert back. Floats hold integers exactly up to 16777216, far above the highest flag,
    // 4096.
    float state_flags;
    float color_map_index;
    float team_number;
    float hit_points_max;
    float teleport_until;
    float armor_factor;
    float armor_points;
    float immersion_level;
    float immersion_contents;
    float target_yaw;
    float turn_rate;
    prog_entity_t attached_entity;
    prog_entity_t move_goal;
    float spawn_bits;
    string_t trigger_target;
    string_t trigger_name;
    float damage_taken;
    float damage_absorbed;
    prog_entity_t damage_source;
    prog_entity_t owner_entity;
    float move_direction[3];
    string_t message_text;
    float sound_set;
    string_t noise_path[4];
};
// The fixed variables are words 0 to 104. Fields a program adds for itself come after them, so
// this is also the first word not given a meaning here.
constexpr int ENTITY_VARS_WORDS = 105;
static_assert(sizeof(entity_vars_t) == ENTITY_VARS_WORDS * 4);

// Enumerations kept in entity words.
enum : int {
    // Stored in motion_kind. The values are shared with compiled programs, so they are fixed even
    // where a new kind would sort better elsewhere.
    MOVETYPE_FIXED = 0,
    MOVETYPE_TURN_FREE = 1,
    MOVETYPE_TURN_CLIPPED = 2,
    MOVETYPE_PLAYER = 3,
    MOVETYPE_MONSTER_STEP = 4,
    MOVETYPE_AIRBORNE = 5,
    MOVETYPE_FALLING = 6,
    MOVETYPE_PUSH = 7,
    MOVETYPE_GHOST = 8,
    MOVETYPE_PROJECTILE = 9,
    MOVETYPE_BOUNCING = 10,
};
enum : int {
    // Stored in solid_kind. An edict whose variables are all zero is therefore SOLID_PASS_THROUGH
    // and MOVETYPE_FIXED.
    SOLID_PASS_THROUGH = 0,
    SOLID_TOUCH_ONLY = 1,
    SOLID_BLOCK_BOX = 2,
    SOLID_SLIDING_BOX = 3,
    SOLID_BSP = 4,
};
enum : int {
    // Bits of state_flags, each a separate power of two, so they combine: a monster on the ground
    // has 32 + 512 = 544.
    ENT_FLIES = 1,
    ENT_SWIMS = 2,
    ENT_CONVEYOR = 4,
    ENT_IS_CLIENT = 8,
    ENT_IN_WATER = 16,
    ENT_IS_MONSTER = 32,
    ENT_GOD_MODE = 64,
    ENT_NO_TARGET = 128,
    ENT_IS_ITEM = 256,
    ENT_ON_GROUND = 512,
    ENT_PARTIAL_GROUND = 1024,
    ENT_WATER_JUMP = 2048,
    ENT_JUMP_RELEASED = 4096,
};
// A bit of effect_bits, not an effect number, so it is tested with a mask and other bits may be
// set beside it.
constexpr int EFFECT_MUZZLE_FLASH = 2;

// Map entities flagged out for a skill or for deathmatch.
enum : int {
    // Bits of spawn_bits, where each one set excludes the entity: 256 + 2048 = 2304 keeps it out
    // of easy games and out of deathmatch. The same numbers mean other things in state_flags,
    // where 256 is ENT_IS_ITEM, so the two words must not be mixed. The bits below 256 are not
    // used by this set.
    SPAWN_NOT_EASY = 256,
    SPAWN_NOT_MEDIUM = 512,
    SPAWN_NOT_HARD = 1024,
    SPAWN_NOT_DEATHMATCH = 2048,
};

// The definitions of the fixed words, in word order; vectors also get "_x", "_y", "_z" defs
// from whoever writes a program.
struct progs_fixed_def_t {
    // A real C string, unlike the name_offset of a progs_def_t. Whoever writes a program has to
    // put the name into the strings section and store its offset.
    const char* name;
    uint16_t value_type;
    uint16_t offset;
};

// Turns a member's byte offset into a word offset: args[3] lies at byte 52, which gives word 13.
// Taking it from the struct keeps the table in step when members move.
#define PROGS_G(member) static_cast<uint16_t>(offsetof(program_globals_t, member) / 4)
// Vectors have one entry here, placed at their first word. The argument slots are listed as
// vectors whatever is passed in them, to cover all three words. The names of the spawn parameters
// count from 1 while the array counts from 0, so spawn_parm1 is spawn_parm[0].
inline constexpr progs_fixed_def_t PROGS_FIXED_GLOBALS[] = {
    {"GLOBAL_RESULT", PT_VECTOR, PROGS_G(result)},
    {"GLOBAL_ARG0", PT_VECTOR, PROGS_G(args[0])},
    {"GLOBAL_ARG1", PT_VECTOR, PROGS_G(args[1])},
    {"GLOBAL_ARG2", PT_VECTOR, PROGS_G(args[2])},
    {"GLOBAL_ARG3", PT_VECTOR, PROGS_G(args[3])},
    {"GLOBAL_ARG4", PT_VECTOR, PROGS_G(args[4])},
    {"GLOBAL_ARG5", PT_VECTOR, PROGS_G(args[5])},
    {"GLOBAL_ARG6", PT_VECTOR, PROGS_G(args[6])},
    {"GLOBAL_ARG7", PT_VECTOR, PROGS_G(args[7])},
    {"self_entity", PT_ENTITY, PROGS_G(self_entity)},
    {"other_entity", PT_ENTITY, PROGS_G(other_entity)},
    {"world_entity", PT_ENTITY, PROGS_G(world_entity)},
    {"server_time", PT_FLOAT, PROGS_G(server_time)},
    {"frame_interval", PT_FLOAT, PROGS_G(frame_interval)},
    {"retouch_frames", PT_FLOAT, PROGS_G(retouch_frames)},
    {"level_map_name", PT_STRING, PROGS_G(level_map_name)},
    {"deathmatch_mode", PT_FLOAT, PROGS_G(deathmatch_mode)},
    {"coop_mode", PT_FLOAT, PROGS_G(coop_mode)},
    {"teamplay_mode", PT_FLOAT, PROGS_G(teamplay_mode)},
    {"episode_flags", PT_FLOAT, PROGS_G(episode_flags)},
    {"secrets_total", PT_FLOAT, PROGS_G(secrets_total)},
    {"monsters_total", PT_FLOAT, PROGS_G(monsters_total)},
    {"secrets_found", PT_FLOAT, PROGS_G(secrets_found)},
    {"monsters_killed", PT_FLOAT, PROGS_G(monsters_killed)},
    {"spawn_parm1", PT_FLOAT, PROGS_G(spawn_parm[0])},
    {"spawn_parm2", PT_FLOAT, PROGS_G(spawn_parm[1])},
    {"spawn_parm3", PT_FLOAT, PROGS_G(spawn_parm[2])},
    {"spawn_parm4", PT_FLOAT, PROGS_G(spawn_parm[3])},
    {"spawn_parm5", PT_FLOAT, PROGS_G(spawn_parm[4])},
    {"spawn_parm6", PT_FLOAT, PROGS_G(spawn_parm[5])},
    {"spawn_parm7", PT_FLOAT, PROGS_G(spawn_parm[6])},
    {"spawn_parm8", PT_FLOAT, PROGS_G(spawn_parm[7])},
    {"spawn_parm9", PT_FLOAT, PROGS_G(spawn_parm[8])},
    {"spawn_parm10", PT_FLOAT, PROGS_G(spawn_parm[9])},
    {"spawn_parm11", PT_FLOAT, PROGS_G(spawn_parm[10])},
    {"spawn_parm12", PT_FLOAT, PROGS_G(spawn_parm[11])},
    {"spawn_parm13", PT_FLOAT, PROGS_G(spawn_parm[12])},
    {"spawn_parm14", PT_FLOAT, PROGS_G(spawn_parm[13])},
    {"spawn_parm15", PT_FLOAT, PROGS_G(spawn_parm[14])},
    {"spawn_parm16", PT_FLOAT, PROGS_G(spawn_parm[15])},
    {"axis_forward", PT_VECTOR, PROGS_G(axis_forward)},
    {"axis_up", PT_VECTOR, PROGS_G(axis_up)},
    {"axis_right", PT_VECTOR, PROGS_G(axis_right)},
    {"tr_all_solid", PT_FLOAT, PROGS_G(tr_all_solid)},
    {"tr_start_solid", PT_FLOAT, PROGS_G(tr_start_solid)},
    {"tr_fraction", PT_FLOAT, PROGS_G(tr_fraction)},
    {"tr_end_position", PT_VECTOR, PROGS_G(tr_end_position)},
    {"tr_plane_normal", PT_VECTOR, PROGS_G(tr_plane_normal)},
    {"tr_plane_distance", PT_FLOAT, PROGS_G(tr_plane_distance)},
    {"tr_hit_entity", PT_ENTITY, PROGS_G(tr_hit_entity)},
    {"tr_in_open", PT_FLOAT, PROGS_G(tr_in_open)},
    {"tr_in_water", PT_FLOAT, PROGS_G(tr_in_water)},
    {"message_target", PT_ENTITY, PROGS_G(message_target)},
    {"main_fn", PT_FUNCTION, PROGS_G(main_fn)},
    {"frame_start_fn", PT_FUNCTION, PROGS_G(frame_start_fn)},
    {"player_pre_think_fn", PT_FUNCTION, PROGS_G(player_pre_think_fn)},
    {"player_post_think_fn", PT_FUNCTION, PROGS_G(player_post_think_fn)},
    {"client_kill_fn", PT_FUNCTION, PROGS_G(client_kill_fn)},
    {"client_connect_fn", PT_FUNCTION, PROGS_G(client_connect_fn)},
    {"client_spawn_fn", PT_FUNCTION, PROGS_G(client_spawn_fn)},
    {"client_disconnect_fn", PT_FUNCTION, PROGS_G(client_disconnect_fn)},
    {"new_parms_fn", PT_FUNCTION, PROGS_G(new_parms_fn)},
    {"change_parms_fn", PT_FUNCTION, PROGS_G(change_parms_fn)},
};
#undef PROGS_G

// The same conversion for the entity variables: position lies at byte 40, which gives word 10.
#define PROGS_F(member) static_cast<uint16_t>(offsetof(entity_vars_t, member) / 4)
// The type given is that of the value stored in the edict, so none of these entries is PT_FIELD.
// The offsets count from the start of an edict's variables, not from the globals. A member added
// to entity_vars_t needs its own entry here, since nothing ties the length of this table to the
// struct. The noise_path names count from 0, unlike those of the spawn parameters.
inline constexpr progs_fixed_def_t PROGS_FIXED_FIELDS[] = {
    {"model_number", PT_FLOAT, PROGS_F(model_number)},
    {"world_box_min", PT_VECTOR, PROGS_F(world_box_min)},
    {"world_box_max", PT_VECTOR, PROGS_F(world_box_max)},
    {"local_clock", PT_FLOAT, PROGS_F(local_clock)},
    {"motion_kind", PT_FLOAT, PROGS_F(motion_kind)},
    {"solid_kind", PT_FLOAT, PROGS_F(solid_kind)},
    {"position", PT_VECTOR, PROGS_F(position)},
    {"previous_position", PT_VECTOR, PROGS_F(previous_position)},
    {"linear_velocity", PT_VECTOR, PROGS_F(linear_velocity)},
    {"angles", PT_VECTOR, PROGS_F(angles)},
    {"spin_velocity", PT_VECTOR, PROGS_F(spin_velocity)},
    {"view_kick", PT_VECTOR, PROGS_F(view_kick)},
    {"spawn_class", PT_STRING, PROGS_F(spawn_class)},
    {"model_path", PT_STRING, PROGS_F(model_path)},
    {"anim_frame", PT_FLOAT, PROGS_F(anim_frame)},
    {"skin_number", PT_FLOAT, PROGS_F(skin_number)},
    {"effect_bits", PT_FLOAT, PROGS_F(effect_bits)},
    {"box_min", PT_VECTOR, PROGS_F(box_min)},
    {"box_max", PT_VECTOR, PROGS_F(box_max)},
    {"box_size", PT_VECTOR, PROGS_F(box_size)},
    {"touch_fn", PT_FUNCTION, PROGS_F(touch_fn)},
    {"use_fn", PT_FUNCTION, PROGS_F(use_fn)},
    {"think_fn", PT_FUNCTION, PROGS_F(think_fn)},
    {"blocked_fn", PT_FUNCTION, PROGS_F(blocked_fn)},
    {"think_time", PT_FLOAT, PROGS_F(think_time)},
    {"standing_on", PT_ENTITY, PROGS_F(standing_on)},
    {"hit_points", PT_FLOAT, PROGS_F(hit_points)},
    {"score", PT_FLOAT, PROGS_F(score)},
    {"active_weapon", PT_FLOAT, PROGS_F(active_weapon)},
    {"weapon_model_path", PT_STRING, PROGS_F(weapon_model_path)},
    {"weapon_anim_frame", PT_FLOAT, PROGS_F(weapon_anim_frame)},
    {"shown_ammo", PT_FLOAT, PROGS_F(shown_ammo)},
    {"shells_count", PT_FLOAT, PROGS_F(shells_count)},
    {"nails_count", PT_FLOAT, PROGS_F(nails_count)},
    {"rockets_count", PT_FLOAT, PROGS_F(rockets_count)},
    {"cells_count", PT_FLOAT, PROGS_F(cells_count)},
    {"item_bits", PT_FLOAT, PROGS_F(item_bits)},
    {"damage_mode", PT_FLOAT, PROGS_F(damage_mode)},
    {"chain_next", PT_ENTITY, PROGS_F(chain_next)},
    {"death_state", PT_FLOAT, PROGS_F(death_state)},
    {"eye_offset", PT_VECTOR, PROGS_F(eye_offset)},
    {"attack_button", PT_FLOAT, PROGS_F(attack_button)},
    {"spare_button", PT_FLOAT, PROGS_F(spare_button)},
    {"jump_button", PT_FLOAT, PROGS_F(jump_button)},
    {"impulse_code", PT_FLOAT, PROGS_F(impulse_code)},
    {"force_view_angles", PT_FLOAT, PROGS_F(force_view_angles)},
    {"look_angles", PT_VECTOR, PROGS_F(look_angles)},
    {"ideal_view_pitch", PT_FLOAT, PROGS_F(ideal_view_pitch)},
    {"player_name", PT_STRING, PROGS_F(player_name)},
    {"hostile_entity", PT_ENTITY, PROGS_F(hostile_entity)},
    {"state_flags", PT_FLOAT, PROGS_F(state_flags)},
    {"color_map_index", PT_FLOAT, PROGS_F(color_map_index)},
    {"team_number", PT_FLOAT, PROGS_F(team_number)},
    {"hit_points_max", PT_FLOAT, PROGS_F(hit_points_max)},
    {"teleport_until", PT_FLOAT, PROGS_F(teleport_until)},
    {"armor_factor", PT_FLOAT, PROGS_F(armor_factor)},
    {"armor_points", PT_FLOAT, PROGS_F(armor_points)},
    {"immersion_level", PT_FLOAT, PROGS_F(immersion_level)},
    {"immersion_contents", PT_FLOAT, PROGS_F(immersion_contents)},
    {"target_yaw", PT_FLOAT, PROGS_F(target_yaw)},
    {"turn_rate", PT_FLOAT, PROGS_F(turn_rate)},
    {"attached_entity", PT_ENTITY, PROGS_F(attached_entity)},
    {"move_goal", PT_ENTITY, PROGS_F(move_goal)},
    {"spawn_bits", PT_FLOAT, PROGS_F(spawn_bits)},
    {"trigger_target", PT_STRING, PROGS_F(trigger_target)},
    {"trigger_name", PT_STRING, PROGS_F(trigger_name)},
    {"damage_taken", PT_FLOAT, PROGS_F(damage_taken)},
    {"damage_absorbed", PT_FLOAT, PROGS_F(damage_absorbed)},
    {"damage_source", PT_ENTITY, PROGS_F(damage_source)},
    {"owner_entity", PT_ENTITY, PROGS_F(owner_entity)},
    {"move_direction", PT_VECTOR, PROGS_F(move_direction)},
    {"message_text", PT_STRING, PROGS_F(message_text)},
    {"sound_set", PT_FLOAT, PROGS_F(sound_set)},
    {"noise_path0", PT_STRING, PROGS_F(noise_path[0])},
    {"noise_path1", PT_STRING, PROGS_F(noise_path[1])},
    {"noise_path2", PT_STRING, PROGS_F(noise_path[2])},
    {"noise_path3", PT_STRING, PROGS_F(noise_path[3])},
};
#undef PROGS_F

// The word positions the tables were written from.
static_assert(offsetof(program_globals_t, self_entity) == 28 * 4);
// The size asserts above catch a changed total, while these pin the starts of groups, so two
// changes that cancel out in size are still noticed when they move a pinned member.
static_assert(offsetof(program_globals_t, level_map_name) == 34 * 4);
static_assert(offsetof(program_globals_t, spawn_parm) == 43 * 4);
static_assert(offsetof(program_globals_t, axis_forward) == 59 * 4);
static_assert(offsetof(program_globals_t, axis_up) == 62 * 4);
static_assert(offsetof(program_globals_t, axis_right) == 65 * 4);
static_assert(offsetof(program_globals_t, tr_all_solid) == 68 * 4);
static_assert(offsetof(program_globals_t, tr_end_position) == 71 * 4);
static_assert(offsetof(program_globals_t, tr_plane_normal) == 74 * 4);
static_assert(offsetof(program_globals_t, tr_plane_distance) == 77 * 4);
static_assert(offsetof(program_globals_t, message_target) == 81 * 4);
static_assert(offsetof(program_globals_t, main_fn) == 82 * 4);
static_assert(offsetof(program_globals_t, change_parms_fn) == 91 * 4);
// The same anchors for the entity variables. A failure means that some member before the named one
// changed its width or place, somewhere after the last anchor that still holds.
static_assert(offsetof(entity_vars_t, local_clock) == 7 * 4);
static_assert(offsetof(entity_vars_t, position) == 10 * 4);
static_assert(offsetof(entity_vars_t, angles) == 19 * 4);
static_assert(offsetof(entity_vars_t, spawn_class) == 28 * 4);
static_assert(offsetof(entity_vars_t, box_min) == 33 * 4);
static_assert(offsetof(entity_vars_t, touch_fn) == 42 * 4);
static_assert(offsetof(entity_vars_t, think_time) == 46 * 4);
static_assert(offsetof(entity_vars_t, weapon_model_path) == 51 * 4);
static_assert(offsetof(entity_vars_t, chain_next) == 60 * 4);
static_assert(offsetof(entity_vars_t, eye_offset) == 62 * 4);
static_assert(offsetof(entity_vars_t, look_angles) == 70 * 4);
static_assert(offsetof(entity_vars_t, player_name) == 74 * 4);
static_assert(offsetof(entity_vars_t, target_yaw) == 85 * 4);
static_assert(offsetof(entity_vars_t, spawn_bits) == 89 * 4);
static_assert(offsetof(entity_vars_t, move_direction) == 96 * 4);
static_assert(offsetof(entity_vars_t, message_text) == 99 * 4);
// Four one-word strings from word 101 end at word 104, which agrees with ENTITY_VARS_WORDS being
// 105.
static_assert(offsetof(entity_vars_t, noise_path) == 101 * 4);
