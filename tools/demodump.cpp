// demodump FILE: what a demo holds. "track N" (the first line as the player reads it), then one
// line per block: its offset, length, view angles and the name of its first message.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "client/protocol.h"
#include "tools/lib/demo_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demodump FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "demodump: can't open %s\n", argv[1]);
        return 2;
    }
    tool::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tool::DemoFile demo = tool::ReadDemo(bytes);

    // The player's reading: digits accumulate, a '-' anywhere makes the number negative.
    long long track = 0;
    bool negative = false;
    for (unsigned char c : demo.track_line) {
        if (c == '-') {
            negative = true;
            continue;
        }
        track = track * 10 + (c - '0');
        if (track > 2147483647LL) track = 2147483647LL;
        if (track < -2147483647LL) track = -2147483647LL;
    }
    std::printf("track %lld\n", negative ? -track : track);

    for (const tool::DemoBlock& block : demo.blocks) {
        const char* first = "(empty)";
        if (!block.bytes.empty()) first = block.bytes[0] < SVC_CODE_COUNT ? svc_names[block.bytes[0]] : "(unknown)";
        std::printf("%lld %d %g %g %g %s\n", static_cast<long long>(block.offset), block.length, block.angles[0],
                    block.angles[1], block.angles[2], first);
    }
    if (demo.damaged) {
        std::printf("block at %lld: bad length %i\n", static_cast<long long>(demo.bad_offset), demo.bad_length);
        return 1;
    }
    return 0;
}
