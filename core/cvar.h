// Console variables: named settings with a text value and its number, declared as static records
// by their owners and kept here in one registry sorted by name.
#pragma once

#include <cstdint>
#include <cstdio>

// access_flag: the variable can be neither shown nor set by a line from a remote origin (a
// client's command, text a server or a demo stuffed). For passwords.
constexpr int32_t CVAR_LOCAL_ONLY = 1;

struct cvar_rec_t {
    const char* name;
    char* text;          // current value; a zone copy once registered
    int32_t save_flag;   // written to config.cfg
    int32_t notify_flag; // 1: changes are announced while a local server runs; listed by rule queries
    float number;        // the text read as a number
    cvar_rec_t* next;
    char* default_text;
    void (*on_change)();
    int32_t access_flag; // CVAR_LOCAL_ONLY or 0
    // Called after every set, changed or not, once the change procedure and the remote-console
    // echo are done. Set on the record before it is registered; registration keeps it.
    void (*on_set)();
};

// A record for a static declaration: name, initial value, archive flag, server flag, access.
constexpr cvar_rec_t CVAR(const char* name, const char* value, int32_t save = 0, int32_t notify = 0,
                          int32_t access = 0) {
    return cvar_rec_t{name, const_cast<char*>(value), save, notify, 0.0f, nullptr, nullptr, nullptr, access, nullptr};
}

void Cvar_RegisterVariable(cvar_rec_t* record, void (*on_change)());
cvar_rec_t* Cvar_Lookup(const char* name);
// The first variable in name order; follow `next` for the rest.
cvar_rec_t* Cvar_FirstVariable();
float Cvar_ValueOf(const char* name);
const char* Cvar_StringOf(const char* name);
void Cvar_Set(const char* name, const char* text);
void Cvar_SetFloat(const char* name, float number);
void Cvar_ResetToDefault(const char* name);
bool Cvar_HandleCommand();
// True (after printing why) when the running line may not read or change the variable.
bool Cvar_RefusedToLine(const cvar_rec_t* record);
void Cvar_SaveArchived(FILE* stream);
// Sets a variable as Cvar_Set does, without its change and set procedures and without announcing
// the change to the players (for values the program itself keeps in step, not the user's).
void Cvar_SetQuiet(const char* name, const char* text);
// Writes "name \"text\"\n" so that running the line sets the text again: a '"' is written as '\''
// and control bytes are left out, so the value can neither leave its quotes nor its line.
void Cvar_WriteSetLine(FILE* stream, const char* name, const char* text);
void Cvar_Setup();
// The set procedure of the movement-lag variable cx_lag (milliseconds): a value below 0 (or not a
// number) is set again to "0", one above 400 to "400"; a value in range is announced with a
// "say" line, so a clamped value sets the variable twice and announces the clamped value.
void Cvar_MovementLagSet();
