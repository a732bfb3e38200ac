// "timerefresh": the rendering speed over 128 views in a full turn, each program drawing and
// showing them its own way.
#pragma once

constexpr int TIME_REFRESH_VIEWS = 128;

void R_TimeRefresh_f();

// The program's ways, in the order the command runs them: before the first view (false: nothing
// can be drawn, and the command ends), each view, after the last view (before the time is read),
// and after the figure is printed, with the yaw the view had before.
bool R_TimeRefreshBegin();
void R_TimeRefreshView();
void R_TimeRefreshViewsDone();
void R_TimeRefreshEnd(float yaw);
