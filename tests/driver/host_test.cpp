// The in-process host through the real Win32 layer: CreateFileA, DeviceIoControl, CloseHandle.
#include <gtest/gtest.h>
#include <windows.h>

#include <kestrix/protocol.h>
#include <kxdriver/driver.h>

#include <unistd.h>

#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Lays out a request as little-endian words. The first three are wire interface, method and object
// id: {6, 0, 0} asks for the root, {3, 2, id, type} releases an id, and a leading 7 addresses the
// callback manager.
Bytes Words(std::initializer_list<DWORD> words) {
    Bytes b;
    for (DWORD w : words) {
        for (int i = 0; i < 4; ++i) b.push_back(BYTE(w >> (8 * i)));
    }
    return b;
}

// Does not check the length, so the caller must keep offset + 4 within the reply buffer it asked
// for.
DWORD At(const Bytes& b, size_t offset) {
    return DWORD(b[offset]) | DWORD(b[offset + 1]) << 8 | DWORD(b[offset + 2]) << 16 |
           DWORD(b[offset + 3]) << 24;
}

HANDLE Open(const char* path) {
    // OPEN_EXISTING makes the open fail with INVALID_HANDLE_VALUE when no driver is attached at
    // the path, which the tests use to see that one has gone.
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

struct Exchange {
    BOOL ok;
    DWORD error;
    DWORD returned;
    Bytes reply;
};

// Blocks until the driver answers, since no OVERLAPPED is given; a held fetch therefore needs a
// thread of its own. The request is taken by value because DeviceIoControl wants a non-const input
// pointer.
Exchange Call(HANDLE h, Bytes request, DWORD replyLength) {
    // The reply starts as zeros, so a word expected to be 0 proves little unless `ok` or
    // `returned` is checked as well.
    Exchange e{FALSE, 0, 0, Bytes(replyLength, 0)};
    e.ok = DeviceIoControl(h, IOCTL_PROXY_CALL, request.data(), DWORD(request.size()),
                           e.reply.data(), replyLength, &e.returned, nullptr);
    // Read straight after the call, before another API call can replace it, and only on failure,
    // where it has a meaning.
    e.error = e.ok ? 0 : GetLastError();
    return e;
}

Bytes Fetch(DWORD manager, DWORD capacity) {
    // Five words and then `capacity` zero bytes: 276 bytes for a capacity of 256. The matching
    // reply buffer is 12 + capacity.
    Bytes b = Words({7, 3, manager, 0, capacity});
    b.resize(b.size() + capacity, 0);
    return b;
}

TEST(DriverHost, AnswersTheRootRequestOnBothPaths) {
    for (const char* path : {kxdriver::kDriverPath, kxdriver::kLegacyDriverPath}) {
        auto driver = kxdriver::Driver::Start(path);
        ASSERT_TRUE(driver) << path;
        // The second Start is refused while the first driver lives, and its empty result is
        // discarded at once.
        EXPECT_FALSE(kxdriver::Driver::Start(path)) << "a path holds one driver";
        HANDLE h = Open(path);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        Exchange root = Call(h, Words({6, 0, 0}), 8);
        EXPECT_TRUE(root.ok);
        EXPECT_EQ(8u, root.returned);
        DWORD id = At(root.reply, 0);
        bool listed = false;
        for (const kxdriver::ObjectInfo& o : driver->Objects()) {
            if (o.id == id) {
                listed = true;
                EXPECT_EQ(1u, o.refCount);
                EXPECT_EQ("IDrvAdapterMgr", o.kind);
                EXPECT_EQ(2u, o.wireIface);
            }
        }
        EXPECT_TRUE(listed);
        // Gives back the single reference the root request took, so the count in the reply is 0
        // and the id retires.
        Exchange release = Call(h, Words({3, 2, id, 1}), 8);
        EXPECT_EQ(0u, At(release.reply, 0));
        // Only the callback manager's permanent id is left.
        ASSERT_EQ(1u, driver->Objects().size());
        EXPECT_EQ(driver->CallbackManagerId(), driver->Objects()[0].id);
        EXPECT_EQ(0u, driver->Objects()[0].refCount);
        CloseHandle(h);
    }
    // Each driver was local to its loop pass and detached at the end of it, so the path no longer
    // opens.
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(kxdriver::kDriverPath));
}

