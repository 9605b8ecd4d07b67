// The unload sweep: releases the proxies clients leaked, the callback manager last, and keeps
// per interface the number of releases the last such proxy needed.
#pragma once

#include <objbase.h>

namespace kx {

struct InterfaceStatsRow {
    DWORD count;
    char name[30];
};

constexpr DWORD kInterfaceStatsRows = 9;
extern InterfaceStatsRow InterfaceStats[kInterfaceStatsRows];

// The callback manager's answer to a final Release that kept it alive.
constexpr ULONG kKeepAliveRelease = 0xBEEF;

void ReleaseLeakedProxies();

}  // namespace kx
