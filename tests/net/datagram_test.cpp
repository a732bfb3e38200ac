// The datagram transport over the in-memory LAN: wire headers, fragmentation, acknowledgement,
// resend, unreliable sequencing, a lossy link and malformed input.
#include <gtest/gtest.h>

#include <cstring>

#include "core/common.h"
#include "core/msg.h"
#include "net/datagram.h"
#include "net/net.h"
#include "tests/net/net_fixture.h"
#include "tests/support/engine.h"

namespace {

// Two connected ends, each with its own socket on the in-memory LAN. Nothing runs in the
// background: a test calls receive on each end and sets net_clock itself, so it decides when
// acknowledgements are read and when a resend falls due.
class DatagramTest : public ::testing::Test {
protected:
    void SetUp() override {
        NetTest_Init();
        FakeClock::Install();
        MemLan::Install();
        pair = PairDatagram();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use both
        // ends unchecked.
        ASSERT_NE(pair.a, nullptr);
        ASSERT_NE(pair.b, nullptr);
        SZ_Create(&message, NET_MESSAGE_CAPACITY);
    }
    void TearDown() override {
        NET_ResetState();
        FakeClock::Uninstall();
    }

    // Replaces the contents of the shared message. Empty bytes give a message of length 0, which
    // can be sent as well.
    void Fill(const Bytes& bytes) {
        SZ_Reset(&message);
        SZ_Append(&message, bytes.data(), static_cast<int>(bytes.size()));
    }
    // A copy, because the next receive writes into the same net_inbound.
    Bytes Inbound() const { return Bytes(net_inbound.data, net_inbound.data + net_inbound.length); }

    // Runs both ends until `b` has a reliable message or the step budget is used up.
    int DeliverReliable(int max_steps = 20000) {
        for (int step = 0; step < max_steps; step++) {
            // Resends are timed by net_clock, which does not follow the fake clock by itself.
            net_clock = FakeClock::now;
            int got = Datagram_ReceiveMessage(pair.b);
            if (got == 1) return 1;
            // Errors end the loop at once. An unreliable message, result 2, is passed over.
            if (got < 0) return got;
            // The sender's turn: it reads the acknowledgement and sends the next fragment, or
            // resends one that has waited too long. At 0.05 seconds a step, a lost datagram costs
            // about twenty steps.
            Datagram_ReceiveMessage(pair.a);
            FakeClock::Advance(0.05);
        }
        return 0;
    }

    static Bytes Header(const MemLan::Sent& s) { return Bytes(s.bytes.begin(), s.bytes.begin() + 8); }
    // The caller gives the whole first word, flags and length together, and the length is not
    // checked against the payload, so a test can send one that lies. Both words go out high byte
    // first: DGRAM_UNRELIABLE | 9, sequence 5 and payload 5 give 00 10 00 09 00 00 00 05 05.
    static Bytes Datagram(uint32_t word, uint32_t sequence, const Bytes& payload) {
        Bytes d = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
                   static_cast<uint8_t>(word),       static_cast<uint8_t>(sequence >> 24),
                   static_cast<uint8_t>(sequence >> 16), static_cast<uint8_t>(sequence >> 8),
                   static_cast<uint8_t>(sequence)};
        d.insert(d.end(), payload.begin(), payload.end());
        return d;
    }

    DatagramPair pair;
    sizebuf message{};
};

