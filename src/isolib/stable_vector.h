// A sequence whose elements stay where they are made for as long as it
// lives: they are kept in blocks of a fixed count, so that adding one seldom
// allocates and never moves the others. Pointers to elements stay valid.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace isolib {

template <typename T, std::size_t kBlock = 256>
class StableVector {
public:
    template <typename... Args>
    T& emplace_back(Args&&... args)
    {
        if (size_ % kBlock == 0) {
            std::vector<T> block;
            block.reserve(kBlock);
            blocks_.push_back(std::move(block));
        }
        T& added = blocks_.back().emplace_back(std::forward<Args>(args)...);  // within its capacity: nothing moves
        ++size_;
        return added;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }
    const T& operator[](std::size_t i) const { return blocks_[i / kBlock][i % kBlock]; }

private:
    std::vector<std::vector<T>> blocks_;
    std::size_t size_ = 0;
};

}  // namespace isolib
