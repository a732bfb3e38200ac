// The UDP and IPX LAN drivers: address texts and parsers, comparisons, the machine-name rule,
// and real datagrams on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/cmd.h"
#include "core/common.h"
#include "net/ipx.h"
#include "net/lan.h"
#include "net/net.h"
#include "net/udp.h"
#include "platform/ipx_socket.h"
#include "tests/net/net_fixture.h"

namespace {

uint32_t Ip(const char* dotted) {
    in_addr a;
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

std::string Text(const net_address_t& a) { return WINS_FormatAddress(&a); }

class UdpTest : public ::testing::Test {
protected:
    // NetTest_Init does its work once per process, so the globals a test overwrites are shared
    // with the tests after it. They are saved here and put back in TearDown. Port 26000 is set
    // because the expected texts spell it out.
    void SetUp() override {
        NetTest_Init();
        saved_own = udp_own_address;
        saved_bind = udp_bind_address;
        net_listen_port = 26000;
    }
    void TearDown() override {
        udp_own_address = saved_own;
        udp_bind_address = saved_bind;
        net_listen_port = net_host_port;
    }
    uint32_t saved_own = 0, saved_bind = 0;
};

TEST_F(UdpTest, PartialAddressesFillFromTheOwnAddress) {
    struct Case {
        const char* own;
        const char* text;
        const char* result; // null: refused
    } cases[] = {
        {"192.168.1.20", "5", "192.168.1.5:26000"},
        {"192.168.1.20", "2.7:27000", "192.168.2.7:27000"},
        {"192.168.1.20", "10.0.0.7:0x6979", "10.0.0.7:27001"},
        {"192.168.1.20", "1234", nullptr},
        {"192.168.1.20", "256", nullptr},
        {"192.168.1.20", "1a", nullptr},
        {"192.168.1.20", "1.2.3.4.5", nullptr},
        {"192.168.1.20", "1.2.3.4:70000", nullptr},
        {"10.1.2.3", "7", "10.1.2.7:26000"},
        {"10.1.2.3", ".7", "10.1.2.7:26000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        udp_own_address = Ip(c.own);
        net_address_t out;
        int result = WINS_ParsePartialAddress(c.text, &out);
        if (c.result) {
            ASSERT_EQ(result, 0);
            EXPECT_EQ(Text(out), c.result);
        } else {
            EXPECT_EQ(result, -1);
        }
    }
    // A host text beginning with a digit is read this way.
    udp_own_address = Ip("10.1.2.3");
    net_address_t resolved;
    ASSERT_EQ(WINS_ResolveName("7", &resolved), 0);
    EXPECT_EQ(Text(resolved), "10.1.2.7:26000");
    std::string long_text(255, '1');
    net_address_t out;
    EXPECT_EQ(WINS_ParsePartialAddress(long_text.c_str(), &out), -1);
}

TEST_F(UdpTest, FullAddressParser) {
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"1.2.3.4:5", "1.2.3.4:5"},         {"1.2.3.4", "1.2.3.4:26000"}, {"255.255.255.255:65535", "255.255.255.255:65535"},
        {"1.2.3", nullptr},                 {"256.1.1.1", nullptr},       {"1.2.3.4:", nullptr},
        {"1.2.3.4:65536", nullptr},         {"1.2.3.4x", nullptr},        {"", nullptr},
        {"1.2.3.4:80 ", nullptr},           {"0001.2.3.4", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        net_address_t out;
        // Garbage goes in first, so that the zero check on bytes 6 to 13 shows the parser wrote
        // them itself. Without it, memory that happened to be zero would let the check pass.
        std::memset(&out, 0xAB, sizeof(out));
        int result = WINS_ParseAddress(c.text, &out);
        if (c.result) {
            ASSERT_EQ(result, 0);
            EXPECT_EQ(Text(out), c.result);
            for (int i = 6; i < 14; i++) EXPECT_EQ(out.data[i], 0);
        } else {
            EXPECT_EQ(result, -1);
        }
    }
}

// A host name is cut at its first dot and then to 15 characters. A name made of numbers and dots
// stays whole, past that limit too: "192.168.100.200.5" keeps its 17 characters. The title buffer
// has 64 bytes, so the limit comes from the function and not from the room given.
TEST_F(UdpTest, ServerNameFromMachineName) {
    struct Case {
        const char* machine;
        const char* title;
    } cases[] = {
        {"gamebox.local.net", "gamebox"},
        {"10.0.0.7", "10.0.0.7"},
        {"averyveryverylongmachine.example", "averyveryverylo"},
        {"192.168.100.200.5", "192.168.100.200.5"},
    };
    for (const auto& c : cases) {
        char title[64];
        Lan_TitleFromMachineName(c.machine, title, sizeof(title));
        EXPECT_STREQ(title, c.title) << c.machine;
    }
}

// Three results are told apart: 0 for the same host and port, 1 for the same host at another port,
// -1 for another host or family.
TEST_F(UdpTest, CompareAddresses) {
    net_address_t a, b;
    WINS_MakeAddress(&a, Ip("10.0.0.1"), 26000);
    b = a;
    EXPECT_EQ(WINS_CompareAddresses(&a, &b), 0);
    WINS_SetAddressPort(&b, 26001);
    EXPECT_EQ(WINS_CompareAddresses(&a, &b), 1);
    WINS_MakeAddress(&b, Ip("10.0.0.2"), 26000);
    EXPECT_EQ(WINS_CompareAddresses(&a, &b), -1);
    b = a;
    // The data bytes are still equal here, so the family alone has to give -1.
    b.family = NET_FAMILY_IPX;
    EXPECT_EQ(WINS_CompareAddresses(&a, &b), -1);
    EXPECT_EQ(WINS_AddressPort(&a), 26000);
}

TEST_F(UdpTest, ResolvesNamesAtTheListenPort) {
    net_address_t out;
    ASSERT_EQ(WINS_ResolveName("localhost", &out), 0);
    EXPECT_EQ(Text(out), "127.0.0.1:26000");
}

TEST_F(UdpTest, DatagramsOnLoopback) {
    ASSERT_EQ(udp_bind_address, Ip("127.0.0.1"));
    // Port 0 lets the system pick free ports, so runs side by side do not collide. The chosen
    // ports are then read back with WINS_QuerySocketAddress.
    int s1 = WINS_CreateSocket(0), s2 = WINS_CreateSocket(0);
    ASSERT_GE(s1, 0);
    ASSERT_GE(s2, 0);
    net_address_t a1, a2;
    WINS_QuerySocketAddress(s1, &a1);
    WINS_QuerySocketAddress(s2, &a2);
    EXPECT_EQ(WINS_AddressOf(&a1), udp_own_address);

    uint8_t buffer[64];
    net_address_t from;
    // An empty queue reads as 0 at once; a blocking socket would hang the test here.
    EXPECT_EQ(WINS_ReceiveFrom(s2, buffer, sizeof(buffer), &from), 0);

    Bytes big = PatternBytes(100, 1), small = PatternBytes(10, 2);
    // Both datagrams are queued before the first read, so that one receive call has to skip the
    // large one and return the small one.
    EXPECT_EQ(WINS_SendTo(s1, big.data(), 100, &a2), 100);
    EXPECT_EQ(WINS_SendTo(s1, small.data(), 10, &a2), 10);
    // The 100-byte datagram does not fit 50 bytes: dropped whole, the next one comes.
    ASSERT_EQ(WINS_ReceiveFrom(s2, buffer, 50, &from), 10);
    EXPECT_EQ(Bytes(buffer, buffer + 10), small);
    EXPECT_EQ(WINS_CompareAddresses(&from, &a1), 0);
    EXPECT_EQ(WINS_ReceiveFrom(s2, buffer, sizeof(buffer), &from), 0);

    // The own address replaces a socket's loopback or any address in what it reports.
    uint32_t own = udp_own_address;
    // Only the address part may change: the port must still equal the one in a1, because a peer
    // needs it to answer. The real own address is put back right after the checks.
    udp_own_address = Ip("10.1.2.3");
    net_address_t reported;
    WINS_QuerySocketAddress(s1, &reported);
    EXPECT_EQ(WINS_AddressOf(&reported), Ip("10.1.2.3"));
    EXPECT_EQ(WINS_AddressPort(&reported), WINS_AddressPort(&a1));
    udp_own_address = own;

    WINS_DestroySocket(s1);
    WINS_DestroySocket(s2);
}

TEST_F(UdpTest, BroadcastNeedsItsOneSocket) {
    // A receiver on the loopback broadcast address at the broadcast port.
    int receiver = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = Ip("127.255.255.255");
    // Port 0 again: the system chooses, getsockname reads the choice back, and net_listen_port
    // takes it because broadcasts are sent to that port.
    ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);
    socklen_t length = sizeof(at);
    getsockname(receiver, reinterpret_cast<sockaddr*>(&at), &length);
    net_listen_port = ntohs(at.sin_port);
    WINS_SetBroadcastTarget(0x7FFFFFFF);

    int s1 = WINS_CreateSocket(0);
    Bytes hello = {'h', 'i'};
    EXPECT_EQ(WINS_SendBroadcast(s1, hello.data(), 2), 2);
    // The first socket that broadcasts is remembered as the one allowed to.
    EXPECT_EQ(udp_broadcast_socket, s1);
    // The receiver does not block, so recv would fail at once if the datagram had not arrived. The
    // pause of 20 ms gives it time.
    usleep(20000);
    uint8_t got[8];
    EXPECT_EQ(recv(receiver, got, sizeof(got), 0), 2);

    int s2 = WINS_CreateSocket(0);
    // The second broadcaster ends the process with code 1. EXPECT_EXIT runs the call in a child
    // process, so this process goes on and s1 is still the remembered socket.
    EXPECT_EXIT(WINS_SendBroadcast(s2, hello.data(), 2), testing::ExitedWithCode(1),
                "Attempted to use multiple broadcasts sockets");

    WINS_DestroySocket(s2);
    WINS_DestroySocket(s1);
    // Closing the remembered socket must also forget it, otherwise the next socket to broadcast
    // would count as a second one.
    EXPECT_EQ(udp_broadcast_socket, -1);
    close(receiver);
    WINS_SetBroadcastTarget(0xFFFFFFFF);
}

// A receiver on the loopback broadcast address; its port.
int BroadcastReceiver(int* port) {
    int receiver = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = Ip("127.255.255.255");
    // EXPECT is used because a gtest ASSERT returns without a value and so cannot stand in a
    // function that returns int.
    EXPECT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);
    socklen_t length = sizeof(at);
    getsockname(receiver, reinterpret_cast<sockaddr*>(&at), &length);
    *port = ntohs(at.sin_port);
    // The caller owns the descriptor and has to close it.
    return receiver;
}

