#include "tests/support/sample.h"

#include <filesystem>

std::string CopySampleGame(const TempDir& base) {
    std::filesystem::copy(std::string(MORVEK_SAMPLE_DIR) + "/zu1", base / "zu1",
                          std::filesystem::copy_options::recursive);
    return base.path();
}
