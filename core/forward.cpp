#include "core/forward.h"

void Cmd_ForwardToServer() {}
