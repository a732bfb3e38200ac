// The walker: a monster that goes after the first player it sees, climbing and turning its way
// toward him, and bites him once it is beside him. Whoever hurts it becomes its enemy.
file "walker.pasm"

function walker()
  local p pointer
  local yaw float
  local test float
  IF deathmatch_mode gone
  STORE_S "nomonsters" GLOBAL_ARG0
  CALL1 cvar_value
  IFNOT GLOBAL_RESULT stays
gone:
  STORE_ENT self_entity GLOBAL_ARG0
  CALL1 delete_entity
  RETURN
stays:
  ADD_F monsters_total 1 monsters_total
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
  ADDRESS self_entity .damage_mode p
  STOREP_F 2 p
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

// Ten times a second: keep a living target or look for one, step toward it, and bite it when
// near.
function walker_think()
  local enemy entity
  local alive float
  local frame float
  local over float
  local p pointer
  local apart vector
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
  INDIRECT_V enemy .position apart
  INDIRECT_V self_entity .position GLOBAL_ARG0
  SUB_V apart GLOBAL_ARG0 GLOBAL_ARG0
  CALL1 vector_length
  LT GLOBAL_RESULT 64 over
  IFNOT over walking
  INDIRECT_F self_entity .bite_time over
  LT server_time over over
  IF over walking
  ADD_F server_time 1 over
  ADDRESS self_entity .bite_time p
  STOREP_F over p
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_F 2 GLOBAL_ARG1
  STORE_S "monster/bite.wav" GLOBAL_ARG2
  STORE_F 1 GLOBAL_ARG3
  STORE_F 1 GLOBAL_ARG4
  CALL5 sound
  STORE_ENT enemy GLOBAL_ARG0
  STORE_ENT self_entity GLOBAL_ARG1
  STORE_ENT self_entity GLOBAL_ARG2
  STORE_F 10 GLOBAL_ARG3
  STORE_F 5 GLOBAL_ARG4
  CALL5 damage
walking:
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

// Hurt: it turns on whoever did it.
function walker_pain(walker entity, attacker entity)
  local test float
  local p pointer
  IFNOT attacker sound
  EQ_E attacker walker test
  IF test sound
  INDIRECT_F attacker .hit_points test
  GT test 0 test
  IFNOT test sound
  ADDRESS walker .hostile_entity p
  STOREP_ENT attacker p
  ADDRESS walker .move_goal p
  STOREP_ENT attacker p
sound:
  INDIRECT_F walker .pain_finished test
  LT server_time test test
  IF test done
  ADD_F server_time 0.5 test
  ADDRESS walker .pain_finished p
  STOREP_F test p
  STORE_ENT walker GLOBAL_ARG0
  STORE_F 2 GLOBAL_ARG1
  STORE_S "monster/pain.wav" GLOBAL_ARG2
  STORE_F 1 GLOBAL_ARG3
  STORE_F 1 GLOBAL_ARG4
  CALL5 sound
done:
end

// Dead: counted, told to every client, and left as a body on its side that nothing bumps into.
function walker_die(walker entity)
  local p pointer
  ADD_F monsters_killed 1 monsters_killed
  STORE_F 2 GLOBAL_ARG0
  STORE_F 27 GLOBAL_ARG1
  CALL2 msg_byte
  STORE_ENT walker GLOBAL_ARG0
  STORE_F 2 GLOBAL_ARG1
  STORE_S "monster/death.wav" GLOBAL_ARG2
  STORE_F 1 GLOBAL_ARG3
  STORE_F 1 GLOBAL_ARG4
  CALL5 sound
  ADDRESS walker .solid_kind p
  STOREP_F 0 p
  ADDRESS walker .damage_mode p
  STOREP_F 0 p
  ADDRESS walker .think_time p
  STOREP_F 0 p
  ADDRESS walker .hostile_entity p
  STOREP_ENT world_entity p
  ADDRESS walker .move_goal p
  STOREP_ENT world_entity p
  ADDRESS walker .anim_frame p
  STOREP_F 0 p
  ADDRESS walker .angles_z p
  STOREP_F 90 p
  // It settles where it fell, should the floor go from under it.
  ADDRESS walker .motion_kind p
  STOREP_F 6 p
  ADDRESS walker .state_flags p
  STOREP_F 32 p
  STORE_ENT walker GLOBAL_ARG0
  STORE_V '-16 -16 -24' GLOBAL_ARG1
  STORE_V '16 16 -8' GLOBAL_ARG2
  CALL3 set_box
end
