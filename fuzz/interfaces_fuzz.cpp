// The reply side of every method of every interface, through the public COM interfaces as a
// client calls them, the class factory's included. The driver answers every exchange from the input
// (any bytes, any length, a failed device call); a step may also refuse device opens or fail an
// allocation. A run starts from the class factory's root object and calls methods, chosen by the
// input, of the objects it holds, with arguments of the kinds each method takes (kxctl's table of
// every slot); the interfaces that methods and QueryInterface hand out join the objects it holds.
// At the end everything is released, and nothing may be left: no proxy, no block, no handle,
// no object count.
#include <kxdevice.h>
#include <kestrix/com_ref.h>
#include <kestrix/protocol.h>

#include <string.h>

#include <memory>
#include <mutex>
#include <vector>

#include "callback/callback_manager.h"
#include "method_table.h"
#include "proxy/interface_table.h"
#include "proxy/proxy_table.h"
#include "harness/fuzz_check.h"
#include "harness/allocation_failure.h"
#include "harness/input_answers.h"
#include "harness/server_run.h"

using namespace kxfuzz;
using kxctl::ArgCell;
using kxctl::ArgKind;
using kxctl::ArgRow;
using kxctl::InterfaceTable;
using kxctl::MethodRow;
using kxtest::Answer;
using kxtest::Exchange;
using kxtest::ScriptedDevice;

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* out);
STDAPI DllCanUnloadNow(void);

namespace {

constexpr DWORD kFetch = 3;
constexpr DWORD kMaxSteps = 48;
constexpr IID kForeignIid = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
void* const kUnwritten = reinterpret_cast<void*>(0xDEADBEEF);

// A client's sink. The worker's fetches all fail here, so it never hears an event.
struct NullSink : kestrix::EventSinkBase {
    HRESULT STDMETHODCALLTYPE OnEvent(DWORD, DWORD, DWORD) override { return S_OK; }
};

struct Held {
    IUnknown* object;
    const InterfaceTable* table;  // null: an interface with no methods of its own for clients
};

class InterfacesRun {
  public:
    InterfacesRun(const uint8_t* data, size_t size) : in_(data, size) {}

    void Go(ScriptedDevice& device) {
        ServerRun run(device, [this](const Exchange& r) {
            // The worker's fetch fails at once: it would otherwise race the client for input.
            if (r.WireIface() == KxWireCallbackManager && r.Method() == kFetch) {
                return Answer::Fail(ERROR_OPERATION_ABORTED);
            }
            std::lock_guard<std::mutex> hold(inputLock_);
            Answer answer = ArbitraryAnswer(in_, r.replyLength);
            const bool countChange = r.WireIface() == KxWireRemoteUnknown && r.Method() != 0;
            if (!countChange) answers_.push_back(answer);
            return answer;
        });

        CreateRoot(IID_IClassFactory, nullptr, IID_IDrvAdapterMgr);
        for (DWORD step = 0; step < kMaxSteps && !Empty(); ++step) Step(device);
        for (const Held& h : held_) h.object->Release();
        held_.clear();
        for (; serverLocks_; --serverLocks_) LockServer(FALSE);

        run.Finish();
        KX_FUZZ_CHECK(DllCanUnloadNow() == S_OK);
    }

  private:
    bool Empty() {
        std::lock_guard<std::mutex> hold(inputLock_);
        return in_.empty();
    }
    DWORD U8() {
        std::lock_guard<std::mutex> hold(inputLock_);
        return in_.U8();
    }
    DWORD U32() {
        std::lock_guard<std::mutex> hold(inputLock_);
        return in_.U32();
    }
    DWORD Below(DWORD n) {
        std::lock_guard<std::mutex> hold(inputLock_);
        return in_.Below(n);
    }
    // Small values (indexes, cookies) as often as any value.
    DWORD Word() {
        DWORD mode = U8();
        return mode < 0x80 ? mode % 16 : U32();
    }
    // A block of the caller's memory, of exactly its length, filled from the input.
    BYTE* Storage(size_t bytes) {
        storage_.push_back(
            CallerBlock{std::unique_ptr<BYTE[]>(new BYTE[bytes ? bytes : 1]), bytes, {}, false});
        BYTE* block = storage_.back().bytes.get();
        std::lock_guard<std::mutex> hold(inputLock_);
        in_.Fill(block, bytes);
        return block;
    }

    // The methods an object is called with are those of its class: the factory hands out the
    // live proxy of an id whatever IID was asked, so a driver that answers an id already held
    // under another interface gets that proxy back as the interface asked for.
    void Hold(void* object) {
        kx::ProxyEntry entry;
        const DWORD typeCode =
            kx::CopyEntryOfProxy(object, &entry) ? entry.typeCode : DWORD(KxTypeNone);
        const InterfaceTable* methods = nullptr;
        for (const InterfaceTable& t : kxctl::Interfaces()) {
            if (kx::TypeCodeFromIid(*t.iid) == typeCode) methods = &t;
        }
        held_.push_back(Held{static_cast<IUnknown*>(object), methods});
    }

