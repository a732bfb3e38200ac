// A private copy of the built sample game, so a test can run a program that writes into its game
// directory without touching the shared build.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

// Copies the sample's "zu1" into the directory; returns the directory (a base directory).
std::string CopySampleGame(const TempDir& base);
