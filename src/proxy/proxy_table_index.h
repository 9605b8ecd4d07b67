// Finds the nodes of one key without walking the list: an open-addressed hash table from a key
// to the first node of that key, and in every node a link to the next and previous node of the
// same key; the first node's previous link is the chain's last node, so a slot is two words.
// Nodes join their key's chain at its end, as they join the list, so a chain is in list order
// and its first node is the first match from the head.
//
// Storage grows only when a node is added, which allocates anyway; lookups and removals never
// allocate.
#pragma once

#include <windows.h>

#include <new>

namespace kx {

template <class Node>
struct KeyLinks {
    Node* next = nullptr;
    Node* prev = nullptr;
};

// Key is a traits type: static UINT_PTR Of(const Node*), static KeyLinks<Node>& Links(Node*).
template <class Node, class Key>
class NodeIndex {
  public:
    constexpr NodeIndex() = default;

    // Room for keys distinct keys; false when the larger table cannot be allocated.
    bool Reserve(DWORD keys) {
        const DWORD wanted = keys * 2;  // at most half full keeps probe runs short
        if (slots_ && wanted <= Capacity()) return true;
        DWORD bits = kMinBits;
        while ((DWORD(1) << bits) < wanted) ++bits;
        Slot* grown = new (std::nothrow) Slot[size_t(1) << bits]();
        if (!grown) return false;
        Slot* old = slots_;
        const DWORD oldCapacity = Capacity();
        slots_ = grown;
        bits_ = bits;
        for (DWORD i = 0; i < oldCapacity; ++i) {
            if (old[i].first) slots_[FreeSlotFor(old[i].key)] = old[i];
        }
        delete[] old;
        return true;
    }

    // After Reserve made room: node goes to the end of its key's chain.
    void Add(Node* node) {
        const UINT_PTR key = Key::Of(node);
        Slot& slot = slots_[SlotFor(key)];
        if (!slot.first) {
            Key::Links(node) = KeyLinks<Node>{nullptr, node};
            slot = Slot{key, node};
            return;
        }
        KeyLinks<Node>& first = Key::Links(slot.first);
        Node* last = first.prev;
        Key::Links(node) = KeyLinks<Node>{nullptr, last};
        Key::Links(last).next = node;
        first.prev = node;
    }

    void Remove(Node* node) {
        const DWORD at = SlotFor(Key::Of(node));
        Slot& slot = slots_[at];
        KeyLinks<Node>& links = Key::Links(node);
        if (node == slot.first) {
            slot.first = links.next;
            if (slot.first) Key::Links(slot.first).prev = links.prev;  // the last stays known
        } else {
            Key::Links(links.prev).next = links.next;
            (links.next ? Key::Links(links.next).prev : Key::Links(slot.first).prev) = links.prev;
        }
        links = KeyLinks<Node>{};
        if (!slot.first) Vacate(at);
    }

    Node* First(UINT_PTR key) const {
        if (!slots_) return nullptr;
        return slots_[SlotFor(key)].first;
    }

    static Node* Next(Node* node) { return Key::Links(node).next; }

    // Frees the storage; the index is empty and usable again.
    void Release() {
        delete[] slots_;
        slots_ = nullptr;
        bits_ = 0;
    }

  private:
    struct Slot {
        UINT_PTR key;
        Node* first;  // null: the slot is empty
    };

    static constexpr DWORD kMinBits = 4;

    DWORD Capacity() const { return slots_ ? DWORD(1) << bits_ : 0; }
    DWORD Mask() const { return Capacity() - 1; }

    // Fibonacci hashing: the high bits of the product, so object ids that count up and
    // pointers whose low bits are always 0 both spread.
    DWORD Home(UINT_PTR key) const { return (DWORD(key) * 0x9E3779B9u) >> (32 - bits_); }

    // The slot holding key, or the empty slot where it would go.
    DWORD SlotFor(UINT_PTR key) const {
        DWORD at = Home(key);
        while (slots_[at].first && slots_[at].key != key) at = (at + 1) & Mask();
        return at;
    }

    DWORD FreeSlotFor(UINT_PTR key) const {
        DWORD at = Home(key);
        while (slots_[at].first) at = (at + 1) & Mask();
        return at;
    }

    // Empties a slot and moves later slots of the same probe run back, so no lookup ever has
    // to step over a hole.
    void Vacate(DWORD hole) {
        for (DWORD at = (hole + 1) & Mask(); slots_[at].first; at = (at + 1) & Mask()) {
            const DWORD home = Home(slots_[at].key);
            // The slot stays when its home lies cyclically in (hole, at].
            const bool stays =
                hole < at ? (home > hole && home <= at) : (home > hole || home <= at);
            if (stays) continue;
            slots_[hole] = slots_[at];
            hole = at;
        }
        slots_[hole] = Slot{};
    }

    Slot* slots_ = nullptr;
    DWORD bits_ = 0;
};

}  // namespace kx
