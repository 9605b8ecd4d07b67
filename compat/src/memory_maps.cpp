/*
 * Reads /proc/self/maps in small chunks and feeds them to a parser that builds one Mapping per
 * line and calls the visitor at each newline. The parser keeps its state between characters, so a
 * line may be split across reads anywhere. The Mapping and its path live in the parser and are
 * reused for the next line, so a visitor must copy what it keeps. A true from the visitor stops
 * the reading and becomes the result.
 */
#include "memory_maps.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace kxcompat {
namespace {

// Streams the maps file one character at a time, so no line length can overflow anything.
// Fields of a line: range, permissions, offset, device, inode, path; the path may hold spaces.
class MapsParser {
  public:
    MapsParser(MappingVisitor visit, void* context) : visit_(visit), context_(context) {}

    // Returns true when a visit asked to stop.
    bool Feed(char c) {
        if (c == '\n') {
            path_[pathLength_] = '\0';
            mapping_.path = path_;
            // A line that never got past its first field is not reported.
            bool stop = field_ >= 1 && visit_(mapping_, context_);
            Reset();
            return stop;
        }
        // Must come before the test for spaces: once the path has begun, a space belongs to it.
        // Characters beyond the buffer are dropped, leaving room for the NUL.
        if (field_ == kPathField && pathLength_ > 0) {
            if (pathLength_ < sizeof path_ - 1) path_[pathLength_++] = c;
            return false;
        }
        if (c == ' ') {
            // Only the first space of a run moves to the next field, so the padding before the
            // path counts as one separator.
            if (!inGap_ && field_ < kPathField) ++field_;
            inGap_ = true;
            return false;
        }
        inGap_ = false;
        switch (field_) {
            case 0:
                // In 08048000-08056000 the dash turns the digits from start to end.
                if (c == '-')
                    inEnd_ = true;
                else
                    Shift(inEnd_ ? mapping_.end : mapping_.start, c);
                break;
            case 1:
                if (permIndex_ == 0) mapping_.readable = c == 'r';
                if (permIndex_ == 1) mapping_.writable = c == 'w';
                if (permIndex_ == 2) mapping_.executable = c == 'x';
                if (permIndex_ == 3) mapping_.shared = c == 's';
                ++permIndex_;
                break;
            case 2:
                Shift(mapping_.offset, c);
                break;
            case 4:
                // Inode 0 means no file; a single other digit, such as the 1 in 100, settles it.
                if (c != '0') mapping_.fileBacked = true;
                break;
            case kPathField:
                path_[pathLength_++] = c;
                break;
            default:
                break;
        }
        return false;
    }

  private:
    static constexpr int kPathField = 5;

    // Appends one hex digit: 0x80 followed by 'a' becomes 0x80a.
    static void Shift(ULONG_PTR& value, char c) { value = (value << 4) | HexValue(c); }
    static ULONG_PTR HexValue(char c) {
        if (c >= '0' && c <= '9') return ULONG_PTR(c - '0');
        if (c >= 'a' && c <= 'f') return ULONG_PTR(c - 'a' + 10);
        return ULONG_PTR(c - 'A' + 10);
    }
    void Reset() {
        mapping_ = Mapping{};
        field_ = 0;
        permIndex_ = 0;
        pathLength_ = 0;
        inEnd_ = false;
        inGap_ = false;
    }

    MappingVisitor visit_;
    void* context_;
    Mapping mapping_{};
    int field_ = 0;
    int permIndex_ = 0;
    size_t pathLength_ = 0;
    bool inEnd_ = false;
    bool inGap_ = false;
    char path_[PATH_MAX];
};

}  // namespace

bool VisitMappings(MappingVisitor visit, void* context) {
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    MapsParser parser(visit, context);
    char chunk[512];
    bool stopped = false;
    while (!stopped) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // End of file and a read error both end the walk with false; mappings already visited stay
        // visited.
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !stopped; ++i) stopped = parser.Feed(chunk[i]);
    }
    close(fd);
    return stopped;
}

}  // namespace kxcompat
