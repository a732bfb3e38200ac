/*
 * Brings up the core in a fixed order, with the heap ahead of the command buffer, commands and
 * console variables, and runs test code under a catch for host_abort_t.
 */
#include "tests/support/harness.h"

#include <cstdlib>

#include "client/console_hooks.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "core/zone.h"

void Harness_BootCore(const char* program, int heap_size, bool dedicated, const std::vector<std::string>& args) {
    // The command line points into these for the rest of the run.
    static std::vector<std::string> words;
    static std::vector<char*> pointers;
    words.assign(1, program);
    words.insert(words.end(), args.begin(), args.end());
    // Pointers are taken only once words is complete: growing the vector could move the strings
    // and leave them dangling.
    pointers.clear();
    for (auto& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    COM_SetupArgs(static_cast<int>(words.size()), pointers.data());
    CL_ConnectConsole();
    sys_dedicated = dedicated ? 1 : 0;

    // Rounds up to a multiple of the alignment, as aligned_alloc expects: with an alignment of 16,
    // 100 becomes 112.
    size_t size = (static_cast<size_t>(heap_size) + HUNK_ALIGN - 1) / HUNK_ALIGN * HUNK_ALIGN;
    void* heap = std::aligned_alloc(HUNK_ALIGN, size);
    if (!heap) std::abort();
    Memory_Init(heap, static_cast<int>(size));
    Cbuf_Setup();
    Cmd_Setup();
    Cvar_Setup();
}

bool Harness_Guarded(const std::function<void()>& body) {
    host_frame_active = 1;
    host_in_error = 0;
    bool whole = true;
    try {
        body();
    } catch (const host_abort_t&) {
        whole = false;
    }
    host_frame_active = 0;
    return whole;
}
