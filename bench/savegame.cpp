// Saving the sample's start level with its entities spawned, and reading such a save's header
// and entity blocks back into the level.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "core/cmd.h"
#include "core/filesys.h"
#include "core/savegame.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/support/harness.h"

namespace {

// Empty until Level() has run; after that it holds the file that "save b" writes, which both
// benchmarks read back.
std::string save_path;

// Only the first call does any work, so both benchmarks share one level and one save directory
// whichever of them runs first.
void Level() {
    static bool ready;
    if (ready) return;
    ready = true;
    const model_rec_t* map = Harness_StartGameLevel("bench_savegame", MORVEK_SAMPLE_DIR, "maps/start.bsp");
    Harness_TakeSlot(0);
    server_persistent.client_slots[0].in_game = 1;
    // The program calls sit inside the guard, and a false result ends the process, because neither
    // benchmark means anything without a spawned level.
    bool spawned = Harness_Guarded([&] {
        // The world function runs with entity 0 as self, before the entity text is loaded.
        // Functions are passed by index, hence the subtraction of the table's start.
        pr_global_struct->self_entity = EDICT_TO_PROG(EDICT_NUM(0));
        PR_ExecuteProgram(static_cast<func_t>(ED_FunctionByName("world") - pr_function_table));
        ED_LoadFromFile(map->entity_text);
        server_level.phase = LEVEL_ACTIVE;
        pr_global_struct->self_entity = EDICT_TO_PROG(EDICT_NUM(1));
        PR_ExecuteProgram(pr_global_struct->client_spawn_fn);
    });
    if (!spawned) std::abort();
    server_persistent.client_slots[0].player_edict->v.hit_points = 100;
    server_level.running = 1;
    // Saves go to a directory of their own, never into the sample game.
    char dir_template[] = "/tmp/morvek-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so the template must be a writable array and not a
    // literal.
    static std::string dir = mkdtemp(dir_template);
    // Redirected only after the map has been loaded from the sample directory.
    std::snprintf(com_gamedir, sizeof(com_gamedir), "%s", dir.c_str());
    save_path = dir + "/b.sav";
}

// Host_Save_f is called directly, so the line has to be split first for it to find its argument
// "b".
void Save() {
    Cmd_SplitLine("save b");
    Host_Save_f();
}

void BM_Save(benchmark::State& state) {
    Level();
    for (auto _ : state) Save();
    std::ifstream in(save_path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // rfind with position 0 tests the prefix only. A file that could not be opened gives empty
    // text and fails here too.
    if (text.rfind("5\n", 0) != 0) state.SkipWithError("no save written");
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["edicts"] = server_level.num_edicts;
}
BENCHMARK(BM_Save)->Unit(benchmark::kMicrosecond);

void BM_LoadEntities(benchmark::State& state) {
    Level();
    // Writes its own save, so this benchmark also works when a filter leaves BM_Save out.
    Save();
    std::ifstream in(save_path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static savegame_header_t header;
    // The text is already in memory, so no file reading is timed. The header comes first because
    // it yields the offset where the entity blocks begin.
    for (auto _ : state) {
        if (Host_ReadSaveHeader(text, &header) != SAVEGAME_HEADER_OK) state.SkipWithError("header refused");
        int edicts = Host_LoadSaveBlocks(text, header.body_offset);
        benchmark::DoNotOptimize(edicts);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadEntities)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