// A search after "port" changed the port (as the LAN page's typed port does) asks that port, not
// the one of the start-up; both LAN drivers.
TEST_F(UdpTest, BroadcastsGoToThePortInForceWhenSent) {
    int port = 0;
    int receiver = BroadcastReceiver(&port);
    WINS_SetBroadcastTarget(0x7FFFFFFF); // made while the port is still 26000
    // The command has to change both port variables: net_listen_port is used for sending, and
    // TearDown copies net_host_port back into it.
    Cmd_RunString(("port " + std::to_string(port)).c_str(), CMD_SOURCE_LOCAL);
    ASSERT_EQ(net_listen_port, port);
    ASSERT_EQ(net_host_port, port);

    int s1 = WINS_CreateSocket(0);
    Bytes hello = {'h', 'i'};
    EXPECT_EQ(WINS_SendBroadcast(s1, hello.data(), 2), 2);
    usleep(20000);
    uint8_t got[16];
    EXPECT_EQ(recv(receiver, got, sizeof(got), 0), 2);
    WINS_DestroySocket(s1);
    WINS_SetBroadcastTarget(0xFFFFFFFF);

    // IPX socket s is UDP port s + 4096.
    IPX_SetBroadcastTarget(0x7FFFFFFF);
    IPX_SetBindAddress(0x7F000001);
    // The broadcast address as the driver's start-up makes it (IPX is off in this program).
    std::memset(&ipx_broadcast_address, 0, sizeof(ipx_broadcast_address));
    // The 12 address bytes are network (4), node (6) and socket (2). Filling six bytes from offset
    // 4 with 0xFF makes the node the broadcast one and leaves the network 0.
    ipx_broadcast_address.family = NET_FAMILY_IPX;
    std::memset(ipx_broadcast_address.data + 4, 0xFF, 6);
    // The old port is stored on purpose. The datagram reaches the receiver only if the send
    // replaces 26000 with the port in force.
    WIPX_SetAddressPort(&ipx_broadcast_address, 26000);
    // The 4096 is taken off because the driver adds it again: for a receiver on UDP port 40000 the
    // command sets 35904.
    Cmd_RunString(("port " + std::to_string(port - 4096)).c_str(), CMD_SOURCE_LOCAL);
    int slot = WIPX_CreateSocket(0);
    ASSERT_GE(slot, 0);
    EXPECT_GT(WIPX_SendBroadcast(slot, hello.data(), 2), 0);
    usleep(20000);
    EXPECT_EQ(recv(receiver, got, sizeof(got), 0), 2 + 4); // the counter travels in front
    WIPX_DestroySocket(slot);
    IPX_SetBindAddress(0);
    IPX_SetBroadcastTarget(0xFFFFFFFF);
    close(receiver);
    // This must be reset before the test ends, since TearDown takes net_listen_port from it and
    // would otherwise carry the receiver's port into later tests.
    net_host_port = NET_DEFAULT_PORT;
}

