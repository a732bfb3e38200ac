/*
 * Turns program text into an image, puts it into a fresh level on the hunk, and gives tests its
 * functions, globals and edict fields by name. Each loader takes the same path: release the old
 * level, load the program, then make the edicts above it. The shared level_mark says how far down
 * a release may go. Programs and host code run through Vm_RunInFrame, which hands back the printed
 * text and whether the run was aborted.
 */
#include "tests/server/vm_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/host.h"
#include "core/zone.h"
#include "server/builtins.h"
#include "server/monster.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/support/engine.h"
#include "tests/support/frame.h"

namespace {

// Low hunk mark under the level; -1 until the first release takes it.
int level_mark = -1;

} // namespace

progs_image_t Vm_Assemble(const std::string& source) {
    progs_asm_result_t r = ProgsAsm_AssembleText(source, "t.pasm");
    std::string errors;
    for (const auto& e : r.errors) errors += e + "\n";
    EXPECT_TRUE(r.ok) << errors;
    return r.image;
}

std::vector<uint8_t> Vm_AssembleBytes(const std::string& source) { return ProgsImage_Write(Vm_Assemble(source)); }

namespace {

// Takes the previous level down; the loader runs next.
void ReleaseLevel() {
    TestEngine_Init();
    // Set once per process, so the setup and registration below are not repeated for each level.
    static bool commands;
    if (!commands) {
        commands = true;
        PR_Setup();
        Frame_Register();
    }
    // Taken after the setup, so whatever that left on the hunk stays below the level and survives
    // each release.
    if (level_mark < 0) level_mark = Hunk_GetLowUsed();
    Hunk_FreeToLowMark(level_mark);
    // The program, the level, the area tree and the slots lay on the hunk just released.
    PR_ResetProgram();
    PR_ResetBuiltins();
    SV_ResetState();
    SV_ResetWorld();
    SV_ResetMonsters();
    server_persistent.player_slots = 1;
    // Test programs start with no built-in at all; tests install the ones they call.
    std::memset(pr_builtin_table, 0, sizeof(pr_builtin_table));
}

void MakeLevel() {
    server_level.edict_capacity = EDICT_LIMIT;
    server_level.edict_base = static_cast<edict_rec_t*>(Hunk_Alloc(EDICT_LIMIT * pr_edict_bytes, "edicts"));
    // Edict 0 is the world and the player slots follow: 1 + 1 = 2.
    server_level.num_edicts = server_persistent.player_slots + 1;
    server_level.level_time = 1.0;
    server_level.phase = LEVEL_LOADING;
}

} // namespace

void Vm_LoadBytes(const std::vector<uint8_t>& bytes) {
    ReleaseLevel();
    PR_LoadProgsFromMemory(bytes.data(), static_cast<int>(bytes.size()));
    MakeLevel();
}

int Vm_ReleaseLevel() {
    ReleaseLevel();
    return level_mark;
}

void Vm_LoadFromSearchPath() {
    // The search path's records lie on the hunk too, below the level from now on.
    level_mark = Hunk_GetLowUsed();
    ReleaseLevel();
    PR_LoadProgs();
    MakeLevel();
}

void Vm_ReleaseAll(int mark) {
    Hunk_FreeToLowMark(mark);
    // Lowered along with the hunk; otherwise the next release would free to a mark above the
    // memory in use.
    level_mark = mark;
}

void Vm_LoadImage(const progs_image_t& image) { Vm_LoadBytes(ProgsImage_Write(image)); }

void Vm_Load(const std::string& source) { Vm_LoadBytes(Vm_AssembleBytes(source)); }

func_t Vm_Function(const char* name) {
    progs_function_t* f = ED_FunctionByName(name);
    EXPECT_NE(f, nullptr) << name;
    // The index is the distance from the table's start. An unknown name records a failure and
    // gives 0.
    return f ? static_cast<func_t>(f - pr_function_table) : 0;
}

prog_word_t& Vm_Global(const char* name) {
    const progs_def_t* def = ED_GlobalDefByName(name);
    EXPECT_NE(def, nullptr) << name;
    // EXPECT_NE does not stop the test, so an unknown name falls back to word 0 to keep the
    // reference valid.
    return pr_global_block[def ? def->offset : 0];
}

prog_word_t& Vm_Field(edict_rec_t* edict, const char* name) {
    const progs_def_t* def = ED_FieldDefByName(name);
    EXPECT_NE(def, nullptr) << name;
    return ED_FieldWords(edict)[def ? def->offset : 0];
}

vm_run_t Vm_RunInFrame(vm_body_t body, void* context) {
    // The body has finished when this returns, so the context may point at a caller's local.
    frame_run_t frame = Frame_RunInHostFrame([body, context] { body(context); });
    return vm_run_t{frame.aborted, frame.out};
}

vm_run_t Vm_Call(func_t function) {
    return Vm_InFrame([function] { PR_ExecuteProgram(function); });
}

vm_run_t Vm_Call(const char* name) { return Vm_Call(Vm_Function(name)); }

std::string Vm_CaptureBegin() {
    TestEngine_BeginCapture();
    return {};
}

std::string Vm_CaptureEnd() { return TestEngine_EndCapture(); }
