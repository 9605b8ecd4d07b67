// libkxdriver.so: the substitute driver as a library of its own, for installed hosts. The Win32
// layer loads it when a host sets KESTRIX_DRIVER=substitute and an open finds no device; a host
// may also load it and call the entry itself.
#include <kxdriver/driver.h>

// Attaches the driver at the device path, once, for the life of the process; returns nonzero
// when a driver is attached.
extern "C" __attribute__((visibility("default"))) int KxStartSubstituteDriver() {
    static kxdriver::Driver* const driver = kxdriver::Driver::Start().release();
    return driver != nullptr;
}
