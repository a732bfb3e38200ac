// The match: its limits and the intermission that ends it, players gone silent, and what the
// clients of this engine read besides the protocol: team scores, the match clock and pings,
// each as an own message at the front of an svc_stufftext (marker 1, a code, its values).
file "match.pasm"

function start_frame()
  local test float
  CALL0 check_dropped
  IFNOT intermission_running playing
  ADD_F intermission_time 10 test
  GE server_time test test
  IFNOT test ticks
  CALL0 next_level_now
  GOTO ticks
playing:
  IFNOT deathmatch_mode ticks
  CALL0 check_timelimit
ticks:
  GE server_time next_team_time test
  IFNOT test teams_done
  ADD_F server_time 1 next_team_time
  IFNOT teamplay_mode teams_done
  CALL0 teams_update
teams_done:
  GE server_time next_ping_time test
  IFNOT test pings_done
  ADD_F server_time 5 next_ping_time
  CALL0 pings
pings_done:
  // A pause stops the level's time but not the clients' clocks: they are set right again now
  // and then.
  GE server_time next_clock_time test
  IFNOT test done
  ADD_F server_time 15 next_clock_time
  CALL0 clock_running
  IFNOT GLOBAL_RESULT done
  STORE_F 2 GLOBAL_ARG0
  CALL1 send_clock
done:
end

// A player whose frames stopped coming without a leave (his connection was dropped) has his
// body taken away after a second.
function check_dropped()
  local player entity
  local test float
  STORE_ENT world_entity player
next:
  STORE_ENT player GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S "player" GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT player
  IFNOT player done
  INDIRECT_F player .connected test
  IFNOT test next
  INDIRECT_F player .last_think test
  SUB_F server_time test test
  GT test 1 test
  IFNOT test next
  STORE_ENT player GLOBAL_ARG0
  CALL1 player_leaves
  GOTO next
done:
end

// ---- Limits and the intermission

function check_fraglimit(player entity)
  local limit float
  local frags float
  local test float
  IFNOT deathmatch_mode done
  STORE_S "fraglimit" GLOBAL_ARG0
  CALL1 cvar_value
  STORE_F GLOBAL_RESULT limit
  GT limit 0 test
  IFNOT test done
  INDIRECT_F player .score frags
  GE frags limit test
  IFNOT test done
  CALL0 end_match
done:
end

// The seconds of the time limit left (0 once it has run out), or -1 when there is none. The
// match runs from the level's start, at level time 1.
function time_left()
  local limit float
  local test float
  STORE_S "timelimit" GLOBAL_ARG0
  CALL1 cvar_value
  STORE_F GLOBAL_RESULT limit
  GT limit 0 test
  IFNOT test none
  MUL_F limit 60 limit
  ADD_F limit 1 limit
  SUB_F limit server_time limit
  // Frames seldom end on the very moment: a limit passed is as good as reached.
  LT limit 0 test
  IFNOT test left
  STORE_F 0 limit
left:
  RETURN limit
none:
  RETURN -1
end

function clock_running()
  local test float
  IFNOT deathmatch_mode no
  IF intermission_running no
  CALL0 time_left
  GE GLOBAL_RESULT 0 test
  RETURN test
no:
  RETURN 0
end

function check_timelimit()
  local left float
  local limit float
  local test float
  CALL0 time_left
  STORE_F GLOBAL_RESULT left
  LT left 0 test
  IF test done
  GT left 0 test
  IF test warnings
  CALL0 end_match
  RETURN
warnings:
  // Each warning once, and only in a match longer than it.
  STORE_S "timelimit" GLOBAL_ARG0
  CALL1 cvar_value
  MUL_F GLOBAL_RESULT 60 limit
  LE left 300 test
  IFNOT test done
  GT limit 300 test
  IFNOT test two
  BITAND time_warnings 1 test
  IF test two
  BITOR time_warnings 1 time_warnings
  STORE_S "5 minutes remaining\n" GLOBAL_ARG0
  CALL1 print_all
