/*
 * Undoes the escapes of a desktop entry string first, then splits the result at spaces while
 * undoing the double quotes. The order matters: a backslash meant for the quoting has itself been
 * escaped and shows only after the first pass.
 */
#include "tests/support/desktop_exec.h"

bool ParseDesktopExec(const std::string& value, std::vector<std::string>* words) {
    std::string unescaped;
    for (size_t i = 0; i < value.size(); i++) {
        if (value[i] != '\\') {
            unescaped += value[i];
            continue;
        }
        if (++i == value.size()) return false;
        switch (value[i]) {
        case 's': unescaped += ' '; break;
        case 'n': unescaped += '\n'; break;
        case 't': unescaped += '\t'; break;
        case 'r': unescaped += '\r'; break;
        case '\\': unescaped += '\\'; break;
        default: return false;
        }
    }
    // Reached only when every escape was good, so a bad escape leaves the caller's words as they
    // were; a later failure can leave part of the list.
    words->clear();
    std::string word;
    bool in_word = false, quoted = false;
    for (size_t i = 0; i < unescaped.size(); i++) {
        char c = unescaped[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                // Inside quotes a backslash needs a second one in the unescaped text, so four in
                // the value make one in the word.
                if (++i == unescaped.size()) return false;
                char next = unescaped[i];
                if (next != '"' && next != '`' && next != '$' && next != '\\') return false;
                word += next;
            } else if (c == '%') {
                if (++i == unescaped.size() || unescaped[i] != '%') return false;
                word += '%';
            } else {
                word += c;
            }
            continue;
        }
        if (c == ' ') {
            if (in_word) words->push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        // Set before the quote is looked at, so "" yields an empty word instead of none.
        in_word = true;
        if (c == '"') {
            quoted = true;
        } else if (c == '%') {
            if (++i == unescaped.size()) return false;
            word += unescaped[i] == '%' ? std::string("%") : std::string("%") + unescaped[i];
        } else {
            word += c;
        }
    }
    if (quoted) return false;
    if (in_word) words->push_back(word);
    return true;
}

std::string DesktopEntryValue(const std::string& entry, const std::string& key) {
    std::string prefix = key + "=";
    // The newline in the search ties the key to a line start: "Exec=" is not found within
    // "TryExec=".
    size_t at = entry.rfind(prefix, 0) == 0 ? 0 : entry.find("\n" + prefix);
    if (at == std::string::npos) return {};
    // The search gave the position of the newline, so step over it.
    if (at > 0 || entry[0] == '\n') at++;
    size_t start = at + prefix.size();
    size_t end = entry.find('\n', start);
    return entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
