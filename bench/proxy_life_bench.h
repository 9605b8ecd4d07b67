#pragma once

namespace kxbench {

// Part of the table section: heap per live proxy, proxy life on one and eight threads, and the
// final Release against a bare CreateFileA/CloseHandle pair.
void RunProxyLifeBench();

}  // namespace kxbench
