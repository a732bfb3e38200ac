// The screen brought up once per test process over the sample game (graphics WAD, 2D drawing,
// console, keys, screen, menu and video variables, palette and colour map); each test gets a
// fresh layout, key and video state, a private copy of the sample mounted, and a frame of its
// own with a guard band around it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "tests/core/filesys_fixture.h"

constexpr int SCREEN_TEST_GUARD = 16;
constexpr uint8_t SCREEN_TEST_GUARD_BYTE = 0xA5;

class ScreenTest : public FileSystemTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A frame of the size, every pixel `fill`, inside a guard band, published in vid as the
    // frame and the console.
    void UseFrame(int width, int height, uint8_t fill = 0);
    // A file of the game directory the test writes into, in front of the sample's pack.
    void WriteGameFile(const std::string& name, const std::string& bytes);
    bool GuardIntact() const;
    uint8_t Pixel(int x, int y) const;
    void SetPixel(int x, int y, uint8_t value);
    // The frame's rows as bytes, without the guard band.
    std::vector<uint8_t> FrameBytes() const;

    int width_ = 0, height_ = 0, stride_ = 0;
    std::vector<uint8_t> frame_;
};

// What a console line printed when it ran, without the file system's lines about the files it
// found (the console's redraws load pictures).
std::string RunCommand(const char* line, cmd_source_t origin = CMD_SOURCE_LOCAL);
// What the work printed, filtered the same way.
std::string Printed(const std::function<void()>& work);

// The console text's last non-blank lines, trailing blanks cut.
std::vector<std::string> ConsoleLines(int count);
