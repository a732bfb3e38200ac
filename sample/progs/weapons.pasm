// The two weapons: a hitscan blaster on shells and an orb launcher on rockets. Impulse n
// chooses weapon bit 1 << (n - 2), so 2 is the blaster and 6 the launcher; 10 swaps them.
file "weapons.pasm"

// The three coordinates of a point, for temporary entities.
function msg_point(dest float, at vector)
  STORE_F dest GLOBAL_ARG0
  STORE_F at_x GLOBAL_ARG1
  CALL2 msg_coord
  STORE_F dest GLOBAL_ARG0
  STORE_F at_y GLOBAL_ARG1
  CALL2 msg_coord
  STORE_F dest GLOBAL_ARG0
  STORE_F at_z GLOBAL_ARG1
  CALL2 msg_coord
end

// A temporary entity of one point (gunshot 2, explosion 3, teleport 11) for everyone who can
// see it.
function temp_entity_at(event float, at vector)
  STORE_F 0 GLOBAL_ARG0
  STORE_F 23 GLOBAL_ARG1
  CALL2 msg_byte
  STORE_F 0 GLOBAL_ARG0
  STORE_F event GLOBAL_ARG1
  CALL2 msg_byte
  STORE_F 0 GLOBAL_ARG0
  STORE_V at GLOBAL_ARG1
  CALL2 msg_point
end

// The ammunition the weapon uses: its count.
function ammo_of(weapon float)
  local count float
  INDIRECT_F self_entity .shells_count count
  EQ_F weapon 1 weapon
  IF weapon done
  INDIRECT_F self_entity .rockets_count count
done:
  RETURN count
end

// The view model, the shown ammunition and its item bit follow the active weapon.
function show_weapon()
  local weapon float
  local bits float
  local ammo float
  local p pointer
  INDIRECT_F self_entity .active_weapon weapon
  INDIRECT_F self_entity .item_bits bits
  BITAND bits 1280 ammo
  SUB_F bits ammo bits
  ADDRESS self_entity .weapon_model_path p
  EQ_F weapon 16 ammo
  IF ammo launcher
  EQ_F weapon 1 ammo
  IFNOT ammo none
  STOREP_S "progs/v_blaster.mdl" p
  BITOR bits 256 bits
  GOTO shown
launcher:
  STOREP_S "progs/v_launcher.mdl" p
  BITOR bits 1024 bits
  GOTO shown
none:
  STOREP_S "" p
shown:
  ADDRESS self_entity .item_bits p
  STOREP_F bits p
  STORE_F weapon GLOBAL_ARG0
  CALL1 ammo_of
  ADDRESS self_entity .shown_ammo p
  STOREP_F GLOBAL_RESULT p
  ADDRESS self_entity .weapon_anim_frame p
  STOREP_F 0 p
end

// Takes the weapon when it is held and has ammunition; whether it did.
function choose_weapon(weapon float)
  local bits float
  local p pointer
  INDIRECT_F self_entity .item_bits bits
  BITAND bits weapon bits
  IFNOT bits no
  STORE_F weapon GLOBAL_ARG0
  CALL1 ammo_of
  GT GLOBAL_RESULT 0 bits
  IFNOT bits no
  ADDRESS self_entity .active_weapon p
  STOREP_F weapon p
  CALL0 show_weapon
  RETURN 1
no:
  RETURN 0
end

// The weapon that is not the active one.
function other_weapon()
  local weapon float
  INDIRECT_F self_entity .active_weapon weapon
  EQ_F weapon 1 weapon
  IFNOT weapon blaster
  RETURN 16
blaster:
  RETURN 1
end

function weapon_think()
  local impulse float
  local test float
  local frame float
  local p pointer
  INDIRECT_F self_entity .impulse_code impulse
  IFNOT impulse frames
  ADDRESS self_entity .impulse_code p
  STOREP_F 0 p
  EQ_F impulse 10 test
  IFNOT test numbered
  CALL0 other_weapon
  STORE_F GLOBAL_RESULT impulse
  GOTO choose
numbered:
  EQ_F impulse 2 test
  IFNOT test not_blaster
  STORE_F 1 impulse
  GOTO choose
not_blaster:
  EQ_F impulse 6 test
  IFNOT test frames
  STORE_F 16 impulse
choose:
  STORE_F impulse GLOBAL_ARG0
  CALL1 choose_weapon
frames:
  // The firing frames, 1 to 3, a tenth of a second each.
  INDIRECT_F self_entity .weapon_anim_frame frame
  IFNOT frame fire
  INDIRECT_F self_entity .weapon_frame_time test
  LT server_time test test
  IF test fire
  ADD_F frame 1 frame
  GT frame 3 test
  IFNOT test next_frame
  STORE_F 0 frame
