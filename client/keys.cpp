#include "client/keys.h"

int32_t key_dest;

void Key_Setup() {}
