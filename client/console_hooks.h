// Connects the core's console to the client, its keys, the screen, the renderer and the sound.
#pragma once

// Fills console_io and console_client. Start-up runs it before the console is set up.
void CL_ConnectConsole();
