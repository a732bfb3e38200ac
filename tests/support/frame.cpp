/*
 * Queues a console command that calls the caller's body, then runs one host frame so that the body
 * executes from the command buffer. A host_abort_t leaves the body in either outcome, and
 * frame_body_done tells a finished body from one cut short.
 */
#include "tests/support/frame.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/host.h"
#include "server/server.h"
#include "tests/support/engine.h"

namespace {

const std::function<void()>* frame_body;
bool frame_body_done;

void RunFrameBody_f() {
    (*frame_body)();
    frame_body_done = true;
    // Nothing else of the frame is of interest.
    throw host_abort_t{};
}

} // namespace

void Frame_Register() {
    if (!Cmd_IsCommand("test_frame_body")) Cmd_AddCommand("test_frame_body", RunFrameBody_f);
}

frame_run_t Frame_RunInHostFrame(const std::function<void()>& body) {
    frame_body = &body;
    frame_body_done = false;
    cl_conn.state = CONN_DISCONNECTED;
    cl_conn.demo_index = -1;
    host_in_error = 0;
    // Saved and put back afterwards, since the frame runs with the server marked as stopped.
    int running = server_level.running;
    server_level.running = 0;
    host_previous_time = host_elapsed_time - 1.0;
    Cbuf_AddText("test_frame_body\n");
    TestEngine_BeginCapture();
    Host_RunOneFrame(0.05);
    frame_run_t run;
    run.out = TestEngine_EndCapture();
    run.aborted = !frame_body_done;
    server_level.running = running;
    return run;
}
