// The fixed layouts of the game program: the system globals and the entity variables the engine
// reads and writes by position. Shared with the bytecode assembler.
#pragma once

#include <cstdint>

using string_t = int32_t; // byte offset into the string area
using func_t = int32_t;   // index into the function table; 0 is none
using prog_entity_t = int32_t; // byte offset of the edict from the first edict

struct program_globals_t {
    int32_t reserved;
    float result[3];
    float args[8][3];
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
    float axis_forward[3];
    float axis_up[3];
    float axis_right[3];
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
static_assert(sizeof(program_globals_t) == 92 * 4);

struct entity_vars_t {
    float model_number;
    float world_box_min[3];
    float world_box_max[3];
    float local_clock;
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
    func_t touch_fn;
    func_t use_fn;
    func_t think_fn;
    func_t blocked_fn;
    float think_time;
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
static_assert(sizeof(entity_vars_t) == 105 * 4);
