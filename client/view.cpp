#include "client/view.h"

void V_Setup() {}
void Chase_Setup() {}