TEST(DriverHost, HeldFetchOnOneHandleIsReleasedByAChangeOnAnother) {
    auto driver = kxdriver::Driver::Start();
    ASSERT_TRUE(driver);
    HANDLE client = Open(kxdriver::kDriverPath);
    // The fetch may block its thread, so it gets a separate handle while the client goes on making
    // changes.
    HANDLE worker = Open(kxdriver::kDriverPath);
    DWORD manager = driver->CallbackManagerId();
    // Method 5 starts fetching and method 4, used further down, stops it; it has to come before
    // the first fetch.
    ASSERT_TRUE(Call(client, Words({7, 5, manager}), 8).ok);  // start
    DWORD root = At(Call(client, Words({6, 0, 0}), 8).reply, 0);
    DWORD device = At(Call(client, Words({2, 0, root, 0, 0}), 8).reply, 4);
    // The device's remote, through a query for IDrvRemote {2F3F8B80-0AE1-11D4-917B-00902744961F}.
    Bytes query = Words({3, 0, device, 0x2F3F8B80, 0x11D40AE1, 0x90007B91, 0x1F964427, 0, 2});
    Exchange q = Call(client, query, 12);
    ASSERT_EQ(0u, At(q.reply, 0));
    DWORD remote = At(q.reply, 4);
    // The GUID is packed as little-endian words: 0AE1 and 11D4 share 0x11D40AE1, and the bytes 91
    // 7B 00 90 become 0x90007B91. After the length 16 come sixteen bytes ending in 0x55, then the
    // source, cookie 9 and a zero.
    Bytes reg = Words({7, 0, manager, 0x2F3F8B80, 0x11D40AE1, 0x90007B91, 0x1F964427, 16, 0, 0, 0,
                       0x55, remote, 9, 0});
    ASSERT_EQ(0u, At(Call(client, reg, 8).reply, 0));

    Exchange fetched;
    std::thread fetcher([&] { fetched = Call(worker, Fetch(manager, 256), 12 + 256); });
    // A remote state write on the client's handle; the fetch may be held or not yet sent, and
    // either way it gets this event.
    Bytes write = Words({16, 1, remote, 5});
    // These five bytes follow the words unpadded, giving a 21-byte request. The last four, 10 20
    // 30 40, come back in the event as the word 0x40302010.
    for (BYTE b : {1, 0x10, 0x20, 0x30, 0x40}) write.push_back(b);
    Exchange w = Call(client, write, 9);
    EXPECT_EQ(0u, At(w.reply, 0));
    // `fetched` is written by the other thread, so it must not be read before this join.
    fetcher.join();
    ASSERT_TRUE(fetched.ok);
    EXPECT_EQ(1u, At(fetched.reply, 4));
    // The 28 bytes are one 16-byte record and twelve bytes after it. The record starts at offset
    // 12, with its cookie at 16, what happened at 20 and the detail at 24.
    EXPECT_EQ(28u, At(fetched.reply, 8));
    EXPECT_EQ(12u + 28u, fetched.returned);
    EXPECT_EQ(9u, At(fetched.reply, 16));           // cookie
    EXPECT_EQ(0x10u, At(fetched.reply, 20));        // the remote's state changed
    EXPECT_EQ(0x40302010u, At(fetched.reply, 24));  // to this state word
    EXPECT_EQ(0x5ACEFACEu, At(fetched.reply, 12 + 16 + 4));
    kxdriver::EventCounters c = driver->Counters();
    EXPECT_EQ(1u, c.queued);
    EXPECT_EQ(1u, c.delivered);

    // Stop fails a held fetch: DeviceIoControl answers FALSE with ERROR_OPERATION_ABORTED.
    std::thread held([&] { fetched = Call(worker, Fetch(manager, 256), 12 + 256); });
    while (driver->Counters().heldFetches == 0) std::this_thread::yield();
    // Sent once the counter shows a held fetch, so the stop is certain to find one to fail.
    ASSERT_TRUE(Call(client, Words({7, 4, manager}), 8).ok);
    held.join();
    EXPECT_FALSE(fetched.ok);
    EXPECT_EQ(DWORD(ERROR_OPERATION_ABORTED), fetched.error);
    CloseHandle(worker);
    CloseHandle(client);
}

