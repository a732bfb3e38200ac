/*
 * Assembles line-based source text into a program image with strings, globals, defs, fields,
 * functions and statements. One assembler_t does a whole run: it sets up the fixed entries, splits
 * the sources into token lines, reads the declarations, fills in initial values and last turns the
 * function bodies into statements. Names may be used ahead of their declaration because bodies and
 * values wait until the declarations are complete. Errors are collected rather than ending the
 * run, and image and bytes are handed out only when there are none.
 */
#include "tools/lib/progs_asm.h"

#include <cctype>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace {

enum class tok_kind_t { word, number, string, vector, field, punct };

// For numbers and vectors text keeps the source spelling, which error messages quote; number and
// vec have meaning only for their own kinds.
struct token_t {
    tok_kind_t kind;
    std::string text; // word, string contents, field name or punctuation
    double number = 0;
    float vec[3] = {0, 0, 0};
};

// One source line that produced at least one token, so tokens[0] exists once the line is in the
// list. source is an index into the sources and number counts from 1.
struct line_t {
    int source = 0;
    int number = 0;
    std::vector<token_t> tokens;
};

// For a global or local the offset counts words in the globals; for a field it counts words within
// an entity.
struct symbol_t {
    int offset = 0;
    uint16_t type = PT_VOID;
};

struct param_t {
    std::string name;
    uint16_t type = PT_VOID;
};

struct function_t {
    std::string name;
    int index = 0;
    int builtin_number = 0; // 0: bytecode
    std::vector<param_t> params;
    // Parameters come first and other locals follow in one unbroken run of globals, so first_parm
    // and local_words together describe the whole range.
    int first_parm = 0;
    int local_words = 0;
    int32_t file_offset = 0;
    int header_line = 0; // index into the lines
    // Holds the parameters as well as the declared locals, with the _x, _y and _z names of
    // vectors.
    std::map<std::string, symbol_t> locals;
    std::vector<int> body; // line indexes
};

// An initial value put aside until the declarations have been read, so that it can name a function
// or field declared further down.
struct pending_value_t {
    int line;
    int offset;
    uint16_t type;
    token_t value;
};

const std::map<std::string, uint16_t>& TypeNames() {
    static const std::map<std::string, uint16_t> names = {
        {"void", PT_VOID},     {"string", PT_STRING}, {"float", PT_FLOAT},       {"vector", PT_VECTOR},
        {"entity", PT_ENTITY}, {"field", PT_FIELD},   {"function", PT_FUNCTION}, {"pointer", PT_POINTER},
    };
    return names;
}

// Mnemonics: the trace names, with the six field reads told apart.
const std::map<std::string, int>& Mnemonics() {
    static const std::map<std::string, int> table = [] {
        std::map<std::string, int> t;
        for (int op = 0; op < OPCODE_COUNT; op++) {
            // The map holds one opcode per name, so these are kept out here and entered below
            // under names of their own. The test needs their opcode numbers to be consecutive.
            if (op >= OP_INDIRECT_F && op <= OP_INDIRECT_FNC) continue;
            t[PR_OPCODE_NAMES[op]] = op;
        }
        t["INDIRECT_F"] = OP_INDIRECT_F;
        t["INDIRECT_V"] = OP_INDIRECT_V;
        t["INDIRECT_S"] = OP_INDIRECT_S;
        t["INDIRECT_ENT"] = OP_INDIRECT_ENT;
        t["INDIRECT_FLD"] = OP_INDIRECT_FLD;
        t["INDIRECT_FNC"] = OP_INDIRECT_FNC;
        return t;
    }();
    return table;
}

// Globals are stored as plain 32-bit words, so a float goes in as its bit pattern: 1.0 becomes
// 0x3F800000.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The state of a single run. It refers to the caller's sources without copying them, so they must
// outlive it, and Run is meant to be called once because the lists are not reset.
struct assembler_t {
    const std::vector<progs_source_t>& sources;
    std::vector<line_t> lines;
    std::vector<std::string> errors;

    progs_image_t image;
    std::map<std::string, int32_t> string_offsets;
    std::map<std::string, symbol_t> globals; // fixed and declared globals, functions' defs
    std::map<std::string, symbol_t> fields;
    std::map<std::string, int> function_by_name;
    std::vector<function_t> functions; // [0] is the dummy
    // Keyed by type and exact words, so a float and a field reference with the same bits still get
    // separate globals.
    std::map<std::pair<int, std::vector<uint32_t>>, int> constants;
    std::vector<pending_value_t> pending;
    // Both the offset of the next declared field and, at the end, the size of an entity in words.
    int field_words = ENTITY_VARS_WORDS;
    int return_end = 0; // words a return reads up to
    // String offset of the latest `file` directive. It stays in force for later functions, even
    // across sources, until the next one.
    int32_t current_file = 0;

    explicit assembler_t(const std::vector<progs_source_t>& s) : sources(s) {}

