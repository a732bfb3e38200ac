// Players: connecting, spawning, leaving, what they do each frame, and the spawn parameters
// between levels (1 weapon bits, 2 health, 3 shells, 4 rockets, 5 the active weapon).
file "client.pasm"

global frame_start_fn function start_frame
global player_pre_think_fn function player_pre_think
global player_post_think_fn function player_post_think
global client_kill_fn function client_kill
global client_connect_fn function client_connect
global client_spawn_fn function put_client_in_server
global client_disconnect_fn function client_disconnect
global new_parms_fn function set_new_parms
global change_parms_fn function set_change_parms

function set_new_parms()
  STORE_F 17 spawn_parm1
  STORE_F 100 spawn_parm2
  STORE_F 100 spawn_parm3
  STORE_F 10 spawn_parm4
  STORE_F 1 spawn_parm5
end

// Before a level change: a deathmatch starts everyone afresh; a player keeps his weapons,
// ammunition and some health into the next single-player or cooperative level.
function set_change_parms()
  local value float
  local test float
  IFNOT deathmatch_mode carry
  CALL0 set_new_parms
  RETURN
carry:
  // A slot that never spawned on this level keeps what it came with.
  INDIRECT_F self_entity .connected test
  IF test own
  STORE_ENT self_entity GLOBAL_ARG0
  CALL1 load_spawn_parms
  RETURN
own:
  INDIRECT_F self_entity .item_bits value
  BITAND value 17 spawn_parm1
  INDIRECT_F self_entity .hit_points value
  LT value 50 test
  IFNOT test not_low
  STORE_F 50 value
not_low:
  GT value 100 test
  IFNOT test not_high
  STORE_F 100 value
not_high:
  STORE_F value spawn_parm2
  INDIRECT_F self_entity .shells_count spawn_parm3
  INDIRECT_F self_entity .rockets_count spawn_parm4
  INDIRECT_F self_entity .active_weapon spawn_parm5
end

function client_connect()
  local p pointer
  INDIRECT_S self_entity .player_name GLOBAL_ARG0
  STORE_S " entered the game\n" GLOBAL_ARG1
  CALL2 print_all
  ADDRESS self_entity .connected p
  STOREP_F 1 p
  ADDRESS self_entity .last_think p
  STOREP_F server_time p
  // Whatever is sent to the newcomer now is lost with the signon: it goes out on its first
  // frame instead.
  ADDRESS self_entity .welcome_pending p
  STOREP_F 1 p
end

function client_disconnect()
  local connected float
  INDIRECT_F self_entity .connected connected
  IFNOT connected done
  STORE_ENT self_entity GLOBAL_ARG0
  CALL1 player_leaves
done:
end

// A player gone (by leaving, or silent for a second): his frags are told, and his body goes.
function player_leaves(player entity)
  local p pointer
  local name string
  local empty float
  INDIRECT_S player .player_name name
  NOT_S name empty
  IFNOT empty named
  // A dropped connection takes its name with it.
  STORE_S "A player" name
named:
  INDIRECT_F player .score GLOBAL_ARG0
  CALL1 float_to_string
  STORE_S name GLOBAL_ARG0
  STORE_S " left the game with " GLOBAL_ARG1
  STORE_S GLOBAL_RESULT GLOBAL_ARG2
  STORE_S " frags\n" GLOBAL_ARG3
  CALL4 print_all
  ADDRESS player .model_path p
  STOREP_S "" p
  ADDRESS player .model_number p
  STOREP_F 0 p
  ADDRESS player .weapon_model_path p
  STOREP_S "" p
  ADDRESS player .solid_kind p
  STOREP_F 0 p
  ADDRESS player .motion_kind p
  STOREP_F 0 p
  ADDRESS player .damage_mode p
  STOREP_F 0 p
  ADDRESS player .hit_points p
  STOREP_F 0 p
  ADDRESS player .score p
  STOREP_F 0 p
  ADDRESS player .effect_bits p
  STOREP_F 0 p
  ADDRESS player .connected p
  STOREP_F 0 p
  STORE_ENT player GLOBAL_ARG0
  INDIRECT_V player .position GLOBAL_ARG1
  CALL2 set_position
  IFNOT teamplay_mode done
  CALL0 teams_update
