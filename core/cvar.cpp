#include "core/cvar.h"

#include "core/common.h"

void Cvar_RegisterVariable(cvar_rec_t* record, void (*on_change)()) {
    record->number = Str_ToFloat(record->text);
    record->on_change = on_change;
}
cvar_rec_t* Cvar_Lookup(const char*) { return nullptr; }
void Cvar_Set(const char*, const char*) {}
void Cvar_SetFloat(const char*, float) {}
void Cvar_Setup() {}
