// Damage, deaths, frags and obituaries.
file "combat.pasm"

// Whether the entity is a player's (a connected one or the body of one that left).
function is_player(e entity)
  local flags float
  IFNOT e no
  INDIRECT_F e .state_flags flags
  BITAND flags 8 flags
  RETURN flags
no:
  RETURN 0
end

// Whether a and b are players on one team.
function team_mates(a entity, b entity)
  local yes float
  local ta float
  local tb float
  STORE_ENT a GLOBAL_ARG0
  CALL1 is_player
  IFNOT GLOBAL_RESULT no
  STORE_ENT b GLOBAL_ARG0
  CALL1 is_player
  IFNOT GLOBAL_RESULT no
  INDIRECT_F a .team_number ta
  INDIRECT_F b .team_number tb
  GT ta 0 yes
  IFNOT yes no
  EQ_F ta tb yes
  RETURN yes
no:
  RETURN 0
end

// The target loses the amount, the inflictor being what hit it and the attacker whom it counts
// for. The world and what takes no damage are left alone.
function damage(target entity, inflictor entity, attacker entity, amount float, cause float)
  local mode float
  local flags float
  local test float
  local health float
  local taken float
  local p pointer
  IFNOT target done
  IF intermission_running done
  INDIRECT_F target .damage_mode mode
  IFNOT mode done
  // A telefrag takes anyone.
  EQ_F cause 3 test
  IF test hurt
  INDIRECT_F target .state_flags flags
  BITAND flags 64 flags
  IF flags done
  EQ_F teamplay_mode 1 test
  IFNOT test hurt
  EQ_E target attacker test
  IF test hurt
  STORE_ENT target GLOBAL_ARG0
  STORE_ENT attacker GLOBAL_ARG1
  CALL2 team_mates
  IF GLOBAL_RESULT done
hurt:
  INDIRECT_F target .hit_points health
  SUB_F health amount health
  ADDRESS target .hit_points p
  STOREP_F health p
  // What the client is told of, in a byte.
  INDIRECT_F target .damage_taken taken
  ADD_F taken amount taken
  GT taken 255 test
  IFNOT test keep_taken
  STORE_F 255 taken
keep_taken:
  ADDRESS target .damage_taken p
  STOREP_F taken p
  ADDRESS target .damage_source p
  STOREP_ENT inflictor p
  GT health 0 test
  IF test pain
  STORE_ENT target GLOBAL_ARG0
  STORE_ENT attacker GLOBAL_ARG1
  STORE_F cause GLOBAL_ARG2
  CALL3 killed
  RETURN
pain:
  STORE_ENT target GLOBAL_ARG0
  STORE_ENT attacker GLOBAL_ARG1
  CALL2 pain
done:
end

function pain(target entity, attacker entity)
  local flags float
  local test float
  local p pointer
  INDIRECT_F target .state_flags flags
  BITAND flags 32 test
  IFNOT test player
  STORE_ENT target GLOBAL_ARG0
  STORE_ENT attacker GLOBAL_ARG1
  CALL2 walker_pain
  RETURN
player:
  BITAND flags 8 test
  IFNOT test done
  INDIRECT_F target .pain_finished test
  LT server_time test test
  IF test done
  ADD_F server_time 0.5 test
  ADDRESS target .pain_finished p
  STOREP_F test p
  STORE_ENT target GLOBAL_ARG0
  STORE_F 2 GLOBAL_ARG1
  STORE_S "player/pain.wav" GLOBAL_ARG2
  STORE_F 1 GLOBAL_ARG3
  STORE_F 1 GLOBAL_ARG4
  CALL5 sound
done:
end

function killed(target entity, attacker entity, cause float)
  local flags float
  local test float
  INDIRECT_F target .state_flags flags
  BITAND flags 8 test
  IFNOT test monster
  STORE_ENT target GLOBAL_ARG0
  STORE_ENT attacker GLOBAL_ARG1
  STORE_F cause GLOBAL_ARG2
  CALL3 player_die
  RETURN
monster:
  BITAND flags 32 test
  IFNOT test done
  STORE_ENT target GLOBAL_ARG0
  CALL1 walker_die
done:
end

// A player's death: the body falls flat and still, and the frags and the obituary follow.
function player_die(target entity, attacker entity, cause float)
  local p pointer
  local flags float
  local bits float
  local dead float
  INDIRECT_F target .death_state dead
  IF dead done
  ADDRESS target .death_state p
  STOREP_F 1 p
  ADDRESS target .death_time p
  STOREP_F server_time p
  ADDRESS target .motion_kind p
  STOREP_F 6 p
  ADDRESS target .solid_kind p
  STOREP_F 0 p
  ADDRESS target .damage_mode p
  STOREP_F 0 p
  ADDRESS target .eye_offset p
  STOREP_V '0 0 -8' p
  ADDRESS target .weapon_model_path p
  STOREP_S "" p
  ADDRESS target .weapon_anim_frame p
  STOREP_F 0 p
  ADDRESS target .effect_bits p
  STOREP_F 0 p
  ADDRESS target .anim_frame p
  STOREP_F 8 p
  ADD_F server_time 0.1 dead
  ADDRESS target .anim_time p
  STOREP_F dead p
  // Respawning takes a fresh press, and the body falls to the floor.
  ADDRESS target .attack_released p
  STOREP_F 0 p
  INDIRECT_F target .state_flags flags
  BITAND flags 4608 bits
  SUB_F flags bits flags
  ADDRESS target .state_flags p
  STOREP_F flags p
  STORE_ENT target GLOBAL_ARG0
  STORE_V '-16 -16 -24' GLOBAL_ARG1
  STORE_V '16 16 -16' GLOBAL_ARG2
  CALL3 set_box
  STORE_ENT target GLOBAL_ARG0
  STORE_F 2 GLOBAL_ARG1
  STORE_S "player/death.wav" GLOBAL_ARG2
  STORE_F 1 GLOBAL_ARG3
  STORE_F 1 GLOBAL_ARG4
  CALL5 sound
  STORE_ENT target GLOBAL_ARG0
  STORE_ENT attacker GLOBAL_ARG1
  STORE_F cause GLOBAL_ARG2
  CALL3 obituary
