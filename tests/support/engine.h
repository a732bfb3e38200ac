// Brings up the engine's core once per test process: a heap with its hunk, zone and cache, the
// command buffer, commands and console variables. Tests that need more set it up themselves.
#pragma once

#include <string>
#include <vector>

constexpr int TEST_HEAP_SIZE = 64 * 1024 * 1024;

// Safe to call from every test; the first call does the work. The arguments become the command
// line (entry 0, the program path, is added) on the first call only.
void TestEngine_Init(const std::vector<std::string>& args = {});

// Console output printed while the capture runs (Console_Print and Sys_ConsolePrint, which tests
// run as a dedicated console).
void TestEngine_BeginCapture();
std::string TestEngine_EndCapture();
