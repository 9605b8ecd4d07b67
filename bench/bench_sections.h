// The benchmark sections; each prints its own table.
#pragma once

namespace kxbench {

void RunAllocationBench();
void RunModuleBench();
void RunRegistrationBench();
void RunTableBench();
void RunCallBench();
void RunHandleBench();
void RunLifeBench();
void RunWorkerBench();

}  // namespace kxbench
