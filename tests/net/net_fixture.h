// Fixtures of the networking tests: the engine brought up with its net layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/net.h"
#include "tests/support/net_pair.h"
#include "tests/support/test_client.h"

// Brings up the engine core, the net layer (not dedicated: the loopback driver runs; the UDP
// driver is bound to 127.0.0.1) and four client slots, once per process.
void NetTest_Init();

// Closes every active connection, between the cases of one test (a fixture's teardown calls
// NET_ResetState).
void NetTest_CloseAll();

Bytes PatternBytes(int length, int seed);
