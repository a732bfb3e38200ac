#include "net/datagram.h"

sizebuf rcon_reply;
int rcon_capture_active;
int proxy_connected;
