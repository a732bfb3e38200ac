/*
 * Hands the process arguments to Sys_Main and returns its result as the exit status.
 */
#include "core/sys/sys_main.h"

int main(int argc, char** argv) { return Sys_Main(argc, argv); }
