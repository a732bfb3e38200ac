#include "client/sbar.h"

void Sbar_Setup() {}
