// Threads that run tasks in the order they were given, started as the queue
// needs them, up to a limit.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "thread_sync.h"

namespace mp3wave::mpeg {

class WorkerPool {
public:
    explicit WorkerPool(unsigned limit) : limit_(limit) {}
    ~WorkerPool();  // drops the tasks waiting, lets those running end, joins every thread
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues a task, which must not throw, starting a thread while the queue
    // holds more tasks than idle threads. False where no thread runs and none
    // could be started: the task is not queued and the caller runs it itself.
    bool Submit(std::function<void()> task);
    // Drops the tasks no thread has taken yet.
    void DropWaiting();

private:
    void Run();

    const unsigned limit_;
    Mutex mutex_;
    ConditionVariable wake_;  // a task or the end
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;  // threads started that run no task
    bool stopping_ = false;
};

}  // namespace mp3wave::mpeg
