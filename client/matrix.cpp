#include "client/matrix.h"

#include "core/console.h"

void Matrix_Command() { Console_Print("matrix is not available yet\n"); }
void Matrix_Draw() {}
