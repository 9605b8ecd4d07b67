// The benchmark sections; each prints its own table.
#pragma once

namespace kxbench {

void RunAllocationBench();
void RunModuleBench();
void RunTableBench();
void RunCallBench();
void RunWorkerBench();

}  // namespace kxbench
