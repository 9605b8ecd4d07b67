// A device that stands in front of a real driver attached at another path and forwards every
// call to it, but misbehaves at the device level as a faulty or restarted driver does:
// - it may hand one object id out as two interfaces: a remote QueryInterface for a chosen IID
//   is answered with the queried object's own id (with a reference the driver counts);
// - it may go away and come back at the same path: while gone no open succeeds; the handles
//   opened before it went fail every call with ERROR_GEN_FAILURE, for good, even once it is
//   back. Behind it the test may start a new driver, which hands out the old one's ids again.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

namespace kxtest {

class MisbehavingDevice {
  public:
    // Attached at `path`, forwarding to the driver at `forwardTo`.
    MisbehavingDevice(const char* path, const char* forwardTo);
    ~MisbehavingDevice();
    MisbehavingDevice(const MisbehavingDevice&) = delete;
    MisbehavingDevice& operator=(const MisbehavingDevice&) = delete;

    // A remote QueryInterface for iid, on any object, yields the queried id itself.
    void AnswerQueriesWithTheOwnId(const IID& iid);

    void GoAway();    // detached; the handles opened so far are dead from now on
    void ComeBack();  // attached again at the same path

  private:
    struct Handle;
    static void* OpenThunk(void* device);
    static void CloseThunk(void* device, void* handle);
    static BOOL ControlThunk(void* device, void* handle, DWORD code, const void* in, DWORD inLength,
                             void* out, DWORD outLength, DWORD* returned);
    BOOL Control(Handle* handle, const BYTE* in, DWORD inLength, BYTE* out, DWORD outLength,
                 DWORD* returned);
    BOOL LendOwnId(Handle* handle, const BYTE* in, BYTE* out, DWORD outLength, DWORD* returned);
    void Attach();

    const std::string path_;
    const std::string forwardTo_;
    std::mutex lock_;
    bool attached_ = false;
    DWORD generation_ = 1;  // handles of an earlier one are dead
    bool lendOwnId_ = false;
    IID lentIid_ = {};
    std::map<DWORD, DWORD> lentTypes_;  // id handed out under another interface: its own type
};

}  // namespace kxtest
