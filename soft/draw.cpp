#include "render/renderer.h"

void Draw_Setup() {}
void Draw_CharAt(int, int, int) {}
void Draw_ConsoleBack(int) {}
void Draw_ShowDiskIcon() {}
void Draw_HideDiskIcon() {}
