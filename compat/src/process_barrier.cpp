// membarrier where the kernel offers it; otherwise a protection change on a dirty page of our
// own, whose TLB shootdown interrupts every processor running one of the process's threads.
#include "process_barrier.h"

#include "lasting_object.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

#include <windows.h>

namespace kxcompat {
namespace {

bool Register() {
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

class Barrier {
  public:
    Barrier() : expedited_(Register()) {
        pthread_atfork(nullptr, nullptr, &Barrier::AfterForkInChild);
        if (expedited_) return;
        page_ = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        mlock(page_, kPage);
    }

    void Pass() {
        if (expedited_) {
            syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
            return;
        }
        std::lock_guard<std::mutex> hold(lock_);
        mprotect(page_, kPage, PROT_READ | PROT_WRITE);
        __atomic_add_fetch(static_cast<volatile long*>(page_), 1, __ATOMIC_SEQ_CST);
        mprotect(page_, kPage, PROT_NONE);
    }

  private:
    static constexpr size_t kPage = 4096;
    static void AfterForkInChild();

    bool expedited_;
    void* page_ = nullptr;
    std::mutex lock_;
};

Barrier& TheBarrier() {
    return LastingObject<Barrier>();
}

// A child's process is new to the kernel; its one thread may need the page again.
void Barrier::AfterForkInChild() {
    Barrier& barrier = TheBarrier();
    new (&barrier.lock_) std::mutex;
    if (barrier.expedited_ && !Register()) {
        barrier.expedited_ = false;
        barrier.page_ =
            mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
}

}  // namespace

void ProcessBarrier() {
    TheBarrier().Pass();
}

}  // namespace kxcompat

extern "C" void WINAPI FlushProcessWriteBuffers(void) {
    kxcompat::ProcessBarrier();
}
