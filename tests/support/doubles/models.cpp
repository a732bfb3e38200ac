// The renderer's model loaders, apart from the other render doubles: the client's tests link
// the software renderer's real loaders for the sample game's models.
#include "core/model_read.h"
#include "tests/support/doubles/doubles.h"

void Mod_LoadAliasModel(model_rec_t* model, const uint8_t*, int) {
    Double_Trace(std::string("Mod_LoadAliasModel ") + model->name);
}
sprite_image_t* Mod_LoadSpriteFrame(model_cursor_t&, int frame_number) {
    Double_Trace("Mod_LoadSpriteFrame " + std::to_string(frame_number));
    return nullptr;
}