done:
end

function client_kill()
  local p pointer
  IF intermission_running done
  ADDRESS self_entity .hit_points p
  STOREP_F 0 p
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_ENT self_entity GLOBAL_ARG1
  STORE_F 7 GLOBAL_ARG2
  CALL3 player_die
done:
end

// ---- Spawn spots

// Whether a living player other than self stands within 84 units of the spot.
function spot_taken(spot entity)
  local player entity
  local health float
  local test float
  local at vector
  local there vector
  INDIRECT_V spot .position at
  STORE_ENT world_entity player
next:
  STORE_ENT player GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S "player" GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT player
  IFNOT player free
  EQ_E player self_entity test
  IF test next
  INDIRECT_F player .hit_points health
  GT health 0 test
  IFNOT test next
  INDIRECT_V player .position there
  SUB_V there at there
  STORE_V there GLOBAL_ARG0
  CALL1 vector_length
  LT GLOBAL_RESULT 84 test
  IFNOT test next
  RETURN 1
free:
  RETURN 0
end

// A free spot of the class chosen at random, or the world when every one is taken.
function random_free_spot(class string)
  local spot entity
  local count float
  local pick float
  local test float
  STORE_F 0 count
  STORE_ENT world_entity spot
count_next:
  STORE_ENT spot GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S class GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT spot
  IFNOT spot counted
  STORE_ENT spot GLOBAL_ARG0
  CALL1 spot_taken
  IF GLOBAL_RESULT count_next
  ADD_F count 1 count
  GOTO count_next
counted:
  IFNOT count none
  CALL0 random
  MUL_F GLOBAL_RESULT count pick
  STORE_F pick GLOBAL_ARG0
  CALL1 round_down
  STORE_F GLOBAL_RESULT pick
  // random() can give 1 itself.
  LT pick count test
  IF test walk
  SUB_F count 1 pick
walk:
  STORE_ENT world_entity spot
walk_next:
  STORE_ENT spot GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S class GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT spot
  IFNOT spot none
  STORE_ENT spot GLOBAL_ARG0
  CALL1 spot_taken
  IF GLOBAL_RESULT walk_next
  IFNOT pick found
  SUB_F pick 1 pick
  GOTO walk_next
found:
  RETURN spot
none:
  RETURN world_entity
end

// The spot of the class that was taken longest ago (the first of equals).
function oldest_spot(class string)
  local spot entity
  local best entity
  local used float
  local best_used float
  local test float
  STORE_ENT world_entity spot
  STORE_ENT world_entity best
next:
  STORE_ENT spot GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S class GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT spot
  IFNOT spot done
  INDIRECT_F spot .spot_used used
  IFNOT best take
  LT used best_used test
  IFNOT test next
take:
  STORE_ENT spot best
  STORE_F used best_used
  GOTO next
done:
  RETURN best
end

// Single player starts at the player start; everyone else at a free deathmatch start. Each
// class stands in for the other on maps without it.
function select_spawn_spot()
  local first string
  local second string
  local class string
  local spot entity
  local test float
  STORE_S "player_start" first
  STORE_S "deathmatch_start" second
  OR deathmatch_mode coop_mode test
  IFNOT test ordered
  STORE_S "deathmatch_start" first
  STORE_S "player_start" second
ordered:
  STORE_S first class
  STORE_ENT world_entity GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S first GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT spot
  IF spot chosen
  STORE_S second class
  STORE_ENT world_entity GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S second GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT spot
  IFNOT spot none
chosen:
  IFNOT test alone
  STORE_S class GLOBAL_ARG0
  CALL1 random_free_spot
  STORE_ENT GLOBAL_RESULT spot
  IF spot alone
  STORE_S class GLOBAL_ARG0
  CALL1 oldest_spot
  STORE_ENT GLOBAL_RESULT spot
