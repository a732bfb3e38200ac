#include "server/client_messages.h"

void SV_SendAllClientMessages() {}