TEST(DriverHost, DetachFailsHeldFetchesAndLaterCalls) {
    auto driver = kxdriver::Driver::Start();
    ASSERT_TRUE(driver);
    HANDLE h = Open(kxdriver::kDriverPath);
    DWORD manager = driver->CallbackManagerId();
    ASSERT_TRUE(Call(h, Words({7, 5, manager}), 8).ok);
    Exchange fetched;
    std::thread held([&] { fetched = Call(h, Fetch(manager, 64), 12 + 64); });
    while (driver->Counters().heldFetches == 0) std::this_thread::yield();
    // Detaches the driver while the other thread is blocked inside its call; the join below
    // returns only because that fetch is completed.
    driver.reset();
    held.join();
    EXPECT_FALSE(fetched.ok);
    EXPECT_EQ(DWORD(ERROR_OPERATION_ABORTED), fetched.error);
    // The handle outlives its driver: calls on it fail with a general failure, yet it still has to
    // be closed and closes normally.
    Exchange after = Call(h, Words({6, 0, 0}), 8);
    EXPECT_FALSE(after.ok);
    EXPECT_EQ(DWORD(ERROR_GEN_FAILURE), after.error);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(kxdriver::kDriverPath));
}

// Runs a fetch on a thread made with CreateThread, because CancelSynchronousIo needs a Win32
// thread handle. The object is shared with that thread, so it must outlive it, and `result` may be
// read only after waiting for the thread.
struct HeldFetch {
    HANDLE handle;
    DWORD manager;
    Exchange result;
    static DWORD WINAPI Run(LPVOID self) {
        auto* f = static_cast<HeldFetch*>(self);
        f->result = Call(f->handle, Fetch(f->manager, 64), 12 + 64);
        return 0;
    }
};

// CancelSynchronousIo ends a held fetch as an I/O cancel does on Windows; the driver goes on.
TEST(DriverHost, CancelFailsTheHeldFetchOfThatThreadOnly) {
    auto driver = kxdriver::Driver::Start();
    ASSERT_TRUE(driver);
    HANDLE client = Open(kxdriver::kDriverPath);
    DWORD manager = driver->CallbackManagerId();
    ASSERT_TRUE(Call(client, Words({7, 5, manager}), 8).ok);
    // Each fetch has its own file handle as well as its own thread, while the client handle stays
    // free to send the stop.
    HeldFetch first{Open(kxdriver::kDriverPath), manager, {}};
    HeldFetch second{Open(kxdriver::kDriverPath), manager, {}};
    HANDLE one = CreateThread(nullptr, 0, &HeldFetch::Run, &first, 0, nullptr);
    HANDLE two = CreateThread(nullptr, 0, &HeldFetch::Run, &second, 0, nullptr);
    while (driver->Counters().heldFetches < 2) std::this_thread::yield();

    // The cancel names a thread, not a file handle, and the loop above made sure that both fetches
    // were already held.
    EXPECT_TRUE(CancelSynchronousIo(one));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(one, INFINITE));
    EXPECT_FALSE(first.result.ok);
    EXPECT_EQ(DWORD(ERROR_OPERATION_ABORTED), first.result.error);
    // Two were held and one was cancelled, so a cancel that swept up all fetches would show 0
    // here.
    EXPECT_EQ(1u, driver->Counters().heldFetches);  // the other thread's stays held
    EXPECT_FALSE(CancelSynchronousIo(one));         // nothing in flight now
    EXPECT_EQ(DWORD(ERROR_NOT_FOUND), GetLastError());

    // The second fetch would otherwise stay held and the wait on its thread would never end.
    ASSERT_TRUE(Call(client, Words({7, 4, manager}), 8).ok);  // stop
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(two, INFINITE));
    EXPECT_EQ(DWORD(ERROR_OPERATION_ABORTED), second.result.error);
    for (HANDLE h : {one, two, first.handle, second.handle, client}) CloseHandle(h);
}