alone:
  RETURN spot
none:
  RETURN world_entity
end

// Living players whose boxes meet self's at the point die.
function telefrag(at vector)
  local player entity
  local health float
  local test float
  local offset vector
  STORE_ENT world_entity player
next:
  STORE_ENT player GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S "player" GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT player
  IFNOT player done
  EQ_E player self_entity test
  IF test next
  INDIRECT_F player .hit_points health
  GT health 0 test
  IFNOT test next
  INDIRECT_V player .position offset
  SUB_V offset at offset
  STORE_F offset_x GLOBAL_ARG0
  CALL1 absolute_value
  LT GLOBAL_RESULT 32 test
  IFNOT test next
  STORE_F offset_y GLOBAL_ARG0
  CALL1 absolute_value
  LT GLOBAL_RESULT 32 test
  IFNOT test next
  STORE_F offset_z GLOBAL_ARG0
  CALL1 absolute_value
  LT GLOBAL_RESULT 56 test
  IFNOT test next
  STORE_ENT player GLOBAL_ARG0
  STORE_ENT self_entity GLOBAL_ARG1
  STORE_ENT self_entity GLOBAL_ARG2
  STORE_F 50000 GLOBAL_ARG3
  STORE_F 3 GLOBAL_ARG4
  CALL5 damage
  GOTO next
done:
end

function absolute_value(value float)
  local negative float
  LT value 0 negative
  IFNOT negative done
  SUB_F 0 value value
done:
  RETURN value
end

// ---- Spawning

function put_client_in_server()
  local spot entity
  local p pointer
  local where vector
  local weapons float
  CALL0 select_spawn_spot
  STORE_ENT GLOBAL_RESULT spot
  ADDRESS self_entity .spawn_class p
  STOREP_S "player" p
  ADDRESS self_entity .hit_points p
  STOREP_F spawn_parm2 p
  ADDRESS self_entity .hit_points_max p
  STOREP_F 100 p
  BITAND spawn_parm1 17 weapons
  ADDRESS self_entity .item_bits p
  STOREP_F weapons p
  ADDRESS self_entity .shells_count p
  STOREP_F spawn_parm3 p
  ADDRESS self_entity .rockets_count p
  STOREP_F spawn_parm4 p
  ADDRESS self_entity .active_weapon p
  STOREP_F spawn_parm5 p
  ADDRESS self_entity .motion_kind p
  STOREP_F 3 p
  ADDRESS self_entity .solid_kind p
  STOREP_F 3 p
  ADDRESS self_entity .damage_mode p
  STOREP_F 2 p
  ADDRESS self_entity .state_flags p
  STOREP_F 8 p
  ADDRESS self_entity .death_state p
  STOREP_F 0 p
  ADDRESS self_entity .eye_offset p
  STOREP_V '0 0 22' p
  ADDRESS self_entity .linear_velocity p
  STOREP_V '0 0 0' p
  ADDRESS self_entity .view_kick p
  STOREP_V '0 0 0' p
  ADDRESS self_entity .anim_frame p
  STOREP_F 0 p
  ADDRESS self_entity .effect_bits p
  STOREP_F 0 p
  ADDRESS self_entity .attack_released p
  STOREP_F 0 p
  ADDRESS self_entity .attack_finished p
  STOREP_F server_time p
  ADDRESS self_entity .hurt_time p
  STOREP_F 0 p
  ADDRESS self_entity .angles p
  INDIRECT_V spot .angles where
  STOREP_V where p
  ADDRESS self_entity .force_view_angles p
  STOREP_F 1 p
  CALL0 show_weapon
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_S "progs/player.mdl" GLOBAL_ARG1
  CALL2 assign_model
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_V '-16 -16 -24' GLOBAL_ARG1
  STORE_V '16 16 32' GLOBAL_ARG2
  CALL3 set_box
  INDIRECT_V spot .position where
  ADD_V where '0 0 1' where
  STORE_V where GLOBAL_ARG0
  CALL1 telefrag
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_V where GLOBAL_ARG1
  CALL2 set_position
  IFNOT spot placed
  ADDRESS spot .spot_used p
  STOREP_F server_time p
