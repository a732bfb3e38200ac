#include "core/sys/demo_assoc.h"

void Sys_RegisterDemoExtension() {}
void Sys_RegisterDemoFileType() {}
void Sys_RegisterDemoOpenCommand(const char*) {}