// A client in another process sees through the diagnostics request what Objects() and
// Counters() show in this one.
TEST(DriverHost, DiagnosticsAnswerTheCountersAndEveryLiveIdWithItsCount) {
    auto driver = kxdriver::Driver::Start();
    ASSERT_TRUE(driver);
    HANDLE h = Open(kxdriver::kDriverPath);
    DWORD manager = driver->CallbackManagerId();
    DWORD root = At(Call(h, Words({6, 0, 0}), 8).reply, 0);
    Call(h, Words({6, 0, 0}), 8);  // a second reference to the root
    DWORD device = At(Call(h, Words({2, 1, root, 0x4B580002, 0}), 8).reply, 4);
    // Registers on the root with value 0 and cookie 1, so that the activity emitted next has a
    // registration to be queued for.
    Bytes reg = Words({7, 0, manager, 0x7D041CC1, 0x11D3705C, 0x5000D282, 0xCA960DDA, 16, 0, 0, 0,
                       0, root, 1, 0});
    ASSERT_EQ(0u, At(Call(h, reg, 8).reply, 0));
    // Five events for one registration put 5 in the queued counter, which is checked below at
    // offset 4.
    ASSERT_EQ(0, driver->EmitActivity(5, root));

    const DWORD kMax = 256;
    // The last two request words are the first entry wanted and the most to return. The reply is a
    // 40-byte head and 24 bytes an entry, so 256 entries need 6184 bytes.
    Exchange d = Call(h, Words({7, 6, manager, 0, kMax}), 40 + 24 * kMax);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(0u, At(d.reply, 0));
    kxdriver::EventCounters c = driver->Counters();
    // Listed in the order of the reply, where the result is at 0 and the seven counters fill
    // offsets 4 to 28. The order has to be kept for the loop below to compare like with like.
    const DWORD counters[] = {c.queued,    c.delivered,     c.pending,    c.dropped,
                              c.discarded, c.registrations, c.heldFetches};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(counters[i], At(d.reply, 4 + 4 * i)) << "counter " << i;
    EXPECT_EQ(5u, At(d.reply, 4));
    std::vector<kxdriver::ObjectInfo> objects = driver->Objects();
    ASSERT_EQ(3u, objects.size());  // the manager, the root and the device
    EXPECT_EQ(objects.size(), At(d.reply, 32));
    // Offset 32 holds how many ids are live and 36 how many entries this reply lists; they agree
    // here because all of them fit.
    ASSERT_EQ(objects.size(), At(d.reply, 36));
    EXPECT_EQ(40 + 24 * objects.size(), d.returned);
    for (size_t i = 0; i < objects.size(); ++i) {
        const kxdriver::ObjectInfo& o = objects[i];
        size_t at = 40 + 24 * i;
        // Six words make the 24-byte entry, in this order; the reference count is the fourth, at
        // offset 12.
        const DWORD expected[] = {o.id,       o.interfaceType, o.wireIface,
                                  o.refCount, o.node,          o.ordinal};
        for (int w = 0; w < 6; ++w)
            EXPECT_EQ(expected[w], At(d.reply, at + 4 * w)) << i << "." << w;
    }
    EXPECT_EQ(root, At(d.reply, 40 + 24));
    // Entry 1 starts at 64 and its count is at 76: the root was asked for twice.
    EXPECT_EQ(2u, At(d.reply, 40 + 24 + 12));
    EXPECT_EQ(device, At(d.reply, 40 + 48));

    // Paging: one entry from the third id on; the live count still counts them all.
    Exchange page = Call(h, Words({7, 6, manager, 2, 1}), 64);
    ASSERT_TRUE(page.ok);
    EXPECT_EQ(3u, At(page.reply, 32));
    EXPECT_EQ(1u, At(page.reply, 36));
    EXPECT_EQ(device, At(page.reply, 40));
    // Starting past the last id is no error: the list is empty and just the 40-byte head is
    // returned.
    Exchange beyond = Call(h, Words({7, 6, manager, 3, 1}), 64);
    EXPECT_EQ(0u, At(beyond.reply, 36));
    EXPECT_EQ(40u, beyond.returned);
    CloseHandle(h);
}

