// Registers the program as the opener of demo files.
#pragma once

void Sys_RegisterDemoExtension();
void Sys_RegisterDemoFileType();
void Sys_RegisterDemoOpenCommand(const char* command);
