/*
 * Makes a uniquely named directory, resolves names beneath it for writing and reading, and deletes
 * the whole tree on destruction.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so the pattern becomes
    // the real path.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/morvek-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error code overload reports a failed removal without throwing, as an exception leaving a
    // destructor would end the process.
    std::filesystem::remove_all(path_, ignored);
}

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
    std::string full = *this / name;
    MakeDirs(std::filesystem::path(full).parent_path().string());
    std::ofstream out(full, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

std::string TempDir::Read(const std::string& name) const { return ReadFileBytes(*this / name); }

bool TempDir::Exists(const std::string& name) const { return std::filesystem::exists(*this / name); }