    const IID& ChooseIid() {
// IUnknown, every listed interface, then two that no proxy serves.
#define KX_LISTED_IID_ADDRESS(stem, ...) , &IID_I##stem
        static const IID* const kIids[] = {&IID_IUnknown KX_INTERFACE_LIST(KX_LISTED_IID_ADDRESS),
                                           &IID_ICallbackManagerKeepAlive, &kForeignIid};
#undef KX_LISTED_IID_ADDRESS
        return *kIids[Below(sizeof kIids / sizeof *kIids)];
    }

    // A class factory asked for `factoryIid` creates `iid` (with `outer`): on failure it leaves
    // the caller's variable alone (a refusal) or null, on success it gives a proxy.
    void CreateRoot(const IID& factoryIid, IUnknown* outer, const IID& iid) {
        IClassFactory* factory = nullptr;
        if (FAILED(
                DllGetClassObject(CLSID_Kestrix, factoryIid, reinterpret_cast<void**>(&factory)))) {
            return;
        }
        void* root = kUnwritten;
        const HRESULT hr = factory->CreateInstance(outer, iid, &root);
        KX_FUZZ_CHECK(SUCCEEDED(hr) ? root != nullptr && root != kUnwritten
                                    : root == nullptr || root == kUnwritten);
        if (SUCCEEDED(hr)) Hold(root);
        factory->Release();
    }

    void LockServer(BOOL lock) {
        IClassFactory* factory = nullptr;
        KX_FUZZ_CHECK(SUCCEEDED(DllGetClassObject(CLSID_Kestrix, IID_IClassFactory,
                                                  reinterpret_cast<void**>(&factory))));
        factory->LockServer(lock);
        factory->Release();
    }

    void FactoryStep() {
        const DWORD mode = U8();
        if (mode & 0x08) {
            LockServer(TRUE);
            ++serverLocks_;
        }
        IUnknown* outer = (mode & 0x02) && !held_.empty() ? held_[0].object : nullptr;
        CreateRoot((mode & 0x01) ? IID_IUnknown : IID_IClassFactory, outer,
                   (mode & 0x04) ? ChooseIid() : IID_IDrvAdapterMgr);
    }

    void Step(ScriptedDevice& device) {
        const DWORD op = U8();
        if (held_.empty() || op % 8 == 2) {
            FactoryStep();
            return;
        }
        const DWORD index = Below(DWORD(held_.size()));
        Held target = held_[index];
        switch (op % 8) {
            case 0:
                held_.erase(held_.begin() + index);
                target.object->Release();
                return;
            case 1:
                target.object->AddRef();
                held_.push_back(target);
                return;
            default:
                break;
        }
        device.RefuseOpens(op & 0x80);
        const DWORD failAt = (op & 0x40) ? 1 + Below(3) : 0;
        if (!target.table) {
            CallMethod(target.object, kxctl::Interfaces()[0], 0, failAt);  // QueryInterface
        } else {
            CallMethod(target.object, *target.table, Below(DWORD(target.table->methods.size())),
                       failAt);
        }
        device.RefuseOpens(false);
        storage_.clear();
    }

    // The element count of each counted list: mostly small, sometimes one no record can hold
    // (the call must refuse it before touching the list).
    DWORD ChooseCount(ArgKind listKind, bool* refused) {
        const DWORD mode = U8();
        *refused = mode >= 0xF0;
        if (!*refused) return Below(mode < 0xC0 ? 64 : 2048);
        return listKind == ArgKind::WordList ? 0x40000000 | U32() : 0xFFFFFFF0 | Below(16);
    }

