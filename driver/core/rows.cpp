// Finding a method's row and measuring a request against it.
#include "method_table.h"

namespace kxdrv {

// The first row with the method number wins; null means the table has none.
const MethodRow* FindRow(const InterfaceTable& table, uint32_t method) {
    for (uint32_t i = 0; i < table.rowCount; ++i) {
        if (table.rows[i].method == method) return &table.rows[i];
    }
    return nullptr;
}

// On false the output lengths are not to be used. Except for rows with their own measure,
// requestLength is what the row calls for, not compared here with what arrived.
bool MeasureRow(const MethodRow& row, const Reader& in, uint32_t* requestLength,
                uint32_t* replyLength) {
    if (in.length() > kMaxRequestBytes) return false;
    if (row.measure) {
        if (!row.measure(in, replyLength)) return false;
        *requestLength = in.length();
        return true;
    }
    if (row.requestUnit == 0) {
        *requestLength = row.requestBase;
        *replyLength = row.replyBase;
        return true;
    }
    // Reader yields 0 beyond the end, so without this a truncated request would measure as a count
    // of zero.
    if (!in.has(row.countOffset, 4)) return false;
    uint64_t n = in.u32(row.countOffset);
    // The 64-bit n keeps the product from wrapping at 32 bits, where 0x10000000 entries of 16
    // bytes would come to 0 and pass the limit below.
    uint64_t request = row.requestBase + n * row.requestUnit;
    uint64_t reply = row.replyBase + n * row.replyUnit;
    if (request > kMaxRequestBytes || reply > kMaxRequestBytes) return false;
    *requestLength = uint32_t(request);
    *replyLength = uint32_t(reply);
    return true;
}

}  // namespace kxdrv
