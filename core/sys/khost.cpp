#include "core/sys/khost.h"

void KHOST_Start(intptr_t, intptr_t, intptr_t) {}
void KHOST_Stop() {}
