// Makes and lists pack files.
//   mkpak OUT.pak DIR          every file under DIR, named by its path relative to DIR
//   mkpak -m MANIFEST OUT.pak  the files a manifest names: lines "name<TAB>path"
//   mkpak -l PACK              lists the entries: size and name
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tools/lib/pack.h"

namespace {
namespace fs = std::filesystem;

// Either gathers whole files into memory as named entries and writes them out as one pack, or
// reads a pack back and prints what it holds. The argument count and first word pick the mode in
// main. FromDirectory and FromManifest yield the same kind of entry list, which Write sorts and
// encodes. Failures travel as exceptions to main, which turns them into exit code 1; a command
// line that fits no mode gives 2.
void Usage() {
    std::fprintf(stderr,
                 "usage: mkpak OUT.pak DIR\n"
                 "       mkpak -m MANIFEST OUT.pak\n"
                 "       mkpak -l PACK\n");
}

std::vector<tool::PackEntry> FromDirectory(const std::string& dir) {
    if (!fs::is_directory(dir)) throw std::runtime_error(dir + " is not a directory");
    std::vector<tool::PackEntry> entries;
    for (const auto& item : fs::recursive_directory_iterator(dir)) {
        if (!item.is_regular_file()) continue;
        // Generic form keeps forward slashes on every platform, so DIR/maps/a.bsp is stored as
        // maps/a.bsp.
        std::string name = fs::relative(item.path(), dir).generic_string();
        entries.push_back({name, tool::ReadFile(item.path().string())});
    }
    return entries;
}

std::vector<tool::PackEntry> FromManifest(const std::string& manifest) {
    std::ifstream in(manifest);
    if (!in) throw std::runtime_error("cannot open " + manifest);
    std::vector<tool::PackEntry> entries;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank lines count too, so the number in the error matches the line in the manifest.
        number++;
        if (line.empty()) continue;
        // Splits at the first tab only: a path may hold further tabs, a name cannot.
        size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            throw std::runtime_error(manifest + ":" + std::to_string(number) + ": expected name<TAB>path");
        }
        entries.push_back({line.substr(0, tab), tool::ReadFile(line.substr(tab + 1))});
    }
    return entries;
}

void Write(const std::string& out, std::vector<tool::PackEntry> entries) {
    // Sorted, so the same files always make the same pack.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    tool::WriteFile(out, tool::BuildPack(entries));
}

void List(const std::string& path) {
    for (const tool::PackEntry& e : tool::ReadPack(tool::ReadFile(path))) {
        std::printf("%9zu  %s\n", e.data.size(), e.name.c_str());
    }
}
} // namespace

int main(int argc, char** argv) {
    try {
        std::string first = argc > 1 ? argv[1] : "";
        if (argc == 3 && first == "-l") {
            List(argv[2]);
        } else if (argc == 4 && first == "-m") {
            // The manifest is parsed in full before Write starts, so a line without a tab leaves
            // OUT.pak untouched.
            Write(argv[3], FromManifest(argv[2]));
        } else if (argc == 3 && first[0] != '-') {
            Write(argv[1], FromDirectory(argv[2]));
        } else {
            Usage();
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkpak: %s\n", e.what());
        return 1;
    }
    return 0;
}
