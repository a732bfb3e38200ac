#include "tests/support/doubles/doubles.h"

std::vector<std::string> double_trace;
std::function<void(const std::string&)> double_action;

void Doubles_Reset() {
    double_trace.clear();
    double_action = nullptr;
}

void Double_Trace(const std::string& entry) {
    double_trace.push_back(entry);
    if (double_action) double_action(entry);
}
