/*
 * Looks up a folder's child by name in one open-addressed hash table of node pointers. Inserting
 * and finding both start at the slot computed from the parent and the name, then step forward,
 * wrapping at the end, until a free slot or a match. A node's parent and indexed name must stay
 * unchanged once it is inserted.
 */
#include "name_index.h"

#include "new_image.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace isolib {

namespace {
constexpr std::size_t kFirstSize = 16;
}

std::string_view NameIndex::name_of(const Node& node) const
{
    return key_ == Key::identifier ? std::string_view(node.identifier) : std::string_view(node.rr_name);
}

std::size_t NameIndex::first_slot(const Node* parent, std::string_view name) const
{
    // Names repeat from folder to folder: the folder's address is mixed in
    // well enough to move such names apart.
    std::size_t h = std::hash<std::string_view>{}(name);
    h ^= std::size_t((reinterpret_cast<std::uintptr_t>(parent) >> 4) * 0x9E3779B97F4A7C15ULL);
    h ^= h >> 29;
    return h & (slots_.size() - 1);
}

Node* NameIndex::find(const Node* parent, std::string_view name) const
{
    if (slots_.empty()) return nullptr;
    for (std::size_t i = first_slot(parent, name);; i = (i + 1) & (slots_.size() - 1)) {
        Node* const node = slots_[i];
        if (!node) return nullptr;
        if (node->parent == parent && name_of(*node) == name) return node;
    }
}

void NameIndex::place(Node& node)
{
    std::size_t i = first_slot(node.parent, name_of(node));
    while (slots_[i]) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = &node;
}

void NameIndex::insert(Node& node)
{
    // Growing before the table passes half full leaves the free slot that ends the probing loops:
    // 8 entries fit in 16 slots, the ninth doubles them to 32.
    if (2 * (count_ + 1) > slots_.size()) {
        std::vector<Node*> old(slots_.empty() ? kFirstSize : 2 * slots_.size(), nullptr);
        std::swap(old, slots_);
        for (Node* const n : old)
            if (n) place(*n);
    }
    place(node);
    ++count_;
}

}  // namespace isolib
