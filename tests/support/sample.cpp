#include "tests/support/sample.h"

#include <filesystem>
#include <set>
#include <string>

std::string CopySampleGame(const TempDir& base) {
    // What a program run by hand in the build's sample leaves there (its configuration, console
    // log and IP log) would change how the copy starts: only the built game is copied.
    const std::set<std::string> written_by_runs = {"config.cfg", "kconsole.log", "iplog.dat", "lock.dat"};
    std::filesystem::path from = std::string(MORVEK_SAMPLE_DIR) + "/zu1";
    std::filesystem::create_directories(base / "zu1");
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        if (written_by_runs.count(entry.path().filename().string())) continue;
        std::filesystem::copy(entry.path(), base / "zu1" / entry.path().filename(),
                              std::filesystem::copy_options::recursive);
    }
    return base.path();
}
