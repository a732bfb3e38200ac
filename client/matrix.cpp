#include "client/matrix.h"

void Matrix_Command() {}
void Matrix_Draw() {}
