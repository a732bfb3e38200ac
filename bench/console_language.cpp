// The console language and the wire encodings: message write and read throughput, a script
// through the command buffer, and variable lookups.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/msg.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "net/net.h"
#include "tests/support/harness.h"

namespace {

// Engine() boots the core once and fills variable_names and variables, which the script and lookup
// benchmarks share; Script() picks its names from them, so Engine() has to run first. The message
// benchmark stands apart: it writes into its own buffer, hands that to the reader through
// net_inbound, and reads the fields back in the order they were written. Both lookup benchmarks
// walk their names in the same scattered order, so hit and miss can be compared.
constexpr int HEAP_SIZE = 32 * 1024 * 1024;
constexpr int VARIABLE_COUNT = 300;

std::vector<std::string> variable_names;
std::vector<cvar_rec_t> variables;

// The core once: heap, buffer, commands, variables and 300 variables named like real ones.
void Engine() {
    // The library may call a benchmark function several times while it settles on an iteration
    // count, and three benchmarks call this, so a second call must not boot or register again.
    static bool ready = false;
    if (ready) return;
    ready = true;
    Harness_BootCore("bench", HEAP_SIZE, true);
    static const char* const kPrefixes[] = {"cl_", "sv_", "r_", "gl_", "snd_", "net_", "cx_", "vid_", "m_", "scr_"};
    for (int i = 0; i < VARIABLE_COUNT; i++) {
        // The index picks the prefix and also ends the name, so names stay distinct: i = 13 gives
        // "gl_setting13".
        variable_names.push_back(std::string(kPrefixes[i % 10]) + "setting" + std::to_string(i));
    }
    // Sized in one step because the loop below hands out element addresses and c_str() pointers;
    // growing either vector afterwards could move what those point at.
    variables.resize(VARIABLE_COUNT);
    for (int i = 0; i < VARIABLE_COUNT; i++) {
        variables[static_cast<size_t>(i)] = CVAR(variable_names[static_cast<size_t>(i)].c_str(), "0");
        Cvar_RegisterVariable(&variables[static_cast<size_t>(i)], nullptr);
    }
}

// One frame's worth of entity updates, as the server writes them: a header byte, an entity
// number, a few bytes, three coordinates and three angles each.
void WriteEntityMix(sizebuf* out, int entities) {
    for (int e = 0; e < entities; e++) {
        Msg_PutByte(out, 0x80 | 0x02 | 0x04);
        Msg_PutShort(out, e + 1);
        Msg_PutByte(out, e & 0xFF);
        for (int axis = 0; axis < 3; axis++) {
            // Coordinates are multiples of an eighth, from 0 up to 87.625 for entity 39 on axis 2:
            // (507 + 194) * 0.125.
            Msg_PutCoord(out, static_cast<float>(e * 13 + axis * 97) * 0.125f);
            Msg_PutAngle(out, static_cast<float>(e * 7 + axis * 45));
        }
        Msg_PutLong(out, e * 31);
        Msg_PutFloat(out, static_cast<float>(e) * 0.01f);
    }
    Msg_PutString(out, "entities done");
}

// Must mirror WriteEntityMix call for call and get the same entity count: nothing here checks
// which field comes next, so a changed order would decode other bytes. DoNotOptimize keeps the
// unused results from being dropped.
void ReadEntityMix(int entities) {
    for (int e = 0; e < entities; e++) {
        benchmark::DoNotOptimize(Msg_GetByte());
        benchmark::DoNotOptimize(Msg_GetShort());
        benchmark::DoNotOptimize(Msg_GetByte());
        for (int axis = 0; axis < 3; axis++) {
            benchmark::DoNotOptimize(Msg_GetCoord());
            benchmark::DoNotOptimize(Msg_GetAngle());
        }
        benchmark::DoNotOptimize(Msg_GetLong());
        benchmark::DoNotOptimize(Msg_GetFloat());
    }
    benchmark::DoNotOptimize(Msg_GetString());
}

void BM_MessageWriteRead(benchmark::State& state) {
    constexpr int kEntities = 40; // about 900 bytes, near the 1024-byte snapshot limit
    std::vector<uint8_t> storage(8192);
    sizebuf out{};
    out.data = storage.data();
    out.capacity = static_cast<int>(storage.size());
    for (auto _ : state) {
        // Without the reset each pass would append to the last one's message, and the size would
        // no longer be the same for each iteration.
        SZ_Reset(&out);
        WriteEntityMix(&out, kEntities);
        // Copies the descriptor, not the bytes: the reader works on storage itself, with the
        // length just written.
        net_inbound = out;
        Msg_BeginRead();
        ReadEntityMix(kEntities);
        if (msg_badread) state.SkipWithError("read past the end");
    }
    // out.length is that of the last message, which stands for them all because each pass writes
    // the same fields.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * out.length);
}
BENCHMARK(BM_MessageWriteRead);

// An 8 KB script of variable sets and alias definitions and calls.
std::string Script(int* lines) {
    std::string script;
    *lines = 0;
    // The count is of commands run, not text lines: a cycle of four lines adds 6, since the alias
    // call and the line with a semicolon count twice.
    for (int i = 0; script.size() < 8000; i++) {
        std::string line;
        switch (i % 4) {
        case 0:
            line = variable_names[static_cast<size_t>(i % VARIABLE_COUNT)] + " " + std::to_string(i) + "\n";
            break;
        case 1:
            // i is 1, 5, 9 or 13 modulo 16 here, so four alias names are defined over and over.
            // For i = 1 the line is: alias bench_alias1 "vid_setting7 1".
            line = "alias bench_alias" + std::to_string(i % 16) + " \"" + variable_names[static_cast<size_t>((i * 7) % VARIABLE_COUNT)] +
                   " 1\"\n";
            break;
        case 2:
            // i - 1 is the line just before, so the alias called is the one defined last.
            line = "bench_alias" + std::to_string((i - 1) % 16) + "\n";
            *lines += 1; // the alias's own line runs as well
            break;
        default:
            line = variable_names[static_cast<size_t>((i * 3) % VARIABLE_COUNT)] + " \"a quoted value\";" +
                   variable_names[static_cast<size_t>((i * 5) % VARIABLE_COUNT)] + " 0x10\n";
            *lines += 1;
            break;
        }
        // Stops at a whole line, so the text handed to the command buffer never ends in half a
        // command.
        if (script.size() + line.size() >= CBUF_SIZE - 1) break;
        script += line;
        *lines += 1;
    }
    return script;
}

void BM_ScriptThroughBuffer(benchmark::State& state) {
    Engine();
    int lines = 0;
    std::string script = Script(&lines);
    for (auto _ : state) {
        Cbuf_AddText(script.c_str());
        Cbuf_RunText();
        // Text left over would mean fewer commands ran than the item count claims, and it would
        // pile up under the next pass.
        if (Cbuf_PendingLength() != 0) state.SkipWithError("script left text behind");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * lines);
    state.counters["bytes"] = static_cast<double>(script.size());
}
BENCHMARK(BM_ScriptThroughBuffer);

void BM_CvarLookupHit(benchmark::State& state) {
    Engine();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Cvar_Lookup(variable_names[i].c_str()));
        // 37 shares no factor with 300, so all names are visited before one repeats, in jumps
        // rather than in order: 0, 37, 74 and so on to 296, then 33.
        i = (i + 37) % variable_names.size();
    }
}
BENCHMARK(BM_CvarLookupHit);

void BM_CvarLookupMiss(benchmark::State& state) {
    Engine();
    std::vector<std::string> missing;
    // Real names end in a digit, so none of these is registered, yet each matches a real name up
    // to its suffix. They are built before the timed loop.
    for (const auto& name : variable_names) missing.push_back(name + "_x");
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Cvar_Lookup(missing[i].c_str()));
        i = (i + 37) % missing.size();
    }
}
BENCHMARK(BM_CvarLookupMiss);

} // namespace

BENCHMARK_MAIN();
