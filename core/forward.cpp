#include "core/forward.h"

#include "core/cmd.h"
#include "core/console.h"

void Cmd_ForwardToServer() { Console_Print("%s is not available yet\n", Cmd_ArgValue(0)); }
