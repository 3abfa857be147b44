#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace pyra {

// An error carries the message text, unchanged, up to whoever answers it.
// NotFound marks "the object does not exist" apart from every other failure; Internal marks a
// fault of the program itself rather than of its input.
class Error {
 public:
  // kUnavailable: something the process needs is taken or refused (a port to listen on), so
  // the caller reports the cause rather than a fault of its own.
  enum class Code { kFailed, kNotFound, kInternal, kUnavailable };

  Error() = default;
  explicit Error(std::string message, Code code = Code::kFailed)
      : message_(std::move(message)), code_(code) {}
  static Error NotFound(std::string message) { return Error(std::move(message), Code::kNotFound); }
  static Error Internal(std::string message) { return Error(std::move(message), Code::kInternal); }

  const std::string& message() const { return message_; }
  Code code() const { return code_; }
  bool IsNotFound() const { return code_ == Code::kNotFound; }
  bool IsInternal() const { return code_ == Code::kInternal; }
  bool IsUnavailable() const { return code_ == Code::kUnavailable; }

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

// The error of a Result made from an OK Status, which carries no value to hold.
inline constexpr char kResultFromOkStatus[] = "internal error: a result was made from an OK status";

// Result<T>: a value or an Error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}      // NOLINT
  // Meant for a failed status; an OK one is a fault of the caller and becomes an internal error.
  Result(Status s)  // NOLINT
      : v_(std::in_place_index<1>, s.ok() ? Error::Internal(kResultFromOkStatus) : s.error()) {}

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
#define PYRA_RETURN_IF_ERROR(expr)                       \
  do {                                                   \
    auto pyra_status_ = (expr);                          \
    if (!pyra_status_.ok()) return pyra_status_.error(); \
  } while (0)
