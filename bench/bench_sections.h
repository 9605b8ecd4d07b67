// The benchmark sections; each prints its own table.
#pragma once

namespace kxbench {

void RunTableBench();
void RunCallBench();

}  // namespace kxbench
