// Address texts as a user or a peer gives them: the UDP and IPX parsers, the partial addresses
// filled from the machine's own, the ":port" suffix of a host text and a text's address prefix.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/datagram.h"
#include "net/ipx.h"
#include "net/net.h"
#include "net/udp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* c = text.c_str(); // stops at the first NUL, as a C text would
    net_address_t out;
    udp_own_address = 0x1401A8C0; // 192.168.1.20
    WINS_ParseAddress(c, &out);
    WINS_ParsePartialAddress(c, &out);
    if (c[0] >= '0' && c[0] <= '9') WINS_ResolveName(c, &out); // never a name lookup
    WIPX_ParseAddress(c, &out);
    WIPX_ResolveName(c, &out);
    WIPX_FormatAddress(&out);
    char host[NET_HOST_TEXT_SIZE];
    std::strncpy(host, c, sizeof(host) - 1);
    host[sizeof(host) - 1] = '\0';
    Datagram_TakePortSuffix(host);
    // The prefix "status", "identify" and the IP log read: three octets or nothing.
    int numbers[3] = {-1, -1, -1};
    if (Datagram_ParseThreeNumbers(c, numbers)) {
        for (int n : numbers)
            if (n < 0 || n > 255) std::abort();
    } else if (numbers[0] != -1 || numbers[1] != -1 || numbers[2] != -1) {
        std::abort();
    }
    net_listen_port = NET_DEFAULT_PORT;
    return 0;
}
