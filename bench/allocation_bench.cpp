// Allocations per call for every shape of record: GlobalAlloc blocks and heap blocks.
#include <stdio.h>

#include "allocation_count.h"
#include "bench_device.h"
#include "bench_sections.h"
#include "method_shapes.h"

namespace kxbench {

void RunAllocationBench() {
    // Declared before the proxies, so it is attached when they are built and destroyed after they
    // are released.
    BenchDevice device;
    ShapeProxies proxies;
    if (!proxies.complete()) {
        printf("allocation bench: cannot build the proxies\n");
        return;
    }
    constexpr int kCalls = 1000;
    printf("\n== allocations per call (%d calls each)\n%-50s %12s %12s %10s\n", kCalls, "shape",
           "GlobalAlloc", "heap", "required");
    for (const MethodShape& shape : MethodShapes(proxies)) {
        // One call outside the count, so that whatever a first call sets up once does not show in
        // the average.
        shape.call();
        Allocations made = CountAllocations([&] {
            for (int i = 0; i < kCalls; ++i) shape.call();
        });
        char heap[16];
        if (kCountsHeap) {
            snprintf(heap, sizeof heap, "%.2f", double(made.heap) / kCalls);
        } else {
            snprintf(heap, sizeof heap, "n/a");
        }
        // A shape taking 2 blocks a call gives made.global = 2000, printed as 2000 / 1000 = 2.00.
        printf("%-50s %12.2f %12s %10ld\n", shape.name, double(made.global) / kCalls, heap,
               shape.globalBlocks);
    }
}

}  // namespace kxbench
