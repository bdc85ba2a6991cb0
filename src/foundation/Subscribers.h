#pragma once
// A callback several parts hear. Each part adds its own and none replaces
// another's: a part that wrapped a single hook could drop, by a plain
// assignment, what an earlier part had hung there (a keyboard grab's
// release). Told in the order they were added; one added while they are
// told hears the next time.
#include <cstddef>
#include <deque>
#include <functional>
#include <utility>

namespace velkor {

template <typename... Args>
class Subscribers {
 public:
  using Callback = std::function<void(Args...)>;

  void add(Callback callback) {
    if (callback) callbacks_.push_back(std::move(callback));
  }
  bool empty() const { return callbacks_.empty(); }
  void operator()(Args... args) const {
    const size_t count = callbacks_.size();
    for (size_t i = 0; i < count; ++i) callbacks_[i](args...);
  }

 private:
  // A deque: adding keeps the one being told where it is.
  std::deque<Callback> callbacks_;
};

}  // namespace velkor
