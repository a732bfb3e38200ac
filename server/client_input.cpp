#include "server/client_input.h"

void SV_RunAllClients() {}
