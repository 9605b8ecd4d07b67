// What the installed driver says of itself, asked over a handle of the panel's own with the
// driver's diagnostics request (any process may send it): its event counters and how many
// object ids are live. These are the substitute driver's requests, not the server's interface;
// a panel for another driver would show what that driver offers.
#ifndef KXPANEL_DRIVER_STATUS_H
#define KXPANEL_DRIVER_STATUS_H

#include <windows.h>

namespace kxpanel {

struct DriverStatus {
    const wchar_t* path;  // the device path that answered
    DWORD pending, delivered, dropped, registrations, liveIds;
};

// False when no driver answers on either of its paths.
bool ReadDriverStatus(DriverStatus* status);

// A handle of one's own on the driver's first path that opens, or INVALID_HANDLE_VALUE.
HANDLE OpenDriver(const wchar_t** path);
// A callback manager method with `count` u32 arguments; true when the driver answers S_OK.
bool CallManager(HANDLE driver, DWORD method, const DWORD* words, DWORD count, BYTE* reply,
                 DWORD replyLength);

}  // namespace kxpanel

#endif
