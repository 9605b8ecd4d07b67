#include "call_args.h"

#include <stdio.h>
#include <string.h>

#include "args.h"
#include "failure.h"

namespace kxctl {
namespace {

uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

std::vector<uint32_t> WordsOf(const std::vector<uint8_t>& bytes, size_t count) {
    std::vector<uint32_t> words(count);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (count) memcpy(words.data(), bytes.data(), count * 4);
    return words;
}

// Room for at least one u32, so that an empty list still passes a valid pointer.
void Reserve(std::vector<uint8_t>& bytes, size_t size) {
    // The zero fill matters too: a fixed-size argument given fewer values than it holds ends in
    // zeros.
    bytes.assign(size < 4 ? 4 : size, 0);
}

}  // namespace

IID ParseIid(const std::string& text) {
    if (const InterfaceTable* i = FindInterface(text)) return *i->iid;
    if (text == "IUnknown") return IID_IUnknown;
    if (text == "ICallbackManager") return IID_ICallbackManager;
    unsigned v[11];
    char tail;
    // 38 characters are 32 hex digits, 4 hyphens and 2 braces. The sscanf result must be exactly
    // 11, since a character after the closing brace would fill tail and make it 12.
    if (text.size() == 38 &&
        sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%c", &v[0], &v[1], &v[2],
               &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &tail) == 11) {
        IID iid;
        iid.Data1 = v[0];
        iid.Data2 = uint16_t(v[1]);
        iid.Data3 = uint16_t(v[2]);
        // Fields 3 to 10 are the eight single bytes, so b = 7 reads v[10].
        for (int b = 0; b < 8; ++b) iid.Data4[b] = uint8_t(v[3 + b]);
        return iid;
    }
    throw UsageError("'" + text + "' is neither an interface name nor an IID {xxxxxxxx-...}");
}

CallFrame::CallFrame(const MethodRow& method, const std::vector<std::string>& values,
                     const CallEnvironment& environment)
    : method_(method), stores_(method.args.size()), cells_(method.args.size()) {
    size_t given = 0;
    for (const ArgRow& arg : method.args) given += IsGiven(arg) ? 1 : 0;
    if (values.size() != given) {
        std::string signature = Signature(method);
        throw UsageError(std::string(method.name) + " takes " + std::to_string(given) +
                         " argument" + (given == 1 ? "" : "s") +
                         (signature.empty() ? "" : " (" + signature + ")") + ", got " +
                         std::to_string(values.size()));
    }
    size_t next = 0;
    for (size_t i = 0; i < method.args.size(); ++i) {
        const ArgRow& arg = method.args[i];
        Store& store = stores_[i];
        ArgCell& cell = cells_[i];
        const std::string value = IsGiven(arg) ? values[next++] : std::string();
        const std::string what = std::string(method.name) + " " + arg.name;
        switch (arg.kind) {
            case ArgKind::U32:
                cell.word = ParseU32(value, what);
                break;
            case ArgKind::U32Ref:
            case ArgKind::U32Out: {
                uint32_t v = arg.kind == ArgKind::U32Ref ? ParseU32(value, what) : 0;
                Reserve(store.bytes, 4);
                memcpy(store.bytes.data(), &v, 4);
                break;
            }
            case ArgKind::U8Ref:
                Reserve(store.bytes, 1);
                store.bytes[0] = uint8_t(ParseU32Max(value, 0xFF, what));
                break;
            case ArgKind::Words:
            case ArgKind::WordList: {
                std::vector<uint32_t> words = ParseWordList(value, what);
                if (arg.kind == ArgKind::Words && words.size() > arg.size) {
                    throw UsageError(what + ": at most " + std::to_string(arg.size) + " values");
                }
                size_t count = arg.kind == ArgKind::Words ? arg.size : words.size();
                Reserve(store.bytes, count * 4);
                if (!words.empty()) memcpy(store.bytes.data(), words.data(), words.size() * 4);
                store.elements = uint32_t(count);
                break;
            }
            case ArgKind::Bytes:
            case ArgKind::ByteList: {
                std::vector<uint8_t> bytes = ParseBytes(value, what);
                if (arg.kind == ArgKind::Bytes && bytes.size() > arg.size) {
                    throw UsageError(what + ": at most " + std::to_string(arg.size) + " bytes");
                }
                size_t count = arg.kind == ArgKind::Bytes ? arg.size : bytes.size();
                Reserve(store.bytes, count);
                if (!bytes.empty()) memcpy(store.bytes.data(), bytes.data(), bytes.size());
                store.elements = uint32_t(count);
                break;
            }
            case ArgKind::Count:
                break;  // filled below, once its target is parsed
            case ArgKind::Text:
                if (value.find('\0') != std::string::npos) throw UsageError(what + ": NUL in text");
                store.bytes.assign(value.begin(), value.end());
                store.bytes.push_back(0);
                break;
            case ArgKind::Iid:
                store.iid = ParseIid(value);
                cell.pointer = &store.iid;
                break;
            case ArgKind::Object:
                cell.pointer = value == "null" ? nullptr : environment.resolve(value);
                break;
            case ArgKind::Yield:
                cell.pointer = &store.object;
                break;
            case ArgKind::Sink:
                cell.pointer = environment.sink;
                break;
            case ArgKind::Triple: {
                std::vector<uint32_t> words = ParseWordList(value, what);
                if (words.size() != 3) throw UsageError(what + ": give u32,u32,u8");
                if (words[2] > 0xFF) throw UsageError(what + ": the third value is a u8");
                KxChannelTriple triple{words[0], words[1], uint8_t(words[2])};
                Reserve(store.bytes, sizeof triple);
                memcpy(store.bytes.data(), &triple, sizeof triple);
                break;
            }
        }
        if (!store.bytes.empty()) cell.pointer = store.bytes.data();
    }
    for (size_t i = 0; i < method.args.size(); ++i) {
        if (method.args[i].kind == ArgKind::Count) {
            cells_[i].word = stores_[size_t(method.args[i].target)].elements;
        }
    }
}

