/*
 * Builds the details text for one node. DescribeNode starts with the path and interface name, then
 * picks a helper by the node's kind. Some helpers ask the driver through the node's interface and
 * turn a failed call into a line of text, so a description always comes back; the others work from
 * the tree alone. LineControlCount reads the line record separately, for the number of sliders.
 */
#include "object_details.h"

#include <stdio.h>

namespace kxpanel {
namespace {

std::wstring Format(const wchar_t* format, ...) {
    wchar_t text[256];
    va_list args;
    va_start(args, format);
    vswprintf(text, sizeof text / sizeof text[0], format, args);
    va_end(args);
    return text;
}

std::wstring Failed(HRESULT hr) {
    return Format(L"The driver did not answer: 0x%08lX", static_cast<unsigned long>(hr));
}

// The line record's label: 21 words of text, NUL-padded.
std::wstring LineLabel(const KxRecord29& record) {
    const char* text = reinterpret_cast<const char*>(&record.values[8]);
    std::wstring label;
    // Stops at the first NUL or after 84 bytes, so a label that fills its space needs no
    // terminator. The BYTE cast keeps characters above 0x7F from being sign-extended.
    for (size_t i = 0; i < 21 * 4 && text[i]; ++i) label += wchar_t(BYTE(text[i]));
    return label.empty() ? L"(none)" : label;
}

std::wstring MixerLine(const AdapterTree& tree, int node) {
    KxRecord29 record{};  // op 0 reads
    HRESULT hr = tree.As<IDrvBMixerLine>(node)->Slot3(&record);
    if (FAILED(hr)) return Failed(hr);
    const DWORD* v = record.values;
    // Word 5 is the source line's number plus one, with 0 for no source: 3 reads as line2.
    std::wstring source = v[5] ? Format(L"line%lu", v[5] - 1) : L"none";
    return Format(L"Line %lu, %ls, %lu channels, %lu controls\r\n", v[1],
                  v[2] ? L"input" : L"master", v[3], v[4]) +
           Format(L"Routed from: %ls    Gain: 0x%lX    Changes: %lu\r\n", source.c_str(), v[6],
                  v[7]) +
           L"Label: " + LineLabel(record);
}

std::wstring Mixer(const AdapterTree& tree, int node) {
    KxRecord13 record{};  // op 0 reads
    HRESULT hr = tree.As<IDrvBMixer>(node)->Slot3(&record);
    if (FAILED(hr)) return Failed(hr);
    return Format(L"%lu lines, of device %lu (serial 0x%08lX)", record.values[1], record.values[2],
                  record.values[3]);
}

std::wstring Remote(const AdapterTree& tree, int node) {
    DWORD state = 0;
    HRESULT hr = tree.As<IDrvRemote>(node)->Slot3(&state);
    if (FAILED(hr)) return Failed(hr);
    return Format(L"State word: 0x%08lX", state);
}

std::wstring Channel(const AdapterTree& tree, int node) {
    KxChannelTriple format{};
    HRESULT hr = tree.As<IDrvChannel>(node)->Slot3(&format);
    if (FAILED(hr)) return Failed(hr);
    return Format(L"\"%ls\": %lu Hz, %lu bits, %u channels", tree.nodes()[node].name.c_str(),
                  format.value1, format.value2, unsigned(format.flag));
}

std::wstring Children(const AdapterTree& tree, int node) {
    size_t children = 0;
    // Counts direct children only; each comparison adds 0 or 1.
    for (const AdapterNode& n : tree.nodes()) children += n.parent == node;
    return Format(L"%u objects below it", unsigned(children));
}

}  // namespace

std::wstring DescribeNode(const AdapterTree& tree, int node) {
    // The index isn't checked here, so the caller must pass a valid one, as MainWindow::Select
    // does.
    const AdapterNode& n = tree.nodes()[node];
    std::wstring text = n.path + L"\r\n" + n.interfaceName + L"\r\n\r\n";
    switch (n.kind) {
        case NodeKind::kMixerLine:
            return text + MixerLine(tree, node);
        case NodeKind::kBMixer:
            return text + Mixer(tree, node);
        case NodeKind::kRemote:
            return text + Remote(tree, node);
        case NodeKind::kChannel:
            return text + Channel(tree, node);
        case NodeKind::kAdapter:
        case NodeKind::kDevice:
        case NodeKind::kUnitMgr:
        case NodeKind::kChannelMgr:
            return text + Children(tree, node);
        default:
            return text + L"Reach its methods with kxctl call " + n.path + L".";
    }
}

int LineControlCount(const AdapterTree& tree, int line) {
    KxRecord29 record{};
    // A failure gives 0, which hides the sliders. Word 4 is the same count that MixerLine prints.
    if (FAILED(tree.As<IDrvBMixerLine>(line)->Slot3(&record))) return 0;
    return int(record.values[4]);
}

}  // namespace kxpanel