// With port 0 a failed bind is only reported as -1, and the caller can carry on. With a port that
// was asked for by number, the process exits with code 1 and names the address and port.
TEST_F(UdpTest, BindFailureIsFatalOnlyForAChosenPort) {
    udp_bind_address = Ip("192.0.2.1"); // not an address of this machine
    EXPECT_EQ(WINS_CreateSocket(0), -1);
    EXPECT_EXIT(WINS_CreateSocket(27123), testing::ExitedWithCode(1), "Unable to bind to 192.0.2.1:27123");
}

class IpxTest : public ::testing::Test {
protected:
    void SetUp() override {
        NetTest_Init();
        IPX_SetBindAddress(0x7F000001);
        net_listen_port = 26000;
    }
    void TearDown() override {
        // Every slot is destroyed, opened or not, so a test may leave its sockets open and the
        // next one still starts at slot 0.
        for (int i = 0; i < IPX_SOCKET_SLOTS; i++) WIPX_DestroySocket(i);
        ipx_accept_slot = -1;
        IPX_SetBindAddress(0);
        net_listen_port = net_host_port;
    }
    static net_address_t Address(int slot) {
        net_address_t a;
        WIPX_QuerySocketAddress(slot, &a);
        return a;
    }
    // Reads the raw UDP payload waiting on a slot.
    static Bytes Raw(int slot) {
        uint8_t buffer[64];
        ipx_address_t from;
        // This reads below the WIPX layer, through the slot's descriptor, so the counter that
        // WIPX_ReceiveFrom strips is still in the bytes.
        int n = IPX_ReceiveFrom(ipx_socket_slots[slot], buffer, sizeof(buffer), &from);
        return n > 0 ? Bytes(buffer, buffer + n) : Bytes();
    }
};

