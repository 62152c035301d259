// A mutex that spins briefly before it sleeps. For a lock that threads on
// different cores take for well under a microsecond at a time: there a sleep
// and the wake-up that ends it cost more than the wait they spare. Meets
// Lockable, so it goes with std::unique_lock and std::condition_variable_any.
//
// Example:
//   AdaptiveMutex m;
//   std::condition_variable_any ready;
//   std::unique_lock lock(m);
//   ready.wait(lock, [&] { return done; });
#pragma once

#include <pthread.h>

namespace plat {

class AdaptiveMutex {
public:
    AdaptiveMutex() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&mutex_, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~AdaptiveMutex() { pthread_mutex_destroy(&mutex_); }
    AdaptiveMutex(const AdaptiveMutex&) = delete;
    AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

    // This kind of mutex fails only on misuse (relocking, unlocking another
    // thread's lock), which the callers' scoped locks rule out.
    void lock() { pthread_mutex_lock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

}  // namespace plat
