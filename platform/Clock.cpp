/*
 * Turns steady real time, times a speed-up factor, into wrapping 32-bit ticks, and turns tick
 * waits back into real durations. The free functions go through Clock(), which picks the installed
 * clock or else the system one. The manual clock gives every wait a real length of zero and moves
 * its own tick instead.
 */
#include "platform/Clock.h"

#include "platform/Deadline.h"
#include "platform/NumericLocale.h"

#include <cstdlib>
#include <thread>

// Zero, a negative factor or NaN becomes 1, because the real durations below are divided by it.
CSystemClock::CSystemClock(double speedup)
    : m_fSpeedUp(speedup > 0 ? speedup : 1.0), m_start(std::chrono::steady_clock::now()) {}

uint32_t CSystemClock::Ticks()
{
    auto real = std::chrono::steady_clock::now() - m_start;
    double ms = std::chrono::duration<double, std::milli>(real).count() * m_fSpeedUp;
    // Goes through 64 bits so that the tick wraps: 4294967301 ms reads as 5. A double too large
    // for uint32_t has no defined direct conversion.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

void CSystemClock::Sleep(uint32_t ms)
{
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(RealDuration(ms));
}

std::chrono::nanoseconds CSystemClock::RealDuration(uint32_t ms)
{
    return std::chrono::nanoseconds(static_cast<int64_t>(ms * 1e6 / m_fSpeedUp));
}

std::chrono::nanoseconds CClock::RealUntil(uint32_t tick)
{
    uint32_t now = Ticks();
    return TickReached(now, tick) ? std::chrono::nanoseconds(0) : RealDuration(tick - now);
}

std::chrono::nanoseconds CSystemClock::RealUntil(uint32_t tick)
{
    auto real = std::chrono::steady_clock::now() - m_start;
    double ms = std::chrono::duration<double, std::milli>(real).count() * m_fSpeedUp;
    uint32_t now = static_cast<uint32_t>(static_cast<uint64_t>(ms));
    if (TickReached(now, tick))
        return std::chrono::nanoseconds(0);
    // From the exact present, not from the start of the current tick.
    double target = static_cast<double>(static_cast<uint64_t>(ms) + (tick - now));
    // At speed-up 2 with ms = 100.25 and tick = 103, 2.75 clock ms are left, so 1375000 ns of real
    // time. The extra nanosecond makes up for the truncation, which could end the wait just before
    // the tick.
    return std::chrono::nanoseconds(static_cast<int64_t>((target - ms) * 1e6 / m_fSpeedUp) + 1);
}

uint32_t CManualClock::Ticks() { return m_dwNow.load(); }

void CManualClock::Sleep(uint32_t ms)
{
    m_dwNow.fetch_add(ms);
    std::this_thread::yield();
}

std::chrono::nanoseconds CManualClock::RealDuration(uint32_t) { return std::chrono::nanoseconds(0); }

void CManualClock::OnWaitTimedOut(uint32_t ms) { m_dwNow.fetch_add(ms); }

void CManualClock::Advance(uint32_t ms) { m_dwNow.fetch_add(ms); }

void CManualClock::Set(uint32_t now) { m_dwNow.store(now); }

double SpeedUpFromEnvironment()
{
    const char* text = std::getenv("VORLANE_SPEEDUP");
    if (!text || !*text)
        return 1.0;
    char* end = nullptr;
    CNumericLocale c;
    double f = std::strtod(text, &end);
    // Accepts only a number that fills the whole text and lies above 0 and up to 10000; `!(f > 0)`
    // also turns NaN away.
    if (end == text || *end != '\0' || !(f > 0) || f > 10000)
        return 1.0;
    return f;
}

namespace {
std::atomic<CClock*> g_pClock{nullptr};

CClock& SystemClock()
{
    // Built on first use, so the environment is read once and ticks count from that moment.
    static CSystemClock clock(SpeedUpFromEnvironment());
    return clock;
}
}  // namespace

CClock& Clock()
{
    CClock* c = g_pClock.load();
    return c ? *c : SystemClock();
}

void SetClock(CClock* clock) { g_pClock.store(clock); }

uint32_t GetTickCount() { return Clock().Ticks(); }

void Sleep(uint32_t ms) { Clock().Sleep(ms); }

void TimedOutAt(uint32_t tick)
{
    uint32_t now = GetTickCount();
    // With now = 500 and tick = 800 the clock is told of 300 ms. Once the tick has passed, the
    // unsigned difference would wrap to a huge step.
    if (!TickReached(now, tick))
        Clock().OnWaitTimedOut(tick - now);
}
