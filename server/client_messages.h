// Per-client messages and entity updates.
#pragma once

void SV_SendAllClientMessages();
