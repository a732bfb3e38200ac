// Forwarding console commands to the server the client is connected to, with chat macros.
#pragma once

// The "cmd" handler, and the forwarder other handlers call for the current line.
void Cmd_ForwardToServer();
