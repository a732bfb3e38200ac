// Status bar and scoreboards.
#pragma once

void Sbar_Setup();
