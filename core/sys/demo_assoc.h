// Registers the program as the opener of demo files: the ".dem" files' type and the command that
// opens them, written as the desktop's association files in the user's data directory on every
// start, so they name the program that ran last. A step that cannot be written is skipped
// silently; the program starts in any case.
#pragma once

#include <string>

// ".dem" files are demos (kept for the type's entry).
void Sys_RegisterDemoExtension();
// The demo type with its description and, once registered, the ".dem" pattern.
void Sys_RegisterDemoFileType();
// The entry that opens a demo with the command; an empty command writes nothing.
void Sys_RegisterDemoOpenCommand(const char* command);
// The open command for the program at the path: the path, the demo file as the first argument
// and, when given, "-basedir" with the base directory. Empty when a path holds what an entry
// cannot (control bytes, text that is not UTF-8).
std::string Sys_DemoOpenCommand(const std::string& program, const std::string& basedir);