// The lowest free slot is handed out, so the numbers run up from 0. With all slots taken the
// result is -1 and not a fatal error.
TEST_F(IpxTest, EighteenSlots) {
    for (int i = 0; i < IPX_SOCKET_SLOTS; i++) EXPECT_EQ(WIPX_CreateSocket(0), i);
    EXPECT_EQ(WIPX_CreateSocket(0), -1);
}

TEST_F(IpxTest, CounterTravelsInFrontAndIsStripped) {
    int a = WIPX_CreateSocket(0), b = WIPX_CreateSocket(0);
    net_address_t to = Address(b);
    EXPECT_EQ(std::string(WIPX_FormatAddress(&to)).substr(0, 22), "00000000:7f0000010000:");
    Bytes payload = {'x', 'y'};
    // Sending reports the bytes on the wire, 4 for the counter and 2 of payload, while the receive
    // below reports just the 2.
    for (int i = 0; i < 3; i++) EXPECT_EQ(WIPX_SendTo(a, payload.data(), 2, &to), 6);
    usleep(20000);
    // The counter is little endian, starts at 0 and goes up by one for each datagram sent. The
    // third datagram is left in the queue for the stripping read.
    EXPECT_EQ(Hex(Raw(b)), "00 00 00 00 78 79");
    EXPECT_EQ(Hex(Raw(b)), "01 00 00 00 78 79");

    uint8_t buffer[16];
    net_address_t from;
    ASSERT_EQ(WIPX_ReceiveFrom(b, buffer, sizeof(buffer), &from), 2);
    EXPECT_EQ(Bytes(buffer, buffer + 2), payload);
    net_address_t sender = Address(a);
    EXPECT_EQ(WIPX_CompareAddresses(&from, &sender), 0);

    // Reopened, a slot counts from 0 again.
    WIPX_DestroySocket(a);
    // Slot b is still open, so the freed slot is the lowest one and the same number comes back. A
    // counter kept from before would show 03 here.
    EXPECT_EQ(WIPX_CreateSocket(0), a);
    WIPX_SendTo(a, payload.data(), 2, &to);
    usleep(20000);
    EXPECT_EQ(Hex(Raw(b)), "00 00 00 00 78 79");
}