placed:
  IF intermission_running watch
  STORE_F 11 GLOBAL_ARG0
  STORE_V where GLOBAL_ARG1
  CALL2 temp_entity_at
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_F 0 GLOBAL_ARG1
  STORE_S "player/spawn.wav" GLOBAL_ARG2
  STORE_F 1 GLOBAL_ARG3
  STORE_F 1 GLOBAL_ARG4
  CALL5 sound
  RETURN
watch:
  STORE_ENT self_entity GLOBAL_ARG0
  CALL1 watch_intermission
end

// A dead player comes back: a single player by restarting the level, others at a spot.
function respawn()
  local p pointer
  local test float
  OR deathmatch_mode coop_mode test
  IF test again
  STORE_S "restart\n" GLOBAL_ARG0
  CALL1 queue_local_command
  ADDRESS self_entity .death_state p
  STOREP_F 2 p
  RETURN
again:
  IF deathmatch_mode afresh
  STORE_ENT self_entity GLOBAL_ARG0
  CALL1 load_spawn_parms
  GOTO spawn
afresh:
  CALL0 set_new_parms
spawn:
  CALL0 put_client_in_server
end

// ---- Every frame

// Fresh presses are presses after a release; these keep track of the releases.
function note_releases()
  local button float
  local flags float
  local bit float
  local p pointer
  INDIRECT_F self_entity .attack_button button
  IF button attack_held
  ADDRESS self_entity .attack_released p
  STOREP_F 1 p
attack_held:
  INDIRECT_F self_entity .jump_button button
  IF button done
  INDIRECT_F self_entity .state_flags flags
  BITOR flags 4096 flags
  ADDRESS self_entity .state_flags p
  STOREP_F flags p
done:
end

// Attack or jump pressed after a release; the press is used up.
function fresh_press()
  local button float
  local released float
  local flags float
  local p pointer
  INDIRECT_F self_entity .attack_button button
  INDIRECT_F self_entity .attack_released released
  AND button released button
  IF button used
  INDIRECT_F self_entity .jump_button button
  INDIRECT_F self_entity .state_flags flags
  BITAND flags 4096 released
  AND button released button
  IF button used
  RETURN 0
used:
  ADDRESS self_entity .attack_released p
  STOREP_F 0 p
  INDIRECT_F self_entity .state_flags flags
  BITAND flags 4096 released
  SUB_F flags released flags
  ADDRESS self_entity .state_flags p
  STOREP_F flags p
  RETURN 1
end

function player_pre_think()
  local connected float
  local test float
  local p pointer
  INDIRECT_F self_entity .connected connected
  IFNOT connected done
  ADDRESS self_entity .last_think p
  STOREP_F server_time p
  CALL0 ping_answer
  INDIRECT_F self_entity .welcome_pending test
  IFNOT test welcomed
  CALL0 welcome
welcomed:
  IFNOT intermission_running playing
  // Anyone may move on once the players had a look.
  ADD_F intermission_time 5 test
  GE server_time test test
  IFNOT test releases
  CALL0 fresh_press
  IFNOT GLOBAL_RESULT releases
  CALL0 next_level_now
  GOTO releases
playing:
  INDIRECT_F self_entity .death_state test
  IFNOT test alive
  CALL0 death_think
  RETURN
alive:
  CALL0 jump_think
releases:
  CALL0 note_releases
done:
end

