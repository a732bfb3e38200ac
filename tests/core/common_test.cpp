// Shared routines: numbers, comparisons, file names, the tokenizer, the command line, CRC-16 and
// the random generator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "tests/support/engine.h"

namespace {

// Replaces the command line for one test and puts the test engine's back afterwards.
class ArgsScope {
public:
    // The caller passes the program name as the first word. texts_ is not changed after the
    // pointers are taken, so they stay valid as long as the object lives.
    explicit ArgsScope(std::vector<std::string> args) : texts_(std::move(args)) {
        for (auto& t : texts_) pointers_.push_back(t.data());
        COM_SetupArgs(static_cast<int>(pointers_.size()), pointers_.data());
    }
    ~ArgsScope() {
        static char program[] = "morvek-test";
        static char* original[] = {program};
        COM_SetupArgs(1, original);
        // The game flags are put back by hand, because a switch such as -harlune changes them and
        // later tests would inherit the change.
        standard_game = 1;
        harlune_game = wendel_game = 0;
    }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// COM_NextToken returns the place to go on from, or null when no token is left, and leaves the
// word in the shared com_token, which is why each one is copied at once. The loop tests the
// pointer and not the text, so an empty quoted token is kept.
std::vector<std::string> Tokens(const char* text) {
    std::vector<std::string> out;
    while ((text = COM_NextToken(text)) != nullptr) out.push_back(com_token);
    return out;
}

TEST(CommonNumbers, IntegerForms) {
    // The number ends at the first character that does not fit, so 12abc gives 12 and a lone sign
    // or 0x gives 0. Longer runs keep their low 32 bits: 4294967296 is 2 to the 32nd and becomes
    // 0.
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"-0x1A", -26}, {"0X1f", 31}, {"'A", 65}, {"-'A", -65}, {"12abc", 12}, {"", 0}, {"-", 0},
        {"0x", 0},      {"007", 7},
        // Runs longer than 32 bits wrap instead of overflowing.
        {"123456789012345678901234567890", 1312754386},
        {"4294967296", 0},
        {"-2147483648", INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(Str_ToInt(c.text), c.value) << c.text;
}

TEST(CommonNumbers, FloatForms) {
    // Hexadecimal and quoted characters work as they do for integers. There is no exponent form:
    // 2.5e3 ends at the e and gives 2.5.
    struct Case {
        const char* text;
        float value;
    } cases[] = {
        {"1.25", 1.25f}, {"-.5", -0.5f}, {"3.", 3.0f}, {"0x10", 16.0f}, {"'a", 97.0f}, {"", 0.0f},
        // With several points the last one counts: digits 125, one after the point.
        {"1.2.5", 12.5f},
        {"2.5e3", 2.5f},
        {"1000000000000000000000000000000", 1e30f},
        {"0.000000000000000000000000000001", 1e-30f},
    };
    // Compares with a small tolerance, since building a value digit by digit can round differently
    // from the compiler's constant.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(Str_ToFloat(c.text), c.value) << c.text;
}

TEST(CommonStrings, Comparisons) {
    EXPECT_EQ(Str_CompareNoCase("Hello", "hELLO"), 0);
    // Only a-z fold: '[' and '{' differ by the case bit but are not letters.
    EXPECT_EQ(Str_CompareNoCase("a[", "A{"), -1);
    EXPECT_EQ(Str_CompareNoCase("\xe9", "\xc9"), -1);
    EXPECT_EQ(Str_CompareNoCaseN("abcX", "ABCy", 3), 0);
    EXPECT_EQ(Str_Compare("abc", "abd"), -1);
    // A difference gives -1 in either direction, so the result only tells equal from unequal and
    // cannot be used for sorting.
    EXPECT_EQ(Str_Compare("abd", "abc"), -1);
    EXPECT_EQ(Str_Compare("abc", "abc"), 0);
    EXPECT_EQ(Str_CompareN("abc", "abd", 2), 0);
    // A count beyond the end is fine: equal strings stop at their terminator.
    EXPECT_EQ(Str_CompareN("ab", "ab", 5), 0);
    EXPECT_EQ(Str_CompareN("ab", "abc", 3), -1);
}

TEST(CommonStrings, CopiesKeepTheirTerminatorRules) {
    char out[8];
    // The filler shows which bytes a copy really wrote; the Z left after ab proves that no
    // terminator was added.
    std::memset(out, 'Z', sizeof(out));
    Str_CopyN(out, "abc", 2);
    EXPECT_EQ(std::string(out, 3), "abZ"); // n reached: no terminator
    Str_CopyN(out, "abc", 5);
    EXPECT_STREQ(out, "abc");

    // The bounded forms count the terminator in the size: 8 bytes hold 7 characters, so 42-abcdef
    // is cut to 42-abcd as well.
    Str_CopyBounded(out, "0123456789", sizeof(out));
    EXPECT_STREQ(out, "0123456");
    Str_FormatBounded(out, sizeof(out), "%d-%s", 42, "abcdef");
    EXPECT_STREQ(out, "42-abcd");

    char text[] = "a/b/c";
    EXPECT_STREQ(Str_FindLastChar(text, '/'), "/c");
    EXPECT_EQ(Str_FindLastChar(text, 'x'), nullptr);
}

TEST(CommonBytes, Order) {
    EXPECT_EQ(LittleShort(0x1234), 0x1234);
    // These values expect a little-endian machine, where the Little functions return their input
    // and the Big ones reverse the bytes.
    EXPECT_EQ(BigShort(0x1234), 0x3412);
    EXPECT_EQ(BigLong(0x11223344), 0x44332211);
    EXPECT_EQ(LittleLong(-2), -2);
    // Reversing the bytes twice has to give the first value back.
    EXPECT_EQ(BigFloat(BigFloat(1.5f)), 1.5f);
    EXPECT_EQ(LittleFloat(-3.25f), -3.25f);
}

TEST(CommonPaths, NamePieces) {
    char out[32];
    EXPECT_TRUE(COM_BaseNameOf("progs/player.mdl", out, sizeof(out)));
    EXPECT_STREQ(out, "player");
    COM_BaseNameOf("noext", out, sizeof(out));
    EXPECT_STREQ(out, "?model?");
    COM_BaseNameOf("maps/.bsp", out, sizeof(out));
    EXPECT_STREQ(out, "?model?");
    COM_BaseNameOf("a.b/c.d", out, sizeof(out));
    EXPECT_STREQ(out, "c");

    // An extension is cut to 7 characters.
    EXPECT_STREQ(COM_ExtensionOf("x.abcdefghijklm"), "abcdefg");
    EXPECT_STREQ(COM_ExtensionOf("noext"), "");
    EXPECT_STREQ(COM_ExtensionOf("demo1.DEM"), "DEM");
    // The last '.' of the whole path, even inside a directory name.
    EXPECT_STREQ(COM_ExtensionOf("maps.d/file"), "d/file");

    EXPECT_STREQ(COM_PathTail("a/b/c.txt"), "c.txt");
    EXPECT_STREQ(COM_PathTail("c.txt"), "c.txt");

    EXPECT_TRUE(COM_RemoveExtension("a/b.c", out, sizeof(out)));
    EXPECT_STREQ(out, "a/b");
    EXPECT_TRUE(COM_RemoveExtension("plain", out, sizeof(out)));
    EXPECT_STREQ(out, "plain");
    char small[4];
    // When the result does not fit, the call returns false but still writes the cut text with its
    // terminator: 4 bytes hold lon.
    EXPECT_FALSE(COM_RemoveExtension("longname.txt", small, sizeof(small)));
    EXPECT_STREQ(small, "lon");
    EXPECT_FALSE(COM_BaseNameOf("dir/longname.txt", small, sizeof(small)));
    EXPECT_STREQ(small, "lon");
}

TEST(CommonPaths, ExtensionWritersRefuseWhatDoesNotFit) {
    char path[128];
    // Setting replaces only the last extension, while ensuring leaves a name alone if it has one
    // of any kind. Here a dot in a directory name does not count, unlike in COM_ExtensionOf.
    struct Case {
        const char* in;
        const char* set;    // after COM_SetExtension ".cfg"
        const char* ensure; // after COM_EnsureExtension ".cfg"
    } cases[] = {
        {"mine.txt", "mine.cfg", "mine.txt"},
        {"mine", "mine.cfg", "mine.cfg"},
        {"dir.x/mine", "dir.x/mine.cfg", "dir.x/mine.cfg"},
        {"dir/mine.a.b", "dir/mine.a.cfg", "dir/mine.a.b"},
    };
    for (const auto& c : cases) {
        Str_CopyBounded(path, c.in, sizeof(path));
        EXPECT_TRUE(COM_SetExtension(path, sizeof(path), ".cfg"));
        EXPECT_STREQ(path, c.set);
        Str_CopyBounded(path, c.in, sizeof(path));
        EXPECT_TRUE(COM_EnsureExtension(path, sizeof(path), ".cfg"));
        EXPECT_STREQ(path, c.ensure);
    }

    // A 127-character name and ".cfg" need 132 bytes.
    std::string name(127, 'n');
    Str_CopyBounded(path, name.c_str(), sizeof(path));
    EXPECT_FALSE(COM_SetExtension(path, sizeof(path), ".cfg"));
    // A refused call leaves the path as it was, where COM_RemoveExtension would leave a cut one.
    EXPECT_EQ(std::string(path), name);
    EXPECT_FALSE(COM_EnsureExtension(path, sizeof(path), ".cfg"));
    EXPECT_EQ(std::string(path), name);
    // Exactly filling the buffer is fine.
    std::string fits(123, 'f');
    Str_CopyBounded(path, fits.c_str(), sizeof(path));
    EXPECT_TRUE(COM_SetExtension(path, sizeof(path), ".cfg"));
    EXPECT_EQ(std::string(path), fits + ".cfg");
}

TEST(CommonTokenizer, Tokens) {
    using V = std::vector<std::string>;
    // Brackets, braces and the single quote are tokens of their own wherever they stand outside
    // quotes, but a colon only at the start of a word, so a:b stays whole. An open quote runs to
    // the end of the text.
    struct Case {
        const char* text;
        V tokens;
    } cases[] = {
        {"a:b", V{"a:b"}},
        {":x", V{":", "x"}},
        {"(word)", V{"(", "word", ")"}},
        {"{x}'y", V{"{", "x", "}", "'", "y"}},
        {"// comment\nword", V{"word"}},
        {"a // rest of line\nb", V{"a", "b"}},
        {"/single", V{"/single"}},
        {"\"a b\"c", V{"a b", "c"}},
        {"\"\" x", V{"", "x"}},
        {"\"open quote", V{"open quote"}},
        {"ab\"cd", V{"ab\"cd"}},
        // Bytes of 0x80 and above are blanks, also inside a word.
        {"ab\xc0" "cd \x90x", V{"ab", "cd", "x"}},
        {"\"in \xc0 quotes\"", V{"in \xc0 quotes"}},
        {"   ", V{}},
        {"", V{}},
    };
    for (const auto& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;

    // A null text is accepted, and com_token is emptied so that the last word does not linger.
    EXPECT_EQ(COM_NextToken(nullptr), nullptr);
    EXPECT_STREQ(com_token, "");
}

TEST(CommonTokenizer, LongTokensKeep1023Characters) {
    // Checks the plain and the quoted form, which share the limit. The 77 characters beyond it are
    // skipped, not returned as another token, so next is the second one.
    for (const char* quote : {"", "\""}) {
        std::string word(1100, 'w');
        std::string text = std::string(quote) + word + quote + " next";
        auto tokens = Tokens(text.c_str());
        ASSERT_EQ(tokens.size(), 2u) << quote;
        EXPECT_EQ(tokens[0], std::string(1023, 'w'));
        EXPECT_EQ(tokens[1], "next");
    }
}

TEST(CommonArgs, FindArgAndSafe) {
    ArgsScope args({"prog", "-game", "mod", "-safe"});
    EXPECT_EQ(COM_FindArg("-game"), 1);
    // The search respects case, and 0 means not found.
    EXPECT_EQ(COM_FindArg("-Game"), 0);
    // The -safe switch appends seven switches after the four given words, so each of them has an
    // index above 3. The joined line further down holds only the given words.
    EXPECT_EQ(com_argc, 4 + 7);
    for (const char* added : {"-stdvid", "-nolan", "-nosound", "-cdaudio", "-joy", "-nomouse", "-dibonly"}) {
        EXPECT_GT(COM_FindArg(added), 3) << added;
    }
    // The vector ends with a " " entry that is not counted.
    EXPECT_STREQ(com_argv[com_argc], " ");
    EXPECT_STREQ(com_cmdline, "prog -game mod -safe ");
}

TEST(CommonArgs, ExpansionFlags) {
    ArgsScope args({"prog", "-harlune"});
    EXPECT_EQ(harlune_game, 1);
    EXPECT_EQ(standard_game, 0);
    EXPECT_EQ(wendel_game, 0);
}

TEST(CommonArgs, JoinedLineMasksPasswordsAndControlBytes) {
    // Any word that contains password, in either case, hides the word after it behind eight
    // asterisks, whatever its length. The last one has nothing after it to hide. Control bytes
    // become blanks, as in the name.
    ArgsScope args({"prog", "+rcon_password", "secret", "-cx_PassWord", "x\ty", "+name", "a\x01" "b", "password"});
    EXPECT_STREQ(com_cmdline, "prog +rcon_password ******** -cx_PassWord ******** +name a b password ");
    // The vector itself keeps the real words.
    EXPECT_STREQ(com_argv[2], "secret");
}

TEST(CommonArgs, JoinedLineAndVectorLimits) {
    std::vector<std::string> words{"prog"};
    for (int i = 0; i < 60; i++) words.push_back("-w" + std::to_string(i));
    {
        ArgsScope args(words);
        EXPECT_EQ(com_argc, COM_MAX_ARGS);
        // The closing entry sits one past the largest count, so the vector needs COM_MAX_ARGS + 1
        // places.
        EXPECT_STREQ(com_argv[COM_MAX_ARGS], " ");
        EXPECT_LE(std::strlen(com_cmdline), 255u);
    }
    {
        std::string hundred(100, 'h');
        ArgsScope args({"prog", hundred, hundred, hundred});
        // Two 100-character words fit in 255 characters, a third does not.
        EXPECT_EQ(std::string(com_cmdline), "prog " + hundred + " " + hundred + " ");
        EXPECT_EQ(com_argc, 4);
    }
}

TEST(CommonLinks, InsertAndRemove) {
    link_t head, a, b;
    // An empty list is a head that points to itself. Inserting before the head therefore appends
    // at the end, which keeps a before b.
    Link_Clear(&head);
    EXPECT_EQ(head.next, &head);
    Link_InsertBefore(&a, &head);
    Link_InsertBefore(&b, &head);
    EXPECT_EQ(head.next, &a);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(head.prev, &b);
    Link_Remove(&a);
    EXPECT_EQ(head.next, &b);
    EXPECT_EQ(b.prev, &head);
}

TEST(CommonCrc, KnownValues) {
    const char* digits = "123456789";
    EXPECT_EQ(CRC16_Block(reinterpret_cast<const uint8_t*>(digits), 9), 0x29B1);
    // The start value is 0xFFFF, so an empty block returns it unchanged, and with length 0 the
    // pointer may be null.
    EXPECT_EQ(CRC16_Block(nullptr, 0), 0xFFFF);
    uint16_t value;
    CRC16_Start(&value);
    CRC16_AddByte(&value, 'A');
    EXPECT_EQ(value, 0xB915);
}

TEST(CommonRandom, SequenceFromSeedOne) {
    // Seeding first makes the values independent of earlier calls. They pin the exact sequence, so
    // a change to the generator's arithmetic shows up here.
    COM_SeedRand(1);
    std::vector<int> values;
    for (int i = 0; i < 5; i++) values.push_back(COM_Rand());
    EXPECT_EQ(values, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
}

TEST(CommonMemory, FillAndOverlappingCopy) {
    char bytes[12] = "abcdefghijk";
    // Source and target overlap. A plain forward copy would read bytes it had already overwritten
    // and give ababababijk.
    Mem_Copy(bytes + 2, bytes, 6);
    EXPECT_STREQ(bytes, "ababcdefijk");
    Mem_Fill(bytes, 'z', 3);
    EXPECT_STREQ(bytes, "zzzbcdefijk");
    // A count of zero writes nothing.
    Mem_Fill(bytes, 'y', 0);
    EXPECT_EQ(bytes[0], 'z');
}

} // namespace
