#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/function_ref.h"

namespace pyra::json {

enum class Kind { kNull, kBool, kInt64, kUint64, kDouble, kString, kArray, kObject };
const char* KindName(Kind k);

// A read-only view of one value inside a Document. Valid while the Document lives.
class Value {
 public:
  Kind kind() const;
  bool IsNull() const { return kind() == Kind::kNull; }
  bool GetBool() const;
  int64_t GetInt64() const;
  uint64_t GetUint64() const;
  double GetDouble() const;  // any number kind
  std::string_view GetString() const;

  // Visit elements or members in document order; the first failed Status stops the walk.
  Status ForEachElement(FunctionRef<Status(const Value&)> fn) const;
  Status ForEachMember(FunctionRef<Status(std::string_view key, const Value&)> fn) const;
  // The last member whose key equals `key` exactly; a null value when there is none.
  Value Member(std::string_view key) const;
  bool HasMember(std::string_view key) const;

 private:
  friend class Document;
  Value() = default;
  alignas(8) unsigned char raw_[16] = {};
  bool missing_ = true;  // a view of nothing reads as null
};

// A parsed JSON text. Parsing rejects malformed JSON and invalid UTF-8.
class Document {
 public:
  static Result<Document> Parse(std::string_view text);
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();
  Value root() const;

 private:
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pyra::json