// Two processes on one driver: each handle and process holds its own, and gets it back when it
// closes; the owners request names the caller's own.
TEST(DriverHost, EachProcessHoldsItsOwnAndGetsItBackWhenItsLastHandleCloses) {
    auto driver = kxdriver::Driver::Start();
    ASSERT_TRUE(driver);
    const DWORD manager = driver->CallbackManagerId();
    HANDLE mine = Open(kxdriver::kDriverPath);
    const DWORD root = At(Call(mine, Words({6, 0, 0}), 8).reply, 0);
    const DWORD kOther = 4242;
    // Opens made from here until the reset to 0 count as another process's, which lets one test
    // process play two. `mine` was opened before and keeps the real process id.
    driver->AttributeOpensTo(kOther);
    HANDLE other = Open(kxdriver::kDriverPath);
    HANDLE otherWorker = Open(kxdriver::kDriverPath);
    driver->AttributeOpensTo(0);
    // Both processes get the same root id, each with its own reference, so its count is now 2.
    ASSERT_EQ(root, At(Call(other, Words({6, 0, 0}), 8).reply, 0));
    Bytes reg = Words({7, 0, manager, 0x7D041CC1, 0x11D3705C, 0x5000D282, 0xCA960DDA, 16, 0, 0, 0,
                       0, root, 1, 0});
    ASSERT_EQ(0u, At(Call(other, reg, 8).reply, 0));
    // Starts a source of 100 a second on the worker handle, while the registration above belongs
    // to `other`; the two are given back at different times below.
    ASSERT_EQ(0u, At(Call(otherWorker, Words({7, 2, manager, 1, 100, 0}), 32).reply, 0));
    // Not this process's to take: the other's registration, and a reference beyond its own.
    EXPECT_EQ(DWORD(E_ACCESSDENIED), At(Call(mine, Words({7, 1, manager, 1}), 8).reply, 0));
    EXPECT_EQ(1u, At(Call(mine, Words({3, 2, root, 1}), 8).reply, 0));
    // The id is still live with the other process's reference, but this process has none left, so
    // the release is denied instead of taking a reference that is not its own.
    EXPECT_EQ(DWORD(E_ACCESSDENIED), At(Call(mine, Words({3, 2, root, 1}), 8).reply, 4));

    Exchange owners = Call(otherWorker, Words({7, KX_OWNERS_METHOD, manager, 0, 8}),
                           KX_OWNERS_HEAD_BYTES + 8 * KX_OWNER_ENTRY_BYTES);
    ASSERT_TRUE(owners.ok);
    EXPECT_EQ(5u, At(owners.reply, 4));  // two processes, three handles
    // The caller's process entry comes first, straight after the first 12 bytes, and the caller's
    // handle entry follows it. The list of owners begins after the head.
    const size_t process = 12, handle = 12 + KX_OWNER_ENTRY_BYTES;
    EXPECT_EQ(kOther, At(owners.reply, process + 4 * KxOwnerProcessId));
    EXPECT_EQ(1u, At(owners.reply, process + 4 * KxOwnerReferences));
    EXPECT_EQ(100u, At(owners.reply, process + 4 * KxOwnerActivityRate));
    EXPECT_EQ(1u, At(owners.reply, process + 4 * KxOwnerRegistrations));
    EXPECT_EQ(0u, At(owners.reply, handle + 4 * KxOwnerRegistrations));  // the other handle's
    // This process opened first, so its entry leads the list.
    EXPECT_EQ(DWORD(getpid()), At(owners.reply, KX_OWNERS_HEAD_BYTES + 4 * KxOwnerProcessId));

    CloseHandle(other);  // its registration goes; the process keeps its reference
    EXPECT_EQ(0u, driver->Counters().registrations);
    // The manager and the root remain: references belong to the process, and `otherWorker` is
    // still open.
    ASSERT_EQ(2u, driver->Objects().size());
    CloseHandle(otherWorker);
    // That was the other process's last handle, and `mine` had already released its own reference,
    // so nothing holds the root.
    ASSERT_EQ(1u, driver->Objects().size());  // the root retired with the process
    const kxdriver::ReclaimedCounts r = driver->Reclaimed();
    // Counts what closing the handles gave back. The reference that `mine` released by request is
    // not among them, so this is 1 and not 2.
    EXPECT_EQ(1u, r.references);
    EXPECT_EQ(1u, r.registrations);
    EXPECT_EQ(0u, r.heldFetches);
    EXPECT_EQ(1u, r.activitySources);
    CloseHandle(mine);
}

