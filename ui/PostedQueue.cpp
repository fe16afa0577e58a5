#include "ui/PostedQueue.h"

void CPostedQueue::Push(std::function<void()> fn)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_work.push_back(std::move(fn));
    }
    m_cv.notify_all();
}

std::function<void()> CPostedQueue::Pop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_work.empty())
        return {};
    std::function<void()> fn = std::move(m_work.front());
    m_work.pop_front();
    return fn;
}

bool CPostedQueue::Empty() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_work.empty();
}

bool CPostedQueue::WaitFor(std::chrono::nanoseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [this] { return !m_work.empty(); });
}
