// Forwarding console commands to the server the client is connected to, with chat macros.
#pragma once

#include <cstddef>

// What a chat line's macros expand to at most, and the input read before expansion stops.
constexpr int CHAT_MACRO_BUFFER_SIZE = 128;
constexpr int CHAT_MACRO_INPUT_LIMIT = 100;

// The "cmd" handler, and the forwarder other handlers call for the current line.
void Cmd_ForwardToServer();
// One string command on the reliable message to the server, queued only when its code, text and
// terminator fit what is left of it; otherwise the player is told it was not sent.
bool Cmd_QueueServerCommand(const char* text);
// The '%' macros of a chat line expanded into `out` (CHAT_MACRO_BUFFER_SIZE bytes).
void Cmd_ExpandChatMacros(const char* text, char out[CHAT_MACRO_BUFFER_SIZE]);
