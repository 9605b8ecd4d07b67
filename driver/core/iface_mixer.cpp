// IDrvBMixer (9) and IDrvBMixerLine (10). A line's controls are records of 12 u32; routing
// one line into another and changing a control notify the line's registrations.
#include "method_table.h"

namespace kxdrv {
namespace {

uint32_t Self(const Call& call) {
    return NodeIndex(call.core, call.node);
}

Node* LineOfMixer(Call& call, uint32_t id) {
    return FindTyped(call.core, id, KxTypeBMixerLine, Self(call));
}

// Slot3: {u32 op; 3 u32; 9 master words}: op 1 stores the master words, every op answers
// {op, line count, device index, device serial, master words}.
int32_t MixerInfo(Call& call) {
    MixerState* s = StateOf<MixerState>(*call.node);
    uint32_t op = call.in.u32(12);
    if (op > 1) return kE_INVALIDARG;
    if (op == 1) ReadWords(call, 28, s->master, 9);
    Node& device = call.core.nodes[call.node->parent];
    const uint32_t head[] = {op, CountChildren(call.core, Self(call), KxTypeBMixerLine),
                             device.ordinal, StateOf<DeviceState>(device)->serial};
    WriteWords(call, 4, head, 4);
    WriteWords(call, 20, s->master, 9);
    return kS_OK;
}

// Slot4: line by index.
int32_t LineByIndex(Call& call) {
    uint32_t line = FindChild(call.core, Self(call), KxTypeBMixerLine, call.in.u32(12));
    if (line == kNoNode) return kE_INVALIDARG;
    return YieldNode(call, line, kPrimarySlot, 4);
}

// Routes line B into line A (B = 0: disconnects A).
int32_t Route(Call& call, Node* a, uint32_t sourceId) {
    Node* b = sourceId ? LineOfMixer(call, sourceId) : nullptr;
    if (sourceId && !b) return kE_INVALIDARG;
    MixerLineState* s = StateOf<MixerLineState>(*a);
    s->source = b ? b->ordinal + 1 : 0;
    ++s->changes;
    Notify(call.core, NodeIndex(call.core, a), KxEventLineRoute, s->source);
    return kS_OK;
}

// Slot5: {A, B}: route B into A.
int32_t Connect(Call& call) {
    Node* a = LineOfMixer(call, call.in.u32(12));
    return a ? Route(call, a, call.in.u32(16)) : kE_INVALIDARG;
}

// Slot6: {A}: the line routed into A.
int32_t SourceOf(Call& call) {
    Node* a = LineOfMixer(call, call.in.u32(12));
    if (!a) return kE_INVALIDARG;
    uint32_t source = StateOf<MixerLineState>(*a)->source;
    if (!source) return kE_NOTFOUND;
    return YieldNode(call, FindChild(call.core, Self(call), KxTypeBMixerLine, source - 1),
                     kPrimarySlot, 4);
}

// Slot7: {A, B, gain, 12 u32}: route B into A at that gain, the 12 u32 becoming A's control 0.
int32_t ConnectWithControl(Call& call) {
    Node* a = LineOfMixer(call, call.in.u32(12));
    if (!a) return kE_INVALIDARG;
    int32_t hr = Route(call, a, call.in.u32(16));
    if (hr < 0) return hr;
    MixerLineState* s = StateOf<MixerLineState>(*a);
    s->routeGain = call.in.u32(20);
    ReadWords(call, 24, s->control[0], 12);
    Notify(call.core, NodeIndex(call.core, a), KxEventLineControl, 0);
    return kS_OK;
}

// Line Slot3: {op; 28 u32}: op 1 stores the 21 label words; every op answers {op, index,
// type, channels, controls, source, gain, changes, label}.
int32_t LineInfo(Call& call) {
    MixerLineState* s = StateOf<MixerLineState>(*call.node);
    uint32_t op = call.in.u32(12);
    if (op > 1) return kE_INVALIDARG;
    if (op == 1) ReadWords(call, 12 + 4 * 8, s->label, 21);
    const uint32_t head[] = {op,
                             call.node->ordinal,
                             call.node->ordinal == 0 ? 0u : 1u,
                             2,
                             kLineControls,
                             s->source,
                             s->routeGain,
                             s->changes};
    WriteWords(call, 4, head, 8);
    WriteWords(call, 4 + 4 * 8, s->label, 21);
    return kS_OK;
}

// Line Slot4: {control; 12 u32 ignored}: the control's record.
int32_t GetControl(Call& call) {
    uint32_t control = call.in.u32(12);
    if (control >= kLineControls) return kE_INVALIDARG;
    WriteWords(call, 4, StateOf<MixerLineState>(*call.node)->control[control], 12);
    return kS_OK;
}

// Line Slot5: {control; 12 u32}: sets the control's record.
int32_t SetControl(Call& call) {
    uint32_t control = call.in.u32(12);
    if (control >= kLineControls) return kE_INVALIDARG;
    MixerLineState* s = StateOf<MixerLineState>(*call.node);
    ReadWords(call, 16, s->control[control], 12);
    ++s->changes;
    Notify(call.core, Self(call), KxEventLineControl, control);
    return kS_OK;
}

// Line Slot6: {control; op; 188 u32}: op 1 stores the control's details; answers {op, details}.
int32_t ControlDetails(Call& call) {
    uint32_t control = call.in.u32(12);
    uint32_t op = call.in.u32(16);
    if (control >= kLineControls || op > 1) return kE_INVALIDARG;
    MixerLineState* s = StateOf<MixerLineState>(*call.node);
    if (op == 1) ReadWords(call, 20, s->details[control], 188);
    call.out.u32(4, op);
    WriteWords(call, 8, s->details[control], 188);
    return kS_OK;
}

// Line Slot9: back to the defaults: controls, routing and gain.
int32_t ResetLine(Call& call) {
    MixerLineState* s = StateOf<MixerLineState>(*call.node);
    uint32_t changes = s->changes + 1;
    memset(s, 0, sizeof *s);
    InitState(*call.node);
    s->changes = changes;
    Notify(call.core, Self(call), KxEventLineReset, 0);
    return kS_OK;
}

const MethodRow kMixerRows[] = {
    Fixed(0, 20, 8, LineByIndex),        Fixed(1, 20, 8, Connect),
    Fixed(2, 20, 8, SourceOf),           Fixed(3, 64, 56, MixerInfo),
    Fixed(4, 72, 8, ConnectWithControl),
};
const MethodRow kLineRows[] = {
    Fixed(0, 128, 120, LineInfo),       Fixed(1, 64, 52, GetControl), Fixed(2, 64, 8, SetControl),
    Fixed(3, 772, 760, ControlDetails), Fixed(6, 12, 8, ResetLine),
};

}  // namespace

const InterfaceTable kDrvBMixerTable =
    Table(KxTypeBMixer, Addressing::Primary, kMixerRows, sizeof(MixerState));
const InterfaceTable kDrvBMixerLineTable =
    Table(KxTypeBMixerLine, Addressing::Primary, kLineRows, sizeof(MixerLineState));

}  // namespace kxdrv
