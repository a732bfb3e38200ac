// The IP log of player names by address.
#pragma once

void IPLog_Setup();
// Safe before IPLog_Setup.
void IPLog_Write();
