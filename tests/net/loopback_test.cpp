// The loopback driver through the net layer: ring records, limits, the send window, closing
// one side, and the local entry of a server search.
#include <gtest/gtest.h>

#include <cstring>

#include "core/common.h"
#include "core/cvar.h"
#include "core/msg.h"
#include "net/loopback.h"
#include "net/net.h"
#include "server/server.h"
#include "tests/net/net_fixture.h"

namespace {

// Each test starts with a connected pair made through the net layer. The connect has to come
// first, because it creates the pending connection that the accept hands out. What one side sends
// lands in the inbox of the other.
class LoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        NetTest_Init();
        FakeClock::Install();
        ASSERT_TRUE(net_transports[0].ready);
        client = NET_ConnectToHost("local");
        ASSERT_NE(client, nullptr);
        server = NET_AcceptNewConnection();
        ASSERT_NE(server, nullptr);
        SZ_Create(&message, NET_MESSAGE_CAPACITY);
    }
    void TearDown() override {
        NET_ResetState();
        server_level.running = 0;
        FakeClock::Uninstall();
    }
    // The one message buffer is reused, so it is emptied first. The bytes may not exceed
    // NET_MESSAGE_CAPACITY, the size it was created with.
    void Fill(const Bytes& bytes) {
        SZ_Reset(&message);
        SZ_Append(&message, bytes.data(), static_cast<int>(bytes.size()));
    }
    // Shows the unread records waiting for s, so what the client sent is seen with Ring(server).
    std::string Ring(const KSocket* s) { return Hex(Loop_RingData(s), s->inbox_length); }

    KSocket* client = nullptr;
    KSocket* server = nullptr;
    sizebuf message{};
};

