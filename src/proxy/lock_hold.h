// The one way a lock is held for a scope, whatever the lock: anything with Enter and Leave.
#pragma once

namespace kx {

template <class Lock>
class Hold {
  public:
    explicit Hold(Lock& lock) : lock_(lock) { lock_.Enter(); }
    ~Hold() { lock_.Leave(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    // Runs work with the lock given up, and takes it back however work ends.
    template <class Work>
    auto Unlocked(Work work) {
        struct Retake {
            Lock& lock;
            ~Retake() { lock.Enter(); }
        } retake{lock_};
        lock_.Leave();
        return work();
    }

  private:
    Lock& lock_;
};

}  // namespace kx
