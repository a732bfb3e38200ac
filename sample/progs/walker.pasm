// The walker: a monster that goes after the first player it sees, climbing and turning its way
// toward him, and stops once it is beside him.
file "walker.pasm"

function walker()
  local p pointer
  local yaw float
  ADDRESS self_entity .solid_kind p
  STOREP_F 3 p
  ADDRESS self_entity .motion_kind p
  STOREP_F 4 p
  ADDRESS self_entity .state_flags p
  STOREP_F 32 p
  ADDRESS self_entity .turn_rate p
  STOREP_F 20 p
  ADDRESS self_entity .hit_points p
  STOREP_F 60 p
  INDIRECT_F self_entity .angles_y yaw
  ADDRESS self_entity .target_yaw p
  STOREP_F yaw p
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_S "progs/walker.mdl" GLOBAL_ARG1
  CALL2 assign_model
  // The player's box, which the map's second hull matches exactly.
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_V '-16 -16 -24' GLOBAL_ARG1
  STORE_V '16 16 32' GLOBAL_ARG2
  CALL3 set_box
  CALL0 settle_to_floor
  STATE 0 walker_think
end

// Ten times a second: keep a living target or look for one, and step toward it.
function walker_think()
  local enemy entity
  local alive float
  local frame float
  local over float
  local p pointer
  INDIRECT_ENT self_entity .hostile_entity enemy
  IFNOT enemy look
  INDIRECT_F enemy .hit_points alive
  GT alive 0 alive
  IF alive chase
  ADDRESS self_entity .hostile_entity p
  STOREP_ENT world_entity p
  ADDRESS self_entity .move_goal p
  STOREP_ENT world_entity p
look:
  CALL0 pick_visible_client
  STORE_ENT GLOBAL_RESULT enemy
  IFNOT enemy idle
  INDIRECT_F enemy .hit_points alive
  GT alive 0 alive
  IFNOT alive idle
  ADDRESS self_entity .hostile_entity p
  STOREP_ENT enemy p
  ADDRESS self_entity .move_goal p
  STOREP_ENT enemy p
chase:
  STORE_F 10 GLOBAL_ARG0
  CALL1 move_to_goal
  // Walking frames 1 to 4 while it has a target.
  INDIRECT_F self_entity .anim_frame frame
  ADD_F frame 1 frame
  GT frame 4 over
  IFNOT over walk
  STORE_F 1 frame
walk:
  STATE frame walker_think
  GOTO done
idle:
  STATE 0 walker_think
done:
end
