// The commands of the Windows COM client that scripts/wine-check runs.
#pragma once

namespace kxwine {

// The whole life of a client: every interface once, a sink's event, every release, the module
// unloaded, and the driver's reference counts back where they were. 0 when all of it held.
int RunSession();
// A sink that faults on the worker thread: the crash report is written and the process ends.
int RunFaultingSink();
// A held fetch cancelled by CancelIoEx, and one left held at process exit.
int RunHeldFetches();
// Prints what the driver reports of itself on both paths; 1 when it does not answer on one.
int PrintDriver();
// Releases and references ids it was never handed, unregisters what it never registered: 0 when
// the driver refused all of it and no id changed.
int RunForeignRelease();
// Holds proxies through a stop and start of the driver (wine-check drives the steps).
int RunDriverRestart();

}  // namespace kxwine