CallFrame::~CallFrame() {
    if (IUnknown* object = yielded()) object->Release();
}

// Looks at the first Yield argument only and adds no reference, so a caller that wants to keep the
// object past the frame must take its own.
IUnknown* CallFrame::yielded() const {
    for (size_t i = 0; i < method_.args.size(); ++i) {
        if (method_.args[i].kind == ArgKind::Yield)
            return static_cast<IUnknown*>(stores_[i].object);
    }
    return nullptr;
}

std::vector<CallFrame::Output> CallFrame::Outputs(uint32_t idOfYield) const {
    std::vector<Output> outputs;
    for (size_t i = 0; i < method_.args.size(); ++i) {
        const ArgRow& arg = method_.args[i];
        const Store& store = stores_[i];
        if (arg.dir == Dir::In) continue;
        Output out{arg.name, "", Json()};
        switch (arg.kind) {
            case ArgKind::U32Ref:
            case ArgKind::U32Out: {
                uint32_t v = LoadU32(store.bytes.data());
                out.text = Hex32(v);
                out.json = v;
                break;
            }
            case ArgKind::U8Ref:
                out.text = std::to_string(store.bytes[0]);
                out.json = uint32_t(store.bytes[0]);
                break;
            case ArgKind::Words:
            case ArgKind::WordList: {
                std::vector<uint32_t> words = WordsOf(store.bytes, store.elements);
                out.text = FormatWordList(words.data(), words.size());
                out.json = Words(words.data(), words.size());
                break;
            }
            case ArgKind::Bytes:
            case ArgKind::ByteList:
                out.text = FormatHex(store.bytes.data(), store.elements);
                out.json = out.text;
                break;
            case ArgKind::Triple: {
                KxChannelTriple t;
                memcpy(&t, store.bytes.data(), sizeof t);
                out.text = std::to_string(t.value1) + "," + std::to_string(t.value2) + "," +
                           std::to_string(t.flag);
                out.json = Json{t.value1, t.value2, uint32_t(t.flag)};
                break;
            }
            case ArgKind::Yield: {
                const char* name = arg.yields;
                if (!name) {
                    const InterfaceTable* rule = FindInterface(stores_[0].iid);
                    name = rule ? rule->name : "IUnknown";
                }
                Json object = Json::object();
                if (store.object) {
                    out.text = std::string(name) + " object " + Hex32(idOfYield);
                    object.update(Json{{"interface", name}, {"objectId", idOfYield}});
                } else {
                    out.text = "null";
                }
                out.json = store.object ? object : Json();
                break;
            }
            default:
                continue;
        }
        outputs.push_back(std::move(out));
    }
    return outputs;
}

}  // namespace kxctl
