// The demo association's two files, exactly, and the open command they carry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/sys/demo_assoc.h"
#include "tests/support/desktop_exec.h"
#include "tests/support/temp_dir.h"

namespace {

// Redirects XDG_DATA_HOME to a temporary directory around each test, so that the registration
// calls write there and the results can be read back. One test registers the extension, the file
// type and the open command in turn and compares both written files whole. The other splits the
// open command into words again and shows that an unusable command leaves no desktop entry.
class DemoAssociation : public testing::Test {
protected:
    TempDir dir_;
    std::string saved_;
    void SetUp() override {
        // Copied into a string before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
        setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    }
    void TearDown() override {
        // A variable that was unset and one that was set but empty are both kept as an empty
        // string, so both end up unset.
        if (saved_.empty()) unsetenv("XDG_DATA_HOME");
        else setenv("XDG_DATA_HOME", saved_.c_str(), 1);
    }
};

TEST_F(DemoAssociation, WritesTheTypeAndTheEntry) {
    Sys_RegisterDemoExtension();
    Sys_RegisterDemoFileType();
    Sys_RegisterDemoOpenCommand(Sys_DemoOpenCommand("/opt/morvek/winmorvek", "/srv/morvek").c_str());
    EXPECT_EQ(dir_.Read("mime/packages/morvek.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
              "  <mime-type type=\"application/x-morvek-demo\">\n"
              "    <comment>Morvek Demo</comment>\n"
              "    <glob pattern=\"*.dem\"/>\n"
              "  </mime-type>\n"
              "</mime-info>\n");
    EXPECT_EQ(dir_.Read("applications/morvek.desktop"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Morvek\n"
              "Exec=\"/opt/morvek/winmorvek\" %f -basedir \"/srv/morvek\"\n"
              "MimeType=application/x-morvek-demo;\n"
              "NoDisplay=true\n"
              "Terminal=false\n");
}

TEST_F(DemoAssociation, TheOpenCommandPutsTheDemoFirst) {
    std::vector<std::string> words;
    ASSERT_TRUE(ParseDesktopExec(Sys_DemoOpenCommand("/g/a b$\"%/winmorvek", "/g/a b$\"%"), &words));
    EXPECT_EQ(words, (std::vector<std::string>{"/g/a b$\"%/winmorvek", "%f", "-basedir", "/g/a b$\"%"}));
    EXPECT_EQ(Sys_DemoOpenCommand("/g/winmorvek", ""), "\"/g/winmorvek\" %f");
    // A path an entry cannot hold leaves no command, and then no entry.
    EXPECT_EQ(Sys_DemoOpenCommand("/g/new\nline/winmorvek", ""), "");
    EXPECT_EQ(Sys_DemoOpenCommand("/g/winmorvek", "/bad\xff"), "");
    // Neither an empty command nor one with a line feed, which would start a second Exec line, may
    // create the file.
    Sys_RegisterDemoOpenCommand("");
    Sys_RegisterDemoOpenCommand("\"/x\" %f\nExec=evil");
    EXPECT_FALSE(dir_.Exists("applications/morvek.desktop"));
}

} // namespace