TEST(DriverHost, ActivitySourceEmitsExactlyAndAtARate) {
    auto driver = kxdriver::Driver::Start();
    ASSERT_TRUE(driver);
    HANDLE h = Open(kxdriver::kDriverPath);
    DWORD manager = driver->CallbackManagerId();
    DWORD root = At(Call(h, Words({6, 0, 0}), 8).reply, 0);
    Bytes reg = Words({7, 0, manager, 0x7D041CC1, 0x11D3705C, 0x5000D282, 0xCA960DDA, 16, 0, 0, 0,
                       0, root, 1, 0});
    ASSERT_EQ(0u, At(Call(h, reg, 8).reply, 0));
    EXPECT_EQ(0, driver->EmitActivity(4, root));
    EXPECT_EQ(4u, driver->Counters().queued);
    // No live object has this id, so the emit is refused.
    EXPECT_EQ(E_INVALIDARG, driver->EmitActivity(1, 0xDEAD00));
    ASSERT_EQ(0, driver->StartActivity(2000));
    while (driver->Counters().queued < 40) std::this_thread::yield();
    EXPECT_EQ(0, driver->StopActivity());
    // A rate above what the driver accepts is refused as a bad argument.
    EXPECT_EQ(E_INVALIDARG, driver->StartActivity(2000000));
    CloseHandle(h);
}

TEST(DriverHost, ManyThreadsOnManyHandles) {
    auto driver = kxdriver::Driver::Start();
    ASSERT_TRUE(driver);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            HANDLE h = Open(kxdriver::kDriverPath);
            // Each round takes two references and gives two back. A thread's own reference keeps
            // its id live until its last release, though the root may retire between rounds and
            // return under a new id.
            for (int i = 0; i < 200; ++i) {
                DWORD root = At(Call(h, Words({6, 0, 0}), 8).reply, 0);
                Call(h, Words({3, 1, root, 1}), 8);
                Call(h, Words({3, 2, root, 1}), 8);
                Call(h, Words({3, 2, root, 1}), 8);
            }
            CloseHandle(h);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(1u, driver->Objects().size());  // every reference came back
}

}  // namespace