next_frame:
  ADDRESS self_entity .weapon_anim_frame p
  STOREP_F frame p
  INDIRECT_F self_entity .weapon_frame_time test
  ADD_F test 0.1 test
  ADDRESS self_entity .weapon_frame_time p
  STOREP_F test p
fire:
  INDIRECT_F self_entity .attack_button test
  IFNOT test done
  INDIRECT_F self_entity .attack_finished test
  LT server_time test test
  IF test done
  CALL0 fire_weapon
done:
end

function fire_weapon()
  local weapon float
  local test float
  local p pointer
  INDIRECT_F self_entity .active_weapon weapon
  STORE_F weapon GLOBAL_ARG0
  CALL1 ammo_of
  GT GLOBAL_RESULT 0 test
  IF test armed
  // Out of ammunition: the other weapon, when it can fire.
  ADD_F server_time 0.2 test
  ADDRESS self_entity .attack_finished p
  STOREP_F test p
  CALL0 other_weapon
  STORE_F GLOBAL_RESULT GLOBAL_ARG0
  CALL1 choose_weapon
  RETURN
armed:
  EQ_F weapon 16 test
  IF test orb
  EQ_F weapon 1 test
  IFNOT test done
  CALL0 fire_blaster
  GOTO fired
orb:
  CALL0 fire_orb
fired:
  // The flash, the kick and the firing frames.
  INDIRECT_F self_entity .effect_bits test
  BITOR test 2 test
  ADDRESS self_entity .effect_bits p
  STOREP_F test p
  ADDRESS self_entity .weapon_anim_frame p
  STOREP_F 1 p
  ADD_F server_time 0.1 test
  ADDRESS self_entity .weapon_frame_time p
  STOREP_F test p
  CALL0 show_ammo
done:
end

function show_ammo()
  local p pointer
  INDIRECT_F self_entity .active_weapon GLOBAL_ARG0
  CALL1 ammo_of
  ADDRESS self_entity .shown_ammo p
  STOREP_F GLOBAL_RESULT p
end

// The aim of a shot: along the view, bent toward a target the shot would nearly hit.
function aim(speed float)
  INDIRECT_V self_entity .look_angles GLOBAL_ARG0
  CALL1 view_axes
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_F speed GLOBAL_ARG1
  CALL2 auto_aim
  RETURN GLOBAL_RESULT
end

function fire_blaster()
  local p pointer
  local count float
  local test float
  local start vector
  local end vector
  local direction vector
  local hit entity
  STORE_F 2048 GLOBAL_ARG0
  CALL1 aim
  STORE_V GLOBAL_RESULT direction
  INDIRECT_V self_entity .position start
  INDIRECT_V self_entity .eye_offset end
  ADD_V start end start
  MUL_VF direction 2048 end
  ADD_V start end end
  STORE_V start GLOBAL_ARG0
  STORE_V end GLOBAL_ARG1
  STORE_F 0 GLOBAL_ARG2
  STORE_ENT self_entity GLOBAL_ARG3
  CALL4 trace_segment
  STORE_V tr_end_position end
  STORE_ENT tr_hit_entity hit
  LT tr_fraction 1 test
  // The beam, from the shooter to where the shot stopped.
  STORE_F 0 GLOBAL_ARG0
  STORE_F 23 GLOBAL_ARG1
  CALL2 msg_byte
  STORE_F 0 GLOBAL_ARG0
  STORE_F 6 GLOBAL_ARG1
  CALL2 msg_byte
  STORE_F 0 GLOBAL_ARG0
  STORE_ENT self_entity GLOBAL_ARG1
  CALL2 msg_entity
  STORE_F 0 GLOBAL_ARG0
  STORE_V start GLOBAL_ARG1
  CALL2 msg_point
  STORE_F 0 GLOBAL_ARG0
  STORE_V end GLOBAL_ARG1
  CALL2 msg_point
  IFNOT test sounded
  IFNOT hit wall
  INDIRECT_F hit .damage_mode count
  IFNOT count wall
  // A body bleeds.
  STORE_V end GLOBAL_ARG0
  MUL_VF direction -4 GLOBAL_ARG1
  STORE_F 68 GLOBAL_ARG2
  STORE_F 20 GLOBAL_ARG3
  CALL4 spawn_particles
  STORE_ENT hit GLOBAL_ARG0
  STORE_ENT self_entity GLOBAL_ARG1
  STORE_ENT self_entity GLOBAL_ARG2
  STORE_F 20 GLOBAL_ARG3
  STORE_F 1 GLOBAL_ARG4
  CALL5 damage
  GOTO sounded
