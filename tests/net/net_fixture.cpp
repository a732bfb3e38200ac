/*
 * Starts the engine and the net layer once for the whole test program, with loopback as the
 * address and four player slots, and gives the tests a way to close all sockets and to make
 * repeatable payloads.
 */
#include "tests/net/net_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/common.h"
#include "core/cvar.h"
#include "core/sys/sys.h"
#include "net/datagram.h"
#include "net/udp.h"
#include "server/server.h"
#include "tests/support/engine.h"

void NetTest_Init() {
    static bool done;
    if (done) return;
    done = true;
    TestEngine_Init({"-ip", "127.0.0.1"});
    sys_dedicated = 0;
    server_persistent.player_slots = 4;
    server_persistent.player_slots_limit = 4;
    // Static, because server_persistent keeps the pointer after this function returns.
    static client_slot_t slots[4];
    server_persistent.client_slots = slots;
    NET_Init();
    // Console output of the tests goes to the captured text console.
    sys_dedicated = 1;
}

void NetTest_CloseAll() {
    while (ksocket_active_list) NET_CloseKSocket(ksocket_active_list);
}

Bytes PatternBytes(int length, int seed) {
    Bytes out(static_cast<size_t>(length));
    // The i >> 8 term keeps blocks of 256 from being identical: with seed 1, byte 0 is 7 and byte
    // 256 is 8.
    for (int i = 0; i < length; i++) out[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return out;
}

