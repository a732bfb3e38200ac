// Program entry: builds the argument vector and the heap, then runs host frames forever.
#pragma once

int Sys_Main(int argc, char** argv);