    // Takes an index into lines, not a source line number, and only records the message; the
    // caller must give up on the faulty item itself.
    void Error(int line_index, const std::string& text) {
        const line_t& l = lines[static_cast<size_t>(line_index)];
        errors.push_back(sources[static_cast<size_t>(l.source)].name + ":" + std::to_string(l.number) + ": " + text);
    }

    // Equal texts share one copy, so an offset can stand for its text. "ab" placed at offset 10
    // fills 10 to 12 with its zero, and the next new string starts at 13.
    int32_t AddString(const std::string& text) {
        auto it = string_offsets.find(text);
        if (it != string_offsets.end()) return it->second;
        int32_t offset = static_cast<int32_t>(image.strings.size());
        image.strings += text;
        image.strings += '\0';
        string_offsets[text] = offset;
        return offset;
    }

    // Only writes defs; the caller enters the name for lookup. A vector at offset 40 gets four
    // defs: itself at 40 and the floats _x, _y and _z at 40, 41 and 42.
    void AddGlobalDef(const std::string& name, uint16_t type, int offset, bool saved) {
        uint16_t t = static_cast<uint16_t>(type | (saved ? DEF_SAVEGLOBAL : 0));
        image.globaldefs.push_back({t, static_cast<uint16_t>(offset), AddString(name)});
        if (type == PT_VECTOR) {
            const char* parts[3] = {"_x", "_y", "_z"};
            for (int i = 0; i < 3; i++)
                image.globaldefs.push_back({static_cast<uint16_t>(PT_FLOAT | (saved ? DEF_SAVEGLOBAL : 0)),
                                            static_cast<uint16_t>(offset + i), AddString(name + parts[i])});
        }
    }

    // Unlike AddGlobalDef this also enters the names for lookup, so operands can use a vector
    // field's components at once.
    void AddFieldDef(const std::string& name, uint16_t type, int offset) {
        image.fielddefs.push_back({type, static_cast<uint16_t>(offset), AddString(name)});
        fields[name] = {offset, type};
        if (type == PT_VECTOR) {
            const char* parts[3] = {"_x", "_y", "_z"};
            for (int i = 0; i < 3; i++) {
                image.fielddefs.push_back({PT_FLOAT, static_cast<uint16_t>(offset + i), AddString(name + parts[i])});
                fields[name + parts[i]] = {offset + i, PT_FLOAT};
            }
        }
    }

    // Words at the end of the globals; -1 when the def offsets no longer fit.
    int AllocGlobal(int words, int line_index) {
        int offset = static_cast<int>(image.globals.size());
        if (offset + words > 65536) {
            Error(line_index, "too many globals");
            return -1;
        }
        // Growing may move the storage, so callers keep offsets and never references into the
        // globals.
        image.globals.resize(static_cast<size_t>(offset + words), 0);
        return offset;
    }

    void Setup() {
        // The first string added takes offset 0, which the blank defs below and current_file use
        // as their name offset.
        AddString("");
        image.globals.assign(PROGRAM_GLOBALS_WORDS, 0);
        image.globaldefs.push_back({PT_VOID, 0, 0});
        for (const auto& d : PROGS_FIXED_GLOBALS) {
            // The game state words are saved, the result, arguments and entry points are not.
            bool saved = d.offset >= 28 && d.offset <= 81;
            AddGlobalDef(d.name, d.value_type, d.offset, saved);
            globals[d.name] = {d.offset, d.value_type};
            if (d.value_type == PT_VECTOR) {
                globals[std::string(d.name) + "_x"] = {d.offset, PT_FLOAT};
                globals[std::string(d.name) + "_y"] = {d.offset + 1, PT_FLOAT};
                globals[std::string(d.name) + "_z"] = {d.offset + 2, PT_FLOAT};
            }
        }
        image.fielddefs.push_back({PT_VOID, 0, 0});
        for (const auto& d : PROGS_FIXED_FIELDS) AddFieldDef(d.name, d.value_type, d.offset);
        // Function 0 is "none"; its entry is a lone statement 0 that is never run.
        functions.push_back({});
        // Both function lists start with this dummy, so an index into one fits the other. Code
        // must therefore add exactly one record per declared function, in order.
        image.functions.push_back({});
        image.statements.push_back({OP_DONE, 0, 0, 0});
    }

    // ---- lexing

