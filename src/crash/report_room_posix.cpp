// A POSIX host's fault filter already runs on a signal stack of its own.
#include "crash/report_room.h"

namespace kx {

void WriteWithRoom(ReportWriter write, EXCEPTION_POINTERS* pointers) {
    write(pointers);
}

}  // namespace kx
