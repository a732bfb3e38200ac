// Process signals and the window event pump. Works with SDL not started: then only the quit
// signals count as events.
#pragma once

enum : int { EVENT_NONE = 0, EVENT_QUIT = 1, EVENT_OTHER = 2 };

// SIGINT, SIGTERM and SIGHUP become a quit request that the pump reads; a second one while the
// first is still unanswered ends the program at once. SIGPIPE is ignored (a closed output must
// not kill a server). Install before SDL starts, so SDL keeps these handlers.
void Events_InstallSignalHandlers();
bool Events_QuitRequested();
// Tests: raise or forget a quit request without a signal.
void Events_SetQuitRequested(bool requested);

// Whether an event is waiting; it is held until Events_DispatchHeld takes it.
bool Events_Pending();
// Takes the held event: EVENT_QUIT for a quit request or a closed window; otherwise the event
// went to the video layer (VID_WindowProc) and the result is EVENT_OTHER.
int Events_DispatchHeld();

// Waits for window input at most the given time (a plain sleep without a window); a quit signal
// ends the wait early.
void Events_WaitForInput(int milliseconds);
void Events_Sleep(int milliseconds);

// An error box for the fatal error, shown only when a display is reachable and SDL's video
// driver is not "dummy" or "offscreen". Returns whether it was shown.
bool Events_ShowErrorBox(const char* caption, const char* text);