    bool Lex(int source, int number, const std::string& text, line_t* out) {
        out->source = source;
        out->number = number;
        size_t i = 0;
        auto fail = [&](const std::string& msg) {
            // Error finds source and number through the line list, so the unfinished line is put
            // there for the length of the call.
            lines.push_back(*out);
            Error(static_cast<int>(lines.size()) - 1, msg);
            lines.pop_back();
            return false;
        };
        while (i < text.size()) {
            char c = text[i];
            if (c == ' ' || c == '\t' || c == '\r') {
                i++;
                continue;
            }
            // String literals are consumed whole further down, so slashes inside quotes do not get
            // here.
            if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') break;
            token_t t;
            if (c == '"') {
                t.kind = tok_kind_t::string;
                i++;
                bool closed = false;
                while (i < text.size()) {
                    char d = text[i++];
                    if (d == '"') {
                        closed = true;
                        break;
                    }
                    // \n and \t become control characters and any other escaped character stands
                    // for itself, which is how a quote gets into a string. A backslash at the very
                    // end of the line is kept, and the string is then reported as unterminated.
                    if (d == '\\' && i < text.size()) {
                        char e = text[i++];
                        t.text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                    } else {
                        t.text += d;
                    }
                }
                if (!closed) return fail("unterminated string");
            } else if (c == '\'') {
                t.kind = tok_kind_t::vector;
                size_t end = text.find('\'', i + 1);
                if (end == std::string::npos) return fail("unterminated vector");
                std::string inner = text.substr(i + 1, end - i - 1);
                const char* p = inner.c_str();
                for (int k = 0; k < 3; k++) {
                    char* after;
                    double v = std::strtod(p, &after);
                    // strtod skips leading blanks and leaves `after` at p when it finds no number,
                    // so '1 2' fails on the third pass. '1 2 3 4' gets through the loop and is
                    // refused by the test for leftovers.
                    if (after == p) return fail("bad vector '" + inner + "'");
                    t.vec[k] = static_cast<float>(v);
                    p = after;
                }
                while (*p == ' ' || *p == '\t') p++;
                if (*p) return fail("bad vector '" + inner + "'");
                t.text = inner;
                i = end + 1;
            } else if (text.compare(i, 3, "...") == 0) {
                t.kind = tok_kind_t::word;
                t.text = "...";
                i += 3;
            } else if (c == '.' && i + 1 < text.size() && (std::isalpha(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_')) {
                t.kind = tok_kind_t::field;
                i++;
                while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) t.text += text[i++];
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       ((c == '-' || c == '+' || c == '.') && i + 1 < text.size() &&
                        (std::isdigit(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '.'))) {
                t.kind = tok_kind_t::number;
                const char* start = text.c_str() + i;
                char* after;
                t.number = std::strtod(start, &after);
                size_t used = static_cast<size_t>(after - start);
                if (used == 0) return fail("bad number");
                t.text = text.substr(i, used);
                i += used;
                // strtod stops at the first character it cannot use, so without this test 3abc
                // would split into the number 3 and the word abc.
                if (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
                    return fail("bad number '" + t.text + text[i] + "'");
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                t.kind = tok_kind_t::word;
                while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) t.text += text[i++];
            } else if (c == '(' || c == ')' || c == ',' || c == ':') {
                t.kind = tok_kind_t::punct;
                t.text = std::string(1, c);
                i++;
            } else {
                return fail(std::string("unexpected character '") + c + "'");
            }
            out->tokens.push_back(t);
        }
        return true;
    }

    // Joins the lines of all sources into one list, in order, so names declared in one source are
    // known in the others.
    void LexAll() {
        for (size_t s = 0; s < sources.size(); s++) {
            const std::string& text = sources[s].text;
            size_t start = 0;
            int number = 1;
            // With <= the text after the last newline is read too, even when it is empty; such an
            // empty line has no tokens and is dropped. The number goes up for dropped lines as
            // well, so messages match the source.
            while (start <= text.size()) {
                size_t end = text.find('\n', start);
                if (end == std::string::npos) end = text.size();
                line_t l;
                if (Lex(static_cast<int>(s), number, text.substr(start, end - start), &l) && !l.tokens.empty())
                    lines.push_back(l);
                start = end + 1;
                number++;
            }
        }
    }

    // ---- declarations

    static bool IsWord(const token_t& t, const char* text = nullptr) {
        return t.kind == tok_kind_t::word && (!text || t.text == text);
    }
    static bool IsPunct(const token_t& t, char c) { return t.kind == tok_kind_t::punct && t.text[0] == c; }

    std::optional<uint16_t> ParseType(int li, const token_t& t) {
        if (IsWord(t)) {
            auto it = TypeNames().find(t.text);
            if (it != TypeNames().end()) return it->second;
        }
        Error(li, "unknown type '" + t.text + "'");
        return std::nullopt;
    }

    // Functions and globals share one set of names. Fields are not looked at, since operands write
    // them with a dot and a field may be called the same as a global.
    bool NameTaken(const std::string& name) {
        return globals.count(name) || function_by_name.count(name);
    }

    // "(NAME TYPE, ...)" from token index at; false on error.
    bool ParseParams(int li, size_t at, bool builtin, std::vector<param_t>* params) {
        const auto& tk = lines[static_cast<size_t>(li)].tokens;
        if (at >= tk.size() || !IsPunct(tk[at], '(')) {
            Error(li, "expected '('");
            return false;
        }
        at++;
        bool varargs = false;
        // An empty list needs its own case, because the loop would take the missing words for a
        // bad parameter.
        if (at < tk.size() && IsPunct(tk[at], ')')) {
            at++;
        } else {
            for (;;) {
                std::vector<token_t> words;
                while (at < tk.size() && !IsPunct(tk[at], ',') && !IsPunct(tk[at], ')')) words.push_back(tk[at++]);
                if (at >= tk.size()) {
                    Error(li, "expected ')'");
                    return false;
                }
                // The dots set a flag but add no parameter, so the parameter count covers the
                // fixed ones only.
                if (words.size() == 1 && IsWord(words[0], "...")) {
                    if (!builtin) {
                        Error(li, "'...' is only for built-ins");
                        return false;
                    }
                    varargs = true;
                } else if (varargs) {
                    Error(li, "'...' must come last");
                    return false;
                } else if (words.size() == 2 && IsWord(words[0])) {
                    auto type = ParseType(li, words[1]);
                    if (!type) return false;
                    // For a built-in the type alone is enough, as its parameters get no storage; a
                    // bytecode function needs the name to reach the value.
                    params->push_back({words[0].text, *type});
                } else if (words.size() == 1 && builtin) {
                    auto type = ParseType(li, words[0]);
                    if (!type) return false;
                    params->push_back({"", *type});
                } else {
                    Error(li, "bad parameter");
                    return false;
                }
                // The test for the end of the line above makes sure that a comma or ')' stands
                // here.
                if (IsPunct(tk[at++], ')')) break;
            }
        }
        if (at != tk.size()) {
            Error(li, "unexpected '" + tk[at].text + "'");
            return false;
        }
        if (params->size() > PROGS_MAX_PARMS) {
            Error(li, "over 8 parameters");
            return false;
        }
        return true;
    }

    // Gives the function a number and a global word holding that number, so that statements name
    // it like any other global. On failure it reports, returns -1 and leaves the function list as
    // it was. Parameters are only recorded here; Declarations gives them storage.
    int DeclareFunction(int li, const std::string& name, int builtin_number, std::vector<param_t> params) {
        if (NameTaken(name)) {
            Error(li, "duplicate name '" + name + "'");
            return -1;
        }
        function_t f;
        f.name = name;
        f.index = static_cast<int>(functions.size());
        f.builtin_number = builtin_number;
        f.params = std::move(params);
        f.file_offset = current_file;
        f.header_line = li;
        int def = AllocGlobal(1, li);
        if (def < 0) return -1;
        image.globals[static_cast<size_t>(def)] = static_cast<uint32_t>(f.index);
        AddGlobalDef(name, PT_FUNCTION, def, false);
        globals[name] = {def, PT_FUNCTION};
        function_by_name[name] = f.index;
        functions.push_back(f);
        return f.index;
    }

    // Locals get permanent words of their own in the globals. The name is checked against this
    // function's locals only, so it may hide a global, which Operand honours by looking at locals
    // first.
    void DeclareLocal(function_t& f, int li, const std::string& name, uint16_t type) {
        if (f.locals.count(name)) {
            Error(li, "duplicate name '" + name + "'");
            return;
        }
        int words = PR_TypeWords(type);
        int offset = AllocGlobal(words, li);
        if (offset < 0) return;
        f.local_words += words;
        AddGlobalDef(name, type, offset, false);
        f.locals[name] = {offset, type};
        if (type == PT_VECTOR) {
            f.locals[name + "_x"] = {offset, PT_FLOAT};
            f.locals[name + "_y"] = {offset + 1, PT_FLOAT};
            f.locals[name + "_z"] = {offset + 2, PT_FLOAT};
        }
    }

    // `at` is the index of the name: 1 after `global`, 2 after `saved global`. The type must
    // follow, then at most one token as the value.
    void DeclareGlobal(int li, const std::vector<token_t>& tk, size_t at, bool saved) {
        if (tk.size() < at + 2 || !IsWord(tk[at])) {
            Error(li, "global NAME TYPE [value]");
            return;
        }
        const std::string& name = tk[at].text;
        auto type = ParseType(li, tk[at + 1]);
        if (!type) return;
        if (tk.size() > at + 3) {
            Error(li, "unexpected '" + tk[at + 3].text + "'");
            return;
        }
        int offset;
        auto fixed = globals.find(name);
        bool is_fixed = false;
        for (const auto& d : PROGS_FIXED_GLOBALS)
            if (name == d.name) is_fixed = true;
        // A fixed global may be declared again with its own type, for instance to give it a value
        // or mark it saved. It keeps its place and gets no second def.
        if (is_fixed) {
            if (fixed->second.type != *type) {
                Error(li, "duplicate name '" + name + "'");
                return;
            }
            offset = fixed->second.offset;
            if (saved) {
                // The range catches the component defs too: for a vector at offset 40, those at
                // 40, 41 and 42 are marked along with the vector itself.
                for (auto& d : image.globaldefs)
                    if (d.offset >= offset && d.offset < offset + PR_TypeWords(*type)) d.value_type |= DEF_SAVEGLOBAL;
            }
        } else {
            if (NameTaken(name)) {
                Error(li, "duplicate name '" + name + "'");
                return;
            }
            offset = AllocGlobal(PR_TypeWords(*type), li);
            if (offset < 0) return;
            AddGlobalDef(name, *type, offset, saved);
            globals[name] = {offset, *type};
            if (*type == PT_VECTOR) {
                globals[name + "_x"] = {offset, PT_FLOAT};
                globals[name + "_y"] = {offset + 1, PT_FLOAT};
                globals[name + "_z"] = {offset + 2, PT_FLOAT};
            }
        }
        if (tk.size() == at + 3) pending.push_back({li, offset, *type, tk[at + 2]});
    }

    void DeclareField(int li, const std::vector<token_t>& tk) {
        if (tk.size() != 3 || !IsWord(tk[1])) {
            Error(li, "field NAME TYPE");
            return;
        }
        auto type = ParseType(li, tk[2]);
        if (!type) return;
        if (fields.count(tk[1].text)) {
            Error(li, "duplicate field '" + tk[1].text + "'");
            return;
        }
        int words = PR_TypeWords(*type);
        // Def offsets have 16 bits, so the last word of a field may not lie beyond 65535.
        if (field_words + words > 65536) {
            Error(li, "too many fields");
            return;
        }
        AddFieldDef(tk[1].text, *type, field_words);
        field_words += words;
    }

    // Reads the lines in order, with `open` telling whether a line is a directive or belongs to a
    // function. Body lines are only noted by index; Code assembles them later. Between a
    // function's header and its end nothing but DeclareLocal takes globals, which keeps the locals
    // in one run.
    void Declarations() {
        int open = -1; // function whose body is being read
        for (int li = 0; li < static_cast<int>(lines.size()); li++) {
            const auto& tk = lines[static_cast<size_t>(li)].tokens;
            const token_t& first = tk[0];
            if (open >= 0) {
                function_t& f = functions[static_cast<size_t>(open)];
                // The word must stand alone on the line, so `end:` can still serve as a label.
                if (IsWord(first, "end") && tk.size() == 1) {
                    open = -1;
                } else if (IsWord(first, "local")) {
                    if (tk.size() != 3 || !IsWord(tk[1])) {
                        Error(li, "local NAME TYPE");
                        continue;
                    }
                    auto type = ParseType(li, tk[2]);
                    // A local may appear anywhere in the body, even below its first use, since
                    // operands are resolved in a later pass.
                    if (type) DeclareLocal(f, li, tk[1].text, *type);
                } else if (IsWord(first, "function") || IsWord(first, "builtin") || IsWord(first, "global") ||
                           IsWord(first, "field") || IsWord(first, "file") || IsWord(first, "saved")) {
                    // A directive here almost certainly means that `end` was forgotten; reporting
                    // it by name points closer to the spot than an unknown mnemonic would.
                    Error(li, "'" + first.text + "' inside function '" + f.name + "' (missing end?)");
                } else {
                    f.body.push_back(li);
                }
                continue;
            }
            if (IsWord(first, "file")) {
                if (tk.size() != 2 || tk[1].kind != tok_kind_t::string) {
                    Error(li, "file \"name\"");
                    continue;
                }
                current_file = AddString(tk[1].text);
            } else if (IsWord(first, "global")) {
                DeclareGlobal(li, tk, 1, false);
            } else if (IsWord(first, "saved")) {
                if (tk.size() < 2 || !IsWord(tk[1], "global")) {
                    Error(li, "saved global NAME TYPE [value]");
                    continue;
                }
                DeclareGlobal(li, tk, 2, true);
            } else if (IsWord(first, "field")) {
                DeclareField(li, tk);
            } else if (IsWord(first, "builtin")) {
                if (tk.size() < 3 || tk[1].kind != tok_kind_t::number || !IsWord(tk[2])) {
                    Error(li, "builtin N NAME(params)");
                    continue;
                }
                double n = tk[1].number;
                // Zero is excluded because it marks a bytecode function, and the upper limit lets
                // the number fit an int and be negated in Code.
                if (n != std::floor(n) || n < 1 || n > 2147483647.0) {
                    Error(li, "bad built-in number " + tk[1].text);
                    continue;
                }
                std::vector<param_t> params;
                if (!ParseParams(li, 3, true, &params)) continue;
                DeclareFunction(li, tk[2].text, static_cast<int>(n), params);
            } else if (IsWord(first, "function")) {
                if (tk.size() < 2 || !IsWord(tk[1])) {
                    Error(li, "function NAME(params)");
                    continue;
                }
                // A faulty header still opens the body, so its lines are not read as directives.
                std::vector<param_t> params;
                if (!ParseParams(li, 2, false, &params)) params.clear();
                int index = DeclareFunction(li, tk[1].text, 0, params);
                if (index < 0) {
                    function_t sink;
                    sink.index = static_cast<int>(functions.size());
                    sink.header_line = li;
                    functions.push_back(sink);
                    open = sink.index;
                    continue;
                }
                if (index < 0) continue;
                // Fetched by index after the function was added, since adding may move the list's
                // elements.
                function_t& f = functions[static_cast<size_t>(index)];
                // Must be read before the parameters get their words. If the function's own word
                // is at 100, first_parm is 101; a float and a vector then take 101 and 102 to 104,
                // and local_words is 4.
                f.first_parm = static_cast<int>(image.globals.size());
                for (const auto& p : f.params) DeclareLocal(f, li, p.name, p.type);
                open = index;
            } else {
                Error(li, "unknown directive '" + first.text + "'");
            }
        }
        // Reported at the header, because the end of the text says nothing about which function
        // was left open.
        if (open >= 0) Error(functions[static_cast<size_t>(open)].header_line, "function '" + functions[static_cast<size_t>(open)].name + "' has no end");
    }

    // In the switch, `continue` means the value is settled or its error already reported, while
    // `break` leads to the type error at the bottom. Types without a case of their own cannot have
    // an initial value.
    void InitialValues() {
        for (const auto& p : pending) {
            const token_t& v = p.value;
            size_t at = static_cast<size_t>(p.offset);
            switch (p.type) {
            case PT_FLOAT:
                if (v.kind != tok_kind_t::number) break;
                image.globals[at] = FloatBits(static_cast<float>(v.number));
                continue;
            case PT_VECTOR:
                if (v.kind != tok_kind_t::vector) break;
                for (int k = 0; k < 3; k++) image.globals[at + static_cast<size_t>(k)] = FloatBits(v.vec[k]);
                continue;
            case PT_STRING:
                if (v.kind != tok_kind_t::string) break;
                image.globals[at] = static_cast<uint32_t>(AddString(v.text));
                continue;
            case PT_FUNCTION:
                if (!IsWord(v)) break;
                // Only functions are accepted here; naming another global, even one of function
                // type, is an error, as its value is not followed.
                if (!function_by_name.count(v.text)) {
                    Error(p.line, "unknown name '" + v.text + "'");
                    continue;
                }
                image.globals[at] = static_cast<uint32_t>(function_by_name[v.text]);
                continue;
            case PT_FIELD:
                if (v.kind != tok_kind_t::field) break;
                if (!fields.count(v.text)) {
                    Error(p.line, "unknown name '" + v.text + "'");
                    continue;
                }
                image.globals[at] = static_cast<uint32_t>(fields[v.text].offset);
                continue;
            default:
                break;
            }
            Error(p.line, "bad value '" + v.text + "' for this type");
        }
    }

    // ---- code

    // A pooled constant; a new one gets its def.
    int Constant(int li, uint16_t type, std::vector<uint32_t> words, const std::string& name) {
        auto key = std::make_pair(static_cast<int>(type), words);
        auto it = constants.find(key);
        if (it != constants.end()) return it->second;
        int offset = AllocGlobal(static_cast<int>(words.size()), li);
        if (offset < 0) return -1;
        for (size_t k = 0; k < words.size(); k++) image.globals[static_cast<size_t>(offset) + k] = words[k];
        constants[key] = offset;
        AddGlobalDef(name, type, offset, false);
        return offset;
    }

    // The global offset an operand names; -1 on error.
    int Operand(int li, const function_t& f, const token_t& t, int width) {
        int offset = -1;
        uint16_t type = PT_VOID;
        switch (t.kind) {
        case tok_kind_t::word: {
            auto local = f.locals.find(t.text);
            if (local != f.locals.end()) {
                offset = local->second.offset;
                type = local->second.type;
            } else if (auto g = globals.find(t.text); g != globals.end()) {
                offset = g->second.offset;
                type = g->second.type;
            } else {
                Error(li, "unknown name '" + t.text + "'");
                return -1;
            }
            if (width == 3 && type != PT_VECTOR) {
                Error(li, "'" + t.text + "' is not a vector");
                return -1;
            }
            break;
        }
        case tok_kind_t::number:
        case tok_kind_t::string:
            if (width == 3) {
                Error(li, "a vector is needed here, not '" + t.text + "'");
                return -1;
            }
            if (t.kind == tok_kind_t::number)
                offset = Constant(li, PT_FLOAT, {FloatBits(static_cast<float>(t.number))}, "IMMEDIATE");
            else
                offset = Constant(li, PT_STRING, {static_cast<uint32_t>(AddString(t.text))}, "IMMEDIATE");
            break;
        case tok_kind_t::vector:
            if (width == 1) {
                Error(li, "a vector does not fit here: '" + t.text + "'");
                return -1;
            }
            offset = Constant(li, PT_VECTOR, {FloatBits(t.vec[0]), FloatBits(t.vec[1]), FloatBits(t.vec[2])},
                              "IMMEDIATE");
            break;
        case tok_kind_t::field: {
            auto it = fields.find(t.text);
            if (it == fields.end()) {
                Error(li, "unknown name '." + t.text + "'");
                return -1;
            }
            if (width == 3) {
                Error(li, "a vector is needed here, not '." + t.text + "'");
                return -1;
            }
            // The operand is a global word that holds the field's offset within an entity, and its
            // def carries the field's name.
            offset = Constant(li, PT_FIELD, {static_cast<uint32_t>(it->second.offset)}, t.text);
            break;
        }
        case tok_kind_t::punct:
            Error(li, "unexpected '" + t.text + "'");
            return -1;
        }
        if (offset < 0) return -1;
        // Statements keep operands as signed 16-bit numbers, so the usable range is half of what
        // AllocGlobal allows. A vector at 32765 ends at 32767 and fits; one at 32766 does not.
        if (offset + (width == 3 ? 2 : 0) > 32767) {
            Error(li, "operand above 32767");
            return -1;
        }
        return offset;
    }

    bool RawNumber(int li, const token_t& t, int32_t low, int32_t high, int32_t* out) {
        if (t.kind != tok_kind_t::number || t.number != std::floor(t.number)) {
            Error(li, "raw statements take whole numbers, not '" + t.text + "'");
            return false;
        }
        // The range has to be checked while the value is still a double, because converting one
        // that does not fit an int32_t is undefined.
        if (t.number > high) {
            Error(li, high == 32767 ? "operand above 32767" : "number above " + std::to_string(high));
            return false;
        }
        if (t.number < low) {
            Error(li, "number below " + std::to_string(low));
            return false;
        }
        *out = static_cast<int32_t>(t.number);
        return true;
    }

    // Adds one statement, or reports an error and adds none; Code relies on that to notice a
    // faulty line. labels holds absolute statement indexes within the current function.
    void Statement(int li, const function_t& f, const std::vector<token_t>& tk, size_t at,
                   const std::map<std::string, int>& labels) {
        int here = static_cast<int>(image.statements.size());
        progs_statement_t s{};
        // The raw form writes the numbers as given, without looking up names or operand widths.
        // Operands left out are 0, and commas are not accepted here.
        if (IsWord(tk[at], "stmt")) {
            int32_t v[4] = {0, 0, 0, 0};
            if (tk.size() - at < 2 || tk.size() - at > 5) {
                Error(li, "stmt OP A B C");
                return;
            }
            if (IsWord(tk[at + 1])) {
                auto m = Mnemonics().find(tk[at + 1].text);
                if (m == Mnemonics().end()) {
                    Error(li, "unknown mnemonic '" + tk[at + 1].text + "'");
                    return;
                }
                v[0] = m->second;
            } else if (!RawNumber(li, tk[at + 1], 0, 65535, &v[0])) {
                return;
            }
            for (size_t k = at + 2; k < tk.size(); k++)
                if (!RawNumber(li, tk[k], -32768, 32767, &v[k - at - 1])) return;
            s = {static_cast<uint16_t>(v[0]), static_cast<int16_t>(v[1]), static_cast<int16_t>(v[2]),
                 static_cast<int16_t>(v[3])};
            image.statements.push_back(s);
            return;
        }
        if (!IsWord(tk[at])) {
            Error(li, "expected a mnemonic, not '" + tk[at].text + "'");
            return;
        }
        auto m = Mnemonics().find(tk[at].text);
        if (m == Mnemonics().end()) {
            Error(li, "unknown mnemonic '" + tk[at].text + "'");
            return;
        }
        int op = m->second;
        const opcode_operands_t& shape = PR_OPCODE_OPERANDS[op];
        // A width of 0 marks a slot the opcode does not use. Written operands fill only the used
        // slots, so with widths 1, 0, 1 the second operand goes to c.
        int8_t widths[3] = {shape.a, shape.b, shape.c};
        std::vector<token_t> operands;
        for (size_t k = at + 1; k < tk.size(); k++) {
            // Commas are mere decoration, so `A, B` and `A B` read the same.
            if (IsPunct(tk[k], ',')) continue;
            operands.push_back(tk[k]);
        }
        size_t needed = 0;
        for (int8_t w : widths)
            if (w) needed++;
        // A return may be written without a value; its operands then stay 0.
        bool optional = op == OP_DONE || op == OP_RETURN;
        if (operands.size() != needed && !(optional && operands.empty())) {
            Error(li, tk[at].text + " takes " + std::to_string(needed) + " operand" + (needed == 1 ? "" : "s"));
            return;
        }
        int16_t values[3] = {0, 0, 0};
        size_t next = 0;
        for (int k = 0; k < 3 && next < operands.size(); k++) {
            if (!widths[k]) continue;
            const token_t& t = operands[next++];
            if (widths[k] == OPERAND_BRANCH) {
                if (!IsWord(t)) {
                    Error(li, "a branch needs a label, not '" + t.text + "'");
                    return;
                }
                auto l = labels.find(t.text);
                if (l == labels.end()) {
                    Error(li, "undefined label '" + t.text + "'");
                    return;
                }
                // Branches are stored relative to their own statement: from statement 10, a label
                // at 12 gives 2 and a label at 7 gives -3.
                values[k] = static_cast<int16_t>(l->second - here);
            } else {
                // A return copies three words whatever the value's type.
                bool any = op == OP_DONE || op == OP_RETURN;
                int offset = Operand(li, f, t, any ? 0 : widths[k]);
                if (offset < 0) return;
                if (any) {
                    if (offset + 2 > 32767) {
                        Error(li, "operand above 32767");
                        return;
                    }
                    // One past the last word read: a value at 200 makes it 203. Run pads the
                    // globals up to the highest of these.
                    return_end = std::max(return_end, offset + 3);
                }
                values[k] = static_cast<int16_t>(offset);
            }
        }
        s = {static_cast<uint16_t>(op), values[0], values[1], values[2]};
        image.statements.push_back(s);
    }

    // Emits the function records and statements in declaration order. It goes over each body
    // twice, first to number the labels and then to assemble.
    void Code() {
        for (size_t fi = 1; fi < functions.size(); fi++) {
            function_t& f = functions[fi];
            progs_function_t rec{};
            rec.name_offset = AddString(f.name);
            rec.file_offset = f.file_offset;
            rec.parm_count = static_cast<int32_t>(f.params.size());
            for (size_t p = 0; p < f.params.size(); p++)
                rec.parm_widths[p] = static_cast<uint8_t>(PR_TypeWords(f.params[p].type));
            if (f.builtin_number) {
                // The sign tells the two kinds apart: a negative entry is a built-in number, a
                // positive one the first statement.
                rec.entry_statement = -f.builtin_number;
                image.functions.push_back(rec);
                continue;
            }
            rec.entry_statement = static_cast<int32_t>(image.statements.size());
            rec.first_parm_global = f.first_parm;
            rec.local_count = f.local_words;

            // Labels first, so branches may go forward.
            std::map<std::string, int> labels;
            // Predicts the index of the next statement. It must count the way the second pass
            // emits: one per line, except for a line holding just a label. A label after the last
            // line gets the index of the closing OP_DONE.
            int count = rec.entry_statement;
            for (int li : f.body) {
                const auto& tk = lines[static_cast<size_t>(li)].tokens;
                if (tk.size() >= 2 && IsWord(tk[0]) && IsPunct(tk[1], ':')) {
                    // Labels belong to one function, so others can use the same names and no
                    // branch can leave its function.
                    if (labels.count(tk[0].text))
                        Error(li, "duplicate label '" + tk[0].text + "'");
                    else
                        labels[tk[0].text] = count;
                    if (tk.size() > 2) count++;
                } else {
                    count++;
                }
            }
            for (int li : f.body) {
                const auto& tk = lines[static_cast<size_t>(li)].tokens;
                size_t at = (tk.size() >= 2 && IsWord(tk[0]) && IsPunct(tk[1], ':')) ? 2 : 0;
                if (at == tk.size()) continue;
                size_t before = image.statements.size();
                Statement(li, f, tk, at, labels);
                // Keep the count right for the labels after a faulty line.
                if (image.statements.size() == before) image.statements.push_back({});
            }
            // Ends a body that runs past its last line; without it execution would go on into the
            // next function's statements.
            image.statements.push_back({OP_DONE, 0, 0, 0});
            image.functions.push_back(rec);
        }
    }

    // The order of the stages matters. Setup claims the fixed offsets, values and code need the
    // full set of names, and the padding can be worked out only when the last return has been
    // assembled and no more globals will be added.
    progs_asm_result_t Run() {
        Setup();
        LexAll();
        Declarations();
        InitialValues();
        Code();
        // A returned float at the very end would read past the globals.
        while (static_cast<int>(image.globals.size()) < return_end) {
            int offset = static_cast<int>(image.globals.size());
            image.globals.push_back(0);
            AddGlobalDef("PAD", PT_FLOAT, offset, false);
        }
        image.entity_field_count = field_words;
        progs_asm_result_t result;
        result.errors = errors;
        result.ok = errors.empty();
        // On failure image and bytes keep their default state, so callers must look at ok first.
        if (result.ok) {
            result.image = image;
            result.bytes = ProgsImage_Write(image);
        }
        return result;
    }
};

} // namespace

progs_asm_result_t ProgsAsm_Assemble(const std::vector<progs_source_t>& sources) {
    assembler_t a(sources);
    return a.Run();
}

// The name is what error messages show before the line number.
progs_asm_result_t ProgsAsm_AssembleText(const std::string& text, const std::string& name) {
    return ProgsAsm_Assemble({{name, text}});
}