two:
  LE left 120 test
  IFNOT test done
  GT limit 120 test
  IFNOT test one
  BITAND time_warnings 2 test
  IF test one
  BITOR time_warnings 2 time_warnings
  STORE_S "2 minutes remaining\n" GLOBAL_ARG0
  CALL1 print_all
one:
  LE left 60 test
  IFNOT test done
  GT limit 60 test
  IFNOT test done
  BITAND time_warnings 4 test
  IF test done
  BITOR time_warnings 4 time_warnings
  STORE_S "1 minute remaining\n" GLOBAL_ARG0
  CALL1 print_all
done:
end

// A match is over: on to the world's next map, or this one again when the map names none or
// "samelevel" is set.
function end_match()
  local name string
  local test float
  INDIRECT_S world_entity .next_map name
  IFNOT name same
  NOT_S name test
  IF test same
  STORE_S "samelevel" GLOBAL_ARG0
  CALL1 cvar_value
  IFNOT GLOBAL_RESULT go
same:
  STORE_S level_map_name name
go:
  STORE_S name GLOBAL_ARG0
  CALL1 begin_intermission
end

// Everyone watches from the intermission spot (or the first start) until the next level.
function begin_intermission(next string)
  local spot entity
  local player entity
  local test float
  IF intermission_running done
  STORE_F 1 intermission_running
  STORE_F server_time intermission_time
  STORE_S next next_level
  STORE_ENT world_entity GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S "intermission" GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT spot
  IF spot found
  STORE_ENT world_entity GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S "player_start" GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT spot
  IF spot found
  STORE_ENT world_entity GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S "deathmatch_start" GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT spot
found:
  STORE_ENT spot intermission_spot
  STORE_ENT world_entity player
next:
  STORE_ENT player GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S "player" GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT player
  IFNOT player told
  INDIRECT_F player .connected test
  IFNOT test next
  STORE_ENT player GLOBAL_ARG0
  CALL1 watch_intermission
  GOTO next
told:
  STORE_F 2 GLOBAL_ARG0
  STORE_F 30 GLOBAL_ARG1
  CALL2 msg_byte
  IFNOT deathmatch_mode done
  STORE_S "The match is over\n" GLOBAL_ARG0
  CALL1 print_all
done:
end

// The player stands unseen and still at the spot, looking its way.
function watch_intermission(player entity)
  local p pointer
  local where vector
  ADDRESS player .motion_kind p
  STOREP_F 0 p
  ADDRESS player .solid_kind p
  STOREP_F 0 p
  ADDRESS player .damage_mode p
  STOREP_F 0 p
  ADDRESS player .model_path p
  STOREP_S "" p
  ADDRESS player .model_number p
  STOREP_F 0 p
  ADDRESS player .weapon_model_path p
  STOREP_S "" p
  ADDRESS player .weapon_anim_frame p
  STOREP_F 0 p
  ADDRESS player .effect_bits p
  STOREP_F 0 p
  ADDRESS player .linear_velocity p
  STOREP_V '0 0 0' p
  ADDRESS player .view_kick p
  STOREP_V '0 0 0' p
  ADDRESS player .angles p
  INDIRECT_V intermission_spot .angles where
  STOREP_V where p
  ADDRESS player .force_view_angles p
  STOREP_F 1 p
  STORE_ENT player GLOBAL_ARG0
  INDIRECT_V intermission_spot .position GLOBAL_ARG1
  CALL2 set_position
end

function next_level_now()
  STORE_S next_level GLOBAL_ARG0
  CALL1 queue_level_change
end

// ---- The newcomer's first frame

function welcome()
  local p pointer
  local team entity
  local test float
  local title string
  ADDRESS self_entity .welcome_pending p
  STOREP_F 0 p
  STORE_ENT self_entity message_target
  IFNOT teamplay_mode clock
  STORE_F 1 GLOBAL_ARG0
  STORE_F 6 GLOBAL_ARG1
  CALL2 own_begin
  STORE_F 1 GLOBAL_ARG0
  CALL1 own_end
  STORE_ENT world_entity team
