// Recording doubles of the engine's subsystems, one file each: a test program links the doubles
// of the subsystems it does not test, and every call into them lands in one trace.
#pragma once

#include <functional>
#include <string>
#include <vector>

extern std::vector<std::string> double_trace;
// Run inside the double of that name (after it is traced), e.g. to raise a host error.
extern std::function<void(const std::string&)> double_action;

void Doubles_Reset();
// Records a call (a name, or a name with its arguments) and runs double_action on it.
void Double_Trace(const std::string& entry);

#define DOUBLE(name) \
    void name() { Double_Trace(#name); }