    void CallMethod(IUnknown* object, const InterfaceTable& table, DWORD methodIndex,
                    DWORD failAt) {
        const MethodRow& method = table.methods[methodIndex];
        const size_t n = method.args.size();
        std::vector<ArgCell> cells(n + 1);
        std::vector<DWORD> counts(n, 0);
        std::vector<bool> refused(n, false);
        for (const ArgRow& arg : method.args) {
            if (arg.kind == ArgKind::Count) {
                bool huge = false;
                counts[arg.target] = ChooseCount(method.args[arg.target].kind, &huge);
                refused[arg.target] = huge;
            }
        }
        std::vector<void**> yields;
        for (size_t i = 0; i < n; ++i) {
            const ArgRow& arg = method.args[i];
            ArgCell& cell = cells[i];
            switch (arg.kind) {
                case ArgKind::U32:
                    cell.word = Word();
                    break;
                case ArgKind::U32Ref:
                case ArgKind::U32Out:
                    cell.pointer = Storage(4);
                    break;
                case ArgKind::U8Ref:
                    cell.pointer = Storage(1);
                    break;
                case ArgKind::Words:
                    cell.pointer = Storage(4 * arg.size);
                    break;
                case ArgKind::Bytes:
                    cell.pointer = Storage(arg.size);
                    break;
                case ArgKind::WordList:
                case ArgKind::ByteList: {
                    const size_t unit = arg.kind == ArgKind::WordList ? 4 : 1;
                    if (refused[i]) {
                        cell.pointer = Storage(16);
                    } else if (counts[i] || U8() & 1) {
                        cell.pointer = Storage(unit * counts[i]);
                    }
                    break;
                }
                case ArgKind::Count:
                    cell.word = counts[arg.target];
                    break;
                case ArgKind::Text: {
                    const DWORD length = Below(24);
                    BYTE* text = Storage(length + 1);
                    text[length] = 0;
                    cell.pointer = text;
                    break;
                }
                case ArgKind::Iid: {
                    auto* iid = reinterpret_cast<IID*>(Storage(sizeof(IID)));
                    *iid = ChooseIid();
                    cell.pointer = iid;
                    break;
                }
                case ArgKind::Object: {
                    // A held object, null, or a pointer the server never handed out.
                    static NullSink stranger;
                    const DWORD pick = Below(DWORD(held_.size()) + 2);
                    cell.pointer = pick < held_.size()    ? static_cast<void*>(held_[pick].object)
                                   : pick == held_.size() ? nullptr
                                                          : &stranger;
                    break;
                }
                case ArgKind::Yield: {
                    auto** out = reinterpret_cast<void**>(Storage(sizeof(void*)));
                    storage_.back().yield = true;
                    *out = kUnwritten;
                    cell.pointer = out;
                    yields.push_back(out);
                    break;
                }
                case ArgKind::Sink: {
                    static NullSink sink;
                    cell.pointer = U8() % 8 ? &sink : nullptr;
                    break;
                }
                case ArgKind::Triple:
                    cell.pointer = Storage(sizeof(KxChannelTriple));
                    break;
            }
        }

        for (CallerBlock& b : storage_) b.before.assign(b.bytes.get(), b.bytes.get() + b.size);
        {
            std::lock_guard<std::mutex> hold(inputLock_);
            answers_.clear();
        }
        FailAllocationOnThisThread(failAt);
        const HRESULT hr = table.ThunkOf(method).call(object, cells.data());
        FailAllocationOnThisThread(0);
        CheckFailedDeviceCall(method, hr);

        for (void** yield : yields) {
            void* out = *yield;
            // A method that yields an interface writes the caller's variable in every case, null
            // on every failure (IDrvUnitMgr Slot7 may also succeed with null).
            KX_FUZZ_CHECK(out != kUnwritten);
            KX_FUZZ_CHECK(SUCCEEDED(hr) || out == nullptr);
            if (out) Hold(out);
        }
    }

    // A method whose own exchange the device call failed returns that failure and copies
    // nothing back: the caller's memory is as it was, but for a yielded interface, now null.
    // The sink methods go to the callback manager, whose start message may come first.
    void CheckFailedDeviceCall(const MethodRow& method, HRESULT hr) {
        if (strstr(method.name, "Sink")) return;
        Answer first;
        {
            std::lock_guard<std::mutex> hold(inputLock_);
            if (answers_.empty() || !answers_[0].fail) return;
            first = answers_[0];
        }
        KX_FUZZ_CHECK(hr == (first.error ? HRESULT_FROM_WIN32(first.error) : E_FAIL));
        for (const CallerBlock& b : storage_) {
            if (!b.yield && b.size)
                KX_FUZZ_CHECK(memcmp(b.before.data(), b.bytes.get(), b.size) == 0);
        }
    }

    std::mutex inputLock_;
    FuzzInput in_;
    std::vector<Held> held_;
    struct CallerBlock {
        std::unique_ptr<BYTE[]> bytes;
        size_t size;
        std::vector<BYTE> before;  // as the call found it
        bool yield = false;        // an interface output (checked by itself)
    };
    std::vector<CallerBlock> storage_;
    // The device's answers on the client's thread, in order, but for remote AddRef and Release
    // (whose failure no caller sees): the first is the answer to the method's own exchange.
    std::vector<Answer> answers_;
    DWORD serverLocks_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScriptedDevice* device = new ScriptedDevice;  // attached for the life of the process
    InterfacesRun run(data, size);
    run.Go(*device);
    return 0;
}
