// View effects and the chase camera.
#pragma once

void V_Setup();
void Chase_Setup();
