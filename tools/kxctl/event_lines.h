// The lines a watch prints for its events, formatted by hand into a buffer: the writer thread
// formats millions a second, which printf would not.
#ifndef KXCTL_EVENT_LINES_H
#define KXCTL_EVENT_LINES_H

#include <string>
#include <vector>

#include "event_ring.h"

namespace kxctl {

class EventLines {
  public:
    enum Style { kText, kJson };
    // `sources`: the path of each context.
    EventLines(Style style, const std::vector<std::string>& sources);

    // The column header of the text lines; empty for JSON.
    std::string Header() const;
    // Appends one line; `out` must have room for MaxLine() more characters.
    char* Append(char* out, const EventRecord& event) const;
    size_t MaxLine() const { return maxLine_; }

  private:
    Style style_;
    std::vector<std::string> names_;  // padded (text) or quoted (JSON), one more for "?"
    size_t maxLine_ = 0;
};

}  // namespace kxctl

#endif
