#include "client/temp_entities.h"

#include <iterator>

#include "client/protocol.h"
#include "core/host.h"
#include "devices/sfx.h"
#include "devices/sound.h"

namespace {
constexpr const char* temp_entity_sound_names[] = {
    "wizard/hit.wav",    "hknight/hit.wav",   "weapons/tink1.wav",  "weapons/ric1.wav",
    "weapons/ric2.wav",  "weapons/ric3.wav",  "weapons/r_exp3.wav",
};
sfx_t* temp_entity_sounds[std::size(temp_entity_sound_names)];
} // namespace

void CL_LoadTempEntitySounds() {
    for (size_t i = 0; i < std::size(temp_entity_sound_names); i++)
        temp_entity_sounds[i] = S_RegisterSfx(temp_entity_sound_names[i]);
}

void CL_ParseTEnt() {
    proto_temp_entity_t event;
    // A cut event is the parser's to report.
    if (!Proto_ReadTempEntity(&event)) return;
    // An event of unknown layout would leave the rest of the block unreadable.
    if (!Proto_TempEntityKnown(event.event)) Host_Error("CL_ParseTEnt: bad type");
}

void CL_UpdateTempEntities() {}
