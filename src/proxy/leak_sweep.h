// The unload sweep: releases the proxies clients leaked, the callback manager last, and keeps
// per interface the number of releases the last such proxy needed.
#pragma once

#include <objbase.h>

#include "proxy/interface_table.h"

namespace kx {

struct InterfaceStatsRow {
    DWORD count;
    char name[30];
};

constexpr DWORD kInterfaceStatsRows = 9;

// Module data: one row per interface with a stats name, in the interface table's order.
struct InterfaceStatsTable {
    InterfaceStatsRow rows[kInterfaceStatsRows];

    InterfaceStatsRow& operator[](DWORD row) { return rows[row]; }
    InterfaceStatsRow* begin() { return rows; }
    InterfaceStatsRow* end() { return rows + kInterfaceStatsRows; }
};
extern InterfaceStatsTable InterfaceStats;

template <DWORD N>
constexpr DWORD StatsNameCount(const InterfaceRow (&interfaces)[N]) {
    DWORD count = 0;
    for (const InterfaceRow& row : interfaces) count += row.statsName ? 1 : 0;
    return count;
}

// The rows, named and at zero, from an interface table with kInterfaceStatsRows stats names.
template <DWORD N>
constexpr InterfaceStatsTable StatsTableOf(const InterfaceRow (&interfaces)[N]) {
    InterfaceStatsTable table{};
    DWORD next = 0;
    for (const InterfaceRow& row : interfaces) {
        if (!row.statsName || next == kInterfaceStatsRows) continue;
        char* name = table.rows[next++].name;
        for (DWORD i = 0; row.statsName[i] && i + 1 < sizeof table.rows[0].name; ++i) {
            name[i] = row.statsName[i];
        }
    }
    return table;
}

// The callback manager's answer to a final Release that kept it alive.
constexpr ULONG kKeepAliveRelease = 0xBEEF;

void ReleaseLeakedProxies();

}  // namespace kx