wall:
  // Nothing marks the sky.
  MUL_VF direction 2 start
  ADD_V end start start
  STORE_V start GLOBAL_ARG0
  CALL1 contents_at
  EQ_F GLOBAL_RESULT -6 test
  IF test sounded
  STORE_F 2 GLOBAL_ARG0
  STORE_V end GLOBAL_ARG1
  CALL2 temp_entity_at
sounded:
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_F 1 GLOBAL_ARG1
  STORE_S "weapons/blaster.wav" GLOBAL_ARG2
  STORE_F 1 GLOBAL_ARG3
  STORE_F 1 GLOBAL_ARG4
  CALL5 sound
  INDIRECT_F self_entity .shells_count count
  SUB_F count 1 count
  ADDRESS self_entity .shells_count p
  STOREP_F count p
  ADD_F server_time 0.4 count
  ADDRESS self_entity .attack_finished p
  STOREP_F count p
  ADDRESS self_entity .view_kick_x p
  STOREP_F -2 p
end

function fire_orb()
  local p pointer
  local count float
  local orb entity
  local start vector
  local direction vector
  local angles vector
  STORE_F 800 GLOBAL_ARG0
  CALL1 aim
  STORE_V GLOBAL_RESULT direction
  CALL0 new_entity
  STORE_ENT GLOBAL_RESULT orb
  ADDRESS orb .spawn_class p
  STOREP_S "orb" p
  ADDRESS orb .owner_entity p
  STOREP_ENT self_entity p
  ADDRESS orb .motion_kind p
  STOREP_F 9 p
  ADDRESS orb .solid_kind p
  STOREP_F 2 p
  STORE_ENT orb GLOBAL_ARG0
  STORE_S "progs/orb.mdl" GLOBAL_ARG1
  CALL2 assign_model
  STORE_ENT orb GLOBAL_ARG0
  STORE_V '0 0 0' GLOBAL_ARG1
  STORE_V '0 0 0' GLOBAL_ARG2
  CALL3 set_box
  MUL_VF direction 800 start
  ADDRESS orb .linear_velocity p
  STOREP_V start p
  STORE_V direction GLOBAL_ARG0
  CALL1 vector_to_angles
  STORE_V GLOBAL_RESULT angles
  ADDRESS orb .angles p
  STOREP_V angles p
  ADDRESS orb .touch_fn p
  STOREP_FNC orb_touch p
  ADD_F server_time 5 count
  ADDRESS orb .think_time p
  STOREP_F count p
  ADDRESS orb .think_fn p
  STOREP_FNC orb_expire p
  // From in front of the shooter's chest.
  INDIRECT_V self_entity .position start
  MUL_VF axis_forward 8 direction
  ADD_V start direction start
  ADD_V start '0 0 16' start
  STORE_ENT orb GLOBAL_ARG0
  STORE_V start GLOBAL_ARG1
  CALL2 set_position
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_F 1 GLOBAL_ARG1
  STORE_S "weapons/orb.wav" GLOBAL_ARG2
  STORE_F 1 GLOBAL_ARG3
  STORE_F 1 GLOBAL_ARG4
  CALL5 sound
  INDIRECT_F self_entity .rockets_count count
  SUB_F count 1 count
  ADDRESS self_entity .rockets_count p
  STOREP_F count p
  ADD_F server_time 0.8 count
  ADDRESS self_entity .attack_finished p
  STOREP_F count p
  ADDRESS self_entity .view_kick_x p
  STOREP_F -4 p
end

function orb_expire()
  STORE_ENT self_entity GLOBAL_ARG0
  CALL1 delete_entity
end

// An orb bursts on whatever it meets, except the sky, which swallows it.
function orb_touch()
  local owner entity
  local test float
  local at vector
  INDIRECT_ENT self_entity .owner_entity owner
  EQ_E other_entity owner test
  IF test done
  INDIRECT_V self_entity .position at
  STORE_V at GLOBAL_ARG0
  CALL1 contents_at
  EQ_F GLOBAL_RESULT -6 test
  IF test gone
  STORE_ENT other_entity GLOBAL_ARG0
  STORE_ENT self_entity GLOBAL_ARG1
  STORE_ENT owner GLOBAL_ARG2
  STORE_F 100 GLOBAL_ARG3
  STORE_F 2 GLOBAL_ARG4
  CALL5 damage
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_ENT owner GLOBAL_ARG1
  STORE_F 100 GLOBAL_ARG2
  STORE_F 120 GLOBAL_ARG3
  STORE_ENT other_entity GLOBAL_ARG4
  CALL5 radius_damage
  STORE_F 3 GLOBAL_ARG0
  STORE_V at GLOBAL_ARG1
  CALL2 temp_entity_at
gone:
  STORE_ENT self_entity GLOBAL_ARG0
  CALL1 delete_entity
done:
end
