/*
 * Supplies the parts for playing against a server within one process: a clock that moves by hand
 * or by naps, a LAN driver that passes datagrams through queues in memory with faults on demand, a
 * decoder for server messages, and a client that signs on, moves and keeps what it received. Clock
 * and driver are installed before a client connects through the driver's index. Each Poll then
 * decodes what has arrived, updates the client's state and sends the queued answers as one
 * reliable message once the channel allows it. The clock, the sockets and the fault settings are
 * static, so all clients in the process share them.
 */
#include "tests/support/test_client.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/common.h"
#include "net/datagram.h"
#include "net/udp.h"

double FakeClock::now;
std::function<void()> FakeClock::on_nap;
std::vector<MemLan::Socket> MemLan::sockets;
std::vector<MemLan::Sent> MemLan::sent;
// The host that sockets made through the driver belong to; 9 stands for the address 10.0.0.9.
int MemLan::create_host = 9;
int MemLan::listen_socket = -1;
double MemLan::loss;
double MemLan::duplicate;
double MemLan::reorder;
// -1 cuts nothing. A value of 0 or more shortens the next datagram that has a receiver to at most
// that many bytes, then goes back to -1.
int MemLan::truncate_next = -1;
std::mt19937 MemLan::random;

namespace {

double FakeNow() { return FakeClock::now; }
// A nap takes no real time. It moves the clock by a millisecond and gives the test's hook a turn,
// so code that naps while waiting for a reply can be given one.
void FakeNap() {
    FakeClock::now += 0.001;
    if (FakeClock::on_nap) FakeClock::on_nap();
}

// Held back by the reordering fault, per destination socket.
std::vector<std::vector<MemLan::Datagram>> held;
// lan_transport_count before the driver was first counted.
int uncounted = -1;
// Per host, as each machine has its own ports.
std::map<int, int> next_port;

// A probability of 0 returns before a random number is drawn, so a fault that is switched off does
// not shift the sequence the others see.
bool Chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(MemLan::random) < p; }

// Compares whole addresses, so the same port on another host does not count, and neither does a
// closed socket.
bool PortTaken(int host, int port) {
    net_address_t address = MemLan::AddressOf(host, port);
    for (const auto& s : MemLan::sockets) {
        if (s.open && std::memcmp(&s.address, &address, sizeof(address)) == 0) return true;
    }
    return false;
}

int MemStartup() { return 0; }
void MemCleanup() {}
void MemListen(int) {}

// Port 0 asks for a free port. Each host has a counter that starts at FIRST_FREE_PORT, steps over
// open ports and moves past the one it hands out, so two such calls on a host get different
// numbers even if the first socket has been closed.
int MemCreate(int port) {
    if (port == 0) {
        int& next = next_port.try_emplace(MemLan::create_host, MemLan::FIRST_FREE_PORT).first->second;
        while (PortTaken(MemLan::create_host, next)) next++;
        port = next++;
    }
    return MemLan::Open(MemLan::create_host, port);
}
// Only marks the socket closed. Socket numbers are indices into the vector, so erasing the entry
// would renumber those behind it.
int MemDestroy(int socket) {
    if (socket >= 0 && socket < static_cast<int>(MemLan::sockets.size())) MemLan::sockets[socket].open = false;
    return 0;
}
int MemConnect(int, const net_address_t*) { return 0; }
int MemPoll() { return MemLan::listen_socket; }

// Returns the size, 0 when nothing is waiting, or -1 for a number out of range. Datagrams that are
// empty or larger than the buffer are dropped and the next one is tried, as a size of 0 would read
// as an empty queue.
int MemReceive(int socket, uint8_t* buffer, int maximum, net_address_t* sender) {
    if (socket < 0 || socket >= static_cast<int>(MemLan::sockets.size())) return -1;
    auto& queue = MemLan::sockets[socket].queue;
    while (!queue.empty()) {
        MemLan::Datagram d = queue.front();
        queue.pop_front();
        if (static_cast<int>(d.bytes.size()) > maximum || d.bytes.empty()) continue;
        std::memcpy(buffer, d.bytes.data(), d.bytes.size());
        *sender = d.from;
        return static_cast<int>(d.bytes.size());
    }
    return 0;
}

