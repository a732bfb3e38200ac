// The "matrix" overlay of falling digits.
#pragma once

// The "matrix" command.
void Matrix_Command();
// Once per screen update, as the last 2D layer.
void Matrix_Draw();
