// The configuration writer: config.cfg at exit and "writeconfig".
#pragma once

// A comment header, the key bindings and the archived variables, as a script that restores them,
// into the game directory. The old file stays whole unless the new one was written completely;
// when it cannot be, "Couldn't write <name>" is printed.
void Host_WriteConfigFile(const char* name);
// config.cfg, once the host is initialised and only when it is not a dedicated server. Safe
// before start-up has finished: writes nothing then.
void Host_SaveConfigOnExit();
void Host_WriteConfig_f();
