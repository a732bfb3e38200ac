// The core brought up the same way for every program that is not the engine itself (tests, fuzz
// targets, benchmarks, tools): the command line, one heap with its hunk, zone and cache, the
// command buffer, commands and console variables.
#pragma once

#include <string>
#include <vector>

// The words after the program name become the command line (kept for the whole run). With
// dedicated, prints go to the dedicated console (standard output).
void Harness_BootCore(const char* program, int heap_size, bool dedicated,
                      const std::vector<std::string>& args = {});