TEST_F(IpxTest, CounterOnlyDatagramsReadAsNothing) {
    int b = WIPX_CreateSocket(0);
    // This socket is opened below the WIPX layer, so no counter is put in front and the test
    // decides the exact length. It sits in no slot, so TearDown does not reach it and the test
    // closes it itself.
    int sender = IPX_OpenSocket();
    ipx_address_t to;
    std::memcpy(to.bytes, Address(b).data, IPX_ADDRESS_SIZE);
    uint8_t four[4] = {1, 2, 3, 4};
    IPX_SendTo(sender, four, 4, &to);
    IPX_SendTo(sender, four, 3, &to);
    usleep(20000);
    uint8_t buffer[16];
    net_address_t from;
    // The first two reads meet the 4-byte and the 3-byte datagram, the third an empty queue, and
    // all give 0. A length of n - 4 without a check would be -1 for the short one.
    EXPECT_EQ(WIPX_ReceiveFrom(b, buffer, sizeof(buffer), &from), 0);
    EXPECT_EQ(WIPX_ReceiveFrom(b, buffer, sizeof(buffer), &from), 0);
    EXPECT_EQ(WIPX_ReceiveFrom(b, buffer, sizeof(buffer), &from), 0);
    IPX_CloseSocket(sender);
}

// Nothing waiting gives -1, as slot 0 is a valid answer and could not mean "none".
TEST_F(IpxTest, PollReportsTheAcceptSlotWhenBytesWait) {
    int a = WIPX_CreateSocket(0);
    ipx_accept_slot = WIPX_CreateSocket(0);
    EXPECT_EQ(WIPX_PollIncoming(), -1);
    Bytes payload = {1};
    net_address_t to = Address(ipx_accept_slot);
    WIPX_SendTo(a, payload.data(), 1, &to);
    usleep(20000);
    EXPECT_EQ(WIPX_PollIncoming(), ipx_accept_slot);
}

