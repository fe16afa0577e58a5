/*
 * Calls the begin hook when an object is made and the end hook when it goes; a null hook is
 * skipped.
 */
#include "platform/WaitCursor.h"

#include <atomic>

namespace {
std::atomic<void (*)()> g_pfnBegin{nullptr};
std::atomic<void (*)()> g_pfnEnd{nullptr};
}  // namespace

CWaitCursor::CWaitCursor()
{
    if (auto f = g_pfnBegin.load())
        f();
}

CWaitCursor::~CWaitCursor()
{
    if (auto f = g_pfnEnd.load())
        f();
}

void CWaitCursor::SetHooks(void (*begin)(), void (*end)())
{
    g_pfnBegin.store(begin);
    g_pfnEnd.store(end);
}
