// Game programs for tests: assembled from text, loaded from memory into a fresh level with its
// edicts, and run inside a host frame so that run errors end in the host error they raise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/progs.h"
#include "tools/lib/progs_asm.h"

// Assembles the text; a failure is a test failure with the assembler's lines.
progs_image_t Vm_Assemble(const std::string& source);
std::vector<uint8_t> Vm_AssembleBytes(const std::string& source);

// Frees the previous level's memory, loads the program and makes a level of 2000 edicts with
// one player slot (num_edicts 2), level time 1 and phase LEVEL_LOADING.
void Vm_Load(const std::string& source);
void Vm_LoadBytes(const std::vector<uint8_t>& bytes);
void Vm_LoadImage(const progs_image_t& image);
// The same with "progs.dat" from the search path: Vm_ReleaseLevel frees the last level and gives
// the mark to come back to, then the path is mounted, then the program loaded; Vm_ReleaseAll
// takes all of it down again.
int Vm_ReleaseLevel();
void Vm_LoadFromSearchPath();
void Vm_ReleaseAll(int mark);

func_t Vm_Function(const char* name);
prog_word_t& Vm_Global(const char* name);
// The word of a named field of an edict.
prog_word_t& Vm_Field(edict_rec_t* edict, const char* name);

struct vm_run_t {
    bool aborted = false; // a host error ended the call
    std::string out;      // everything printed
};

// Runs the function inside a host frame, printing captured.
vm_run_t Vm_Call(func_t function);
vm_run_t Vm_Call(const char* name);
// Runs any code the same way.
template <typename F> vm_run_t Vm_InFrame(F&& body);

// Implementation of Vm_InFrame.
using vm_body_t = void (*)(void*);
vm_run_t Vm_RunInFrame(vm_body_t body, void* context);
template <typename F> vm_run_t Vm_InFrame(F&& body) {
    return Vm_RunInFrame([](void* c) { (*static_cast<F*>(c))(); }, &body);
}

// Output of a call outside any frame.
template <typename F> std::string Vm_Capture(F&& body);
std::string Vm_CaptureBegin();
std::string Vm_CaptureEnd();
template <typename F> std::string Vm_Capture(F&& body) {
    Vm_CaptureBegin();
    body();
    return Vm_CaptureEnd();
}
