/*
 * Carries the outcome of a call in one return value. A plain value converts to a success, while
 * fail() wraps an error in Unexpected, whose separate type selects the failing constructor;
 * callers test ok() first, as the accessors check the state with assert.
 */
#pragma once
// A value or a typed error. Small stand-in for std::expected (C++23).
#include <cassert>
#include <utility>
#include <variant>

namespace velkor {

template <typename E>
struct Unexpected {
  E error;
};

template <typename E>
Unexpected<E> fail(E error) {
  return Unexpected<E>{std::move(error)};
}

template <typename T, typename E>
class Result {
 public:
  // Both constructors fill the variant by index, not by type, so success and failure stay apart
  // even when T and E are the same type.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Unexpected<E> error) : state_(std::in_place_index<1>, std::move(error.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

  T valueOr(T fallback) const { return ok() ? std::get<0>(state_) : std::move(fallback); }

 private:
  std::variant<T, E> state_;
};

// Success without a value.
template <typename E>
class Result<void, E> {
 public:
  Result() = default;
  Result(Unexpected<E> error) : error_(std::move(error.error)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const {
    assert(failed_);
    return error_;
  }

 private:
  // A success holds a default-built E as well, so E must be default-constructible here.
  E error_{};
  bool failed_ = false;
};

}  // namespace velkor
