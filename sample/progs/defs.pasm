// The sample game's program: built-ins, its own fields and globals.
file "defs.pasm"

builtin 2 set_position(e entity, where vector)
builtin 3 assign_model(e entity, name string)
builtin 4 set_box(e entity, low vector, high vector)
builtin 14 new_entity()
builtin 15 delete_entity(e entity)
builtin 17 pick_visible_client()
builtin 18 find(start entity, key field, text string)
builtin 19 precache_sound(name string)
builtin 20 precache_model(name string)
builtin 23 print_all(text string, ...)
builtin 25 developer_print(text string, ...)
builtin 34 settle_to_floor()
builtin 35 set_light_style(style float, pattern string)
builtin 67 move_to_goal(distance float)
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

// The last deathmatch start handed out, so players spread over them.
saved global last_spot entity
