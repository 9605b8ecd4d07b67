// The storage of the registration table. Entries live in chunks of kChunkEntries that never
// move, so a callback that runs without the mutex keeps a valid entry while another thread
// grows the table. The capacity clients see grows by any step; a chunk is allocated only when
// that capacity passes the last one. Bitmaps beside the entries say which are free (and, one
// level up, which chunks have a free entry), so a free entry is found without looking at the
// entries in use, and which may receive events, which the worker reads without the mutex.
//
// Everything but Ready() and capacity() runs with the manager's mutex held. The chunk directory
// doubles as the table grows; the directories it replaced stay until the table goes, since the
// worker may still be reading one (together they are smaller than the newest).
#pragma once

#include <kestrix/kestrix.h>
#include <windows.h>

#include <atomic>

#include "callback/race_annotations.h"

namespace kx {

class EntryTable {
  public:
    static constexpr DWORD kChunkEntries = 64;

    EntryTable();
    ~EntryTable();  // the entries go with their context blocks, without their callbacks
    EntryTable(const EntryTable&) = delete;
    EntryTable& operator=(const EntryTable&) = delete;

    DWORD capacity() const { return capacity_.load(std::memory_order_acquire); }

    // Adds added free entries: E_OUTOFMEMORY, with the capacity unchanged, when there is no
    // room for them.
    HRESULT Grow(DWORD added);

    // The entry of an index below the capacity.
    CallbackEntry* at(DWORD index) const { return &ChunkOf(index)->entries[index % kChunkEntries]; }

    // The first free index from from on, going round from the last to 0; false when none is.
    bool FindFree(DWORD from, DWORD* index) const;
    // visit(index, entry) for every entry in use, in index order. visit returns true when it
    // may have changed the table (a callback that registers, say): what is in use past index is
    // then looked up afresh, the capacity included.
    template <class Visit>
    void ForEachInUse(Visit visit);
    void SetInUse(DWORD index, bool inUse);

    // Whether events may go to the entry. Ready() is the worker's look, without the mutex: the
    // entry whose flag it finds set, or null; its order against SetReady is sequential.
    void SetReady(DWORD index, bool ready);
    CallbackEntry* Ready(DWORD index) const {
        if (index >= capacity()) return nullptr;
        KX_HAPPENS_AFTER(&capacity_);
        Chunk* chunk = ChunkOf(index);
        std::atomic<DWORD>& word = ReadyWord(chunk, index);
        if ((word.load(std::memory_order_seq_cst) & (1u << (index % kWordBits))) == 0)
            return nullptr;
        KX_HAPPENS_AFTER(&word);
        return &chunk->entries[index % kChunkEntries];
    }

  private:
    static constexpr DWORD kWordBits = 32;
    static constexpr DWORD kChunkWords = kChunkEntries / kWordBits;

    struct Chunk {
        std::atomic<DWORD> ready[kChunkWords];
        DWORD free[kChunkWords];  // within the capacity only
        CallbackEntry entries[kChunkEntries];
    };
    // Followed by slots chunk pointers, then one bit per slot: the chunk has a free entry.
    struct Directory {
        Directory* replaced;
        DWORD slots;

        Chunk** chunks() { return reinterpret_cast<Chunk**>(this + 1); }
        DWORD* roomy() { return reinterpret_cast<DWORD*>(chunks() + slots); }
        static DWORD RoomyWords(DWORD slots) { return (slots + kWordBits - 1) / kWordBits; }
        static SIZE_T Bytes(DWORD slots);
    };

    Directory* directory() const { return directory_.load(std::memory_order_acquire); }
    Chunk* ChunkOf(DWORD index) const { return directory()->chunks()[index / kChunkEntries]; }
    // The entries in use among the word of base, from bit from on.
    DWORD UsedFrom(DWORD base, DWORD from) const {
        const DWORD capacity = this->capacity();
        if (base >= capacity) return 0;
        DWORD used = ~ChunkOf(base)->free[base % kChunkEntries / kWordBits] & (~0u << from);
        if (capacity - base < kWordBits) used &= (1u << (capacity - base)) - 1;
        return used;
    }
    static std::atomic<DWORD>& ReadyWord(Chunk* chunk, DWORD index) {
        return chunk->ready[index % kChunkEntries / kWordBits];
    }
    HRESULT AddChunk();
    // The first free index in [from, to), within one chunk.
    bool FreeBetween(DWORD from, DWORD to, DWORD* index) const;
    // The first chunk in [from, to) with a free entry; to when there is none.
    DWORD NextRoomy(DWORD from, DWORD to) const;
    void MarkRoomy(DWORD chunk, bool roomy);

    std::atomic<Directory*> directory_{nullptr};
    std::atomic<DWORD> capacity_{0};
    DWORD chunks_ = 0;
};

template <class Visit>
void EntryTable::ForEachInUse(Visit visit) {
    for (DWORD base = 0; base < capacity(); base += kWordBits) {
        for (DWORD used = UsedFrom(base, 0); used != 0;) {
            const DWORD bit = DWORD(__builtin_ctz(used));
            used &= used - 1;
            if (visit(base + bit, at(base + bit)) && bit + 1 < kWordBits) {
                used = UsedFrom(base, bit + 1);
            }
        }
    }
}

}  // namespace kx
