#pragma once

// A value, or the reason there is none. For questions whose caller acts on why they failed (logs the
// true cause, tries another route), where std::optional would say only "absent".
//
//   Expected<std::vector<std::string>, Failure> paths = ask();
//   if (!paths) log(describe(paths.error()));
//
// Reading the value of one that holds an error (or the error of one that holds a value) is a
// programming error, checked in debug builds.

#include <cassert>
#include <utility>
#include <variant>

namespace platform {

// The error side, spelled out at a return: `return Unexpected(Failure::TimedOut);`.
template <class E>
struct Unexpected {
    E error;
    explicit Unexpected(E e) : error(std::move(e)) {}
};

template <class T, class E>
class Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(Unexpected<E> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & {
        assert(has_value());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(has_value());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(has_value());
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const {
        assert(!has_value());
        return std::get<1>(state_);
    }

private:
    std::variant<T, E> state_;
};

}  // namespace platform
