#pragma once
// The engine's one way of reporting failure: a call that can fail returns a Result, holding
// either its value or the Error a user is shown. Inside the engine nothing throws for a
// failure; only its public edge (openSource, Player) turns an Error into
// automation::RuntimeError.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "automation/runtime_error.h"

namespace engine {

struct Error {
    int number = 0;  // as automation::err numbers it
    std::string description;

    // The standard description of number, then ": " and detail.
    static Error withDetail(int number, std::string_view detail)
    {
        return {number, automation::RuntimeError::describe(number, detail)};
    }

    [[noreturn]] void raise() const { throw automation::RuntimeError(number, description); }
};

template <typename T>
class [[nodiscard]] Result {
public:
    template <typename U = T>
    requires std::is_constructible_v<T, U&&> &&(!std::is_same_v<std::remove_cvref_t<U>, Error>)Result(U&& value)
        : held_(std::in_place_index<0>, std::forward<U>(value))
    {
    }
    Result(Error error) : held_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return held_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& operator*() { return std::get<0>(held_); }
    const T& operator*() const { return std::get<0>(held_); }
    T* operator->() { return &std::get<0>(held_); }
    const T* operator->() const { return &std::get<0>(held_); }
    const Error& error() const { return std::get<1>(held_); }

    // The value, or the error raised as automation::RuntimeError: for the engine's public edge.
    T take() &&
    {
        if (!ok()) error().raise();
        return std::move(std::get<0>(held_));
    }

private:
    std::variant<T, Error> held_;
};

}  // namespace engine
