/*
 * Times a full turn of the view on the spot, printing the seconds taken and the frame rate, with
 * the drawing left to the R_TimeRefresh hooks.
 */
#include "render/time_refresh.h"

#include "client/client.h"
#include "core/console.h"
#include "core/sys/sys.h"
#include "render/renderer.h"

void R_TimeRefresh_f() {
    if (!cl.world || !cl_entity_slots[0].model) {
        Console_Print("timerefresh: no map is shown\n");
        return;
    }
    if (!R_TimeRefreshBegin()) return;
    // The loop overwrites this yaw in steps of 2.8125 degrees, so it is kept for R_TimeRefreshEnd.
    const float yaw = r_viewdef.eye_angles[1];
    const double start = Sys_Seconds();
    for (int i = 0; i < TIME_REFRESH_VIEWS; i++) {
        r_viewdef.eye_angles[1] = static_cast<float>(i) * (360.0f / TIME_REFRESH_VIEWS);
        R_TimeRefreshView();
    }
    R_TimeRefreshViewsDone();
    const double seconds = Sys_Seconds() - start;
    Console_Print("%f seconds (%f fps)\n", seconds, TIME_REFRESH_VIEWS / seconds);
    R_TimeRefreshEnd(yaw);
}