TEST_F(DatagramTest, HelloAndItsAckOnTheWire) {
    Fill(Bytes{'h', 'e', 'l', 'l', 'o'});
    ASSERT_EQ(Datagram_SendReliable(pair.a, &message), 1);
    // No further reliable message may be sent until this one is acknowledged.
    EXPECT_EQ(pair.a->canSend, 0);
    auto out = MemLan::SentBy(pair.socket_a);
    ASSERT_EQ(out.size(), 1u);
    // flags DATA|END_OF_MESSAGE, length 13; sequence 0; payload.
    EXPECT_EQ(Hex(out[0].bytes), "00 09 00 0D 00 00 00 00 68 65 6C 6C 6F");

    // Receiving also sends the acknowledgement, which repeats the sequence number and is a bare
    // header of 8 bytes.
    ASSERT_EQ(Datagram_ReceiveMessage(pair.b), 1);
    EXPECT_EQ(Inbound(), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    auto acks = MemLan::SentBy(pair.socket_b);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(Hex(acks[0].bytes), "00 02 00 08 00 00 00 00");

    // An acknowledgement is used up inside the call. The result is 0, as there is no message for
    // the caller, but the end may send again.
    EXPECT_EQ(Datagram_ReceiveMessage(pair.a), 0);
    EXPECT_EQ(pair.a->canSend, 1);
}

TEST_F(DatagramTest, ReliableSizesFragmentAndReassemble) {
    // The sizes lie around the 1024-byte fragment limit: 1024 still fits into one fragment, 1025
    // takes two and 8192 takes eight.
    for (int size : {0, 1, 1023, 1024, 1025, 2048, 8192}) {
        SCOPED_TRACE(size);
        MemLan::sent.clear();
        Bytes payload = PatternBytes(size, size);
        Fill(payload);
        // Read before the send, because numbering runs on from size to size. The four sizes up to
        // 1024 use 0 to 3, so the 1025 bytes start at 4.
        uint32_t first_sequence = pair.a->sendSeq;
        ASSERT_EQ(Datagram_SendReliable(pair.a, &message), 1);
        ASSERT_EQ(DeliverReliable(), 1);
        EXPECT_EQ(Inbound(), payload);
        Datagram_ReceiveMessage(pair.a); // the last ack
        EXPECT_EQ(pair.a->canSend, 1);

        auto out = MemLan::SentBy(pair.socket_a);
        // Rounds up: (1025 + 1023) / 1024 is 2. Size 0 would give 0, yet an empty message still
        // needs one datagram to carry its end flag.
        int fragments = size == 0 ? 1 : (size + DGRAM_MAX_PAYLOAD - 1) / DGRAM_MAX_PAYLOAD;
        // An exact count, so a needless resend fails here too.
        ASSERT_EQ(static_cast<int>(out.size()), fragments);
        for (int i = 0; i < fragments; i++) {
            // Full fragments except for the last, which takes the rest: 1025 - 1024 leaves 1.
            int length = std::min(DGRAM_MAX_PAYLOAD, size - i * DGRAM_MAX_PAYLOAD);
            uint32_t flags = i == fragments - 1 ? (DGRAM_DATA | DGRAM_END_OF_MESSAGE) : DGRAM_DATA;
            EXPECT_EQ(Hex(Header(out[i])),
                      Hex(Datagram(flags | static_cast<uint32_t>(length + 8), first_sequence + i, {})));
        }
    }
}

TEST_F(DatagramTest, FragmentHeadersOf1025Bytes) {
    Fill(PatternBytes(1025, 1));
    ASSERT_EQ(Datagram_SendReliable(pair.a, &message), 1);
    ASSERT_EQ(DeliverReliable(), 1);
    auto out = MemLan::SentBy(pair.socket_a);
    ASSERT_EQ(out.size(), 2u);
    // 1024 bytes and the 8 of the header make 1032, 0x0408. Only the second fragment carries the
    // end flag, with length 9.
    EXPECT_EQ(Hex(Header(out[0])), "00 01 04 08 00 00 00 00");
    EXPECT_EQ(out[0].bytes.size(), 1032u);
    EXPECT_EQ(Hex(Header(out[1])), "00 09 00 09 00 00 00 01");
    EXPECT_EQ(out[1].bytes.size(), 9u);
}

TEST_F(DatagramTest, UnreliableHeaderAndSequencing) {
    // A start other than 0 makes the sequence visible in the header; 3 bytes and the header give
    // length 0x0B.
    pair.a->unreliable_send_seq = 7;
    Fill(Bytes{1, 2, 3});
    ASSERT_EQ(Datagram_SendUnreliable(pair.a, &message), 1);
    auto out = MemLan::SentBy(pair.socket_a);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Hex(out[0].bytes), "00 10 00 0B 00 00 00 07 01 02 03");
}

