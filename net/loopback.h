// The loopback driver: a listen server's own client, connected inside the process.
#pragma once

#include <cstdint>

#include "core/msg.h"
#include "net/net.h"

constexpr int LOOP_RING_SIZE = 8192;
constexpr int LOOP_RECORD_HEADER = 4;
// Beyond the ring's 8192 bytes, room for the reliable record outstanding and the one a
// server shutdown sends at once; unreliable records keep to LOOP_RING_SIZE.
constexpr int LOOP_RING_STORAGE = LOOP_RING_SIZE + 2 * (NET_MESSAGE_CAPACITY + LOOP_RECORD_HEADER);

enum : uint8_t { LOOP_REC_RELIABLE = 1, LOOP_REC_UNRELIABLE = 2 };

int Loop_Startup();
void Loop_SetListening(int on);
void Loop_SearchHosts(int send_phase);
KSocket* Loop_Connect(const char* host);
KSocket* Loop_TakeNewConnection();
int Loop_ReceiveMessage(KSocket* socket);
int Loop_SendMessage(KSocket* socket, sizebuf* message);
int Loop_SendUnreliable(KSocket* socket, sizebuf* message);
int Loop_CanSendReliable(KSocket* socket);
void Loop_CloseConnection(KSocket* socket);
void Loop_Cleanup();
// No local connection, none pending, both rings empty.
void Loop_ResetState();
int Loop_AlignUp4(int length);

// The receive ring of one side of the pair (its first inbox_length bytes are in use); null for
// a record that is not part of the pair.
const uint8_t* Loop_RingData(const KSocket* socket);
