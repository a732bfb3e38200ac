/*
 * Derives a default server title from the machine's name and stores it in the "hostname" variable,
 * leaving a title that was already chosen alone.
 */
#include "net/lan.h"

#include <cstring>

#include "core/common.h"
#include "core/cvar.h"

int winsock_users;
int winsock_loaded = 1;

int Lan_NullConnect(int, const net_address_t*) { return 0; }

void Lan_TitleFromMachineName(const char* machine, char* out, size_t size) {
    bool numeric = true;
    for (const char* c = machine; *c; c++) {
        if (!((*c >= '0' && *c <= '9') || *c == '.')) numeric = false;
    }
    if (numeric) {
        Str_CopyBounded(out, machine, size);
        return;
    }
    char title[HOST_TITLE_SIZE];
    size_t n = 0;
    while (machine[n] && machine[n] != '.' && n < HOST_TITLE_SIZE - 1) {
        title[n] = machine[n];
        n++;
    }
    title[n] = '\0';
    Str_CopyBounded(out, title, size);
}

void Lan_NameHostAfterMachine(const char* machine) {
    if (std::strcmp(net_hostname.text, "UNNAMED") != 0) return;
    char title[256];
    Lan_TitleFromMachineName(machine, title, sizeof(title));
    Cvar_Set("hostname", title);
}
