/*
 * Keeps the one installed backend in an atomic pointer and holds the backend work that needs no
 * drawing: the queue of posted functions, the modal stack and help paths. Post queues a function
 * and then wakes the loop, which runs it through DrainPosted. SetUiBackend also points the wait
 * cursor hooks at the installed backend.
 */
#include "ui/UiBackend.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "platform/Format.h"
#include "platform/WaitCursor.h"

namespace {
std::atomic<CUiBackend*> g_pBackend{nullptr};

void BeginCursorHook()
{
    if (CUiBackend* b = g_pBackend.load())
        b->BeginWaitCursor();
}

void EndCursorHook()
{
    if (CUiBackend* b = g_pBackend.load())
        b->EndWaitCursor();
}
}  // namespace

std::string CUiBackend::HelpTopicPath(int topic) const
{
    return m_strHelpDir + Format("/topic%d.html", topic);
}

void CUiBackend::Post(std::function<void()> fn)
{
    m_posted.Push(std::move(fn));
    WakeForPosted();
}

void CUiBackend::DrainPosted()
{
    // CanRunPosted is asked again before each function, since the one just run may have changed
    // the answer; what is left stays queued.
    while (CanRunPosted()) {
        std::function<void()> fn = m_posted.Pop();
        if (!fn)
            return;
        fn();
    }
}

void CUiBackend::PopModal(CUiWindow& window)
{
    auto it = std::find(m_modal.begin(), m_modal.end(), &window);
    if (it != m_modal.end())
        m_modal.erase(it);
}

int UiMessageBox(const std::string& text, unsigned flags, const std::string& caption)
{
    CMessageBoxInfo info;
    info.text = text;
    info.flags = flags;
    info.caption = caption.empty() ? UiBackend().ApplicationTitle() : caption;
    return UiBackend().MessageBox(info);
}

CUiBackend& UiBackend()
{
    CUiBackend* b = g_pBackend.load();
    if (!b)
        throw std::logic_error("no user-interface backend installed (SetUiBackend)");
    return *b;
}

bool HasUiBackend()
{
    return g_pBackend.load() != nullptr;
}

void SetUiBackend(CUiBackend* backend)
{
    g_pBackend.store(backend);
    if (backend)
        CWaitCursor::SetHooks(BeginCursorHook, EndCursorHook);
    else
        CWaitCursor::SetHooks(nullptr, nullptr);
}
