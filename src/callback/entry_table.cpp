#include "callback/entry_table.h"

#include <string.h>

#include <new>

#include "callback/race_annotations.h"
#include "transport/global_buffer.h"

namespace kx {

SIZE_T EntryTable::Directory::Bytes(DWORD slots) {
    return sizeof(Directory) + slots * sizeof(Chunk*) + RoomyWords(slots) * sizeof(DWORD);
}

namespace {

constexpr DWORD kFirstSlots = 4;

DWORD LowestBit(DWORD bits) {
    return DWORD(__builtin_ctz(bits));
}

// The bits of a word from bit on.
DWORD From(DWORD bits, DWORD bit) {
    return bits & (~0u << bit);
}

}  // namespace

EntryTable::EntryTable() {
    KX_ATOMIC_VAR(directory_);
    KX_ATOMIC_VAR(capacity_);
}

EntryTable::~EntryTable() {
    Directory* directory = this->directory();
    for (DWORD c = 0; c < chunks_; ++c) {
        Chunk* chunk = directory->chunks()[c];
        for (CallbackEntry& entry : chunk->entries) GlobalBuffer::FreeBlock(entry.context);
        KX_ATOMIC_VAR_GONE(chunk->ready);
        GlobalBuffer::FreeBlock(chunk);
    }
    while (directory) {
        Directory* replaced = directory->replaced;
        GlobalBuffer::FreeBlock(directory);
        directory = replaced;
    }
    KX_ATOMIC_VAR_GONE(directory_);
    KX_ATOMIC_VAR_GONE(capacity_);
}

HRESULT EntryTable::AddChunk() {
    Directory* directory = this->directory();
    if (!directory || chunks_ == directory->slots) {
        const DWORD slots = directory ? directory->slots * 2 : kFirstSlots;
        auto* grown = static_cast<Directory*>(GlobalBuffer::AllocateBlock(Directory::Bytes(slots)));
        if (!grown) return E_OUTOFMEMORY;
        grown->replaced = directory;
        grown->slots = slots;
        if (directory) {
            memcpy(grown->chunks(), directory->chunks(), chunks_ * sizeof(Chunk*));
            memcpy(grown->roomy(), directory->roomy(),
                   Directory::RoomyWords(directory->slots) * sizeof(DWORD));
        }
        directory_.store(grown, std::memory_order_release);
        directory = grown;
    }
    void* block = GlobalBuffer::AllocateBlock(sizeof(Chunk));
    if (!block) return E_OUTOFMEMORY;
    auto* chunk = new (block) Chunk{};
    KX_ATOMIC_VAR(chunk->ready);
    directory->chunks()[chunks_++] = chunk;
    return S_OK;
}

HRESULT EntryTable::Grow(DWORD added) {
    const DWORD capacity = this->capacity();
    const DWORD grown = capacity + added;
    if (grown < capacity) return E_OUTOFMEMORY;
    while (ULONGLONG(chunks_) * kChunkEntries < grown) {
        HRESULT hr = AddChunk();
        if (FAILED(hr)) return hr;
    }
    for (DWORD i = capacity; i < grown; ++i) SetInUse(i, false);
    KX_HAPPENS_BEFORE(&capacity_);  // the chunks, before a worker that sees the capacity
    capacity_.store(grown, std::memory_order_release);
    return S_OK;
}

void EntryTable::MarkRoomy(DWORD chunk, bool roomy) {
    DWORD& word = directory()->roomy()[chunk / kWordBits];
    const DWORD bit = 1u << (chunk % kWordBits);
    word = roomy ? word | bit : word & ~bit;
}

void EntryTable::SetInUse(DWORD index, bool inUse) {
    Chunk* chunk = ChunkOf(index);
    DWORD& word = chunk->free[index % kChunkEntries / kWordBits];
    const DWORD bit = 1u << (index % kWordBits);
    word = inUse ? word & ~bit : word | bit;
    bool roomy = false;
    for (DWORD free : chunk->free) roomy = roomy || free != 0;
    MarkRoomy(index / kChunkEntries, roomy);
}

bool EntryTable::FreeBetween(DWORD from, DWORD to, DWORD* index) const {
    const Chunk* chunk = ChunkOf(from);
    for (DWORD base = from - from % kWordBits; base < to; base += kWordBits) {
        DWORD free = chunk->free[base % kChunkEntries / kWordBits];
        if (base < from) free = From(free, from - base);
        if (to - base < kWordBits) free &= ~From(~0u, to - base);
        if (free) {
            *index = base + LowestBit(free);
            return true;
        }
    }
    return false;
}

DWORD EntryTable::NextRoomy(DWORD from, DWORD to) const {
    const DWORD* roomy = directory()->roomy();
    for (DWORD base = from - from % kWordBits; base < to; base += kWordBits) {
        DWORD bits = roomy[base / kWordBits];
        if (base < from) bits = From(bits, from - base);
        if (bits) return base + LowestBit(bits) < to ? base + LowestBit(bits) : to;
    }
    return to;
}

bool EntryTable::FindFree(DWORD from, DWORD* index) const {
    if (capacity() == 0) return false;
    if (from >= capacity()) from = 0;
    const DWORD first = from / kChunkEntries;
    const DWORD start = first * kChunkEntries;
    if (FreeBetween(from, start + kChunkEntries, index)) return true;
    DWORD roomy = NextRoomy(first + 1, chunks_);
    if (roomy == chunks_) roomy = NextRoomy(0, first);
    if (roomy < chunks_ && roomy != first) {
        return FreeBetween(roomy * kChunkEntries, (roomy + 1) * kChunkEntries, index);
    }
    return FreeBetween(start, from, index);
}

void EntryTable::SetReady(DWORD index, bool ready) {
    std::atomic<DWORD>& word = ReadyWord(ChunkOf(index), index);
    const DWORD bit = 1u << (index % kWordBits);
    const DWORD bits = word.load(std::memory_order_relaxed);  // written only under the mutex
    KX_HAPPENS_BEFORE(&word);  // the entry, before a worker that finds it ready
    word.store(ready ? bits | bit : bits & ~bit, std::memory_order_seq_cst);
}

}  // namespace kx