TEST_F(DatagramTest, LateUnreliableIsDroppedAndGapsCounted) {
    net_address_t from = pair.a->peer_address;
    // The counters are global, so the tests compare changes and not totals.
    int dropped = droppedDatagrams;
    for (uint32_t sequence : {5u, 3u, 6u})
        MemLan::Inject(pair.socket_a, Datagram(DGRAM_UNRELIABLE | 9, sequence, {static_cast<uint8_t>(sequence)}), from);
    EXPECT_EQ(Datagram_ReceiveMessage(pair.a), 2);
    EXPECT_EQ(Inbound(), Bytes{5});
    // The stale one ends the call although 6 waits behind it.
    EXPECT_EQ(Datagram_ReceiveMessage(pair.a), 0);
    EXPECT_EQ(Datagram_ReceiveMessage(pair.a), 2);
    EXPECT_EQ(Inbound(), Bytes{6});
    // The end expected 0 and got 5, so 0 to 4 count as lost. The stale 3 adds nothing, and 6
    // follows 5 without a gap.
    EXPECT_EQ(droppedDatagrams - dropped, 5);
}

TEST_F(DatagramTest, DuplicateFragmentIsAckedAgainNotDelivered) {
    Fill(Bytes{'x'});
    ASSERT_EQ(Datagram_SendReliable(pair.a, &message), 1);
    Bytes fragment = MemLan::SentBy(pair.socket_a)[0].bytes;
    // The send has already queued one copy at the receiver; this is the second. It has to be
    // acknowledged again, because the first acknowledgement may have been lost and the sender
    // would otherwise keep resending.
    MemLan::Inject(pair.socket_b, fragment, pair.b->peer_address);
    int duplicates = receivedDuplicateCount;
    EXPECT_EQ(Datagram_ReceiveMessage(pair.b), 1);
    EXPECT_EQ(Datagram_ReceiveMessage(pair.b), 0);
    EXPECT_EQ(receivedDuplicateCount - duplicates, 1);
    EXPECT_EQ(MemLan::SentBy(pair.socket_b).size(), 2u); // two acks
}

TEST_F(DatagramTest, ResendOnlyAfterMoreThanOneSecond) {
    // Nothing arrives, so no acknowledgement can stop the resend. The LAN still records what was
    // sent.
    MemLan::loss = 1.0;
    Fill(PatternBytes(2048, 3));
    net_clock = FakeClock::now;
    ASSERT_EQ(Datagram_SendReliable(pair.a, &message), 1);
    int resent = packetsReSent;

    // Exactly one second is not enough, the wait has to be longer.
    net_clock = FakeClock::now + 1.0;
    Datagram_ReceiveMessage(pair.a);
    EXPECT_EQ(packetsReSent, resent);

    net_clock = FakeClock::now + 1.001;
    Datagram_ReceiveMessage(pair.a);
    EXPECT_EQ(packetsReSent, resent + 1);
    auto out = MemLan::SentBy(pair.socket_a);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].bytes, out[0].bytes); // same fragment, sequence sendSeq - 1
    // The resend went out under sequence 0 again and did not move the counter on.
    EXPECT_EQ(pair.a->sendSeq, 1u);
}

TEST_F(DatagramTest, DueFragmentIsNeverResentUnderTheOldSequence) {
    Fill(PatternBytes(2048, 4));
    net_clock = FakeClock::now;
    ASSERT_EQ(Datagram_SendReliable(pair.a, &message), 1);
    // The ack of fragment 0, then a datagram that makes the call fail before the next fragment
    // goes out.
    MemLan::Inject(pair.socket_a, Datagram(DGRAM_ACK | 8, 0, {}), pair.a->peer_address);
    // 1033 is one more than the largest datagram, 1024 + 8. This makes the receive fail after the
    // acknowledgement before it was taken in.
    MemLan::Inject(pair.socket_a, Datagram(DGRAM_DATA | 1033, 0, PatternBytes(12, 0)), pair.a->peer_address);
    EXPECT_EQ(Datagram_ReceiveMessage(pair.a), -1);
    // Fragment 1 is due but not sent, a state the next call has to pick up.
    EXPECT_EQ(pair.a->fragment_due, 1);

    // Late enough for a resend as well. The new data must not go out as sequence 0: the receiver
    // would take it for a duplicate, acknowledge it and drop it, and these 1024 bytes would be
    // lost.
    net_clock = FakeClock::now + 2.0;
    Datagram_ReceiveMessage(pair.a);
    auto out = MemLan::SentBy(pair.socket_a);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(Hex(Header(out[1])), "00 09 04 08 00 00 00 01");
    Bytes whole = PatternBytes(2048, 4);
    EXPECT_EQ(Bytes(out[1].bytes.begin() + 8, out[1].bytes.end()), Bytes(whole.begin() + 1024, whole.end()));
}

