/*
 * Reads the text form of a map into entities, line by line, and answers questions about textures
 * and contents. MAP_Parse hands each line to SplitLine, which marks the words that were quoted,
 * and then decides by the first word whether it is a brace, a key pair or a box. The first error
 * ends the parse with file and line in the message, and entities read up to then stay in the
 * output.
 */
#include "tools/lib/map_source.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/model.h"

// Linear search in file order. The pointer refers into keys, so appending a key through Set can
// invalidate it.
const std::string* map_entity_t::Find(const std::string& key) const {
    for (const auto& kv : keys)
        if (kv.first == key) return &kv.second;
    return nullptr;
}

// Overwrites in place to keep the key's position; a new key goes to the end.
void map_entity_t::Set(const std::string& key, const std::string& value) {
    for (auto& kv : keys)
        if (kv.first == key) {
            kv.second = value;
            return;
        }
    keys.emplace_back(key, value);
}

// The prefixes are tested from specific to general: "*lava1" also starts with "*", so the water
// test has to come after slime and lava.
int MAP_ContentsOfTexture(const std::string& texture) {
    if (texture.rfind("*slime", 0) == 0) return CONT_SLIME;
    if (texture.rfind("*lava", 0) == 0) return CONT_LAVA;
    if (texture.rfind("*", 0) == 0) return CONT_WATER;
    if (texture.rfind("sky", 0) == 0) return CONT_SKY;
    return CONT_SOLID;
}

int MAP_ContentsRank(int contents) {
    switch (contents) {
    case CONT_SOLID: return 5;
    case CONT_SKY: return 4;
    case CONT_LAVA: return 3;
    case CONT_SLIME: return 2;
    case CONT_WATER: return 1;
    default: return 0;
    }
}

// Sky counts as opaque along with solid; liquids and empty space do not.
bool MAP_IsOpaque(int contents) { return contents == CONT_SOLID || contents == CONT_SKY; }

namespace {

// The whole word must be consumed and the result finite, so "12x", "inf" and "nan" are refused.
// The output may be written even when the result is false.
bool ParseNumber(const std::string& word, double* out) {
    if (word.empty()) return false;
    char* end = nullptr;
    *out = std::strtod(word.c_str(), &end);
    return end && *end == 0 && std::isfinite(*out);
}

// Splits a line into words; quoted words keep their blanks. A "//" outside quotes ends the line.
bool SplitLine(const std::string& line, std::vector<std::string>* words, std::vector<bool>* quoted) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
            continue;
        }
        // Tested where a word begins, so "a//b" stays one word while "a //b" ends after "a".
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
        if (c == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) return false;
            words->push_back(line.substr(i + 1, end - i - 1));
            quoted->push_back(true);
            i = end + 1;
            continue;
        }
        // A bare word also ends at a quote, so key"value" splits into a bare and a quoted word.
        size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' && line[end] != '"') end++;
        words->push_back(line.substr(i, end - i));
        quoted->push_back(false);
        i = end;
    }
    return true;
}

} // namespace

bool MAP_ParseVector(const std::string& text, double out[3]) {
    std::istringstream in(text);
    std::string word;
    for (int i = 0; i < 3; i++) {
        if (!(in >> word) || !ParseNumber(word, &out[i])) return false;
    }
    // A fourth word makes the text invalid. On failure the output may already hold the leading
    // numbers.
    return !(in >> word);
}

bool MAP_Parse(const std::string& text, const std::string& file_name, map_source_t* out, std::string* error) {
    out->entities.clear();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    map_entity_t* current = nullptr;
    auto fail = [&](const std::string& message) {
        *error = file_name + ":" + std::to_string(number) + ": " + message;
        return false;
    };
    while (std::getline(in, line)) {
        number++;
        std::vector<std::string> words;
        std::vector<bool> quoted;
        if (!SplitLine(line, &words, &quoted)) return fail("unterminated quote");
        if (words.empty()) continue;
        // The quoted flag separates syntax from data: a quoted "{" inside an entity is an ordinary
        // key.
        if (!quoted[0] && words[0] == "{") {
            if (current) return fail("'{' inside an entity");
            if (words.size() != 1) return fail("'{' stands alone on its line");
            out->entities.emplace_back();
            // This pointer into the vector stays valid because another entity cannot be added
            // until '}' has cleared it.
            current = &out->entities.back();
            current->line = number;
            continue;
        }
        if (!current) return fail("text outside an entity");
        if (!quoted[0] && words[0] == "}") {
            if (words.size() != 1) return fail("'}' stands alone on its line");
            current = nullptr;
            continue;
        }
        if (quoted[0]) {
            if (words.size() != 2 || !quoted[1]) return fail("a key line is \"key\" \"value\"");
            if (words[0].empty()) return fail("empty key");
            if (current->Find(words[0])) return fail("key \"" + words[0] + "\" given twice");
            current->keys.emplace_back(words[0], words[1]);
            continue;
        }
        if (words[0] == "box") {
            if (words.size() != 8 && words.size() != 9) return fail("a box line is: box x0 y0 z0 x1 y1 z1 texture [scale]");
            map_box_t box;
            box.line = number;
            double v[6];
            for (int i = 0; i < 6; i++)
                if (!ParseNumber(words[1 + i], &v[i])) return fail("bad number \"" + words[1 + i] + "\"");
            for (int i = 0; i < 3; i++) {
                // The corners may come in either order: 64 0 0 and 0 64 16 give mins 0 0 0 and
                // maxs 64 64 16.
                box.mins[i] = std::fmin(v[i], v[3 + i]);
                box.maxs[i] = std::fmax(v[i], v[3 + i]);
                // Equal coordinates on one axis are refused, so later stages get boxes with a
                // positive size on all three axes.
                if (!(box.maxs[i] > box.mins[i])) return fail("the box has no volume");
                if (box.mins[i] < -16000 || box.maxs[i] > 16000) return fail("the box reaches past +-16000");
            }
            box.texture = words[7];
            if (box.texture.empty() || box.texture.size() > 15) return fail("texture names have 1 to 15 characters");
            if (words.size() == 9) {
                if (!ParseNumber(words[8], &box.scale) || !(box.scale >= 1.0 / 64 && box.scale <= 64))
                    return fail("the scale lies in 1/64..64");
            }
            current->boxes.push_back(box);
            continue;
        }
        return fail("unknown line \"" + words[0] + "\"");
    }
    // The end of the text does not close an entity implicitly; the error carries the number of the
    // last line read.
    if (current) return fail("entity without its '}'");
    if (out->entities.empty()) return fail("no entities");
    return true;
}