team_next:
  STORE_ENT team GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S "team" GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT team
  IFNOT team clock
  INDIRECT_F team .team_sent test
  IFNOT test team_next
  STORE_F 1 GLOBAL_ARG0
  INDIRECT_F team .team_index GLOBAL_ARG1
  CALL2 send_new_team
  INDIRECT_F team .team_frags_sent test
  IFNOT test team_next
  STORE_F 1 GLOBAL_ARG0
  INDIRECT_F team .team_index GLOBAL_ARG1
  STORE_F test GLOBAL_ARG2
  CALL3 send_team_frags
  GOTO team_next
clock:
  CALL0 clock_running
  IFNOT GLOBAL_RESULT no_clock
  STORE_F 1 GLOBAL_ARG0
  CALL1 send_clock
no_clock:
  IFNOT intermission_running no_intermission
  STORE_F 1 GLOBAL_ARG0
  STORE_F 30 GLOBAL_ARG1
  CALL2 msg_byte
no_intermission:
  INDIRECT_S world_entity .message_text title
  NOT_S title test
  IF test done
  STORE_ENT self_entity GLOBAL_ARG0
  STORE_S title GLOBAL_ARG1
  CALL2 print_centered
done:
end

// ---- Own messages. Their values travel in bytes of 16..31, so none ends the string early.

function own_begin(dest float, code float)
  STORE_F dest GLOBAL_ARG0
  STORE_F 9 GLOBAL_ARG1
  CALL2 msg_byte
  STORE_F dest GLOBAL_ARG0
  STORE_F 1 GLOBAL_ARG1
  CALL2 msg_byte
  STORE_F dest GLOBAL_ARG0
  STORE_F code GLOBAL_ARG1
  CALL2 msg_byte
end

// The end of the string that carries one own message (a second marker would run as text).
function own_end(dest float)
  STORE_F dest GLOBAL_ARG0
  STORE_F 0 GLOBAL_ARG1
  CALL2 msg_byte
end

// A byte 0..255 as two: 16 + its high nibble, 16 + its low nibble.
function msg_nibble_byte(dest float, value float)
  local high float
  DIV value 16 high
  STORE_F high GLOBAL_ARG0
  CALL1 round_down
  STORE_F GLOBAL_RESULT high
  MUL_F high 16 GLOBAL_ARG1
  SUB_F value GLOBAL_ARG1 value
  ADD_F high 16 GLOBAL_ARG1
  STORE_F dest GLOBAL_ARG0
  CALL2 msg_byte
  ADD_F value 16 GLOBAL_ARG1
  STORE_F dest GLOBAL_ARG0
  CALL2 msg_byte
end

// A 16-bit value, two's complement for negatives, as two nibble bytes, high byte first.
function msg_nibble_short(dest float, value float)
  local high float
  local test float
  LT value -32768 test
  IFNOT test not_low
  STORE_F -32768 value
not_low:
  GT value 32767 test
  IFNOT test not_high
  STORE_F 32767 value
not_high:
  LT value 0 test
  IFNOT test positive
  ADD_F value 65536 value
positive:
  DIV value 256 high
  STORE_F high GLOBAL_ARG0
  CALL1 round_down
  STORE_F GLOBAL_RESULT high
  STORE_F dest GLOBAL_ARG0
  STORE_F high GLOBAL_ARG1
  CALL2 msg_nibble_byte
  MUL_F high 256 high
  SUB_F value high value
  STORE_F dest GLOBAL_ARG0
  STORE_F value GLOBAL_ARG1
  CALL2 msg_nibble_byte
end

// Teams travel as 16 + the team (the bottom colour, 0..13).
function msg_team_byte(dest float, team float)
  ADD_F team 16 team
  STORE_F dest GLOBAL_ARG0
  STORE_F team GLOBAL_ARG1
  CALL2 msg_byte
end

