#include "server/iplog.h"

void IPLog_Setup() {}
void IPLog_Write() {}
