#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace pyra {

// An error carries the message text, unchanged, up to whoever answers it.
// NotFound marks "the object does not exist" apart from every other failure.
class Error {
 public:
  enum class Code { kFailed, kNotFound };

  Error() = default;
  explicit Error(std::string message, Code code = Code::kFailed)
      : message_(std::move(message)), code_(code) {}
  static Error NotFound(std::string message) { return Error(std::move(message), Code::kNotFound); }

  const std::string& message() const { return message_; }
  Code code() const { return code_; }
  bool IsNotFound() const { return code_ == Code::kNotFound; }

 private:
  std::string message_;
  Code code_ = Code::kFailed;
};

// Status: success or an Error.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error e) : error_(std::move(e)) {}  // NOLINT: implicit on purpose
  static Status Ok() { return Status(); }

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }
  const std::string& message() const { return error_->message(); }

 private:
  std::optional<Error> error_;
};

// Result<T>: a value or an Error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}      // NOLINT
  Result(Status s) : v_(std::in_place_index<1>, s.error()) {}        // NOLINT: only from a failed status

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(v_); }
  const std::string& message() const { return error().message(); }
  Status status() const { return ok() ? Status() : Status(error()); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace pyra

// Returns the error of a failed Status or Result expression from the enclosing function.
#define PYRA_RETURN_IF_ERROR(expr)                 \
  do {                                             \
    auto pyra_status_ = (expr);                    \
    if (!pyra_status_.ok()) return pyra_status_.error(); \
  } while (0)