// A team in play, in its own colour.
function send_new_team(dest float, team float)
  STORE_F dest GLOBAL_ARG0
  STORE_F 2 GLOBAL_ARG1
  CALL2 own_begin
  STORE_F dest GLOBAL_ARG0
  STORE_F team GLOBAL_ARG1
  CALL2 msg_team_byte
  STORE_F dest GLOBAL_ARG0
  STORE_F team GLOBAL_ARG1
  CALL2 msg_team_byte
  STORE_F dest GLOBAL_ARG0
  CALL1 own_end
end

function send_team_frags(dest float, team float, frags float)
  STORE_F dest GLOBAL_ARG0
  STORE_F 4 GLOBAL_ARG1
  CALL2 own_begin
  STORE_F dest GLOBAL_ARG0
  STORE_F team GLOBAL_ARG1
  CALL2 msg_team_byte
  STORE_F dest GLOBAL_ARG0
  STORE_F frags GLOBAL_ARG1
  CALL2 msg_nibble_short
  STORE_F dest GLOBAL_ARG0
  CALL1 own_end
end

function send_erase_team(dest float, team float)
  STORE_F dest GLOBAL_ARG0
  STORE_F 3 GLOBAL_ARG1
  CALL2 own_begin
  STORE_F dest GLOBAL_ARG0
  STORE_F team GLOBAL_ARG1
  CALL2 msg_team_byte
  STORE_F dest GLOBAL_ARG0
  CALL1 own_end
end

// The time left in whole seconds, rounded up, as minutes (at most 253) and seconds; nothing
// once it is out (the end says so itself).
function send_clock(dest float)
  local left float
  local minutes float
  local test float
  CALL0 time_left
  STORE_F GLOBAL_RESULT GLOBAL_ARG0
  CALL1 round_up
  STORE_F GLOBAL_RESULT left
  GT left 0 test
  IFNOT test done
  DIV left 60 minutes
  STORE_F minutes GLOBAL_ARG0
  CALL1 round_down
  STORE_F GLOBAL_RESULT minutes
  MUL_F minutes 60 test
  SUB_F left test left
  GT minutes 253 test
  IFNOT test fits
  STORE_F 253 minutes
  STORE_F 59 left
fits:
  STORE_F dest GLOBAL_ARG0
  STORE_F 5 GLOBAL_ARG1
  CALL2 own_begin
  STORE_F dest GLOBAL_ARG0
  STORE_F minutes GLOBAL_ARG1
  CALL2 msg_nibble_byte
  STORE_F dest GLOBAL_ARG0
  STORE_F left GLOBAL_ARG1
  CALL2 msg_nibble_byte
  STORE_F dest GLOBAL_ARG0
  CALL1 own_end
done:
end

// ---- Teams

function teams_create()
  local team entity
  local index float
  local test float
  local p pointer
  STORE_F 0 index
next:
  CALL0 new_entity
  STORE_ENT GLOBAL_RESULT team
  ADDRESS team .spawn_class p
  STOREP_S "team" p
  ADDRESS team .team_index p
  STOREP_F index p
  ADD_F index 1 index
  LT index 14 test
  IF test next
end

// Who plays on which team and the teams' frags; what changed since the clients were told goes
// out to everyone.
function teams_update()
  local team entity
  local player entity
  local index float
  local count float
  local frags float
  local test float
  local p pointer
  STORE_ENT world_entity team
team_next:
  STORE_ENT team GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S "team" GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT team
  IFNOT team done
  INDIRECT_F team .team_index index
  STORE_F 0 count
  STORE_F 0 frags
  STORE_ENT world_entity player
player_next:
  STORE_ENT player GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S "player" GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT player
  IFNOT player counted
  INDIRECT_F player .connected test
  IFNOT test player_next
  INDIRECT_F player .team_number test
  SUB_F test 1 test
  EQ_F test index test
  IFNOT test player_next
  ADD_F count 1 count
  INDIRECT_F player .score test
  ADD_F frags test frags
  GOTO player_next
counted:
  IFNOT count gone
  INDIRECT_F team .team_sent test
  IF test known
  STORE_F 2 GLOBAL_ARG0
  STORE_F index GLOBAL_ARG1
  CALL2 send_new_team
  ADDRESS team .team_sent p
  STOREP_F 1 p
  ADDRESS team .team_frags_sent p
  STOREP_F 0 p
