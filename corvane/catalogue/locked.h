#pragma once

#include <mutex>
#include <utility>

namespace corvane {

// A view of something guarded by a recursive mutex (so views may nest on one
// thread): holds the lock for as long as the
// view lives.
template <class T>
class Locked {
  public:
    Locked(std::unique_lock<std::recursive_mutex> lock, T& value)
        : lock_(std::move(lock)), value_(&value) {}

    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }

  private:
    std::unique_lock<std::recursive_mutex> lock_;
    T* value_;
};

}  // namespace corvane
