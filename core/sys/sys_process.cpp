/*
 * Supplies the current process id, from getpid, as an int.
 */
#include <unistd.h>

#include "core/sys/sys.h"

int Sys_ProcessId() { return static_cast<int>(getpid()); }
