#pragma once
// Work handed to the user-interface thread: any thread pushes, the loop
// pops and runs it in order. One queue per backend; the backend decides
// when its loop may run the work (not inside a keep-alive wait).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class CPostedQueue {
public:
    void Push(std::function<void()> fn);
    // The oldest work, or an empty function when there is none.
    std::function<void()> Pop();
    bool Empty() const;
    // Waits until work is queued or `timeout` has passed (real time).
    bool WaitFor(std::chrono::nanoseconds timeout);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_work;
};
