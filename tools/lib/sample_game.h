// The sample game's own art, sounds and scripts, generated from code and the font drawing: every
// picture, sound and script the engine loads by name.
#pragma once

#include <map>
#include <string>

#include "tools/lib/art.h"
#include "tools/lib/bytes.h"

namespace tool {

// Files by their name in the game directory ("gfx.wad", "gfx/palette.lmp", "sound/...",
// "default.cfg", ...). Deterministic: the same font gives the same bytes.
std::map<std::string, Bytes> BuildSampleGame(const Font& font);

// The text of "autoexec.cfg", made beside the pack when the user has none.
std::string SampleAutoexec();

} // namespace tool
