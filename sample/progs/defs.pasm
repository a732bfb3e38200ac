// The sample game's program: built-ins, its own fields and globals.
//
// Numbers the program keeps to, written out where they are used:
//   motion kinds 0 fixed, 3 player, 4 monster step, 6 falling, 7 pusher, 9 projectile;
//   solid kinds 0 pass through, 1 touch only, 2 block box, 3 sliding box, 4 brush;
//   state flags 8 client, 32 monster, 64 god mode, 512 on ground, 4096 jump released;
//   contents -4 slime, -5 lava, -6 sky;
//   message destinations 0 every client unreliably, 1 message_target, 2 every client reliably;
//   weapons: bit 1 the blaster (shells, bit 256), bit 16 the orb launcher (rockets, bit 1024);
//   causes of death: 1 blaster, 2 orb, 3 telefrag, 4 squished, 5 mauled, 6 lava or slime,
//   7 "kill".
file "defs.pasm"

builtin 1 view_axes(angles vector)
builtin 2 set_position(e entity, where vector)
builtin 3 assign_model(e entity, name string)
builtin 4 set_box(e entity, low vector, high vector)
builtin 7 random()
builtin 8 sound(e entity, channel float, sample string, volume float, attenuation float)
builtin 12 vector_length(v vector)
builtin 14 new_entity()
builtin 15 delete_entity(e entity)
builtin 16 trace_segment(start vector, end vector, no_monsters float, ignore entity)
builtin 17 pick_visible_client()
builtin 18 find(start entity, key field, text string)
builtin 19 precache_sound(name string)
builtin 20 precache_model(name string)
builtin 21 stuff_text(client entity, text string)
builtin 22 entities_in_radius(point vector, radius float)
builtin 23 print_all(text string, ...)
builtin 26 float_to_string(value float)
builtin 34 settle_to_floor()
builtin 35 set_light_style(style float, pattern string)
builtin 37 round_down(value float)
builtin 38 round_up(value float)
builtin 41 contents_at(point vector)
builtin 44 auto_aim(e entity, speed float)
builtin 45 cvar_value(name string)
builtin 46 queue_local_command(text string)
builtin 48 spawn_particles(origin vector, direction vector, colour float, count float)
builtin 51 vector_to_angles(v vector)
builtin 52 msg_byte(dest float, value float)
builtin 56 msg_coord(dest float, value float)
builtin 59 msg_entity(dest float, e entity)
builtin 67 move_to_goal(distance float)
builtin 70 queue_level_change(map string)
builtin 73 print_centered(client entity, text string, ...)
builtin 78 load_spawn_parms(client entity)

// Engine-read fields beyond the fixed ones.
field light_lev float
field gravity float
field items2 float
// A light's style number, which the map compiler also reads.
field style float
// The movers' own state.
field mover_state float
field rest_position vector
field travel vector
// The map to go on to: on the world (after a match) and on an exit.
field next_map string

// Players. connected: this level's "spawn" ran for the edict and no leave has cleared it;
// only such edicts get messages of their own.
field connected float
field last_think float
field welcome_pending float
field attack_finished float
field attack_released float
field death_time float
field anim_time float
field weapon_frame_time float
field pain_finished float
field hurt_time float
// The ping probe: when the stuffed impulse went out (0 none outstanding), and the last result.
field probe_time float
field ping_ms float
// Spawn spots: when a player last took the spot.
field spot_used float
// The walker's next bite.
field bite_time float
// One "team" entity per team colour 0..13, with what the clients were last told of it.
field team_index float
field team_sent float
field team_frags_sent float

// The level's own state, kept by save games with the edicts and level time it refers to.
saved global intermission_running float
saved global intermission_time float
saved global intermission_spot entity
saved global next_level string
saved global next_team_time float
saved global next_ping_time float
saved global next_clock_time float
// Bits of the time warnings given: 1 five minutes, 2 two minutes, 4 one minute.
saved global time_warnings float
