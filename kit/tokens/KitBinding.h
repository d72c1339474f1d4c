// A two-way binding to a value its owner keeps.
#ifndef QV_KIT_KITBINDING_H
#define QV_KIT_KITBINDING_H

#include <functional>

namespace quorvane {

// Reads the current value and writes a new one; the owner decides what writing
// means (it may store, adjust or refuse the value).
template <typename T>
struct KitBinding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

}  // namespace quorvane

#endif
