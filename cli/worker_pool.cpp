#include "worker_pool.h"

#include <algorithm>
#include <system_error>

namespace ombrisk_cli {

unsigned DefaultThreads() { return std::max(1u, std::min(8u, std::thread::hardware_concurrency())); }

WorkerPool::WorkerPool(unsigned threads) {
    if (threads <= 1) {
        return;
    }
    try {
        for (unsigned i = 0; i < threads; ++i) {
            threads_.emplace_back([this] { Work(); });
        }
    } catch (const std::system_error& e) {
        Stop();
        throw ThreadStartFailed("cannot start a thread (" + e.code().message() + ")");
    }
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) {
        t.join();
    }
    threads_.clear();
}

void WorkerPool::Work() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace ombrisk_cli
