// Generates the sample game's pictures, sounds and scripts.
//   mksample FONT OUTDIR [--expect NAME...]   writes every file under OUTDIR; with --expect,
//                                             fails unless exactly the NAMEs are made
//   mksample --autoexec PATH                  writes the user's autoexec.cfg unless it exists
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "tools/lib/sample_game.h"

int main(int argc, char** argv) {
    try {
        std::string first = argc > 1 ? argv[1] : "";
        if (argc == 3 && first == "--autoexec") {
            if (!std::filesystem::exists(argv[2])) tool::WriteFile(argv[2], tool::ToBytes(tool::SampleAutoexec()));
            return 0;
        }
        if (argc < 3 || (argc > 3 && std::string(argv[3]) != "--expect")) {
            std::fprintf(stderr, "usage: mksample FONT OUTDIR [--expect NAME...]\n       mksample --autoexec PATH\n");
            return 2;
        }
        tool::Font font = tool::ParseFont(tool::ToString(tool::ReadFile(argv[1])));
        std::map<std::string, tool::Bytes> files = tool::BuildSampleGame(font);
        if (argc > 3) {
            std::set<std::string> expected(argv + 4, argv + argc);
            std::string missing, extra;
            for (const auto& name : expected)
                if (!files.count(name)) missing += " " + name;
            for (const auto& [name, bytes] : files)
                if (!expected.count(name)) extra += " " + name;
            if (!missing.empty()) throw std::runtime_error("not generated:" + missing);
            if (!extra.empty()) throw std::runtime_error("generated but not listed in the build:" + extra);
        }
        for (const auto& [name, bytes] : files) tool::WriteFile(std::string(argv[2]) + "/" + name, bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mksample: %s\n", e.what());
        return 1;
    }
    return 0;
}
