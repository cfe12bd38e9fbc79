// The children of every folder of a new image by their names: one table for
// the whole image rather than one per folder, with open addressing, so that
// adding an entry allocates nothing but the table's occasional growth.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace isolib {

struct Node;

class NameIndex {
public:
    // Which of a node's names the index goes by.
    enum class Key { identifier, rr_name };
    explicit NameIndex(Key key) : key_(key) {}

    // The child of `parent` named `name`, or null.
    Node* find(const Node* parent, std::string_view name) const;
    // Adds a node under its parent and its name, which no other child of
    // that parent has.
    void insert(Node& node);

private:
    std::string_view name_of(const Node& node) const;
    std::size_t first_slot(const Node* parent, std::string_view name) const;
    void place(Node& node);

    Key key_;
    std::vector<Node*> slots_;  // null when free; a power of two long, at most half full
    std::size_t count_ = 0;
};

}  // namespace isolib
