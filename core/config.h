// The configuration writer: config.cfg at exit and "writeconfig".
#pragma once

// Safe before start-up has finished: writes nothing until the host is initialised.
void Host_SaveConfigOnExit();
void Host_WriteConfig_f();
