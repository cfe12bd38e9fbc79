// A value that few of the many objects holding it carry: kept apart, so that
// the others do not pay for its room; copied with the object.
#pragma once

#include <memory>

namespace isolib {

template <class T>
class Rare {
public:
    Rare() = default;
    Rare(const Rare& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Rare(Rare&&) noexcept = default;
    Rare& operator=(const Rare& other)
    {
        value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Rare& operator=(Rare&&) noexcept = default;
    ~Rare() = default;

    // Null where it carries none.
    const T* get() const { return value_.get(); }
    // The value, made where there is none yet.
    T& make()
    {
        if (!value_) value_ = std::make_unique<T>();
        return *value_;
    }

private:
    std::unique_ptr<T> value_;
};

}  // namespace isolib
