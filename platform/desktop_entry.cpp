/*
 * Puts small text files below the user's data directory, and checks and quotes strings for use in
 * them. A write finds that directory from the environment, makes the directories on the way, and
 * stops early when the file already has the wanted contents. Otherwise it fills a temporary file
 * beside the target and renames it into place. Quoting refuses whatever the text check refuses;
 * writing checks nothing, so callers do that beforehand.
 */
#include "platform/desktop_entry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr mode_t PRIVATE_DIRECTORY = 0700; // as the data directory itself is made
constexpr mode_t ENTRY_FILE = 0644;

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

// Every directory along the path (the last element included); false when one cannot be made or
// is not a directory.
bool MakeDirectories(const std::string& path) {
    // Starts at 1 to pass over the leading slash: "/a/b" makes "/a", then "/a/b".
    for (size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && path[at] != '/') continue;
        std::string partial = path.substr(0, at);
        if (mkdir(partial.c_str(), PRIVATE_DIRECTORY) != 0 && errno != EEXIST) return false;
        struct stat info;
        // mkdir also reports EEXIST for a plain file, so the kind is checked separately.
        if (stat(partial.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    }
    return true;
}

bool HoldsAlready(const std::string& path, const std::string& contents) {
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) return false;
    std::string existing;
    char buffer[4096];
    size_t n;
    // Stops once more has been read than contents holds, since the two can no longer be equal.
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0 && existing.size() <= contents.size())
        existing.append(buffer, n);
    std::fclose(file);
    return existing == contents;
}

bool WriteAll(int fd, const std::string& contents) {
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
} // namespace

std::string DesktopEntry_DataHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (IsAbsolute(data)) return data;
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home)) return std::string(home) + "/.local/share";
    return {};
}

// Accepts well-formed UTF-8 without control characters, so tabs and newlines fail too; empty text
// passes. E2 82 AC builds 2, 130, then 8364 (0x20AC) and is accepted, while C0 80 builds 0, below
// the minimum 0x80, and is refused.
bool DesktopEntry_IsText(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (c < 0x80) {
            i++;
            continue;
        }
        // Lead byte: the length and the smallest value its length may encode.
        size_t length;
        uint32_t value, minimum;
        if ((c & 0xE0) == 0xC0) {
            length = 2, value = c & 0x1F, minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, value = c & 0x0F, minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, value = c & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; k++) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = value << 6 | (next & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        // C1 controls are control bytes too.
        if (value >= 0x80 && value <= 0x9F) return false;
        i += length;
    }
    return true;
}

bool DesktopEntry_QuoteArgument(const std::string& text, std::string* quoted) {
    if (!DesktopEntry_IsText(text)) return false;
    std::string out = "\"";
    for (char c : text) {
        // Quoting rule, then the string escape of the backslashes it wrote and of those it kept.
        if (c == '"' || c == '`' || c == '$') out += "\\\\";
        // Three here and the character itself below make four backslashes for one. A percent sign
        // is doubled, because a single one starts a field code.
        if (c == '\\') out += "\\\\\\";
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    *quoted = out;
    return true;
}

bool DesktopEntry_WriteFile(const std::string& relative_path, const std::string& contents) {
    std::string home = DesktopEntry_DataHome();
    if (home.empty()) return false;
    std::string path = home + "/" + relative_path;
    size_t slash = path.rfind('/');
    if (!MakeDirectories(path.substr(0, slash))) return false;
    if (HoldsAlready(path, contents)) return true;

    // A name of its own, so two programs starting together never write into one temporary.
    std::string temporary = path + ".XXXXXX";
    // Replaces the X's in the string itself and creates the file for its owner alone, which is why
    // the mode is set next.
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fchmod(fd, ENTRY_FILE) == 0 && WriteAll(fd, contents);
    // close stands first so that it runs even after a failed write; its own failure counts as
    // well.
    ok = close(fd) == 0 && ok;
    // Both names are in one directory, so the rename replaces the target in one step and a reader
    // finds either the old file or the complete new one.
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}
