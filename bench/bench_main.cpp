// Runs every benchmark section, or those named on the command line.
#include <stdio.h>
#include <string.h>

#include "bench_sections.h"

namespace {

struct Section {
    const char* name;
    void (*run)();
};

const Section kSections[] = {
    {"calls", &kxbench::RunCallBench},     {"allocations", &kxbench::RunAllocationBench},
    {"table", &kxbench::RunTableBench},    {"worker", &kxbench::RunWorkerBench},
    {"module", &kxbench::RunModuleBench},  {"registrations", &kxbench::RunRegistrationBench},
    {"handles", &kxbench::RunHandleBench}, {"life", &kxbench::RunLifeBench},
};

}  // namespace

int main(int argc, char** argv) {
    // Sections run in the order of kSections whatever the order of the arguments, and a name given
    // twice still runs its section once.
    for (const Section& s : kSections) {
        // With no argument argc is 1, so every section is chosen.
        bool chosen = argc < 2;
        for (int i = 1; i < argc; ++i) chosen = chosen || strcmp(argv[i], s.name) == 0;
        if (chosen) s.run();
    }
    return 0;
}