TEST_F(DatagramTest, LossyLinkDeliversEveryMessageOnceInOrder) {
    MemLan::loss = 0.2;
    MemLan::duplicate = 0.05;
    MemLan::reorder = 0.1;
    for (int n = 0; n < 12; n++) {
        SCOPED_TRACE(n);
        // The pattern differs for each n, so a repeated or swapped message fails the comparison.
        Bytes payload = PatternBytes(NET_MESSAGE_CAPACITY, n);
        Fill(payload);
        ASSERT_EQ(Datagram_SendReliable(pair.a, &message), 1);
        ASSERT_EQ(DeliverReliable(), 1);
        ASSERT_EQ(Inbound(), payload);
        // Until the sender has its last ack, nothing more may come out at the receiver.
        for (int step = 0; step < 20000 && !pair.a->canSend; step++) {
            net_clock = FakeClock::now;
            Datagram_ReceiveMessage(pair.a);
            // The receiver has to keep running, since it must acknowledge resent fragments again
            // if its last acknowledgement was lost. It must not hand the message out a second
            // time.
            ASSERT_NE(Datagram_ReceiveMessage(pair.b), 1);
            FakeClock::Advance(0.05);
        }
        ASSERT_EQ(pair.a->canSend, 1);
    }
    EXPECT_GT(packetsReSent, 0);
}

struct MalformedCase {
    const char* name;
    uint32_t word;     // first header word
    int sender;        // 0 the peer, 1 the peer's host at another port, 2 another host
    bool await;        // await_new_address set
    int expect;        // receive result
    int short_delta;   // shortPacketCount change
    int received_delta;// packetsReceived change
};