TEST_F(LoopbackTest, RecordsInTheRing) {
    EXPECT_STREQ(client->address_text, "localhost");
    EXPECT_STREQ(server->address_text, "LOCAL");
    Fill(Bytes{'h', 'e', 'l', 'l', 'o'});
    ASSERT_EQ(NET_SendMessage(client, &message), 1);
    Fill(Bytes{'a', 'b'});
    ASSERT_EQ(NET_SendUnreliable(client, &message), 1);
    // type, length (LE), unused, message, padding to 4.
    EXPECT_EQ(Ring(server), "01 05 00 00 68 65 6C 6C 6F 00 00 00 02 02 00 00 61 62 00 00");

    EXPECT_EQ(NET_GetMessage(server), 1);
    EXPECT_EQ(Bytes(net_inbound.data, net_inbound.data + net_inbound.length), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(NET_GetMessage(server), 2);
    EXPECT_EQ(Bytes(net_inbound.data, net_inbound.data + net_inbound.length), (Bytes{'a', 'b'}));
    EXPECT_EQ(NET_GetMessage(server), 0);
}

TEST_F(LoopbackTest, UnreliableFillsTheRingExactly) {
    // The 4-byte header and the message together make exactly LOOP_RING_SIZE, which still fits.
    Fill(PatternBytes(LOOP_RING_SIZE - 4, 1));
    EXPECT_EQ(NET_SendUnreliable(client, &message), 1);
    EXPECT_EQ(server->inbox_length, LOOP_RING_SIZE);
    // The ring is drained so that the next refusal comes from the message's size alone and not
    // from data still waiting.
    NET_GetMessage(server);

    Fill(PatternBytes(LOOP_RING_SIZE - 3, 2));
    // One byte too many gives 0, not the -1 of a lost peer, and no part of the message is written.
    EXPECT_EQ(NET_SendUnreliable(client, &message), 0);
    EXPECT_EQ(server->inbox_length, 0);
}

// One unread reliable message closes the sender's window. Reading it on the other side opens it,
// with no further call by the sender.
TEST_F(LoopbackTest, ReliableWindowReopensWhenThePeerReads) {
    Fill(Bytes{1});
    ASSERT_EQ(NET_SendMessage(server, &message), 1);
    EXPECT_FALSE(NET_CanSendReliable(server));
    EXPECT_EQ(NET_GetMessage(client), 1);
    EXPECT_TRUE(NET_CanSendReliable(server));
}

TEST_F(LoopbackTest, UnreliableSnapshotThenFullReliableStreamBothArrive) {
    Bytes snapshot = PatternBytes(1024, 3), stream = PatternBytes(8000, 4);
    Fill(snapshot);
    ASSERT_EQ(NET_SendUnreliable(server, &message), 1);
    Fill(stream);
    ASSERT_EQ(NET_SendMessage(server, &message), 1);
    ASSERT_EQ(NET_GetMessage(client), 2);
    EXPECT_EQ(Bytes(net_inbound.data, net_inbound.data + net_inbound.length), snapshot);
    ASSERT_EQ(NET_GetMessage(client), 1);
    EXPECT_EQ(Bytes(net_inbound.data, net_inbound.data + net_inbound.length), stream);
}

TEST_F(LoopbackTest, ReliableRecordsFitBehindAFullRing) {
    // A full ring of unreliable data, the reliable message outstanding and the one a shutdown
    // sends at once: all arrive, in order.
    Fill(PatternBytes(LOOP_RING_SIZE - 4, 5));
    ASSERT_EQ(NET_SendUnreliable(server, &message), 1);
    Fill(PatternBytes(NET_MESSAGE_CAPACITY, 6));
    ASSERT_EQ(NET_SendMessage(server, &message), 1);
    // The window is closed at this point, yet the send is not refused: NET_CanSendReliable is for
    // the caller to ask. The seeds 6 and 7 differ so that a swapped order would show.
    Fill(PatternBytes(NET_MESSAGE_CAPACITY, 7));
    ASSERT_EQ(NET_SendMessage(server, &message), 1);
    EXPECT_EQ(NET_GetMessage(client), 2);
    EXPECT_EQ(NET_GetMessage(client), 1);
    EXPECT_EQ(Bytes(net_inbound.data, net_inbound.data + net_inbound.length), PatternBytes(NET_MESSAGE_CAPACITY, 6));
    EXPECT_EQ(NET_GetMessage(client), 1);
    EXPECT_EQ(Bytes(net_inbound.data, net_inbound.data + net_inbound.length), PatternBytes(NET_MESSAGE_CAPACITY, 7));
}

// Both kinds of send report -1 once the peer is gone, but reading gives 0, the same as an empty
// inbox.
TEST_F(LoopbackTest, HalfClosedPair) {
    NET_CloseKSocket(server);
    Fill(Bytes{1});
    EXPECT_EQ(NET_SendMessage(client, &message), -1);
    EXPECT_EQ(NET_SendUnreliable(client, &message), -1);
    EXPECT_FALSE(NET_CanSendReliable(client));
    EXPECT_EQ(NET_GetMessage(client), 0);
}

TEST_F(LoopbackTest, CaseMattersToTheDriver) {
    EXPECT_EQ(NET_ConnectToHost("LOCAL"), nullptr);
    EXPECT_EQ(NET_ConnectToHost("Local"), nullptr);
}

// A repeated connect returns the same two pointers, so the unread message from the first
// connection must be cleared or the new one would start by reading it.
TEST_F(LoopbackTest, SecondConnectReusesBothRecordsAndEmptiesTheRings) {
    Fill(Bytes{9});
    NET_SendUnreliable(client, &message);
    EXPECT_EQ(NET_ConnectToHost("local"), client);
    EXPECT_EQ(NET_AcceptNewConnection(), server);
    EXPECT_EQ(server->inbox_length, 0);
    EXPECT_EQ(NET_AcceptNewConnection(), nullptr); // handed out once
}

TEST_F(LoopbackTest, SearchAddsTheLocalServerOnlyToAnEmptyList) {
    server_level.running = 1;
    // With this default name the entry is listed as "local", which is also the text that connects
    // to it.
    Cvar_Set("hostname", "UNNAMED");
    Str_CopyBounded(server_level.map_base_name, "e1m1", sizeof(server_level.map_base_name));
    server_list_count = 0;
    Loop_SearchHosts(0);
    ASSERT_EQ(server_list_count, 1);
    EXPECT_STREQ(server_list[0].host_title, "local");
    EXPECT_STREQ(server_list[0].map_text, "e1m1");
    EXPECT_STREQ(server_list[0].address_text, "local");

    // The list now holds two entries of its own. The search must neither append a third nor
    // overwrite the title of the first.
    Str_CopyBounded(server_list[0].host_title, "lan-box", sizeof(server_list[0].host_title));
    server_list[1] = server_list[0];
    server_list_count = 2;
    Loop_SearchHosts(0);
    EXPECT_EQ(server_list_count, 2);
    EXPECT_STREQ(server_list[0].host_title, "lan-box");
}

} // namespace
