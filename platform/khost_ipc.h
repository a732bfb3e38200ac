// The shared block and events of the dedicated console hooks: POSIX shared memory and eventfd
// descriptors that the controlling program made and the server inherited. An event is set by
// writing to it and reset by the read that takes it, like an auto-reset event.
#pragma once

#include <cstddef>
#include <cstdint>

// A regular file (POSIX shared memory is one): what a block handle must be.
bool KhostIpc_IsBlock(int fd);
bool KhostIpc_IsEvent(int fd);

// An event of the server's own, close-on-exec; -1 when none can be made.
int KhostIpc_CreateEvent();
void KhostIpc_CloseEvent(int fd);
void KhostIpc_SetEvent(int fd);

enum khost_wake_t : int { KHOST_WAKE_REQUEST, KHOST_WAKE_DONE, KHOST_WAKE_FAILED };
// Waits without time-out until either event is set; when both are, the done event wins. A request
// event that woke the wait is reset; the done event stays set.
khost_wake_t KhostIpc_WaitEither(int request, int done);
// Waits up to the time for the event without resetting it; true when it is set.
bool KhostIpc_WaitSet(int fd, int milliseconds);

// The whole block, mapped for reading and writing at the size the file has now.
struct khost_mapping_t {
    uint8_t* data = nullptr;
    size_t size = 0;
};
bool KhostIpc_Map(int fd, khost_mapping_t* mapping);
void KhostIpc_Unmap(khost_mapping_t* mapping);