TEST_F(DatagramTest, MalformedDatagramsAreRefused) {
    // Each row sends 20 real bytes, so lengths 19 and 21 are both refused: the header has to match
    // exactly. A length past the maximum is an error, -1, while the other bad ones are skipped
    // with 0. A datagram with no known flag counts as received but delivers nothing, and one with
    // both flags is handled as unreliable.
    const MalformedCase cases[] = {
        {"length 0", DGRAM_UNRELIABLE | 0, 0, false, 0, 1, 0},
        {"length 7", DGRAM_UNRELIABLE | 7, 0, false, 0, 1, 0},
        {"length 8", DGRAM_UNRELIABLE | 8, 0, false, 0, 1, 0},
        {"length 19", DGRAM_UNRELIABLE | 19, 0, false, 0, 1, 0},
        {"length 21", DGRAM_UNRELIABLE | 21, 0, false, 0, 1, 0},
        {"length 1033", DGRAM_UNRELIABLE | 1033, 0, false, -1, 0, 0},
        {"control", DGRAM_CONTROL | 20, 0, false, 0, 0, 0},
        {"no known flag", 0x00400000u | 20, 0, false, 0, 0, 1},
        {"unreliable and data", DGRAM_UNRELIABLE | DGRAM_DATA | 20, 0, false, 2, 0, 1},
        {"other port", DGRAM_UNRELIABLE | 20, 1, false, 0, 0, 0},
        {"other port after accept", DGRAM_UNRELIABLE | 20, 1, true, 2, 0, 1},
        {"other host after accept", DGRAM_UNRELIABLE | 20, 2, true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pair for each row, because an accepted datagram moves the sequence on and may
        // change the peer address.
        NetTest_CloseAll();
        MemLan::Install();
        pair = PairDatagram();
        pair.a->await_new_address = c.await ? 1 : 0;
        net_address_t from = MemLan::AddressOf(2, 6000);
        if (c.sender == 1) from = MemLan::AddressOf(2, 6001);
        if (c.sender == 2) from = MemLan::AddressOf(3, 6000);
        MemLan::Inject(pair.socket_a, Datagram(c.word, 0, PatternBytes(12, 9)), from);
        int shorts = shortPacketCount, received = packetsReceived;
        EXPECT_EQ(Datagram_ReceiveMessage(pair.a), c.expect);
        EXPECT_EQ(shortPacketCount - shorts, c.short_delta);
        EXPECT_EQ(packetsReceived - received, c.received_delta);
        // While the end waits, a datagram from another port of the peer's host moves the
        // connection there. The flag is then cleared, so this happens once; another host is
        // refused even during the wait.
        if (c.sender == 1 && c.await) {
            EXPECT_EQ(std::memcmp(&pair.a->peer_address, &from, sizeof(from)), 0);
            EXPECT_EQ(pair.a->await_new_address, 0);
            EXPECT_STREQ(pair.a->address_text, "10.0.0.2:6001");
        }
    }
}

TEST_F(DatagramTest, ShortDatagramIsCounted) {
    // Five bytes, fewer than the 8 of a header.
    MemLan::Inject(pair.socket_a, Bytes{0, 0x10, 0, 5, 0}, pair.a->peer_address);
    int shorts = shortPacketCount;
    EXPECT_EQ(Datagram_ReceiveMessage(pair.a), 0);
    EXPECT_EQ(shortPacketCount - shorts, 1);
}

TEST_F(DatagramTest, ReassemblyPast8192IsRefused) {
    // Eight fragments fill the 8192 bytes exactly and the ninth no longer fits. None has the end
    // flag, so a single receive call works through them all.
    for (uint32_t sequence = 0; sequence < 9; sequence++)
        MemLan::Inject(pair.socket_b, Datagram(DGRAM_DATA | 1032, sequence, PatternBytes(1024, 1)), pair.b->peer_address);
    TestEngine_BeginCapture();
    int result = Datagram_ReceiveMessage(pair.b);
    std::string printed = TestEngine_EndCapture();
    EXPECT_EQ(result, -1);
    EXPECT_NE(printed.find("Message too long\n"), std::string::npos);
    // The partial message is thrown away with the error.
    EXPECT_EQ(pair.b->inbox_length, 0);
}

TEST_F(DatagramTest, ReadErrorGivesMinusOne) {
    pair.a->lan_socket = 999; // the in-memory LAN reports an error for an unknown socket
    TestEngine_BeginCapture();
    EXPECT_EQ(Datagram_ReceiveMessage(pair.a), -1);
    EXPECT_NE(TestEngine_EndCapture().find("Read error\n"), std::string::npos);
    // Put back so that TearDown finds the end with its real socket.
    pair.a->lan_socket = pair.socket_a;
}

TEST_F(DatagramTest, PortSuffix) {
    // The rows build on each other: a bad port leaves the 27001 of the first row, and the second
    // row prints nothing because that port is already set. The suffix is cut off in every case,
    // along with spaces before it.
    struct Case {
        const char* text;
        const char* host;
        int port;
        const char* printed;
    } cases[] = {
        {"box:27001", "box", 27001, "Setting port to 27001\n"},
        {"box  :27001", "box", 27001, ""},
        {"box:0", "box", 27001, "Bad port\n"},
        {"box:65536", "box", 27001, "Bad port\n"},
        {"box:x", "box", 27001, "Bad port\n"},
        {"box", "box", 27001, ""},
        {"box:26000", "box", 26000, "Setting port to 26000\n"},
    };
    // Differs from the first row's port, so that row has a change to report.
    net_listen_port = 26000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A writable copy, as the function shortens the text in place.
        char host[64];
        Str_CopyBounded(host, c.text, sizeof(host));
        TestEngine_BeginCapture();
        Datagram_TakePortSuffix(host);
        EXPECT_EQ(TestEngine_EndCapture(), c.printed);
        EXPECT_STREQ(host, c.host);
        EXPECT_EQ(net_listen_port, c.port);
    }
    net_listen_port = net_host_port;
}

} // namespace
