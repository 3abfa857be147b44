#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace pyra::svg {

// A byte sink whose writes can fail. The plot functions stop at the first failed write and
// return its error.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Status Write(std::string_view bytes) = 0;
};

// The in-memory buffer the diagnostic pages are written into; it never fails.
class StringWriter final : public Writer {
 public:
  Status Write(std::string_view bytes) override {
    data_.append(bytes);
    return Status::Ok();
  }
  const std::string& str() const { return data_; }
  std::string Take() { return std::move(data_); }

 private:
  std::string data_;
};

}  // namespace pyra::svg