TEST_F(IpxTest, AddressTextsAndNames) {
    net_address_t a{};
    a.family = NET_FAMILY_IPX;
    // The last two bytes are the port in network order: 0x6590 is 26000.
    const uint8_t bytes[12] = {0, 0, 0, 0x0a, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x65, 0x90};
    std::memcpy(a.data, bytes, 12);
    EXPECT_STREQ(WIPX_FormatAddress(&a), "0000000a:0a0b0c0d0e0f:26000");

    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"0a0b0c0d0e0f", "00000000:0a0b0c0d0e0f:26000"},
        {"0000000a:0a0b0c0d0e0f", "0000000a:0a0b0c0d0e0f:26000"},
        {"0000000a:0a0b0c0d0e0f:", "0000000a:0a0b0c0d0e0f:26000"},
        {"0000000a:0a0b0c0d0e0f:27001", "0000000a:0a0b0c0d0e0f:27001"},
        {"0a0b0c0d0e0", nullptr},
        {"0000000a:0a0b0c0d0e0f:270011", nullptr},
        {"0000000a:0a0b0c0d0e0f:2700x", nullptr},
        {"0000000g:0a0b0c0d0e0f:27001", nullptr},
        {"0000000a-0a0b0c0d0e0f:27001", nullptr},
        {"0000000a:0a0b0c0d0e0f:99999", nullptr},
    };
    // A node alone gets network 0 and the listen port, and an empty port after the colon also
    // means the listen port. Refused are a node of 11 digits, a port with six digits or a letter,
    // a non-hex digit, a wrong separator and a port above 65535.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        net_address_t out;
        int result = WIPX_ResolveName(c.text, &out);
        if (c.result) {
            ASSERT_EQ(result, 0);
            EXPECT_STREQ(WIPX_FormatAddress(&out), c.result);
        } else {
            EXPECT_EQ(result, -1);
        }
    }
}

TEST_F(IpxTest, CompareAddresses) {
    net_address_t a{}, b{};
    ASSERT_EQ(WIPX_ParseAddress("00112233:0a0b0c0d0e0f:26000", &a), 0);
    ASSERT_EQ(WIPX_ParseAddress("00445566:0a0b0c0d0e0f:26000", &b), 0);
    EXPECT_EQ(WIPX_CompareAddresses(&a, &b), 0); // kept: a zero first byte skips the network
    ASSERT_EQ(WIPX_ParseAddress("11112233:0a0b0c0d0e0f:26000", &a), 0);
    ASSERT_EQ(WIPX_ParseAddress("22445566:0a0b0c0d0e0f:26000", &b), 0);
    // Both networks now start with a non-zero byte, so they are compared, and the difference gives
    // -1 although node and port agree.
    EXPECT_EQ(WIPX_CompareAddresses(&a, &b), -1);
    ASSERT_EQ(WIPX_ParseAddress("11112233:0a0b0c0d0e0f:26001", &b), 0);
    // As in the UDP driver, 1 means the same machine at another port.
    EXPECT_EQ(WIPX_CompareAddresses(&a, &b), 1);
    ASSERT_EQ(WIPX_ParseAddress("11112233:0a0b0c0d0e00:26000", &b), 0);
    EXPECT_EQ(WIPX_CompareAddresses(&a, &b), -1);
    b = a;
    b.family = NET_FAMILY_IPV4;
    EXPECT_EQ(WIPX_CompareAddresses(&a, &b), -1);
}

TEST_F(IpxTest, DescriptorZeroIsAnOpenSlot) {
    // The block closes descriptor 0 and exits, so it runs in a child. A new socket gets the lowest
    // free descriptor, here 0. If the driver took descriptor 0 for an empty slot, the second call
    // would return slot 0 again; the child then exits with 2 and the test fails.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            NetTest_Init();
            IPX_SetBindAddress(0x7F000001);
            close(0);
            int first = WIPX_CreateSocket(0);
            int second = WIPX_CreateSocket(0);
            bool ok = first == 0 && ipx_socket_slots[0] == 0 && second == 1;
            std::exit(ok ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
