// A client brought up on the core for tests, fuzz targets and benchmarks: box maps compiled into
// a game directory, the search path, the net layer with its loopback, the client's set-up, and a
// connection to the program's own loopback.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct KSocket;

// A corridor 1024 units along x with a player start at its west end and a platform (submodel
// "*1") beside the way, off the path a player walking along x = 0 takes.
extern const char* const HARNESS_CORRIDOR_MAP;

// Compiles the box map into base/zu1/maps/<name>.bsp; false with the reason.
bool Harness_WriteBoxMap(const std::string& base, const std::string& name, const char* text, std::string* error);

// After Harness_BootCore: the search path at base, vid's colour map (row r, entry i holds
// (i + r) & 255), the model table, the net layer (not listening) and the client's set-up.
// `before_mark` registers whatever else must outlive level changes; the level mark is set last.
void Harness_BringUpClient(const std::string& base, const std::function<void()>& before_mark = {});
uint8_t* Harness_Colormap();

// "connect" to the loopback without a server: the client's socket goes into cl_conn; returns
// the other end.
KSocket* Harness_ConnectLocal();
