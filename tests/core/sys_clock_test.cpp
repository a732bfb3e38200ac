#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "core/sys/sys.h"
#include "tests/core/sys_fixture.h"
#include "tests/support/engine.h"

namespace {
uint64_t fake_counter;
uint64_t ReadFake() { return fake_counter; }
uint64_t ReadRising() { return fake_counter++; }

// Runs with a fake counter and an argument vector of its own; the real ones come back after.
class SysClock : public testing::Test {
protected:
    void SetUp() override { TestEngine_Init(); }
    void TearDown() override { Sys_SetCounterSource(nullptr, 0); }
    void SetArgs(std::vector<std::string> args) { args_.Set(std::move(args)); }
    ScopedArgs args_;
};

TEST_F(SysClock, LowShiftKeepsAtMostTwoMillionTicksASecond) {
    struct {
        uint64_t frequency;
        int shift;
    } cases[] = {
        {1000000000ull, 9}, {3579545, 1}, {2000000, 0}, {2000001, 1}, {1, 0}, {0x100000000ull, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sys_ComputeLowShift(c.frequency), c.shift) << c.frequency;
        Sys_SetCounterSource(ReadFake, c.frequency);
        EXPECT_EQ(Sys_ClockLowShift(), c.shift) << c.frequency;
    }
}

TEST_F(SysClock, RealCounterIsFoldedByNineBits) {
    Sys_SetCounterSource(nullptr, 0);
    EXPECT_EQ(Sys_ClockLowShift(), 9);
    double first = Sys_Seconds();
    double later = first;
    for (int i = 0; i < 1000000 && later == first; i++) later = Sys_Seconds();
    EXPECT_GT(later, first);
}

TEST_F(SysClock, CounterThatStandsOrStepsBackALittleKeepsTheTime) {
    Sys_SetCounterSource(ReadFake, 2000000); // no shift: the counter is the folded value
    fake_counter = 0x30000000ull;
    EXPECT_EQ(Sys_Seconds(), 0.0); // first reading
    fake_counter += 2000;
    double t = Sys_Seconds();
    EXPECT_DOUBLE_EQ(t, 2000 / 2e6);
    // Each step is relative to the previous reading.
    for (uint64_t back : {0ull, 1ull, 0x0FFFFFFFull, 0ull}) {
        fake_counter -= back;
        EXPECT_EQ(Sys_Seconds(), t) << back;
    }
}

TEST_F(SysClock, WrapAroundTwoToTheThirtyTwoAddsTheTicksBetween) {
    Sys_SetCounterSource(ReadFake, 2000000);
    fake_counter = 0xFFFFFFF0ull;
    Sys_Seconds();
    fake_counter = 0x100000010ull; // folds to 0x10
    EXPECT_DOUBLE_EQ(Sys_Seconds(), 0x20 / 2e6);
}

TEST_F(SysClock, StepBackOfAtLeastTheLimitCountsAsAWrap) {
    Sys_SetCounterSource(ReadFake, 2000000);
    fake_counter = 0x20000000ull;
    Sys_Seconds();
    fake_counter = 0x20000000ull - SYS_CLOCK_BACKSTEP;
    EXPECT_DOUBLE_EQ(Sys_Seconds(), (4294967296.0 - SYS_CLOCK_BACKSTEP) / 2e6);
}

TEST_F(SysClock, StartTimeSeedsTheClock) {
    SetArgs({"morvek-test", "-starttime", "12.5"});
    Sys_SetCounterSource(ReadFake, 2000000);
    fake_counter = 7;
    Sys_SeedClock();
    EXPECT_EQ(Sys_Seconds(), 12.5);
    fake_counter = 7 + 1000000;
    EXPECT_DOUBLE_EQ(Sys_Seconds(), 13.0);
}

TEST_F(SysClock, StalledClockIsPushedOneSecondAfterTheLimit) {
    // At 1e12 s a tick of half a microsecond is below the resolution of the double.
    SetArgs({"morvek-test", "-starttime", "1000000000000"});
    Sys_SetCounterSource(ReadRising, 2000000);
    fake_counter = 0;
    Sys_SeedClock();
    const double start = 1e12;
    for (int i = 1; i <= SYS_CLOCK_STALL_LIMIT; i++) {
        double t = Sys_Seconds();
        if (t != start) {
            ADD_FAILURE() << "reading " << i << " moved to " << t;
            return;
        }
    }
    EXPECT_EQ(Sys_Seconds(), start + 1.0); // the 100,001st stalled reading
    EXPECT_EQ(Sys_Seconds(), start + 1.0); // and the count starts again
}
} // namespace
