#include "client/sbar.h"

void Sbar_Setup() {}
void Sbar_MarkDirty() {}
void Sbar_Render() {}
void Sbar_DrawIntermission() {}
void Sbar_DrawFinale() {}