done:
end

// The frags and the line everybody reads. Names go to the print as arguments of their own.
function obituary(target entity, attacker entity, cause float)
  local test float
  local frags float
  local p pointer
  local victim string
  local killer string
  local text string
  INDIRECT_S target .player_name victim
  EQ_E target attacker test
  IF test self
  STORE_ENT attacker GLOBAL_ARG0
  CALL1 is_player
  IFNOT GLOBAL_RESULT self
  INDIRECT_S attacker .player_name killer
  INDIRECT_F attacker .score frags
  IFNOT teamplay_mode enemy
  STORE_ENT target GLOBAL_ARG0
  STORE_ENT attacker GLOBAL_ARG1
  CALL2 team_mates
  IFNOT GLOBAL_RESULT enemy
  SUB_F frags 1 frags
  ADDRESS attacker .score p
  STOREP_F frags p
  STORE_S victim GLOBAL_ARG0
  STORE_S " was fragged by teammate " GLOBAL_ARG1
  STORE_S killer GLOBAL_ARG2
  STORE_S "\n" GLOBAL_ARG3
  CALL4 print_all
  RETURN
enemy:
  ADD_F frags 1 frags
  ADDRESS attacker .score p
  STOREP_F frags p
  STORE_S " was killed by " text
  EQ_F cause 1 test
  IFNOT test not_blaster
  STORE_S " was blasted by " text
not_blaster:
  EQ_F cause 2 test
  IFNOT test not_orb
  STORE_S " was orbed by " text
not_orb:
  EQ_F cause 3 test
  IFNOT test named
  STORE_S " was telefragged by " text
named:
  STORE_S victim GLOBAL_ARG0
  STORE_S text GLOBAL_ARG1
  STORE_S killer GLOBAL_ARG2
  STORE_S "\n" GLOBAL_ARG3
  CALL4 print_all
  STORE_ENT attacker GLOBAL_ARG0
  CALL1 check_fraglimit
  RETURN
  // No other player killed it: the victim pays.
self:
  INDIRECT_F target .score frags
  SUB_F frags 1 frags
  ADDRESS target .score p
  STOREP_F frags p
  STORE_S " died\n" text
  EQ_F cause 2 test
  IFNOT test not_own_orb
  STORE_S " blew up\n" text
not_own_orb:
  EQ_F cause 7 test
  IFNOT test not_kill
  STORE_S " suicides\n" text
not_kill:
  EQ_F cause 4 test
  IFNOT test not_door
  STORE_S " was squished\n" text
not_door:
  EQ_F cause 5 test
  IFNOT test alone
  STORE_S " was mauled\n" text
alone:
  STORE_S victim GLOBAL_ARG0
  STORE_S text GLOBAL_ARG1
  CALL2 print_all
end

// Everything that takes damage within the radius of the point, by how near its middle is; the
// attacker takes half. The one already hit directly is left out.
function radius_damage(inflictor entity, attacker entity, amount float, radius float, ignore entity)
  local head entity
  local mode float
  local test float
  local points float
  local centre vector
  local low vector
  local middle vector
  INDIRECT_V inflictor .position GLOBAL_ARG0
  STORE_F radius GLOBAL_ARG1
  CALL2 entities_in_radius
  STORE_ENT GLOBAL_RESULT head
next:
  IFNOT head done
  EQ_E head ignore test
  IF test skip
  INDIRECT_F head .damage_mode mode
  IFNOT mode skip
  INDIRECT_V head .box_min low
  INDIRECT_V head .box_max middle
  ADD_V low middle middle
  MUL_VF middle 0.5 middle
  INDIRECT_V head .position centre
  ADD_V centre middle centre
  INDIRECT_V inflictor .position low
  SUB_V low centre centre
  STORE_V centre GLOBAL_ARG0
  CALL1 vector_length
  DIV GLOBAL_RESULT radius points
  SUB_F 1 points points
  MUL_F points amount points
  EQ_E head attacker test
  IFNOT test full
  MUL_F points 0.5 points
full:
  STORE_F points GLOBAL_ARG0
  CALL1 round_down
  STORE_F GLOBAL_RESULT points
  GT points 0 test
  IFNOT test skip
  STORE_ENT head GLOBAL_ARG0
  STORE_ENT inflictor GLOBAL_ARG1
  STORE_ENT attacker GLOBAL_ARG2
  STORE_F points GLOBAL_ARG3
  STORE_F 2 GLOBAL_ARG4
  CALL5 damage
skip:
  INDIRECT_ENT head .chain_next head
  GOTO next
done:
end
