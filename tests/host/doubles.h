// Recording doubles of every subsystem the core calls: test_host links the core alone with these,
// so each call the host makes outside the core lands in the trace.
#pragma once

#include <functional>
#include <string>
#include <vector>

extern std::vector<std::string> double_trace;
// Run inside the double of that name (after it is traced), e.g. to raise a host error.
extern std::function<void(const std::string&)> double_action;

// What the quit menu double answers when asked whether it can confirm (false after a reset).
extern bool double_quit_menu_available;

void Doubles_Reset();
