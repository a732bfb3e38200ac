// The world simulation of one server frame.
#pragma once

void SV_Physics();
