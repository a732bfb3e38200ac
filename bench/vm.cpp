// The interpreter's speed in statements per second: float arithmetic, field reads and writes
// through addresses, and two-parameter calls, each call of the benchmark running close to the
// statement budget of one outermost call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "server/progs.h"
#include "server/server.h"
#include "tools/lib/progs_asm.h"
#include "tests/support/harness.h"

namespace {

// Each loop body is six statements (the call loop eight, with the callee's two); n rounds.
const char* const kProgram = R"(
global n float
global acc float
global e entity
global p pointer
global t float
function arithmetic()
top:
  MUL_F acc 1.0001 acc
  ADD_F acc 0.5 acc
  DIV acc 1.0002 acc
  SUB_F acc 0.25 acc
  SUB_F n 1 n
  IF n top
end
function fields()
top:
  INDIRECT_F e .hit_points t
  ADD_F t 1 t
  ADDRESS e .hit_points p
  STOREP_F t p
  SUB_F n 1 n
  IF n top
end
function add(a float, b float)
  ADD_F a b t
  RETURN t
end
function calls()
top:
  STORE_F n GLOBAL_ARG0
  STORE_F acc GLOBAL_ARG1
  CALL2 add
  STORE_F GLOBAL_RESULT acc
  SUB_F n 1 n
  IF n top
end
)";

prog_word_t* Global(const char* name) { return &pr_global_block[ED_GlobalDefByName(name)->offset]; }

void Setup() {
    static bool done;
    if (done) return;
    done = true;
    Harness_BootCore("bench", 64 * 1024 * 1024, true);

    progs_asm_result_t r = ProgsAsm_AssembleText(kProgram, "bench.pasm");
    if (!r.ok) {
        std::fprintf(stderr, "%s\n", r.errors[0].c_str());
        std::abort();
    }
    PR_LoadProgsFromMemory(r.bytes.data(), static_cast<int>(r.bytes.size()));
    server_level.edict_capacity = EDICT_LIMIT;
    server_level.edict_base = static_cast<edict_rec_t*>(Hunk_Alloc(EDICT_LIMIT * pr_edict_bytes, "edicts"));
    server_level.num_edicts = 3;
    server_level.phase = LEVEL_ACTIVE;
    Global("e")->i = EDICT_TO_PROG(EDICT_NUM(2));
}

void Run(benchmark::State& state, const char* name, int per_round) {
    Setup();
    const func_t function = static_cast<func_t>(ED_FunctionByName(name) - pr_function_table);
    // As many rounds as fit the budget of 99999 statements, the closing DONE included.
    const int rounds = (STATEMENT_LIMIT - 2) / per_round;
    const int64_t statements = static_cast<int64_t>(rounds) * per_round + 1;
    // The count claimed is the count the profile sees.
    for (int i = 0; i < pr_progs.function_count; i++) pr_function_table[i].profile_count = 0;
    Global("n")->f = static_cast<float>(rounds);
    PR_ExecuteProgram(function);
    int64_t counted = 0;
    for (int i = 0; i < pr_progs.function_count; i++) counted += pr_function_table[i].profile_count;
    if (counted != statements) {
        state.SkipWithError("statement count differs from the profile");
        return;
    }
    for (auto _ : state) {
        Global("n")->f = static_cast<float>(rounds);
        Global("acc")->f = 1;
        PR_ExecuteProgram(function);
        benchmark::DoNotOptimize(pr_global_block[GLOBAL_RESULT].f);
    }
    state.SetItemsProcessed(state.iterations() * statements);
}

void BM_FloatArithmetic(benchmark::State& state) { Run(state, "arithmetic", 6); }
void BM_FieldReadWrite(benchmark::State& state) { Run(state, "fields", 6); }
void BM_TwoParameterCall(benchmark::State& state) { Run(state, "calls", 8); }

} // namespace

BENCHMARK(BM_FloatArithmetic);
BENCHMARK(BM_FieldReadWrite);
BENCHMARK(BM_TwoParameterCall);
BENCHMARK_MAIN();
