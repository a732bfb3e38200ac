// Shared by the console-language tests: a probe command that records how it was run, and
// helpers around the command buffer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cmd.h"
#include "tests/support/engine.h"

struct ProbeCall {
    std::vector<std::string> args;
    std::string rest;
    cmd_source_t source;
    cmd_source_t origin;
};

inline std::vector<ProbeCall>& ProbeCalls() {
    static std::vector<ProbeCall> calls;
    return calls;
}

inline void Probe_f() {
    ProbeCall call;
    for (int i = 0; i < Cmd_ArgCount(); i++) call.args.push_back(Cmd_ArgValue(i));
    call.rest = Cmd_ArgsLine();
    call.source = cmd_source;
    call.origin = cmd_origin;
    ProbeCalls().push_back(call);
}

inline std::string PendingText() {
    std::string text(CBUF_SIZE + 1, '\0');
    int length = Cbuf_CopyPending(text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

// Runs the buffer until it is empty (at most a few frames) and returns what was printed.
inline std::string RunAll(int max_frames = 50) {
    TestEngine_BeginCapture();
    for (int i = 0; i < max_frames && Cbuf_PendingLength() > 0; i++) Cbuf_RunText();
    return TestEngine_EndCapture();
}

// Queues text, runs it and returns what was printed.
inline std::string RunText(const std::string& text) {
    Cbuf_AddText(text.c_str());
    return RunAll();
}

// Every console-language test starts with the engine up, the probe registered and an empty
// buffer.
class ConsoleLanguage : public testing::Test {
protected:
    void SetUp() override {
        TestEngine_Init();
        static bool registered = false;
        if (!registered) {
            registered = true;
            Cmd_AddCommand("probe", Probe_f);
        }
        RunAll();
        ProbeCalls().clear();
    }
};
