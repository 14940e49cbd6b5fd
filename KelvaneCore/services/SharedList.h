// An immutable list shared by whoever holds it: copies share the one vector, and two holders
// of the same vector know it is the same without comparing what it holds.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace kelvane {

template <typename T>
class SharedList {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;
    using size_type = std::size_t;

    SharedList() = default;
    SharedList(std::vector<T> items) : items_(std::make_shared<const std::vector<T>>(std::move(items))) {}
    SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}
    //! Takes `items` as it is; null stands for the empty list.
    explicit SharedList(std::shared_ptr<const std::vector<T>> items) : items_(std::move(items)) {}

    const std::vector<T>& list() const { return items_ ? *items_ : none(); }
    operator const std::vector<T>&() const { return list(); }
    //! The shared vector (never null): what rows made from the list keep alive.
    std::shared_ptr<const std::vector<T>> shared() const {
        if (items_) return items_;
        return std::shared_ptr<const std::vector<T>>(std::shared_ptr<const std::vector<T>>(), &none());
    }
    //! Whether both hold the very same vector (two empty lists count as the same).
    bool sameAs(const SharedList& other) const { return items_ == other.items_ || (size() == 0 && other.size() == 0); }

    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }
    std::size_t size() const { return list().size(); }
    bool empty() const { return list().empty(); }
    const T& operator[](std::size_t i) const { return list()[i]; }
    const T& at(std::size_t i) const { return list().at(i); }
    const T& front() const { return list().front(); }
    const T& back() const { return list().back(); }

    bool operator==(const SharedList& other) const { return sameAs(other) || list() == other.list(); }
    friend bool operator==(const SharedList& a, const std::vector<T>& b) { return a.list() == b; }

private:
    static const std::vector<T>& none() {
        static const std::vector<T> nothing;
        return nothing;
    }
    std::shared_ptr<const std::vector<T>> items_;
};

}  // namespace kelvane