int FindSocket(const net_address_t* address) {
    for (size_t i = 0; i < MemLan::sockets.size(); i++) {
        if (MemLan::sockets[i].open && std::memcmp(&MemLan::sockets[i].address, address, sizeof(*address)) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Records the datagram before any fault is applied, so MemLan::sent shows it whole even when it is
// cut, lost or has no receiver. The sender gets the full length back in each case, as UDP does not
// report a loss. The faults run in a fixed order: cut, lose, hold back, duplicate.
int MemSend(int socket, const uint8_t* buffer, int length, const net_address_t* address) {
    MemLan::Datagram d{Bytes(buffer, buffer + length), MemLan::sockets[socket].address};
    MemLan::sent.push_back({socket, d.bytes, *address});
    int to = FindSocket(address);
    if (to < 0) return length;
    if (MemLan::truncate_next >= 0) {
        d.bytes.resize(std::min<size_t>(d.bytes.size(), static_cast<size_t>(MemLan::truncate_next)));
        MemLan::truncate_next = -1;
    }
    if (Chance(MemLan::loss)) return length;
    // Indexed by destination socket, so it has to catch up with sockets opened since the last
    // send.
    if (held.size() < MemLan::sockets.size()) held.resize(MemLan::sockets.size());
    if (Chance(MemLan::reorder)) {
        held[to].push_back(d);
        return length;
    }
    auto& queue = MemLan::sockets[to].queue;
    queue.push_back(d);
    if (Chance(MemLan::duplicate)) queue.push_back(d);
    // Held datagrams land behind the next one that gets through to the same socket: with the first
    // held and the second delivered, the queue reads 2, 1. If nothing follows, they stay held.
    for (auto& late : held[to]) queue.push_back(late);
    held[to].clear();
    return length;
}

// Reaches every other open socket on the listen port, whatever its host.
int MemBroadcast(int socket, const uint8_t* buffer, int length) {
    // Recorded under host 255, that is 10.0.0.255. The fault settings do not apply to broadcasts.
    net_address_t everyone = MemLan::AddressOf(255, net_listen_port);
    MemLan::sent.push_back({socket, Bytes(buffer, buffer + length), everyone});
    for (size_t i = 0; i < MemLan::sockets.size(); i++) {
        MemLan::Socket& s = MemLan::sockets[i];
        if (!s.open || static_cast<int>(i) == socket || WINS_AddressPort(&s.address) != net_listen_port) continue;
        s.queue.push_back({Bytes(buffer, buffer + length), MemLan::sockets[socket].address});
    }
    return length;
}

int MemQuery(int socket, net_address_t* out) {
    if (socket < 0 || socket >= static_cast<int>(MemLan::sockets.size())) {
        std::memset(out, 0, sizeof(*out));
        return -1;
    }
    *out = MemLan::sockets[socket].address;
    return 0;
}
int MemName(const net_address_t* address, char* out, int size) {
    Str_CopyBounded(out, WINS_FormatAddress(address), static_cast<size_t>(size));
    return 0;
}

} // namespace

void FakeClock::Install(double start) {
    now = start;
    on_nap = nullptr;
    NET_SetClockSource(FakeNow, FakeNap);
    // Comes after the new source is in place, so that the time is taken from it.
    NET_SetTime();
}

void FakeClock::Uninstall() {
    on_nap = nullptr;
    NET_SetClockSource(nullptr, nullptr);
}

void MemLan::Install(bool counted) {
    sockets.clear();
    sent.clear();
    held.clear();
    loss = duplicate = reorder = 0;
    truncate_next = -1;
    // A fixed seed, so the same traffic under the same settings meets the same faults on each run.
    random.seed(7);
    create_host = 9;
    listen_socket = -1;
    next_port.clear();
    // Only the moving of datagrams is replaced. Formatting, parsing and comparing addresses stays
    // with the WINS functions, so the addresses here must be ones they understand.
    lan_transports[INDEX] = lan_transport_t{"Memory", 1, -1, MemStartup, MemCleanup, MemListen, MemCreate, MemDestroy,
                                            MemConnect, MemPoll, MemReceive, MemSend, MemBroadcast,
                                            WINS_FormatAddress, WINS_ParseAddress, MemQuery, MemName,
                                            WINS_ResolveName, WINS_CompareAddresses, WINS_AddressPort,
                                            WINS_SetAddressPort};
    // Undoes an earlier counted install first; otherwise the raised count would be saved below as
    // the original one.
    Uninstall();
    // Uncounted, the slot is filled but lies outside what a loop up to lan_transport_count visits;
    // it can still be reached by its index.
    if (counted) {
        uncounted = lan_transport_count;
        lan_transport_count = INDEX + 1;
    }
}

// -1 means nothing was counted, so a second call, or one without an install, changes nothing.
void MemLan::Uninstall() {
    if (uncounted < 0) return;
    lan_transport_count = uncounted;
    uncounted = -1;
}

net_address_t MemLan::AddressOf(int host, int port) {
    net_address_t address;
    WINS_MakeAddress(&address, htonl(0x0A000000u | static_cast<uint32_t>(host)), port);
    return address;
}

// Returns the index of the new entry. Nothing here removes entries before the next Install, so the
// number stays good until then.
int MemLan::Open(int host, int port) {
    Socket s;
    s.open = true;
    s.address = AddressOf(host, port);
    sockets.push_back(s);
    return static_cast<int>(sockets.size()) - 1;
}

// Goes straight into the queue, past the faults and the record of sent datagrams. The sender's
// address need not belong to any socket.
void MemLan::Inject(int socket, const Bytes& bytes, const net_address_t& from) {
    sockets[socket].queue.push_back({bytes, from});
}

// Copies in sending order, including datagrams that were lost on the way.
std::vector<MemLan::Sent> MemLan::SentBy(int socket) {
    std::vector<Sent> out;
    for (auto& s : sent) {
        if (s.socket == socket) out.push_back(s);
    }
    return out;
}

// Broadcasts are not found under a receiver's own address, as they are filed under host 255.
std::vector<MemLan::Sent> MemLan::SentTo(const net_address_t& address) {
    std::vector<Sent> out;
    for (auto& s : sent) {
        if (std::memcmp(&s.to, &address, sizeof(address)) == 0) out.push_back(s);
    }
    return out;
}

// ---- The game protocol's server messages

namespace {

// The fields of a message by letter: b byte, c char, s short, l long, f float, z string,
// p coordinate, a angle. Codes with bit-dependent fields have no text here.
struct message_layout_t {
    int code;
    // Empty for a message that is its code alone; null sends the decoder to DecodeSpecial, which
    // needs a case for that code.
    const char* fields;
};
// The letters give the wire order and thereby the size: "bbppp" is two bytes and three two-byte
// coordinates, 8 bytes after the code.
constexpr message_layout_t SERVER_LAYOUTS[] = {
    {svc_nop, ""},
    {svc_disconnect, ""},
    {svc_updatestat, "bl"},
    {svc_version, "l"},
    {svc_setview, "s"},
    {svc_sound, nullptr},
    {svc_time, "f"},
    {svc_print, "z"},
    {svc_stufftext, "z"},
    {svc_setangle, "aaa"},
    {svc_serverinfo, nullptr},
    {svc_lightstyle, "bz"},
    {svc_updatename, "bz"},
    {svc_updatefrags, "bs"},
    {svc_clientdata, nullptr},
    {svc_stopsound, "s"},
    {svc_updatecolors, "bb"},
    {svc_particle, "pppcccbb"},
    {svc_damage, "bbppp"},
    {svc_spawnstatic, "bbbbpapapa"},
    {svc_spawnbaseline, "sbbbbpapapa"},
    {svc_temp_entity, nullptr},
    {svc_setpause, "b"},
    {svc_signonnum, "b"},
    {svc_centerprint, "z"},
    {svc_killedmonster, ""},
    {svc_foundsecret, ""},
    {svc_spawnstaticsound, "pppbbb"},
    {svc_intermission, ""},
    {svc_finale, "z"},
    {svc_cdtrack, "bb"},
    {svc_sellscreen, ""},
    {svc_cutscene, "z"},
};

const message_layout_t* LayoutOf(int code) {
    for (const message_layout_t& layout : SERVER_LAYOUTS)
        if (layout.code == code) return &layout;
    return nullptr;
}

// Reads fields off a payload; a read past the end marks the reader cut.
struct FieldReader {
    const uint8_t* data;
    size_t length;
    size_t at = 0;
    bool cut = false;

    // Once cut is set it stays set, and later reads yield zeros or an empty string without moving
    // on. Decoders can therefore run to their end and leave one check of cut to the caller.
    bool Need(size_t n) {
        if (at + n > length) cut = true;
        return !cut;
    }
    int Byte() { return Need(1) ? data[at++] : 0; }
    int Char() { return static_cast<int8_t>(Byte()); }
    int Short() {
        if (!Need(2)) return 0;
        int value = static_cast<int16_t>(data[at] | data[at + 1] << 8);
        at += 2;
        return value;
    }
    int32_t Long() {
        if (!Need(4)) return 0;
        // Put together unsigned, since shifting a byte of 0x80 or more into the top of a signed
        // int would overflow.
        uint32_t value = static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
                         static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
        at += 4;
        return static_cast<int32_t>(value);
    }
    float Float() {
        uint32_t bits = static_cast<uint32_t>(Long());
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    // Steps over the closing zero byte. If the data ends first, cut is set and the part read so
    // far is returned.
    std::string String() {
        std::string text;
        while (Need(1) && data[at]) text += static_cast<char>(data[at++]);
        if (!cut) at++;
        return text;
    }

    // One field by its letter into the message.
    void Field(char kind, ServerMessage* m) {
        switch (kind) {
        case 'b': m->numbers.push_back(static_cast<float>(Byte())); break;
        case 'c': m->numbers.push_back(static_cast<float>(Char())); break;
        case 's': m->numbers.push_back(static_cast<float>(Short())); break;
        case 'l': m->numbers.push_back(static_cast<float>(Long())); break;
        case 'f': m->numbers.push_back(Float()); break;
        case 'z': m->texts.push_back(String()); break;
        // Coordinates travel in eighths of a unit: the bytes F0 FF are -16 as a short, which gives
        // -2.
        case 'p': m->numbers.push_back(static_cast<float>(Short()) * (1.0f / 8)); break;
        // A full turn has 256 steps and the byte is signed: 64 gives 90 degrees, and 192 reads as
        // -64 and gives -90.
        case 'a': m->numbers.push_back(static_cast<float>(Char()) * (360.0f / 256)); break;
        }
    }
    void Fields(const char* kinds, ServerMessage* m) {
        for (const char* k = kinds; *k; k++) Field(*k, m);
    }
    void FieldIf(bool present, char kind, ServerMessage* m) {
        if (present) Field(kind, m);
    }
};

// The first byte is marker and low flags in one; a second byte adds the upper flags when
// EU_HIGH_BYTE is set. The calls below stand in wire order, with origin and angles interleaved,
// and TestClient::Take picks the numbers up in the same order, so the two must be changed
// together.
void DecodeEntityUpdate(FieldReader& r, int first, ServerMessage* m) {
    int bits = first & ~EU_MARK;
    if (bits & EU_HIGH_BYTE) bits |= r.Byte() << 8;
    m->bits = bits;
    r.Field((bits & EU_WIDE_NUMBER) ? 's' : 'b', m);
    // The field reader takes shorts as signed: entity 40000 comes out as -25536, and adding 65536
    // restores it.
    if ((bits & EU_WIDE_NUMBER) && m->numbers.back() < 0) m->numbers.back() += 65536;
    r.FieldIf(bits & EU_MODEL, 'b', m);
    r.FieldIf(bits & EU_FRAME, 'b', m);
    r.FieldIf(bits & EU_COLORMAP, 'b', m);
    r.FieldIf(bits & EU_SKIN, 'b', m);
    r.FieldIf(bits & EU_EFFECTS, 'b', m);
    r.FieldIf(bits & EU_ORIGIN_X, 'p', m);
    r.FieldIf(bits & EU_PITCH, 'a', m);
    r.FieldIf(bits & EU_ORIGIN_Y, 'p', m);
    r.FieldIf(bits & EU_YAW, 'a', m);
    r.FieldIf(bits & EU_ORIGIN_Z, 'p', m);
    r.FieldIf(bits & EU_ROLL, 'a', m);
}

void DecodeClientData(FieldReader& r, ServerMessage* m) {
    // The mask keeps the 16 flags positive when the top one is set.
    int bits = r.Short() & 0xFFFF;
    m->bits = bits;
    r.FieldIf(bits & CDATA_VIEW_HEIGHT, 'c', m);
    r.FieldIf(bits & CDATA_IDEAL_PITCH, 'c', m);
    // Punch and velocity alternate axis by axis. The shifts rely on each group's three flags being
    // neighbouring bits.
    for (int i = 0; i < 3; i++) {
        r.FieldIf(bits & (CDATA_PUNCH_PITCH << i), 'c', m);
        r.FieldIf(bits & (CDATA_VELOCITY_X << i), 'c', m);
    }
    r.Field('l', m);
    r.FieldIf(bits & CDATA_WEAPON_FRAME, 'b', m);
    r.FieldIf(bits & CDATA_ARMOR, 'b', m);
    r.FieldIf(bits & CDATA_WEAPON_MODEL, 'b', m);
    // These seven fields are read whatever the flags say and close the message, which lets
    // TestClient::Take find the health by counting from the end.
    r.Fields("sbbbbbb", m);
}

bool DecodeSpecial(FieldReader& r, int code, ServerMessage* m, std::string* error) {
    switch (code) {
    case svc_sound:
        // The flags go into bits, not into numbers. A volume or attenuation that is present pushes
        // the later fields along, so their index depends on the flags.
        m->bits = r.Byte();
        r.FieldIf(m->bits & SND_VOLUME, 'b', m);
        r.FieldIf(m->bits & SND_ATTENUATION, 'b', m);
        r.Fields("sbppp", m);
        return true;
    case svc_serverinfo:
        r.Fields("lbbz", m);
        // Model names, then sound names, each list ended by an empty string.
        for (int list = 0; list < 2 && !r.cut; list++) {
            for (;;) {
                std::string name = r.String();
                // A name broken off by the end of the data is not kept.
                if (r.cut || name.empty()) break;
                m->texts.push_back(name);
            }
            // Stores the running total of texts, the leading string included: with 3 models and 2
            // sounds it adds 4 and then 6, so the models are texts 1 to 3 and the sounds 4 and 5.
            m->numbers.push_back(static_cast<float>(m->texts.size()));
        }
        return true;
    case svc_clientdata: DecodeClientData(r, m); return true;
    case svc_temp_entity: {
        int event = r.Byte();
        m->numbers.push_back(static_cast<float>(event));
        switch (event) {
        case TEV_BOLT_BEAM:
        case TEV_BOLT2_BEAM:
        case TEV_BOLT3_BEAM:
        case TEV_MODEL_BEAM: r.Fields("spppppp", m); return true;
        case TEV_COLOR_EXPLOSION: r.Fields("pppbb", m); return true;
        default:
            if (event < 0 || event > TEV_MODEL_BEAM) {
                *error = "unknown temp entity " + std::to_string(event);
                return false;
            }
            // The remaining events up to TEV_MODEL_BEAM carry just a position.
            r.Fields("ppp", m);
            return true;
        }
    }
    }
    return false;
}

} // namespace

// Decodes one message after another until the payload is used up. On an unknown code or a cut
// message it returns false with the byte where that message began, and the messages before it stay
// in *out.
bool DecodeServerMessages(const uint8_t* data, size_t length, std::vector<ServerMessage>* out, std::string* error) {
    FieldReader r{data, length};
    while (r.at < length) {
        size_t start = r.at;
        int code = r.Byte();
        ServerMessage m;
        // With EU_MARK set the byte is no code but the first flags of an entity update, so it must
        // be tested before the table is searched.
        if (code & EU_MARK) {
            m.code = EU_MARK;
            DecodeEntityUpdate(r, code, &m);
        } else {
            m.code = code;
            const message_layout_t* layout = LayoutOf(code);
            if (!layout) {
                *error = "unknown message code " + std::to_string(code) + " at byte " + std::to_string(start);
                return false;
            }
            if (layout->fields)
                r.Fields(layout->fields, &m);
            else if (!DecodeSpecial(r, code, &m, error))
                return false;
        }
        if (r.cut) {
            const char* what = m.code == EU_MARK ? "an entity update" : svc_names[m.code];
            *error = std::string("cut message: ") + what + " at byte " + std::to_string(start);
            return false;
        }
        out->push_back(std::move(m));
    }
    return true;
}

// ---- The client

TestClient::TestClient() = default;

// Closes the socket without the message that Disconnect sends first.
TestClient::~TestClient() {
    if (socket) NET_CloseKSocket(socket);
}

// Queues a keepalive as the first reliable message and polls once, so it can go out before the
// call returns.
bool TestClient::Connect(int lan_index, const std::string& host) {
    socket = Datagram_ConnectOnLan(lan_index, host.c_str());
    if (!socket) {
        error = "connect failed";
        return false;
    }
    Bytes keepalive = {static_cast<uint8_t>(clc_keepalive)};
    QueueReliable(keepalive);
    return Poll();
}

// Adds to what is waiting, so several commands may leave in one reliable message. The zero byte
// ends the string on the wire.
void TestClient::Command(const std::string& text) {
    outgoing.push_back(static_cast<uint8_t>(clc_command));
    outgoing.insert(outgoing.end(), text.begin(), text.end());
    outgoing.push_back(0);
}

void TestClient::QueueReliable(const Bytes& bytes) { outgoing.insert(outgoing.end(), bytes.begin(), bytes.end()); }

namespace {
// Borrows the vector's memory and starts out full: the vector must outlive the buffer and not be
// resized while it is in use.
sizebuf BufferOver(Bytes& bytes) {
    sizebuf message{};
    message.data = bytes.data();
    message.capacity = static_cast<int32_t>(bytes.size());
    message.length = message.capacity;
    return message;
}
} // namespace

void TestClient::SendUnreliable(const Bytes& bytes) {
    if (!socket) return;
    Bytes copy = bytes;
    sizebuf message = BufferOver(copy);
    // Keeps the first error, which later failures do not overwrite.
    if (NET_SendUnreliable(socket, &message) == -1 && error.empty()) error = "unreliable send failed";
}

void TestClient::SendMove(const float angles[3], float forward, float side, float up, int buttons, int impulse) {
    uint8_t bytes[32];
    sizebuf message{};
    message.data = bytes;
    message.capacity = sizeof(bytes);
    // The wide form depends on the kind of the connection, so without a socket the plain form is
    // written.
    bool wide = socket && socket->client_kind == CLIENT_KIND_CALYRIX;
    Proto_WriteMove(&message, server_time, angles, forward, side, up, buttons, impulse, wide);
    SendUnreliable(Bytes(bytes, bytes + message.length));
}

// Plays the script as of the server's time. Steps must be sorted by their time, because the loop
// stops at the first one still to come: with steps at 1 and 5, time 3 uses the first. Before the
// first step nothing is pressed.
void TestClient::Play() {
    int buttons = 0;
    int aim = 0;
    float forward = 0;
    for (const Step& step : script) {
        if (step.at > server_time) break;
        buttons = step.buttons;
        aim = step.aim_entity;
        forward = step.forward;
    }
    auto own = entities.find(view_entity);
    auto target = entities.find(aim);
    // If either entity has not been seen yet, the angles stay as they were.
    if (aim && own != entities.end() && target != entities.end()) {
        const float eye = 22;
        float d[3];
        for (int i = 0; i < 3; i++) d[i] = target->second.origin[i] - own->second.origin[i];
        // Aims from 22 units above the client's own origin. A target 100 units ahead at the same
        // height gives a pitch of about 12.4, positive being downwards.
        d[2] -= eye;
        angles[0] = static_cast<float>(-std::atan2(d[2], std::hypot(d[0], d[1])) * 180 / M_PI);
        angles[1] = static_cast<float>(std::atan2(d[1], d[0]) * 180 / M_PI);
        angles[2] = 0;
    }
    SendMove(angles, forward, 0, 0, buttons, impulse);
    // An impulse goes out with a single move.
    impulse = 0;
}

// Splits the text at newlines and semicolons and acts on two commands only. "impulse 9\nreconnect"
// stores 9 for the next Play and sets the sign-on back to 0; other lines are passed over.
void TestClient::RunStuffedText(const std::string& text) {
    // The program's own messages lead with byte 1; what follows them is for the console of a real
    // client, and nothing this one runs.
    if (!text.empty() && text[0] == 1) return;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\n;", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("impulse ", 0) == 0) {
            impulse = std::atoi(line.c_str() + 8);
        } else if (line == "reconnect") {
            signon = 0;
            reconnects++;
        }
    }
}

// The message is sent unreliably because the socket is closed right after it, with no wait for an
// acknowledgement. A second call does nothing.
void TestClient::Disconnect() {
    if (!socket) return;
    SendUnreliable({static_cast<uint8_t>(clc_disconnect)});
    NET_CloseKSocket(socket);
    socket = nullptr;
}

// Applies the messages in the order they arrived, then files the datagram with the server time
// that holds after them. When decoding fails, the messages ahead of the bad one are still applied.
void TestClient::Take(bool reliable, const uint8_t* data, int length) {
    Datagram d;
    d.reliable = reliable;
    d.length = length;
    std::string why;
    if (!DecodeServerMessages(data, static_cast<size_t>(length), &d.messages, &why)) {
        decode_failed = true;
        if (error.empty()) error = why;
    }
    for (const ServerMessage& m : d.messages) {
        switch (m.code) {
        case svc_time: server_time = m.numbers[0]; break;
        case svc_print: prints.push_back(m.texts[0]); break;
        case svc_stufftext:
            stuffed.push_back(m.texts[0]);
            RunStuffedText(m.texts[0]);
            break;
        case svc_disconnect: disconnected = true; break;
        case svc_setview: view_entity = static_cast<int>(m.numbers[0]); break;
        case svc_clientdata:
            // Health, then the five ammunition bytes and the active weapon close the message.
            if (m.numbers.size() >= 7) health = static_cast<int>(m.numbers[m.numbers.size() - 7]);
            break;
        case svc_setangle:
            for (int i = 0; i < 3; i++) angles[i] = m.numbers[static_cast<size_t>(i)];
            break;
        case svc_serverinfo:
            // A new level: nothing of the old one's entities holds.
            baselines.clear();
            entities.clear();
            break;
        case svc_spawnbaseline: {
            proto_entity_state_t state{};
            const std::vector<float>& n = m.numbers;
            state.model = static_cast<int>(n[1]);
            state.frame = static_cast<int>(n[2]);
            state.colormap = static_cast<int>(n[3]);
            state.skin = static_cast<int>(n[4]);
            // Follows the layout "sbbbbpapapa": after the number and four bytes, origin and angle
            // take turns, so the origin is at 5, 7 and 9 and the angles at 6, 8 and 10.
            for (int i = 0; i < 3; i++) {
                state.origin[i] = n[5 + 2 * i];
                state.angles[i] = n[6 + 2 * i];
            }
            int number = static_cast<int>(n[0]);
            baselines[number] = state;
            entities[number] = state;
            break;
        }
        case EU_MARK: {
            int number = static_cast<int>(m.numbers[0]);
            // An update builds on the baseline, not on the last state, so a field that is not sent
            // falls back to its baseline value. An entity without a baseline starts from zeros.
            proto_entity_state_t state = baselines[number];
            size_t at = 1;
            // The index moves only for fields that are present: with just frame and yaw flagged,
            // they are numbers 1 and 2.
            auto next = [&](int bit, auto apply) {
                if (m.bits & bit) apply(m.numbers[at++]);
            };
            next(EU_MODEL, [&](float v) { state.model = static_cast<int>(v); });
            next(EU_FRAME, [&](float v) { state.frame = static_cast<int>(v); });
            next(EU_COLORMAP, [&](float v) { state.colormap = static_cast<int>(v); });
            next(EU_SKIN, [&](float v) { state.skin = static_cast<int>(v); });
            next(EU_EFFECTS, [&](float v) { state.effects = static_cast<int>(v); });
            next(EU_ORIGIN_X, [&](float v) { state.origin[0] = v; });
            next(EU_PITCH, [&](float v) { state.angles[0] = v; });
            next(EU_ORIGIN_Y, [&](float v) { state.origin[1] = v; });
            next(EU_YAW, [&](float v) { state.angles[1] = v; });
            next(EU_ORIGIN_Z, [&](float v) { state.origin[2] = v; });
            next(EU_ROLL, [&](float v) { state.angles[2] = v; });
            entities[number] = state;
            // The first entity update after the last stage lifts the sign-on one above
            // SIGNON_STAGE_COUNT, which tells a client in the game from one still waiting.
            if (signon == SIGNON_STAGE_COUNT) signon = SIGNON_STAGE_COUNT + 1;
            break;
        }
        case svc_signonnum:
            signon = static_cast<int>(m.numbers[0]);
            // The stage is recorded even when the test means to answer by itself.
            if (!answer_signon) break;
            if (signon == 1) Command("prespawn");
            if (signon == 2) {
                // Three separate commands, queued together and ahead of the "begin" that answers
                // the next stage.
                Command("name \"" + name + "\"\n");
                Command("color " + std::to_string(top_color) + " " + std::to_string(bottom_color) + "\n");
                Command("spawn ");
            }
            if (signon == 3) Command("begin");
            break;
        }
    }
    d.time = server_time;
    received.push_back(std::move(d));
}

// Returns whether the client is free of errors so far, not whether anything arrived. Reading comes
// first, so answers queued by Take can leave in the same call.
bool TestClient::Poll() {
    if (!socket) return error.empty();
    // A deaf client leaves its messages unread but still sends.
    while (!deaf) {
        int result = NET_GetMessage(socket);
        if (result == 0) break;
        if (result == -1) {
            disconnected = true;
            if (error.empty()) error = "connection failed";
            NET_CloseKSocket(socket);
            socket = nullptr;
            return false;
        }
        // The payload lies in the shared net_inbound, so it has to be taken before the next
        // NET_GetMessage. A result of 1 marks a reliable message.
        Take(result == 1, net_inbound.data, net_inbound.length);
    }
    // While the channel is busy the bytes stay queued, and later commands join them in the same
    // message.
    if (!outgoing.empty() && NET_CanSendReliable(socket)) {
        sizebuf message = BufferOver(outgoing);
        if (NET_SendMessage(socket, &message) == -1 && error.empty()) error = "reliable send failed";
        outgoing.clear();
    }
    return error.empty();
}

// Entity updates are counted under EU_MARK, whatever their flags.
int TestClient::Count(int code) const {
    int count = 0;
    for (const Datagram& d : received)
        for (const ServerMessage& m : d.messages) count += m.code == code;
    return count;
}

// Searches from the newest datagram backwards; null when no such message came. The result points
// into received, so it is not the caller's to keep beyond the client.
const ServerMessage* TestClient::Last(int code) const {
    for (auto d = received.rbegin(); d != received.rend(); ++d)
        for (auto m = d->messages.rbegin(); m != d->messages.rend(); ++m)
            if (m->code == code) return &*m;
    return nullptr;
}
