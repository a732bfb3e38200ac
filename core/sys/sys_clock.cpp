// The clock: a monotonic nanosecond counter folded to 32 bits of at most 2,000,000 ticks a
// second, summed into seconds since start.
#include <cstring>
#include <ctime>

#include "core/common.h"
#include "core/sys/sys.h"

namespace {
uint64_t ReadMonotonic() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

struct clock_state_t {
    uint64_t (*read_counter)() = ReadMonotonic;
    uint64_t frequency = 1000000000ull;
    int low_shift = 0;
    double seconds_per_tick = 0;
    uint32_t last_counter = 0;
    bool first_call = true;
    double current_time = 0;
    double last_time = 0;
    int32_t same_time_count = 0;
};
clock_state_t sys_clock;

void SetFrequency(uint64_t frequency) {
    sys_clock.frequency = frequency;
    sys_clock.low_shift = Sys_ComputeLowShift(frequency);
    uint64_t shifted = frequency >> sys_clock.low_shift;
    // A frequency of 0 gives a factor of 0 instead of a division by zero.
    sys_clock.seconds_per_tick = shifted ? 1.0 / static_cast<double>(shifted) : 0.0;
}

// Decimal seconds with an optional sign and point; anything else ends the number.
double ReadSeconds(const char* text) {
    bool negative = *text == '-';
    if (negative) text++;
    double value = 0, scale = 0;
    for (; (*text >= '0' && *text <= '9') || *text == '.'; text++) {
        if (*text == '.') {
            scale = 1;
            continue;
        }
        value = value * 10 + (*text - '0');
        // Digits after the point go into the same number while scale counts their places: "12.5"
        // gives 125 with a scale of 10, so 12.5.
        if (scale) scale *= 10;
    }
    if (scale > 1) value /= scale;
    return negative ? -value : value;
}
} // namespace

int Sys_ComputeLowShift(uint64_t frequency) {
    int shift = 0;
    // At 1,000,000,000 ticks a second, eight halvings leave 3,906,250, still too many; the ninth
    // leaves 1,953,125, so the shift is 9.
    while ((frequency >> 32) != 0 || frequency > SYS_COUNTER_MAX_RATE) {
        frequency >>= 1;
        shift++;
    }
    return shift;
}

int Sys_ClockLowShift() { return sys_clock.low_shift; }

void Sys_SetCounterSource(uint64_t (*read_counter)(), uint64_t frequency) {
    clock_state_t fresh;
    if (read_counter) {
        fresh.read_counter = read_counter;
        fresh.frequency = frequency;
    }
    sys_clock = fresh;
    SetFrequency(sys_clock.frequency);
}

void Sys_Startup() {
    Sys_MaskFPUExceptions();
    Sys_BuildFPUControlWords();
    // The built-in counter has a fixed rate, so only a source set through Sys_SetCounterSource can
    // get here with 0.
    if (sys_clock.frequency == 0) Sys_FatalError("No hardware timer available");
    SetFrequency(sys_clock.frequency);
    Sys_SeedClock();
    // The kernel always passes the version check and counts as NT-class.
    sys_is_nt = 1;
}

void Sys_SeedClock() {
    // Called for its side effect: it makes the present counter reading the base, so time counts on
    // from the start value set below.
    Sys_Seconds();
    int i = COM_FindArg("-starttime");
    double start = (i && i + 1 < com_argc && com_argv[i + 1]) ? ReadSeconds(com_argv[i + 1]) : 0.0;
    sys_clock.current_time = start;
    sys_clock.last_time = start;
}

double Sys_Seconds() {
    clock_state_t& c = sys_clock;
    if (c.seconds_per_tick == 0 && c.frequency != 0) SetFrequency(c.frequency); // read before Sys_Startup
    uint32_t value = static_cast<uint32_t>(c.read_counter() >> c.low_shift);
    if (c.first_call) {
        c.last_counter = value;
        c.first_call = false;
        return c.current_time;
    }
    // An equal or slightly smaller reading becomes the new base without moving the time. A drop of
    // 0x10000000 ticks or more is taken as the 32-bit value wrapping, which at 1,953,125 ticks a
    // second happens about every 2,199 seconds. Calls further apart than that lose whole wraps.
    if (value <= c.last_counter && c.last_counter - value < SYS_CLOCK_BACKSTEP) {
        c.last_counter = value;
        return c.current_time;
    }
    // From 0xFFFFFF00 to 0x00000100, for example, the unsigned difference is 0x200, so 512 ticks
    // are added.
    uint32_t ticks = value - c.last_counter; // wraps around 2^32 on purpose
    c.current_time += static_cast<double>(ticks) * c.seconds_per_tick;
    c.last_counter = value;

    if (c.current_time == c.last_time) {
        if (++c.same_time_count > SYS_CLOCK_STALL_LIMIT) {
            c.current_time += 1.0;
            c.same_time_count = 0;
        }
    } else {
        c.same_time_count = 0;
    }
    c.last_time = c.current_time;
    return c.current_time;
}
