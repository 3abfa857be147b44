#include "json/value.h"

#include <simdjson.h>

#include <cstring>
#include <new>

namespace pyra::json {

namespace dom = simdjson::dom;
static_assert(sizeof(dom::element) <= 16 && alignof(dom::element) <= 8);

namespace {

const dom::element& El(const unsigned char* raw) {
  return *std::launder(reinterpret_cast<const dom::element*>(raw));
}

}  // namespace

const char* KindName(Kind k) {
  switch (k) {
    case Kind::kNull: return "null";
    case Kind::kBool: return "a flag";
    case Kind::kInt64:
    case Kind::kUint64: return "an integer";
    case Kind::kDouble: return "a number";
    case Kind::kString: return "a text";
    case Kind::kArray: return "a list";
    case Kind::kObject: return "an object";
  }
  return "a value";
}

Kind Value::kind() const {
  if (missing_) return Kind::kNull;
  switch (El(raw_).type()) {
    case dom::element_type::NULL_VALUE: return Kind::kNull;
    case dom::element_type::BOOL: return Kind::kBool;
    case dom::element_type::INT64: return Kind::kInt64;
    case dom::element_type::UINT64: return Kind::kUint64;
    case dom::element_type::DOUBLE: return Kind::kDouble;
    case dom::element_type::STRING: return Kind::kString;
    case dom::element_type::ARRAY: return Kind::kArray;
    case dom::element_type::OBJECT: return Kind::kObject;
  }
  return Kind::kNull;
}

bool Value::GetBool() const { return El(raw_).get_bool().value_unsafe(); }
int64_t Value::GetInt64() const { return El(raw_).get_int64().value_unsafe(); }
uint64_t Value::GetUint64() const { return El(raw_).get_uint64().value_unsafe(); }

double Value::GetDouble() const {
  const dom::element& e = El(raw_);
  switch (e.type()) {
    case dom::element_type::INT64: return static_cast<double>(e.get_int64().value_unsafe());
    case dom::element_type::UINT64: return static_cast<double>(e.get_uint64().value_unsafe());
    default: return e.get_double().value_unsafe();
  }
}

std::string_view Value::GetString() const { return El(raw_).get_string().value_unsafe(); }

Status Value::ForEachElement(FunctionRef<Status(const Value&)> fn) const {
  dom::array arr;
  (void)El(raw_).get_array().get(arr);
  Value v;
  for (dom::element e : arr) {
    new (v.raw_) dom::element(e);
    v.missing_ = false;
    Status s = fn(v);
    if (!s.ok()) return s;
  }
  return Status();
}

Status Value::ForEachMember(FunctionRef<Status(std::string_view, const Value&)> fn) const {
  dom::object obj;
  (void)El(raw_).get_object().get(obj);
  Value v;
  for (dom::key_value_pair kv : obj) {
    new (v.raw_) dom::element(kv.value);
    v.missing_ = false;
    Status s = fn(kv.key, v);
    if (!s.ok()) return s;
  }
  return Status();
}

Value Value::Member(std::string_view key) const {
  Value out;
  if (kind() != Kind::kObject) return out;
  dom::object obj;
  (void)El(raw_).get_object().get(obj);
  for (dom::key_value_pair kv : obj) {
    if (kv.key == key) {
      new (out.raw_) dom::element(kv.value);
      out.missing_ = false;
    }
  }
  return out;
}

bool Value::HasMember(std::string_view key) const {
  if (kind() != Kind::kObject) return false;
  dom::object obj;
  (void)El(raw_).get_object().get(obj);
  for (dom::key_value_pair kv : obj) {
    if (kv.key == key) return true;
  }
  return false;
}

struct Document::Impl {
  dom::parser parser;
  dom::element root;
};

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Result<Document> Document::Parse(std::string_view text) {
  auto impl = std::make_unique<Impl>();
  auto r = impl->parser.parse(text.data(), text.size(), true);
  if (r.error() != simdjson::SUCCESS) {
    return Error(std::string("invalid JSON: ") + simdjson::error_message(r.error()));
  }
  impl->root = r.value_unsafe();
  return Document(std::move(impl));
}

Value Document::root() const {
  Value v;
  new (v.raw_) dom::element(impl_->root);
  v.missing_ = false;
  return v;
}

}  // namespace pyra::json
