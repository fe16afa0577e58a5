#pragma once
// The one clock every pause, time-out, timer and tick goes through.
// Ticks are 32-bit milliseconds that wrap, like the system tick counter the
// protocol was designed around. VORLANE_SPEEDUP=N makes the system clock run
// N times faster than real time, consistently in every program that reads it.
#include <atomic>
#include <chrono>
#include <cstdint>

class CClock {
public:
    virtual ~CClock() = default;
    virtual uint32_t Ticks() = 0;                   // ms, wraps at 2^32
    virtual void Sleep(uint32_t ms) = 0;
    // Real time that a wait of `ms` clock milliseconds lasts.
    virtual std::chrono::nanoseconds RealDuration(uint32_t ms) = 0;
    // Real time left until the clock reads `tick` (zero when it already
    // has, or when `tick` lies more than 2^31 ms behind): a wait that ends
    // at a tick, not some fraction of a millisecond after the current one.
    virtual std::chrono::nanoseconds RealUntil(uint32_t tick);
    // Called after a timed wait of `ms` ran out without being signalled.
    virtual void OnWaitTimedOut(uint32_t ms) { (void)ms; }
};

// Monotonic clock, optionally sped up.
class CSystemClock : public CClock {
public:
    explicit CSystemClock(double speedup = 1.0);
    uint32_t Ticks() override;
    void Sleep(uint32_t ms) override;
    std::chrono::nanoseconds RealDuration(uint32_t ms) override;
    std::chrono::nanoseconds RealUntil(uint32_t tick) override;
    double SpeedUp() const { return m_fSpeedUp; }

private:
    double m_fSpeedUp;
    std::chrono::steady_clock::time_point m_start;
};

// Clock for unit tests: time moves only when the test advances it, or when
// code sleeps or a timed wait runs out (time passes instantly then).
class CManualClock : public CClock {
public:
    explicit CManualClock(uint32_t start = 0) : m_dwNow(start) {}
    uint32_t Ticks() override;
    void Sleep(uint32_t ms) override;
    std::chrono::nanoseconds RealDuration(uint32_t ms) override;
    void OnWaitTimedOut(uint32_t ms) override;
    void Advance(uint32_t ms);
    void Set(uint32_t now);

private:
    std::atomic_uint32_t m_dwNow;  // ms
};

// The process-wide clock: the system clock with the factor from
// VORLANE_SPEEDUP, unless a test installed another one.
CClock& Clock();
void SetClock(CClock* clock);   // nullptr restores the system clock
double SpeedUpFromEnvironment();  // VORLANE_SPEEDUP, 1 when unset or invalid

uint32_t GetTickCount();          // Clock().Ticks()
// After a system wait that was to end at `tick` ran out (the real time
// Clock().RealUntil gave): a manual clock moves on to the tick.
void TimedOutAt(uint32_t tick);
void Sleep(uint32_t ms);          // Clock().Sleep(ms); 0 yields the processor

struct CLocalTime {
    unsigned year, month, day;               // month 1..12, day 1..31
    unsigned hour, minute, second, millisecond;
};
CLocalTime GetLocalTime();        // wall-clock local time, never sped up
