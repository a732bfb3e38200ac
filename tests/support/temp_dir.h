// A temporary directory removed with everything in it when the object goes.
#pragma once

#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Path of a file or directory inside it.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file (creating its directories); returns its full path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;

private:
    std::string path_;
};

// Creates every directory along the path.
void MakeDirs(const std::string& path);
std::string ReadFileBytes(const std::string& path);
