// Server-side handling of client input and client commands.
#pragma once

void SV_RunAllClients();
