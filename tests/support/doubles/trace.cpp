/*
 * Gathers every traced call in one list, then passes it to the test's hook, which may throw: the
 * entry is already stored.
 */
#include "tests/support/doubles/doubles.h"

std::vector<std::string> double_trace;
std::function<void(const std::string&)> double_action;

namespace {
std::vector<void (*)()>& StateResets() {
    // Built on first use, since registrars in other files may be constructed before this file's
    // globals.
    static std::vector<void (*)()> resets;
    return resets;
}
} // namespace

double_state_reset_t::double_state_reset_t(void (*reset)()) { StateResets().push_back(reset); }

void Doubles_ClearTrace() {
    double_trace.clear();
    double_action = nullptr;
}

void Doubles_Reset() {
    Doubles_ClearTrace();
    for (auto reset : StateResets()) reset();
}

void Double_Trace(const std::string& entry) {
    double_trace.push_back(entry);
    if (double_action) double_action(entry);
}