function death_think()
  local test float
  local frame float
  local p pointer
  // The body falls over.
  INDIRECT_F self_entity .anim_time test
  LT server_time test test
  IF test animated
  INDIRECT_F self_entity .anim_frame frame
  LT frame 10 test
  IFNOT test animated
  ADD_F frame 1 frame
  ADDRESS self_entity .anim_frame p
  STOREP_F frame p
  INDIRECT_F self_entity .anim_time test
  ADD_F test 0.1 test
  ADDRESS self_entity .anim_time p
  STOREP_F test p
animated:
  INDIRECT_F self_entity .death_state test
  EQ_F test 2 test
  IF test done
  INDIRECT_F self_entity .death_time test
  ADD_F test 1 test
  LT server_time test test
  IF test wait
  CALL0 fresh_press
  IFNOT GLOBAL_RESULT wait
  CALL0 respawn
  RETURN
wait:
  CALL0 note_releases
done:
end

// Jumps take a fresh press on the ground; in water the button swims up.
function jump_think()
  local button float
  local flags float
  local bits float
  local level float
  local test float
  local speed float
  local p pointer
  INDIRECT_F self_entity .jump_button button
  IFNOT button done
  INDIRECT_F self_entity .immersion_level level
  GE level 2 test
  IFNOT test dry
  ADDRESS self_entity .linear_velocity_z p
  STOREP_F 100 p
  RETURN
dry:
  INDIRECT_F self_entity .state_flags flags
  BITAND flags 512 test
  IFNOT test done
  BITAND flags 4096 test
  IFNOT test done
  BITAND flags 4608 bits
  SUB_F flags bits flags
  ADDRESS self_entity .state_flags p
  STOREP_F flags p
  INDIRECT_F self_entity .linear_velocity_z speed
  ADD_F speed 270 speed
  ADDRESS self_entity .linear_velocity_z p
  STOREP_F speed p
done:
end

function player_post_think()
  local test float
  INDIRECT_F self_entity .connected test
  IFNOT test done
  IF intermission_running done
  INDIRECT_F self_entity .death_state test
  IF test done
  CALL0 weapon_think
  CALL0 liquid_think
  INDIRECT_F self_entity .death_state test
  IF test done
  CALL0 run_frames
done:
end

// Lava and slime burn once a second.
function liquid_think()
  local level float
  local contents float
  local amount float
  local test float
  local p pointer
  INDIRECT_F self_entity .immersion_level level
  IFNOT level done
  INDIRECT_F self_entity .immersion_contents contents
  STORE_F 30 amount
  EQ_F contents -5 test
  IF test burn
  STORE_F 10 amount
  EQ_F contents -4 test
  IFNOT test done
burn:
  INDIRECT_F self_entity .hurt_time test
  LT server_time test test
  IF test done
  ADD_F server_time 1 test
  ADDRESS self_entity .hurt_time p
  STOREP_F test p
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_ENT world_entity GLOBAL_ARG1
  STORE_ENT world_entity GLOBAL_ARG2
  STORE_F amount GLOBAL_ARG3
  STORE_F 6 GLOBAL_ARG4
  CALL5 damage
done:
end

// The body's frames: standing, running (1 to 6) and in the air (7).
function run_frames()
  local test float
  local frame float
  local flags float
  local speed vector
  local p pointer
  INDIRECT_F self_entity .anim_time test
  LT server_time test test
  IF test done
  ADD_F server_time 0.1 test
  ADDRESS self_entity .anim_time p
  STOREP_F test p
  STORE_F 7 frame
  INDIRECT_F self_entity .state_flags flags
  BITAND flags 512 test
  IFNOT test set
  INDIRECT_V self_entity .linear_velocity speed
  STORE_F 0 speed_z
  STORE_V speed GLOBAL_ARG0
  CALL1 vector_length
  STORE_F 0 frame
  GT GLOBAL_RESULT 20 test
  IFNOT test set
  INDIRECT_F self_entity .anim_frame frame
  ADD_F frame 1 frame
  GT frame 6 test
  IFNOT test set
  STORE_F 1 frame
set:
  ADDRESS self_entity .anim_frame p
  STOREP_F frame p
done:
end
