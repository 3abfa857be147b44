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

struct Tape;

// A read-only view of one value inside a Document. Valid while the Document lives.
// A Value that views nothing (a missing member) reads as null.
class Value {
 public:
  Value() = default;
  Kind kind() const;
  bool IsNull() const { return kind() == Kind::kNull; }
  bool GetBool() const;
  int64_t GetInt64() const;    // kInt64
  uint64_t GetUint64() const;  // kUint64
  // Any number kind: the double nearest to the number as written ("-0" keeps its sign,
  // integers beyond 64 bits included).
  double GetDouble() const;
  std::string_view GetString() const;

  // Visit elements or members in document order; the first failed Status stops the walk.
  Status ForEachElement(FunctionRef<Status(const Value&)> fn) const;
  Status ForEachMember(FunctionRef<Status(std::string_view key, const Value&)> fn) const;
  // The last member whose key equals `key` exactly; a null view when there is none.
  Value Member(std::string_view key) const;
  bool HasMember(std::string_view key) const;

 private:
  friend class Document;
  Value(const Tape* tape, uint32_t index) : tape_(tape), index_(index) {}
  const Tape* tape_ = nullptr;
  uint32_t index_ = 0;
};

// A parsed JSON text (RFC 8259). Parsing rejects malformed JSON, invalid UTF-8 and
// nesting deeper than kMaxDepth.
class Document {
 public:
  static constexpr int kMaxDepth = 512;

  // Parses a copy of `text`.
  static Result<Document> Parse(std::string_view text);
  // Parses `text` where it lies: it must outlive the Document and stay unchanged. A large
  // document is then held once, not twice.
  static Result<Document> ParseView(std::string_view text);
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();
  Value root() const;

 private:
  explicit Document(std::unique_ptr<Tape> tape);
  std::unique_ptr<Tape> tape_;
};

}  // namespace pyra::json