known:
  INDIRECT_F team .team_frags_sent test
  EQ_F test frags test
  IF test team_next
  STORE_F 2 GLOBAL_ARG0
  STORE_F index GLOBAL_ARG1
  STORE_F frags GLOBAL_ARG2
  CALL3 send_team_frags
  ADDRESS team .team_frags_sent p
  STOREP_F frags p
  GOTO team_next
gone:
  INDIRECT_F team .team_sent test
  IFNOT test team_next
  STORE_F 2 GLOBAL_ARG0
  STORE_F index GLOBAL_ARG1
  CALL2 send_erase_team
  ADDRESS team .team_sent p
  STOREP_F 0 p
  ADDRESS team .team_frags_sent p
  STOREP_F 0 p
  GOTO team_next
done:
end

// ---- Pings: a stuffed impulse 250 comes back in the player's next move; the level time in
// between is his ping.

function pings()
  local player entity
  local any float
  local test float
  local value float
  local p pointer
  // What was measured since the last list, slot << 12 | milliseconds each, then a 0.
  STORE_F 0 any
  STORE_ENT world_entity player
listed:
  STORE_ENT player GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S "player" GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT player
  IFNOT player list_done
  INDIRECT_F player .connected test
  IFNOT test listed
  INDIRECT_F player .ping_ms value
  IFNOT value listed
  IF any begun
  STORE_F 2 GLOBAL_ARG0
  STORE_F 7 GLOBAL_ARG1
  CALL2 own_begin
  STORE_F 1 any
begun:
  INDIRECT_F player .color_map_index test
  SUB_F test 1 test
  MUL_F test 4096 test
  ADD_F test value value
  STORE_F 2 GLOBAL_ARG0
  STORE_F value GLOBAL_ARG1
  CALL2 msg_nibble_short
  GOTO listed
list_done:
  IFNOT any probes
  STORE_F 2 GLOBAL_ARG0
  STORE_F 0 GLOBAL_ARG1
  CALL2 msg_nibble_short
  STORE_F 2 GLOBAL_ARG0
  CALL1 own_end
probes:
  STORE_ENT world_entity player
probe_next:
  STORE_ENT player GLOBAL_ARG0
  STORE_FLD .spawn_class GLOBAL_ARG1
  STORE_S "player" GLOBAL_ARG2
  CALL3 find
  STORE_ENT GLOBAL_RESULT player
  IFNOT player done
  INDIRECT_F player .connected test
  IFNOT test probe_next
  INDIRECT_F player .probe_time value
  IFNOT value probe
  // A probe unanswered for 5 s is given up.
  SUB_F server_time value value
  GE value 5 test
  IFNOT test probe_next
probe:
  STORE_ENT player GLOBAL_ARG0
  STORE_S "impulse 250\n" GLOBAL_ARG1
  CALL2 stuff_text
  ADDRESS player .probe_time p
  STOREP_F server_time p
  GOTO probe_next
done:
end

// The answer to a probe, in self's move.
function ping_answer()
  local impulse float
  local test float
  local sent float
  local ms float
  local p pointer
  INDIRECT_F self_entity .impulse_code impulse
  EQ_F impulse 250 test
  IFNOT test done
  ADDRESS self_entity .impulse_code p
  STOREP_F 0 p
  INDIRECT_F self_entity .probe_time sent
  IFNOT sent done
  ADDRESS self_entity .probe_time p
  STOREP_F 0 p
  SUB_F server_time sent ms
  MUL_F ms 1000 ms
  STORE_F ms GLOBAL_ARG0
  CALL1 round_down
  STORE_F GLOBAL_RESULT ms
  LT ms 1 test
  IFNOT test not_low
  STORE_F 1 ms
not_low:
  GT ms 4095 test
  IFNOT test not_high
  STORE_F 4095 ms
not_high:
  ADDRESS self_entity .ping_ms p
  STOREP_F ms p
done:
end
