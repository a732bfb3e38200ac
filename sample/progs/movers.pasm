// Brush movers: a door that rises when a player touches it and comes down after a while, and a
// platform that goes up and down on its own. Only the door gives way to what it closes on (and
// hurts it); the platform holds over whatever is under it until that leaves.
file "movers.pasm"

// Common set-up of a brush entity: solid, pushed, placed and given its submodel.
function mover_setup()
  local p pointer
  local where vector
  ADDRESS self_entity .solid_kind p
  STOREP_F 4 p
  ADDRESS self_entity .motion_kind p
  STOREP_F 7 p
  INDIRECT_V self_entity .position where
  ADDRESS self_entity .rest_position p
  STOREP_V where p
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_V where GLOBAL_ARG1
  CALL2 set_position
  STORE_ENT self_entity GLOBAL_ARG0
  INDIRECT_S self_entity .model_path GLOBAL_ARG1
  CALL2 assign_model
end

// Moves self along its travel vector (scaled by the sign given) for one second, then thinks.
function mover_go(direction float, next function)
  local p pointer
  local travel vector
  local clock float
  INDIRECT_V self_entity .travel travel
  MUL_VF travel direction travel
  ADDRESS self_entity .linear_velocity p
  STOREP_V travel p
  INDIRECT_F self_entity .local_clock clock
  ADD_F clock 1 clock
  ADDRESS self_entity .think_time p
  STOREP_F clock p
  ADDRESS self_entity .think_fn p
  STOREP_FNC next p
end

// Stops self and thinks again after the wait.
function mover_wait(wait float, next function)
  local p pointer
  local clock float
  ADDRESS self_entity .linear_velocity p
  STOREP_V '0 0 0' p
  INDIRECT_F self_entity .local_clock clock
  ADD_F clock wait clock
  ADDRESS self_entity .think_time p
  STOREP_F clock p
  ADDRESS self_entity .think_fn p
  STOREP_FNC next p
end

function door()
  local p pointer
  CALL0 mover_setup
  ADDRESS self_entity .travel p
  STOREP_V '0 0 96' p
  ADDRESS self_entity .touch_fn p
  STOREP_FNC door_touch p
  ADDRESS self_entity .blocked_fn p
  STOREP_FNC door_blocked p
end

// Closing on something: it hurts, and the door backs up for as long as it has been closing (at
// least a tenth of a second), then waits and closes again as after opening.
function door_blocked()
  local falling float
  local closing float
  local clock float
  local travel vector
  local p pointer
  STORE_ENT other_entity GLOBAL_ARG0
  STORE_ENT self_entity GLOBAL_ARG1
  STORE_ENT self_entity GLOBAL_ARG2
  STORE_F 10 GLOBAL_ARG3
  STORE_F 4 GLOBAL_ARG4
  CALL5 damage
  INDIRECT_F self_entity .linear_velocity_z falling
  LT falling 0 falling
  IFNOT falling done
  // The close began a second before its think.
  INDIRECT_F self_entity .local_clock clock
  INDIRECT_F self_entity .think_time closing
  SUB_F clock closing closing
  ADD_F closing 1 closing
  LT closing 0.1 falling
  IFNOT falling long_enough
  STORE_F 0.1 closing
long_enough:
  INDIRECT_V self_entity .travel travel
  ADDRESS self_entity .linear_velocity p
  STOREP_V travel p
  ADD_F clock closing clock
  ADDRESS self_entity .think_time p
  STOREP_F clock p
  ADDRESS self_entity .think_fn p
  STOREP_FNC door_opened p
done:
end

function door_touch()
  local flags float
  local state float
  local p pointer
  INDIRECT_F other_entity .state_flags flags
  BITAND flags 8 flags
  IFNOT flags done
  INDIRECT_F self_entity .mover_state state
  IF state done
  ADDRESS self_entity .mover_state p
  STOREP_F 1 p
  STORE_F 1 GLOBAL_ARG0
  STORE_FNC door_opened GLOBAL_ARG1
  CALL2 mover_go
done:
end

function door_opened()
  STORE_F 3 GLOBAL_ARG0
  STORE_FNC door_close GLOBAL_ARG1
  CALL2 mover_wait
end

function door_close()
  STORE_F -1 GLOBAL_ARG0
  STORE_FNC door_closed GLOBAL_ARG1
  CALL2 mover_go
end

// Back at rest, with no further think, ready to open again.
function door_closed()
  local p pointer
  ADDRESS self_entity .linear_velocity p
  STOREP_V '0 0 0' p
  ADDRESS self_entity .think_time p
  STOREP_F 0 p
  STORE_ENT self_entity GLOBAL_ARG0
  INDIRECT_V self_entity .rest_position GLOBAL_ARG1
  CALL2 set_position
  ADDRESS self_entity .mover_state p
  STOREP_F 0 p
end

function platform()
  local p pointer
  CALL0 mover_setup
  ADDRESS self_entity .travel p
  STOREP_V '0 0 128' p
  // Push movers only think once their clock has passed a time above zero.
  STORE_F 2 GLOBAL_ARG0
  STORE_FNC platform_rise GLOBAL_ARG1
  CALL2 mover_wait
end

function platform_rise()
  STORE_F 1 GLOBAL_ARG0
  STORE_FNC platform_top GLOBAL_ARG1
  CALL2 mover_go
end

function platform_top()
  STORE_F 2 GLOBAL_ARG0
  STORE_FNC platform_sink GLOBAL_ARG1
  CALL2 mover_wait
end

function platform_sink()
  STORE_F -1 GLOBAL_ARG0
  STORE_FNC platform_bottom GLOBAL_ARG1
  CALL2 mover_go
end

function platform_bottom()
  STORE_ENT self_entity GLOBAL_ARG0
  INDIRECT_V self_entity .rest_position GLOBAL_ARG1
  CALL2 set_position
  STORE_F 2 GLOBAL_ARG0
  STORE_FNC platform_rise GLOBAL_ARG1
  CALL2 mover_wait
end
