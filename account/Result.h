/*
 * Holds either a value or an AccountError in a variant. value() and error() use std::get, which
 * throws bad_variant_access when the other alternative is held, so check ok() or the bool
 * conversion first.
 */
#pragma once

#include "account/AccountError.h"

#include <utility>
#include <variant>

namespace quelm {

// A value or the AccountError that prevented it.
template <class T>
class Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(AccountError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    const AccountError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, AccountError> v_;
};

}  // namespace quelm
