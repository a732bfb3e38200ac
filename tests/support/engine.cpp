/*
 * Boots the core behind a once-only flag and captures standard output through GoogleTest, which
 * allows one capture at a time.
 */
#include "tests/support/engine.h"

#include <gtest/gtest.h>

#include "tests/support/harness.h"

void TestEngine_Init(const std::vector<std::string>& args) {
    static bool initialized;
    if (initialized) return;
    initialized = true;
    Harness_BootCore("morvek-test", TEST_HEAP_SIZE, true, args);
}

void TestEngine_BeginCapture() { testing::internal::CaptureStdout(); }

std::string TestEngine_EndCapture() { return testing::internal::GetCapturedStdout(); }
