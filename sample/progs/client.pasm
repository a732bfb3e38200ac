// Players: connecting, spawning at a start, leaving, and the spawn parameters between levels.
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

function start_frame()
end

function player_pre_think()
end

function player_post_think()
end

function client_connect()
  INDIRECT_S self_entity .player_name GLOBAL_ARG0
  STORE_S " entered the game\n" GLOBAL_ARG1
  CALL2 print_all
end

function client_disconnect()
  INDIRECT_S self_entity .player_name GLOBAL_ARG0
  STORE_S " left the game\n" GLOBAL_ARG1
  CALL2 print_all
end

function client_kill()
  CALL0 put_client_in_server
end

function set_new_parms()
  STORE_F 100 spawn_parm1
end

function set_change_parms()
  INDIRECT_F self_entity .hit_points spawn_parm1
end

// The first spot of a class after the given one, wrapping round to the first; the world when the
// map has none.
function next_spot(after entity, class string)
  local spot entity
  STORE_ENT after GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S class GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT spot
  IF spot found
  STORE_ENT world_entity GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S class GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT spot
found:
  RETURN spot
end

// Deathmatch players take the deathmatch starts in turn; everyone else the player start.
function select_spawn_spot()
  local spot entity
  IFNOT deathmatch_mode single
  STORE_ENT last_spot GLOBAL_ARG0
  STORE_S "deathmatch_start" GLOBAL_ARG1
  CALL2 next_spot
  STORE_ENT GLOBAL_RESULT spot
  IFNOT spot single
  STORE_ENT spot last_spot
  RETURN spot
single:
  STORE_ENT world_entity GLOBAL_ARG0
  STORE_S "player_start" GLOBAL_ARG1
  CALL2 next_spot
  STORE_ENT GLOBAL_RESULT spot
  RETURN spot
end

function put_client_in_server()
  local spot entity
  local p pointer
  local where vector
  CALL0 select_spawn_spot
  STORE_ENT GLOBAL_RESULT spot
  ADDRESS self_entity .spawn_class p
  STOREP_S "player" p
  ADDRESS self_entity .hit_points p
  STOREP_F 100 p
  ADDRESS self_entity .hit_points_max p
  STOREP_F 100 p
  ADDRESS self_entity .motion_kind p
  STOREP_F 3 p
  ADDRESS self_entity .solid_kind p
  STOREP_F 3 p
  ADDRESS self_entity .damage_mode p
  STOREP_F 2 p
  ADDRESS self_entity .state_flags p
  STOREP_F 8 p
  ADDRESS self_entity .eye_offset p
  STOREP_V '0 0 22' p
  ADDRESS self_entity .weapon_model_path p
  STOREP_S "" p
  ADDRESS self_entity .linear_velocity p
  STOREP_V '0 0 0' p
  ADDRESS self_entity .angles p
  INDIRECT_V spot .angles where
  STOREP_V where p
  ADDRESS self_entity .force_view_angles p
  STOREP_F 1 p
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_S "progs/player.mdl" GLOBAL_ARG1
  CALL2 assign_model
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_V '-16 -16 -24' GLOBAL_ARG1
  STORE_V '16 16 32' GLOBAL_ARG2
  CALL3 set_box
  INDIRECT_V spot .position where
  ADD_V where '0 0 1' where
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_V where GLOBAL_ARG1
  CALL2 set_position
end
