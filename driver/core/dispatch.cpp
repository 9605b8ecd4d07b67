// One request: its framing checked against its row, its object addressed, its handler run
// under the core lock.
#include "core.h"
#include "interfaces.h"
#include "method_table.h"

namespace kxdrv {
namespace {

bool Overlaps(const Request& r) {
    const uint8_t* in = static_cast<const uint8_t*>(r.in);
    const uint8_t* out = static_cast<const uint8_t*>(r.out);
    return in < out + r.outLength && out < in + r.inLength;
}

void WriteError(Writer& out, const MethodRow* row, int32_t hr) {
    if (row && row->countFirst) {
        out.u32(0, 0);
        out.u32(4, uint32_t(hr));
    } else {
        out.u32(0, uint32_t(hr));
    }
}

// Resolves the addressed object for the table's addressing rule.
int32_t Address(Core& core, const InterfaceTable& table, uint32_t id, Node** node, uint32_t* slot) {
    *node = nullptr;
    *slot = kPrimarySlot;
    switch (table.addressing) {
        case Addressing::None:
            return id == 0 ? kS_OK : kE_INVALIDARG;
        case Addressing::Any:
            return kS_OK;
        case Addressing::Manager: {
            Node* n = FindId(core, id, slot);
            if (!n || NodeIndex(core, n) != core.managerNode || *slot != kPrimarySlot) {
                return kE_INVALIDARG;
            }
            *node = n;
            return kS_OK;
        }
        case Addressing::Primary: {
            Node* n = FindTyped(core, id, table.interfaceType, kNoNode);
            if (!n) return kE_INVALIDARG;
            *node = n;
            return kS_OK;
        }
    }
    return kE_INVALIDARG;
}

Outcome Dispatch(Core& core, const Request& request, const Reader& in, uint8_t* out) {
    Owner& owner = OwnerOf(core, request);
    if (owner.cleaned) return Outcome{Status::Failed, DeviceError::Closed, 0};
    Writer writer(out, request.outLength);
    Outcome done{Status::Done, DeviceError::None, 4};
    if (in.length() < kHeaderBytes) {
        WriteError(writer, nullptr, kE_INVALIDARG);
        return done;
    }
    const InterfaceTable* table = FindTable(in.u32(0));
    const MethodRow* row = table ? FindRow(*table, in.u32(4)) : nullptr;
    if (!row) {
        WriteError(writer, nullptr, kE_INVALIDARG);
        return done;
    }
    uint32_t requestLength = 0;
    uint32_t replyLength = row->replyBase;
    bool measured = MeasureRow(*row, in, &requestLength, &replyLength);
    // A request that cannot be measured still gets its error back: the reply counts at least
    // what WriteError writes (a measured row has no base length to fall back on).
    const uint32_t errorLength = row->countFirst ? 8 : 4;
    if (!measured) replyLength = row->replyBase > errorLength ? row->replyBase : errorLength;
    done.written = replyLength < request.outLength ? replyLength : request.outLength;
    writer.zero(0, done.written);
    if (!measured || requestLength != in.length()) {
        WriteError(writer, row, kE_INVALIDARG);
        return done;
    }
    Node* node;
    uint32_t slot;
    int32_t hr = Address(core, *table, in.u32(8), &node, &slot);
    if (hr < 0) {
        WriteError(writer, row, hr);
        return done;
    }
    Call call{core,    in,    writer,       node,  slot, replyLength,
              request, owner, done.written, false, false};
    hr = row->handler(call);
    if (call.pending) return Outcome{Status::Pending, DeviceError::None, 0};
    if (hr < 0 || !row->countFirst) WriteError(writer, row, hr);
    if (call.aborted) return Outcome{Status::Failed, DeviceError::Aborted, 0};
    done.written = call.written;
    return done;
}

}  // namespace

Outcome Process(Core* core, const Request& request) {
    if (request.code != IOCTL_PROXY_CALL) {
        return Outcome{Status::Failed, DeviceError::UnknownCode, 0};
    }
    if (request.outLength < 4 || !request.out) {
        return Outcome{Status::Failed, DeviceError::BufferTooSmall, 0};
    }
    const uint8_t* in = static_cast<const uint8_t*>(request.in);
    uint32_t inLength = in ? request.inLength : 0;
    void* copy = nullptr;
    if (inLength && Overlaps(request)) {
        copy = core->Alloc(inLength);
        if (!copy) {
            Writer(static_cast<uint8_t*>(request.out), request.outLength).u32(0, kE_OUTOFMEMORY);
            return Outcome{Status::Done, DeviceError::None, 4};
        }
        memcpy(copy, in, inLength);
        in = static_cast<const uint8_t*>(copy);
    }
    Outcome outcome;
    {
        Locked hold(*core);
        outcome =
            Dispatch(*core, request, Reader(in, inLength), static_cast<uint8_t*>(request.out));
    }
    core->Free(copy);
    RunDeferred(*core);
    return outcome;
}

}  // namespace kxdrv
