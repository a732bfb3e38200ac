// Console text from a remote server or a demo: the command buffer's line splitter, the
// tokenizer, alias expansion and variable commands, fed with arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "tests/support/harness.h"

namespace {
cvar_rec_t fuzz_value = CVAR("fuzz_value", "1", 1);
cvar_rec_t fuzz_secret = CVAR("fuzz_secret", "s", 0, 0, CVAR_LOCAL_ONLY);

void Init() {
    Harness_BootCore("fuzz", 32 * 1024 * 1024, true);
    Cvar_RegisterVariable(&fuzz_value, nullptr);
    Cvar_RegisterVariable(&fuzz_secret, nullptr);
    // Prints are not what is being tested.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Init(), true);
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);

    // The tokenizer on its own, over the raw text.
    for (const char* p = text.c_str(); (p = COM_NextToken(p)) != nullptr;) {
    }

    // As stuffed text, then as a local line; a few frames each, as "wait" defers.
    Cbuf_AddTextFrom(text.c_str(), CMD_SOURCE_REMOTE);
    for (int frame = 0; frame < 3; frame++) Cbuf_RunText();
    Cbuf_Clear();
    // Nothing stuffed can change a local-only variable.
    if (std::string(fuzz_secret.text) != "s") std::abort();
    Cmd_ClearAliases();

    Cmd_RunString(text.c_str(), CMD_SOURCE_LOCAL);
    Cmd_RunString(text.c_str(), CMD_SOURCE_CLIENT);
    for (int frame = 0; frame < 3; frame++) Cbuf_RunText();
    Cbuf_Clear();

    // The local line may set it; put it back for the next input.
    Cvar_Set("fuzz_secret", "s");
    Cmd_ClearAliases();
    return 0;
}
