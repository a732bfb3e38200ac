// The IP log of player names by address.
#pragma once

#include <cstdint>

// Entries the log holds; 0 while the log is off.
extern int32_t iplog_capacity;

void IPLog_Setup();
// Safe before IPLog_Setup.
void IPLog_Write();
// The name seen at an address prefix (a.b.c as a << 16 | b << 8 | c).
void IPLog_Record(int32_t prefix, const char* name);
