// A heap of the test's own, made current for the fixture's lifetime; the engine's test heap and
// command line come back afterwards.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/zone.h"
#include "tests/support/engine.h"

class FreshHeap {
public:
    explicit FreshHeap(int size, std::vector<std::string> args = {}) {
        TestEngine_Init(); // commands are registered once, into the engine's own test heap
        saved_state_ = memory_state;
        saved_argc_ = com_argc;
        saved_argv_ = com_argv;
        buffer_ = static_cast<unsigned char*>(std::aligned_alloc(HUNK_ALIGN, static_cast<size_t>(size)));
        arg_texts_.push_back("morvek-test");
        for (auto& a : args) arg_texts_.push_back(std::move(a));
        for (auto& a : arg_texts_) arg_pointers_.push_back(a.data());
        com_argc = static_cast<int>(arg_pointers_.size());
        com_argv = arg_pointers_.data();
        Memory_Init(buffer_, size);
        com_argc = saved_argc_;
        com_argv = saved_argv_;
    }
    ~FreshHeap() {
        memory_state = saved_state_;
        std::free(buffer_);
    }
    FreshHeap(const FreshHeap&) = delete;
    FreshHeap& operator=(const FreshHeap&) = delete;

    unsigned char* base() const { return buffer_; }

private:
    memory_state_t saved_state_;
    int saved_argc_;
    char** saved_argv_;
    unsigned char* buffer_;
    std::vector<std::string> arg_texts_;
    std::vector<char*> arg_pointers_;
};

// Bytes free between the two hunk ends.
inline int HunkFreeBytes() { return memory_state.heap_size - memory_state.low_used - memory_state.high_used; }
