// A few threads that run jobs in the order they are given, their results
// picked up through futures. Started once per read or write, so that many
// small blocks cost no thread each.
#ifndef OMBRISK_CLI_WORKER_POOL_H
#define OMBRISK_CLI_WORKER_POOL_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

namespace ombrisk_cli {

// The threads the program works with: up to 8, as many as the machine has.
unsigned DefaultThreads();

// Thrown when a thread cannot be started; what() is the whole message.
class ThreadStartFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WorkerPool {
public:
    // `threads` 0 or 1: no thread, each job runs as it is given.
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();  // jobs not yet started are dropped
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // At most this many jobs are worth having under way at once.
    unsigned Width() const { return threads_.empty() ? 1u : static_cast<unsigned>(threads_.size()); }

    template <class Job>
    std::future<std::invoke_result_t<Job>> Submit(Job job) {
        auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Job>()>>(std::move(job));
        auto result = task->get_future();
        if (threads_.empty()) {
            (*task)();
        } else {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                jobs_.emplace_back([task] { (*task)(); });
            }
            ready_.notify_one();
        }
        return result;
    }

private:
    void Work();
    void Stop();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace ombrisk_cli

#endif
