// progs_asm: assembles game program text into progs.dat.
//   progs_asm IN.pasm [IN2.pasm ...] -o progs.dat
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/lib/progs_asm.h"

// Reads each input whole, in command line order, and assembles them all in a single call, so
// nothing is written until every source has been read and accepted. The result goes to a temporary
// file beside the output and is then renamed into place. Any failure, bad usage included, exits
// with 1.
int main(int argc, char** argv) {
    std::vector<progs_source_t> sources;
    std::string output;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
            continue;
        }
        std::ifstream in(arg, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read\n", arg.c_str());
            return 1;
        }
        std::ostringstream text;
        text << in.rdbuf();
        sources.push_back({arg, text.str()});
    }
    if (sources.empty() || output.empty()) {
        std::fprintf(stderr, "usage: progs_asm IN.pasm [IN2.pasm ...] -o progs.dat\n");
        return 1;
    }
    progs_asm_result_t result = ProgsAsm_Assemble(sources);
    for (const auto& e : result.errors) std::fprintf(stderr, "%s\n", e.c_str());
    // Messages print either way; ok alone decides whether to go on.
    if (!result.ok) return 1;

    std::string temp = output + ".tmp";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(result.bytes.data()), static_cast<std::streamsize>(result.bytes.size()));
    // Closing flushes what is still buffered, so a late write error shows in the test of out
    // before the rename.
    out.close();
    if (!out || std::rename(temp.c_str(), output.c_str()) != 0) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "%s: cannot write\n", output.c_str());
        return 1;
    }
    return 0;
}
