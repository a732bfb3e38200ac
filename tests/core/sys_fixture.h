// A command line of the test's own for the life of the object; the process's comes back after.
#pragma once

#include <string>
#include <vector>

#include "core/common.h"
#include "tests/support/engine.h"

class ScopedArgs {
public:
    ScopedArgs() {
        TestEngine_Init();
        for (int i = 0; i < com_argc; i++) saved_.push_back(com_argv[i]);
    }
    ~ScopedArgs() { COM_SetupArgs(static_cast<int>(saved_.size()), saved_.data()); }
    ScopedArgs(const ScopedArgs&) = delete;
    ScopedArgs& operator=(const ScopedArgs&) = delete;

    void Set(std::vector<std::string> args) {
        args_ = std::move(args);
        pointers_.clear();
        for (auto& a : args_) pointers_.push_back(a.data());
        COM_SetupArgs(static_cast<int>(pointers_.size()), pointers_.data());
    }

private:
    std::vector<char*> saved_; // the process's own entries, which outlive every test
    std::vector<std::string> args_;
    std::vector<char*> pointers_;
};
