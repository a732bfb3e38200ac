// Desktop association files: where they go, which texts an entry can hold, how an argument is
// quoted, and how a file is replaced (whole, and not at all when it holds the text already).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

#include "platform/desktop_entry.h"
#include "tests/support/desktop_exec.h"
#include "tests/support/temp_dir.h"

namespace {

// Sets (or, with nullopt, unsets) an environment variable for the scope.
class ScopedEnv {
public:
    // Copies the old value before changing it, since the pointer from getenv may not stay valid
    // after setenv. An old_ without a value means the variable was unset, which differs from being
    // set to an empty string.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Held as a pointer, so the name must outlive the object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

// An absolute XDG_DATA_HOME wins. If it is relative, empty or unset, HOME with /.local/share added
// is used instead, and when HOME is not absolute either the result is empty.
TEST(DesktopEntry, TheDataDirectoryMustBeAbsolute) {
    struct Row {
        std::optional<std::string> data, home;
        std::string expected;
    } rows[] = {
        {"/x/data", "/home/u", "/x/data"},
        {"relative/data", "/home/u", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"},
        {std::nullopt, "/home/u", "/home/u/.local/share"},
        {std::nullopt, "home/u", ""},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& row : rows) {
        ScopedEnv data("XDG_DATA_HOME", row.data);
        ScopedEnv home("HOME", row.home);
        EXPECT_EQ(DesktopEntry_DataHome(), row.expected) << row.data.value_or("(unset)");
    }
}

// The refused byte sequences fail for different reasons: ff never occurs in UTF-8, c0 80 is an
// overlong NUL, e2 82 stops before its third byte, ed a0 80 is a surrogate and f4 90 80 80 lies
// past U+10FFFF. c2 85 is well-formed but encodes the control character U+0085.
TEST(DesktopEntry, EntriesHoldUtf8WithoutControlBytes) {
    struct Row {
        std::string text;
        bool ok;
    } rows[] = {
        {"/usr/games/morvek", true},      {"/home/\xc3\xa9l\xc3\xa8ve/x", true}, {"\xf0\x9f\x8e\xae", true},
        {"a\nb", false},                  {"a\tb", false},                       {"a\x7f", false},
        {"\xff", false},                  {"\xc0\x80", false},                   {"\xe2\x82", false},
        {"\xed\xa0\x80", false},          {"\xc2\x85", false},                   {"\xf4\x90\x80\x80", false},
    };
    for (const auto& row : rows) EXPECT_EQ(DesktopEntry_IsText(row.text), row.ok) << row.text;
}

// Two layers of escaping apply. Inside the quotes a dollar sign, backtick, double quote or
// backslash takes a backslash; then each backslash is doubled for the entry's string value. A
// dollar sign so gets two in front, and one backslash becomes four. A percent sign is doubled to
// keep it from being read as a field code.
TEST(DesktopEntry, QuotedArgumentsParseBackToThemselves) {
    struct Row {
        std::string text, quoted;
    } rows[] = {
        {"/usr/bin/x", "\"/usr/bin/x\""},
        {"/a b$\"%/x", "\"/a b\\\\$\\\\\"%%/x\""},
        {"back\\slash`tick", "\"back\\\\\\\\slash\\\\`tick\""},
        {"100%", "\"100%%\""},
    };
    for (const auto& row : rows) {
        std::string quoted;
        ASSERT_TRUE(DesktopEntry_QuoteArgument(row.text, &quoted)) << row.text;
        EXPECT_EQ(quoted, row.quoted);
        std::vector<std::string> words;
        // The added %f has to come back as a word of its own, which shows that the quotes close
        // where the argument ends.
        ASSERT_TRUE(ParseDesktopExec(quoted + " %f", &words)) << quoted;
        EXPECT_EQ(words, (std::vector<std::string>{row.text, "%f"}));
    }
    std::string untouched = "kept";
    EXPECT_FALSE(DesktopEntry_QuoteArgument("a\nb", &untouched));
    EXPECT_EQ(untouched, "kept");
}

class DesktopFiles : public testing::Test {
protected:
    TempDir dir_;
    // Declared after dir_ because its initializer uses it. The data directory does not exist yet,
    // so the first write has to create it.
    ScopedEnv data_{"XDG_DATA_HOME", dir_ / "data"};

    std::vector<std::string> Everything() {
        std::vector<std::string> names;
        // The recursive iterator throws on a missing directory, so one not made yet gives an empty
        // list.
        if (!std::filesystem::exists(dir_ / "data")) return names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ / "data"))
            names.push_back(std::filesystem::relative(e.path(), dir_ / "data").string());
        // Directory iteration has no fixed order; sorting lets the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(DesktopFiles, WritesWholeFilesAndLeavesUnchangedOnesAlone) {
    ASSERT_TRUE(DesktopEntry_WriteFile("applications/x.desktop", "one\n"));
    EXPECT_EQ(dir_.Read("data/applications/x.desktop"), "one\n");
    EXPECT_EQ(Everything(), (std::vector<std::string>{"applications", "applications/x.desktop"})) << "no temporary";
    struct stat info;
    ASSERT_EQ(stat((dir_ / "data/applications/x.desktop").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    // An hour old; the same text keeps it so, a new one replaces it.
    std::string path = dir_ / "data/applications/x.desktop";
    // A fixed time far in the past, so a rewrite would show as a newer modification time.
    utimbuf old{1000000, 1000000};
    ASSERT_EQ(utime(path.c_str(), &old), 0);
    ASSERT_TRUE(DesktopEntry_WriteFile("applications/x.desktop", "one\n"));
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1000000);
    // The first text extends the old content and the second is a prefix of it, so comparing only
    // the shared length would take both for unchanged. The shorter one also shows that no old tail
    // stays behind.
    for (const std::string& text : {std::string("one\nmore\n"), std::string("on")}) {
        ASSERT_TRUE(DesktopEntry_WriteFile("applications/x.desktop", text));
        EXPECT_EQ(dir_.Read("data/applications/x.desktop"), text);
    }
}

TEST_F(DesktopFiles, FailuresWriteNothing) {
    // A file where the data directory should be.
    dir_.Write("data", "a file");
    // The missing directories cannot be made beneath a plain file.
    EXPECT_FALSE(DesktopEntry_WriteFile("mime/packages/x.xml", "x"));
    EXPECT_EQ(dir_.Read("data"), "a file");

    // A directory where the file should be: the rename fails and its temporary goes.
    std::filesystem::remove(dir_ / "data");
    std::filesystem::create_directories(dir_ / "data/applications/x.desktop/inside");
    EXPECT_FALSE(DesktopEntry_WriteFile("applications/x.desktop", "x"));
    EXPECT_EQ(Everything(), (std::vector<std::string>{"applications", "applications/x.desktop",
                                                      "applications/x.desktop/inside"}));

    // With neither variable set there is no data directory to write to. Both are restored when the
    // body ends, before data_ puts back the value it saved.
    ScopedEnv none("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_FALSE(DesktopEntry_WriteFile("applications/y.desktop", "x"));
}

} // namespace
