// The datagram driver: reliable and unreliable streams over the LAN drivers, and its control
// protocol (connect, accept, queries, remote console, ban).
#pragma once

#include "core/msg.h"

constexpr int RCON_REPLY_SIZE = 8192;

// The reply being built for a remote console command, and whether one is being answered.
extern sizebuf rcon_reply;
extern int rcon_capture_active;
// A proxy-kind client is connected.
extern int proxy_connected;
