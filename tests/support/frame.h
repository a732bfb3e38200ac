// Running test code as the body of a real host frame, where a host error may end it (the frame
// runs up to its command buffer, where the body runs). Harness_Guarded runs code under the
// frame's catch alone.
#pragma once

#include <functional>
#include <string>

struct frame_run_t {
    bool aborted = false; // a host error ended the body
    std::string out;      // everything printed
};

// Registers the command the frame runs the body through. Commands live on the hunk: call it
// before any mark a test frees back to.
void Frame_Register();

// The body runs from the command buffer of one Host_RunOneFrame, on a client that is not
// connected (so a host error abandons the frame instead of ending the program); nothing else of
// the frame runs after it.
frame_run_t Frame_RunInHostFrame(const std::function<void()>& body);
