// A proxy call against a bare DeviceIoControl of the same request, both reaching the kernel
// driver: what the server adds to a round trip.
#include <windows.h>
#include <objbase.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <kestrix/kestrix.h>
#include <kestrix/protocol.h>
#include <kxbytes/words.h>

namespace {

const int kCalls = 1000;
const int kRuns = 9;

double Microseconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(end.QuadPart - start.QuadPart) * 1e6 / double(frequency.QuadPart) / kCalls;
}

// Runs of the two alternate, so that a change in the machine's load touches both alike;
// answers the median microseconds per call of each.
template <typename A, typename B>
void MedianMicroseconds(A a, B b, double* aPerCall, double* bPerCall) {
    double aRuns[kRuns], bRuns[kRuns];
    for (int run = 0; run < kRuns; ++run) {
        LARGE_INTEGER t0, t1, t2;
        QueryPerformanceCounter(&t0);
        for (int i = 0; i < kCalls; ++i) a();
        QueryPerformanceCounter(&t1);
        for (int i = 0; i < kCalls; ++i) b();
        QueryPerformanceCounter(&t2);
        aRuns[run] = Microseconds(t0, t1);
        bRuns[run] = Microseconds(t1, t2);
    }
    std::sort(aRuns, aRuns + kRuns);
    std::sort(bRuns, bRuns + kRuns);
    *aPerCall = aRuns[kRuns / 2];
    *bPerCall = bRuns[kRuns / 2];
}

using kxbytes::ReadU32;
using kxbytes::WriteU32;

// One exchange on `h`; answers the reply's second word.
DWORD Exchange(HANDLE h, const BYTE* request, DWORD length, DWORD replyLength = 8) {
    BYTE reply[16] = {};
    DWORD returned = 0;
    DeviceIoControl(h, IOCTL_PROXY_CALL, const_cast<BYTE*>(request), length, reply, replyLength,
                    &returned, nullptr);
    return ReadU32(reply + 4);
}

}  // namespace

int main() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    IDrvAdapterMgr* root = nullptr;
    IDrvDevice* device = nullptr;
    IDrvRemote* remote = nullptr;
    if (FAILED(CoCreateInstance(CLSID_Kestrix, nullptr, CLSCTX_INPROC_SERVER, IID_IDrvAdapterMgr,
                                reinterpret_cast<void**>(&root))) ||
        FAILED(root->Slot3(0, &device)) ||
        FAILED(device->Slot3(IID_IDrvRemote, reinterpret_cast<void**>(&remote)))) {
        fprintf(stderr, "no driver or no registered module\n");
        return 1;
    }

    // The same remote's id on a handle of our own: root, device 0, a query for IDrvRemote.
    HANDLE h = CreateFileA("\\\\.\\QXPROXY\\IDriver", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    BYTE rootRequest[12] = {6};
    BYTE reply[8] = {};
    DWORD returned = 0;
    DeviceIoControl(h, IOCTL_PROXY_CALL, rootRequest, 12, reply, 8, &returned, nullptr);
    DWORD rootId = ReadU32(reply);
    BYTE deviceRequest[20] = {2};
    WriteU32(deviceRequest + 8, rootId);
    DWORD deviceId = Exchange(h, deviceRequest, sizeof deviceRequest);
    BYTE query[36] = {3};
    WriteU32(query + 8, deviceId);
    memcpy(query + 12, &IID_IDrvRemote, 16);
    DWORD remoteId = Exchange(h, query, sizeof query, 12);
    BYTE wordRequest[16] = {16};
    WriteU32(wordRequest + 8, remoteId);
    DWORD word = 0;
    double proxy, bare;
    MedianMicroseconds([&] { remote->Slot3(&word); },
                       [&] { Exchange(h, wordRequest, sizeof wordRequest); }, &proxy, &bare);

    // Our references back, then the proxies'.
    const DWORD kTypes[][2] = {{remoteId, 10}, {deviceId, 2}, {rootId, 1}};
    for (const auto& t : kTypes) {
        BYTE release[16] = {3, 0, 0, 0, 2};
        WriteU32(release + 8, t[0]);
        WriteU32(release + 12, t[1]);
        Exchange(h, release, sizeof release);
    }
    CloseHandle(h);
    remote->Release();
    device->Release();
    root->Release();
    CoUninitialize();
    printf("proxy call %.1f us, bare DeviceIoControl %.1f us, ratio %.3f (median of %d x %d)\n",
           proxy, bare, proxy / bare, kRuns, kCalls);
    return 0;
}
