// WAV files from arbitrary bytes, as a server's sound would arrive: the chunk walk must never
// read outside the bytes, a bad loop is a host error, and a sound that loads holds exactly the
// samples its cache block has room for. The same bytes are also read as the head of a longer
// stream (a CD track), whose samples may lie past what was read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "client/client.h"
#include "core/host.h"
#include "core/model.h"
#include "core/zone.h"
#include "devices/sfx.h"
#include "devices/sound.h"
#include "tests/support/harness.h"

namespace {

sound_output_t output;

void Init() {
    Harness_BootCore("fuzz", 64 * 1024 * 1024, true);
    cl_conn.state = CONN_DISCONNECTED;
    cl_conn.demo_index = -1;
    host_frame_active = 1;
    S_AllocateSfxTable();
    output.channels = 2;
    output.samplebits = 16;
    output.speed = 11025;
    shm = &output;
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

void CheckStream(const uint8_t* data, size_t size) {
    wav_format_t format;
    int64_t file_size = static_cast<int64_t>(size) * 3 + 7;
    if (S_ReadWavHeader(data, static_cast<int64_t>(size), file_size, &format) != WAV_OK) return;
    if (format.data_offset > file_size || format.width < 1 || format.width > 2 || format.rate <= 0) std::abort();
    int64_t frame = int64_t{format.width} * (format.channels > 0 ? format.channels : 1);
    if (format.data_offset + format.samples * frame > file_size) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialized = (Init(), true);
    (void)initialized;
    CheckStream(data, size);

    sfx_t* sfx = &known_sfx[0];
    sfx->cache.data = nullptr;
    sfx_data_t* sc = nullptr;
    try {
        mod_peer_scope_t scope;
        sc = S_CacheSfxBytes(sfx, data, static_cast<int64_t>(size));
    } catch (const host_abort_t&) {
        return 0;
    }
    if (!sc) return 0;
    if (sc->length < 0 || sc->width < 1 || sc->width > 2 || sc->loop_from > sc->length) std::abort();
    // Every sample is read; the sum wraps, as unsigned arithmetic may.
    volatile uint32_t sum = 0;
    for (int32_t i = 0; i < sc->length; i++)
        sum = sum + static_cast<uint32_t>(sc->width == 2 ? SFX_Samples16(sc)[i] : SFX_Samples8(sc)[i]);
    Cache_Free(&sfx->cache);
    return 0;
}
