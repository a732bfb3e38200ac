// The world and the point classes of the sample maps.
file "world.pasm"

function world()
  STORE_S "progs/player.mdl" GLOBAL_ARG0
  CALL1 precache_model
  STORE_S "progs/walker.mdl" GLOBAL_ARG0
  CALL1 precache_model
  STORE_S "misc/h2ohit1.wav" GLOBAL_ARG0
  CALL1 precache_sound
  STORE_S "demon/dland2.wav" GLOBAL_ARG0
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
end

// Spots that player spawns look up by class.
function player_start()
end

function deathmatch_start()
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
