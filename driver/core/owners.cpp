// Who holds what: a handle owner per client handle, a process owner per client process. What a
// client was handed is given back when it goes, whether or not it ended cleanly: its handle's
// registrations and held fetches at that handle's cleanup, its process's references and
// activity source at the cleanup of the process's last handle.
#include "core_state.h"

namespace kxdrv {
namespace {

uint32_t NextNumber(Core& core) {
    uint32_t number = core.nextOwnerNumber++;
    if (core.nextOwnerNumber == 0) core.nextOwnerNumber = 1;
    return number;
}

ProcessOwner* FindProcess(Core& core, uint32_t systemId) {
    for (ProcessOwner* p = core.processes; p; p = p->next) {
        if (!p->host && p->systemId == systemId) return p;
    }
    return nullptr;
}

ProcessOwner* NewProcess(Core& core, uint32_t systemId, bool host) {
    ProcessOwner* p = static_cast<ProcessOwner*>(core.Alloc(sizeof(ProcessOwner)));
    if (!p) return nullptr;
    p->refs = static_cast<uint32_t*>(core.Alloc(sizeof(uint32_t) * 2 * core.nodeCount));
    if (!p->refs) {
        core.Free(p);
        return nullptr;
    }
    p->number = NextNumber(core);
    p->systemId = systemId;
    p->host = host;
    p->activity.target = kNoNode;
    ProcessOwner** end = &core.processes;
    while (*end) end = &(*end)->next;
    *end = p;
    return p;
}

void FreeProcess(Core& core, ProcessOwner* process) {
    for (ProcessOwner** p = &core.processes; *p; p = &(*p)->next) {
        if (*p != process) continue;
        *p = process->next;
        break;
    }
    FreeQueue(core, *process);
    core.Free(process->refs);
    core.Free(process);
}

Owner* NewHandle(Core& core, ProcessOwner& process) {
    Owner* h = static_cast<Owner*>(core.Alloc(sizeof(Owner)));
    if (!h) return nullptr;
    h->process = &process;
    h->number = NextNumber(core);
    Owner** end = &core.handles;
    while (*end) end = &(*end)->next;
    *end = h;
    ++process.handles;
    ++process.records;
    return h;
}

void Cleanup(Core& core, Owner& handle) {
    if (handle.cleaned) return;
    handle.cleaned = true;
    for (Registration** link = &core.registrations; *link;) {
        if ((*link)->handle != &handle) {
            link = &(*link)->next;
            continue;
        }
        EndRegistration(core, link);
        ++core.reclaimed.registrations;
    }
    core.reclaimed.heldFetches += FailHeld(core, handle.process, &handle);
    ProcessOwner& process = *handle.process;
    if (--process.handles) return;
    core.reclaimed.references += GiveBackReferences(core, process);
    if (process.activity.rate) ++core.reclaimed.activitySources;
    SetActivityLocked(core, process, 0, 0);
    process.started = false;
}

void Close(Core& core, Owner* handle) {
    Cleanup(core, *handle);
    for (Owner** h = &core.handles; *h; h = &(*h)->next) {
        if (*h != handle) continue;
        *h = handle->next;
        break;
    }
    ProcessOwner* process = handle->process;
    core.Free(handle);
    if (--process->records == 0 && !process->host) FreeProcess(core, process);
}

}  // namespace

bool OpenHostOwner(Core& core) {
    ProcessOwner* host = NewProcess(core, 0, true);
    core.hostHandle = host ? NewHandle(core, *host) : nullptr;
    return core.hostHandle != nullptr;
}

void FreeOwners(Core& core) {
    while (core.handles) {
        Owner* h = core.handles;
        core.handles = h->next;
        core.Free(h);
    }
    while (core.processes) FreeProcess(core, core.processes);
    core.hostHandle = nullptr;
}

Owner& OwnerOf(Core& core, const Request& request) {
    return request.owner ? *request.owner : *core.hostHandle;
}

Owner* OpenOwner(Core* core, uint32_t processId) {
    Locked hold(*core);
    ProcessOwner* process = FindProcess(*core, processId);
    bool made = !process;
    if (made) process = NewProcess(*core, processId, false);
    if (!process) return nullptr;
    Owner* handle = NewHandle(*core, *process);
    if (!handle && made) FreeProcess(*core, process);
    return handle;
}

void CleanupOwner(Core* core, Owner* owner) {
    {
        Locked hold(*core);
        Cleanup(*core, *owner);
    }
    RunDeferred(*core);
}

void CloseOwner(Core* core, Owner* owner) {
    {
        Locked hold(*core);
        Close(*core, owner);
    }
    RunDeferred(*core);
}

}  // namespace kxdrv
