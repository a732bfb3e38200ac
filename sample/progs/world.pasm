// The world and the point and trigger classes of the sample maps.
file "world.pasm"

function world()
  // Every model and sound the program ever names: nothing can be precached once the level runs.
  STORE_S "progs/player.mdl" GLOBAL_ARG0
  CALL1 precache_model
  STORE_S "progs/walker.mdl" GLOBAL_ARG0
  CALL1 precache_model
  STORE_S "progs/v_blaster.mdl" GLOBAL_ARG0
  CALL1 precache_model
  STORE_S "progs/v_launcher.mdl" GLOBAL_ARG0
  CALL1 precache_model
  STORE_S "progs/orb.mdl" GLOBAL_ARG0
  CALL1 precache_model
  STORE_S "misc/h2ohit1.wav" GLOBAL_ARG0
  CALL1 precache_sound
  STORE_S "demon/dland2.wav" GLOBAL_ARG0
  CALL1 precache_sound
  STORE_S "weapons/blaster.wav" GLOBAL_ARG0
  CALL1 precache_sound
  STORE_S "weapons/orb.wav" GLOBAL_ARG0
  CALL1 precache_sound
  STORE_S "player/pain.wav" GLOBAL_ARG0
  CALL1 precache_sound
  STORE_S "player/death.wav" GLOBAL_ARG0
  CALL1 precache_sound
  STORE_S "player/spawn.wav" GLOBAL_ARG0
  CALL1 precache_sound
  STORE_S "monster/pain.wav" GLOBAL_ARG0
  CALL1 precache_sound
  STORE_S "monster/death.wav" GLOBAL_ARG0
  CALL1 precache_sound
  STORE_S "monster/bite.wav" GLOBAL_ARG0
  CALL1 precache_sound
  // Light styles: 0 steady, 1 a flicker, 2 a slow pulse (the maps' "style" keys pick them).
  STORE_F 0 GLOBAL_ARG0
  STORE_S "m" GLOBAL_ARG1
  CALL2 set_light_style
  STORE_F 1 GLOBAL_ARG0
  STORE_S "mnmlmnomlmnmmlkmnomm" GLOBAL_ARG1
  CALL2 set_light_style
  STORE_F 2 GLOBAL_ARG0
  STORE_S "ghijklmnopqrqponmlkjih" GLOBAL_ARG1
  CALL2 set_light_style
  // The team rule holds for the whole level.
  STORE_S "teamplay" GLOBAL_ARG0
  CALL1 cvar_value
  STORE_F GLOBAL_RESULT teamplay_mode
  IFNOT teamplay_mode done
  CALL0 teams_create
done:
end

// Spots that player spawns look up by class.
function player_start()
end

function deathmatch_start()
end

// Where players watch the end of a level from, looking along its angles.
function intermission()
end

// Lights only matter to the map compiler.
function light()
  STORE_ENT self_entity GLOBAL_ARG0
  CALL1 delete_entity
end

// The model viewer's stand-in ("viewmodel", "viewframe").
function viewthing()
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_S "progs/player.mdl" GLOBAL_ARG1
  CALL2 assign_model
end

// The end of a single-player level: a box that a living player walks into. It is never drawn;
// its brush only gives it its box.
function exit()
  local p pointer
  IFNOT deathmatch_mode keep
  STORE_ENT self_entity GLOBAL_ARG0
  CALL1 delete_entity
  RETURN
keep:
  ADDRESS self_entity .solid_kind p
  STOREP_F 1 p
  ADDRESS self_entity .motion_kind p
  STOREP_F 0 p
  STORE_ENT self_entity GLOBAL_ARG0
  INDIRECT_S self_entity .model_path GLOBAL_ARG1
  CALL2 assign_model
  ADDRESS self_entity .model_path p
  STOREP_S "" p
  ADDRESS self_entity .touch_fn p
  STOREP_FNC exit_touch p
end

function exit_touch()
  local flags float
  local alive float
  local name string
  IF intermission_running done
  INDIRECT_F other_entity .state_flags flags
  BITAND flags 8 flags
  IFNOT flags done
  INDIRECT_F other_entity .connected alive
  IFNOT alive done
  INDIRECT_F other_entity .hit_points alive
  GT alive 0 alive
  IFNOT alive done
  INDIRECT_S self_entity .next_map name
  IFNOT name same
  NOT_S name alive
  IFNOT alive go
same:
  STORE_S level_map_name name
go:
  STORE_S name GLOBAL_ARG0
  CALL1 begin_intermission
done:
end
