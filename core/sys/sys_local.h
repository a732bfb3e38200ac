// Shared between the system layer's own files only.
#pragma once

// Writes text to the dedicated console as the operator will see it (filtered).
void Sys_WriteConsoleText(const char* text);
// After a fatal error: reads console lines until Enter or the time runs out. Only an interactive
// terminal is waited on; a pipe, a file or an ended input returns at once.
void Sys_WaitForEnter(double seconds);
// Opens the dedicated console (echo on a terminal only).
bool Sys_OpenDedicatedConsole();
