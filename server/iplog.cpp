#include "server/iplog.h"

int32_t iplog_capacity;

void IPLog_Setup() {}
void IPLog_Write() {}
void IPLog_Record(int32_t, const char*) {}
