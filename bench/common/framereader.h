// A well-behaved reader of one shared video frame, as the reporting client
// reads it: every period it takes the frame's semaphore (waiting at most
// 100 ms), copies the frame out and gives the semaphore back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <thread>
#include <vector>

namespace bench {

class SharedFrameReader {
public:
    SharedFrameReader(int shmid, int semid, int size, int periodMs = 50)
        : semid_(semid), size_(size), periodMs_(periodMs)
    {
        addr_ = shmat(shmid, nullptr, SHM_RDONLY);
        if (addr_ == reinterpret_cast<void*>(-1))
            addr_ = nullptr;
        thread_ = std::thread([this] { loop(); });
    }
    ~SharedFrameReader()
    {
        stop_ = true;
        thread_.join();
        if (addr_)
            shmdt(addr_);
    }
    bool attached() const { return addr_ != nullptr; }
    unsigned long long reads() const { return reads_.load(); }
    // The client keeps the frame (stuck while reading), from the calling thread.
    bool hold() { return op(-1, IPC_NOWAIT); }
    bool release() { return op(+1, 0); }

private:
    bool op(short by, short flags)
    {
        sembuf o {0, by, short(flags | SEM_UNDO)};
        return semop(semid_, &o, 1) == 0;
    }
    void loop()
    {
        std::vector<unsigned char> copy(size_t(size_ > 0 ? size_ : 0));
        while (!stop_.load()) {
            sembuf take {0, -1, SEM_UNDO};
            timespec wait {0, 100 * 1000 * 1000};
            if (addr_ && semtimedop(semid_, &take, 1, &wait) == 0) {
                std::memcpy(copy.data(), addr_, copy.size());
                op(+1, 0);
                ++reads_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(periodMs_));
        }
    }

    int semid_;
    int size_;
    int periodMs_;
    void* addr_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<unsigned long long> reads_{0};
    std::thread thread_;
};

} // namespace bench
