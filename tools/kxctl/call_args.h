// One call's arguments, built from the command line by its method row, and its outputs read
// back the same way.
#ifndef KXCTL_CALL_ARGS_H
#define KXCTL_CALL_ARGS_H

#include <functional>
#include <string>
#include <vector>

#include "json.h"
#include "method_table.h"

namespace kxctl {

struct CallEnvironment {
    // The object of a tree path ("null" is handled before); throws for an unknown path.
    std::function<IUnknown*(const std::string& path)> resolve;
    IDrvEventSink* sink = nullptr;
};

class CallFrame {
  public:
    // `values` are the given arguments, in order; throws UsageError on a count or value that
    // does not fit the row.
    CallFrame(const MethodRow& method, const std::vector<std::string>& values,
              const CallEnvironment& environment);
    ~CallFrame();  // releases what the call yielded
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

    ArgCell* cells() { return cells_.data(); }
    const ArgCell& cell(size_t index) const { return cells_[index]; }

    struct Output {
        std::string name;
        std::string text;
        Json json;
    };
    // Every argument the method writes, after the call. `idOfYield` names the yielded object.
    std::vector<Output> Outputs(uint32_t idOfYield) const;
    // The interface pointer the call yielded (null when none); still owned by the frame.
    IUnknown* yielded() const;

  private:
    struct Store {
        std::vector<uint8_t> bytes;  // the argument's memory, for pointer kinds
        uint32_t elements = 0;       // WordList, ByteList
        void* object = nullptr;      // Yield
        IID iid{};
    };

    const MethodRow& method_;
    std::vector<Store> stores_;
    std::vector<ArgCell> cells_;
};

IID ParseIid(const std::string& text);  // an interface name of the header, or {...}

}  // namespace kxctl

#endif
