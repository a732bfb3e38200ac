#include "tests/support/engine.h"

#include <gtest/gtest.h>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/sys/sys.h"
#include "core/zone.h"

namespace {
bool initialized;
std::vector<std::string> arg_texts;
std::vector<char*> arg_pointers;
} // namespace

void TestEngine_Init(const std::vector<std::string>& args) {
    if (initialized) return;
    initialized = true;
    arg_texts.push_back("morvek-test");
    for (const auto& a : args) arg_texts.push_back(a);
    for (auto& a : arg_texts) arg_pointers.push_back(a.data());
    COM_SetupArgs(static_cast<int>(arg_pointers.size()), arg_pointers.data());
    sys_dedicated = 1;

    static void* heap = std::calloc(1, TEST_HEAP_SIZE);
    Memory_Init(heap, TEST_HEAP_SIZE);
    Cbuf_Setup();
    Cmd_Setup();
    Cvar_Setup();
}

void TestEngine_BeginCapture() { testing::internal::CaptureStdout(); }

std::string TestEngine_EndCapture() { return testing::internal::GetCapturedStdout(); }
