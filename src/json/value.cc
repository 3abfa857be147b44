/*
 * Parses JSON text into a flat array of nodes and answers reads by index over that array. Parser
 * checks the syntax by recursive descent, pushing a node for each value as it meets it and closing
 * a container by storing the index past its subtree. A Value is just a tape pointer and an index,
 * so reading copies no text, and walks hop between siblings with Tape::Next. Document owns the
 * tape on the heap; a failed parse returns its error and drops the tape, so half-filled nodes are
 * never seen.
 */
#include "json/value.h"

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace pyra::json {

// The parsed document: one node per value in document order. Containers know where their
// subtree ends, so walking skips nested values in one step. Texts point into `text` (the
// input, or the document's own copy of it in `owned`) or, when they held escapes, into
// `unescaped`.
// 16 bytes a node: a large document has a node for every dozen or so of its bytes.
struct Node {
  Kind kind() const { return static_cast<Kind>(kind_); }
  // Stored as a byte because Kind itself takes the size of an int, which would push the node past
  // 16 bytes.
  uint8_t kind_;
  bool escaped;        // texts: held in `unescaped`
  bool negative_zero;  // integers: written "-0", whose nearest double keeps the sign
  uint32_t end;        // containers: index one past the subtree
  union {
    bool b;
    int64_t i;
    uint64_t u;
    double d;  // kDouble: the nearest double
    struct {
      uint32_t offset;
      uint32_t length;
    } s;
  };
};
// Three one-byte fields, one byte of padding, four for `end` and eight for the union. One more
// byte-sized flag fits; anything larger grows the node to 24.
static_assert(sizeof(Node) == 16);

// Must stay at one address once filled: `text` may view `owned`, and a short string keeps its
// bytes inside the object itself, so moving a Tape could leave the view dangling.
struct Tape {
  std::string owned;
  std::string_view text;
  std::string unescaped;
  std::vector<Node> nodes;

  // Nodes hold offsets rather than pointers because `unescaped` may reallocate while parsing goes
  // on. Valid for string nodes, member keys included.
  std::string_view Str(const Node& n) const {
    const char* src = n.escaped ? unescaped.data() : text.data();
    return std::string_view(src + n.s.offset, n.s.length);
  }
  // Object members are stored as key node, value node, key node, ...
  uint32_t Next(uint32_t i) const {
    // For [1,[2,3],4] the nodes are 0 outer list, 1 one, 2 inner list, 3 two, 4 three, 5 four. The
    // inner list has end 5, so Next(2) goes straight to the four.
    const Node& n = nodes[i];
    return n.kind() == Kind::kArray || n.kind() == Kind::kObject ? n.end : i + 1;
  }
};

namespace {

// Each Parse method is entered with p_ on the first byte of its construct and on success leaves p_
// just past it; callers skip the surrounding space. Nothing is rolled back on failure, so the
// first error has to end the whole parse.
class Parser {
 public:
  explicit Parser(Tape& t) : t_(t), p_(t.text.data()), end_(t.text.data() + t.text.size()) {}

  Status Run() {
    // Offsets, lengths and node indexes are 32-bit. Unescaping never makes a text longer, so this
    // one check on the input bounds `unescaped` as well.
    if (t_.text.size() > UINT32_MAX / 2) return Fail("document too large");
    SkipSpace();
    PYRA_RETURN_IF_ERROR(ParseValue(0));
    SkipSpace();
    // Also what rejects a top-level 01 or nullx: the value parser stops after 0 or null and leaves
    // the rest here.
    if (p_ != end_) return Fail("unexpected text after the value");
    return Status();
  }

 private:
  Error Fail(const char* what) const {
    return Error(fmt::format("invalid JSON at offset {}: {}", p_ - t_.text.data(), what));
  }

  void SkipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Returns an index, not a reference, since a later push may reallocate the vector. Containers
  // keep this index across the parsing of their children.
  uint32_t Push(Kind k) {
    t_.nodes.emplace_back();
    Node& n = t_.nodes.back();
    n.kind_ = static_cast<uint8_t>(k);
    n.escaped = false;
    n.negative_zero = false;
    n.end = 0;
    n.u = 0;
    return static_cast<uint32_t>(t_.nodes.size() - 1);
  }

  Status ParseValue(int depth) {
    if (p_ == end_) return Fail("unexpected end");
    switch (*p_) {
      case '{': return ParseObject(depth + 1);
      case '[': return ParseArray(depth + 1);
      case '"': return ParseString();
      case 't': return Literal("true", Kind::kBool, true);
      case 'f': return Literal("false", Kind::kBool, false);
      case 'n': return Literal("null", Kind::kNull, false);
      default: return ParseNumber();
    }
  }

  Status Literal(std::string_view word, Kind k, bool b) {
    // The length is compared first so that memcmp stays inside the input when it ends mid-word, as
    // in "tru".
    if (static_cast<size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return Fail("invalid literal");
    }
    p_ += word.size();
    t_.nodes[Push(k)].b = b;
    return Status();
  }

  Status ParseObject(int depth) {
    // The outermost container has depth 1, so 512 levels pass and the 513th fails. This bounds the
    // recursion, and with it the stack used by hostile or broken input.
    if (depth > Document::kMaxDepth) return Fail("nested too deeply");
    uint32_t self = Push(Kind::kObject);
    ++p_;
    SkipSpace();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      // With no children, end is self + 1, so a walk starting at self + 1 stops at once.
      t_.nodes[self].end = static_cast<uint32_t>(t_.nodes.size());
      return Status();
    }
    while (true) {
      SkipSpace();
      if (p_ == end_ || *p_ != '"') return Fail("expected a member name");
      // Pushes the key node right before the value's node. The member walks rely on that pairing
      // to find the value at key index + 1. Duplicate keys are all kept.
      PYRA_RETURN_IF_ERROR(ParseString());
      SkipSpace();
      if (p_ == end_ || *p_ != ':') return Fail("expected ':'");
      ++p_;
      SkipSpace();
      PYRA_RETURN_IF_ERROR(ParseValue(depth));
      SkipSpace();
      if (p_ == end_) return Fail("unexpected end in an object");
      if (*p_ == ',') {
        ++p_;
        // Going back to the top demands another name, so {"a":1,} fails with "expected a member
        // name".
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        break;
      }
      return Fail("expected ',' or '}'");
    }
    // Known only now that the children are pushed: {"a":1} has the object at 0, the key at 1 and
    // the value at 2, giving end 3.
    t_.nodes[self].end = static_cast<uint32_t>(t_.nodes.size());
    return Status();
  }

  Status ParseArray(int depth) {
    if (depth > Document::kMaxDepth) return Fail("nested too deeply");
    uint32_t self = Push(Kind::kArray);
    ++p_;
    SkipSpace();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      t_.nodes[self].end = static_cast<uint32_t>(t_.nodes.size());
      return Status();
    }
    while (true) {
      SkipSpace();
      // After a comma a value is required: in [1,] the ']' reaches ParseNumber, which reports
      // "invalid value".
      PYRA_RETURN_IF_ERROR(ParseValue(depth));
      SkipSpace();
      if (p_ == end_) return Fail("unexpected end in a list");
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        break;
      }
      return Fail("expected ',' or ']'");
    }
    t_.nodes[self].end = static_cast<uint32_t>(t_.nodes.size());
    return Status();
  }

  // Length of the valid UTF-8 sequence at p (first byte >= 0x80), 0 when invalid.
  size_t Utf8Length(const char* p) const {
    auto b = [&](int k) { return static_cast<unsigned char>(p[k]); };
    // Bytes left in the input; each branch tests it before touching continuation bytes, so a
    // sequence cut off at the end gives 0.
    size_t n = static_cast<size_t>(end_ - p);
    auto cont = [&](int k) { return (b(k) & 0xC0) == 0x80; };
    unsigned char c = b(0);
    // Lead bytes C0 and C1 could only encode ASCII the long way, and 80 to BF are continuation
    // bytes; neither matches a branch, so both end at the final return 0.
    if (c >= 0xC2 && c <= 0xDF) return n >= 2 && cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      if (n < 3 || !cont(1) || !cont(2)) return 0;
      // E0 followed by less than A0 is an overlong form of a code point below U+0800; ED followed
      // by A0 or more is a surrogate, U+D800 to U+DFFF.
      if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) >= 0xA0)) return 0;
      return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      if (n < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
      // Keeps four-byte forms within U+10000 to U+10FFFF: F0 below 90 is overlong, F4 from 90 up
      // is past the last code point.
      if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) >= 0x90)) return 0;
      return 4;
    }
    return 0;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Moves p_ past the four digits only when all are valid, so an error is reported at the start of
  // the digits.
  bool ReadHex4(uint32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      int h = HexDigit(p_[k]);
      if (h < 0) return false;
      out = out << 4 | static_cast<uint32_t>(h);
    }
    p_ += 4;
    return true;
  }

  // Splits the code point into six-bit groups from the top: U+20AC becomes E2 82 AC. The caller
  // has already replaced or combined surrogates, which this does not check.
  static void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | cp >> 6));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | cp >> 12));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | cp >> 18));
      out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  Status ParseString() {
    ++p_;  // opening quote
    const char* start = p_;
    // Fast path: no escapes, the text is a view into the input.
    while (p_ < end_) {
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"' || c == '\\' || c < 0x20) break;
      if (c < 0x80) {
        ++p_;
        continue;
      }
      size_t n = Utf8Length(p_);
      if (n == 0) return Fail("invalid UTF-8 in a text");
      p_ += n;
    }
    if (p_ == end_) return Fail("unterminated text");
    // Pushed before the slow path so the node's place is fixed; a failure further on leaves it
    // unfilled, which is harmless as the tape is then discarded.
    uint32_t self = Push(Kind::kString);
    if (*p_ == '"') {
      Node& n = t_.nodes[self];
      n.s.offset = static_cast<uint32_t>(start - t_.text.data());
      n.s.length = static_cast<uint32_t>(p_ - start);
      ++p_;
      return Status();
    }
    if (static_cast<unsigned char>(*p_) < 0x20) return Fail("control character in a text");
    std::string& out = t_.unescaped;
    // All escaped texts share this one buffer, laid end to end, so a text is identified by where
    // it starts and how much it added.
    size_t offset = out.size();
    // The fast path has already checked these bytes; they are copied so that the whole text is
    // contiguous, and the loop resumes at the byte that stopped it.
    out.append(start, p_);
    while (true) {
      if (p_ == end_) return Fail("unterminated text");
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        break;
      }
      if (c < 0x20) return Fail("control character in a text");
      if (c >= 0x80) {
        size_t n = Utf8Length(p_);
        if (n == 0) return Fail("invalid UTF-8 in a text");
        out.append(p_, n);
        p_ += n;
        continue;
      }
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        ++p_;
        continue;
      }
      ++p_;
      if (p_ == end_) return Fail("unterminated escape");
      char e = *p_++;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t cp;
          if (!ReadHex4(cp)) return Fail("invalid \\u escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t lo;
            if (end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u') {
              p_ += 2;
              if (!ReadHex4(lo) || lo < 0xDC00 || lo > 0xDFFF)
                return Fail("invalid surrogate pair");
              // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) +
              // 0x200 = 0x1F600.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              cp = 0xFFFD;  // a lone surrogate cannot be UTF-8
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
          }
          AppendUtf8(out, cp);
          break;
        }
        default: return Fail("invalid escape");
      }
    }
    Node& n = t_.nodes[self];
    n.s.offset = static_cast<uint32_t>(offset);
    n.s.length = static_cast<uint32_t>(out.size() - offset);
    n.escaped = true;
    return Status();
  }

  Status ParseNumber() {
    const char* start = p_;
    // The grammar is scanned with q first because from_chars accepts forms JSON forbids, such as
    // inf or 1. with no digit after the point. Until the scan succeeds p_ stays put, so a
    // malformed number is reported at its start.
    const char* q = p_;
    if (q < end_ && *q == '-') ++q;
    if (q == end_ || *q < '0' || *q > '9') return Fail("invalid value");
    // A leading zero stands alone; any digit after it is left for the caller to reject.
    if (*q == '0') {
      ++q;
    } else {
      while (q < end_ && *q >= '0' && *q <= '9') ++q;
    }
    bool integer = true;
    if (q < end_ && *q == '.') {
      integer = false;
      ++q;
      if (q == end_ || *q < '0' || *q > '9') return Fail("invalid number");
      while (q < end_ && *q >= '0' && *q <= '9') ++q;
    }
    if (q < end_ && (*q == 'e' || *q == 'E')) {
      integer = false;
      ++q;
      if (q < end_ && (*q == '+' || *q == '-')) ++q;
      if (q == end_ || *q < '0' || *q > '9') return Fail("invalid number");
      while (q < end_ && *q >= '0' && *q <= '9') ++q;
    }
    p_ = q;
    double d;
    // Done for integers too, so one of any length is accepted if a double can hold its magnitude,
    // while 1e400 is refused.
    auto r = std::from_chars(start, q, d);
    if (r.ec != std::errc() || r.ptr != q) return Fail("number out of range");
    // Starts as a double and is narrowed below when the integer fits. 18446744073709551616, one
    // past the uint64 range, stays kDouble.
    uint32_t self = Push(Kind::kDouble);
    Node& n = t_.nodes[self];
    n.d = d;
    if (integer) {
      // An integer's nearest double is its conversion, made when it is asked for.
      int64_t i;
      uint64_t u;
      // Signed is tried first, so kUint64 is used just for values above the int64 maximum, such as
      // 9223372036854775808. A caller wanting unsigned numbers must handle both kinds.
      if (std::from_chars(start, q, i).ec == std::errc()) {
        n.kind_ = static_cast<uint8_t>(Kind::kInt64);
        n.i = i;
        n.negative_zero = i == 0 && *start == '-';
      } else if (*start != '-' && std::from_chars(start, q, u).ec == std::errc()) {
        n.kind_ = static_cast<uint8_t>(Kind::kUint64);
        n.u = u;
      }
    }
    return Status();
  }

  Tape& t_;
  const char* p_;
  const char* end_;
};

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

Kind Value::kind() const { return tape_ ? tape_->nodes[index_].kind() : Kind::kNull; }
// The getters down to GetUint64 read the union as it stands: check kind() first, which also rules
// out a Value that views nothing.
bool Value::GetBool() const { return tape_->nodes[index_].b; }
int64_t Value::GetInt64() const { return tape_->nodes[index_].i; }
uint64_t Value::GetUint64() const { return tape_->nodes[index_].u; }
double Value::GetDouble() const {
  const Node& n = tape_->nodes[index_];
  switch (n.kind()) {
    // An int64 zero has no sign, so -0 is restored from the flag set at parse time.
    case Kind::kInt64: return n.negative_zero ? -0.0 : static_cast<double>(n.i);
    case Kind::kUint64: return static_cast<double>(n.u);
    case Kind::kDouble: return n.d;
    default: return 0;
  }
}
std::string_view Value::GetString() const { return tape_->Str(tape_->nodes[index_]); }

// Calling this on another kind is no error: it returns success without calling fn, so a caller
// that needs a list must check kind() itself.
Status Value::ForEachElement(FunctionRef<Status(const Value&)> fn) const {
  if (kind() != Kind::kArray) return Status();
  uint32_t end = tape_->nodes[index_].end;
  for (uint32_t i = index_ + 1; i < end; i = tape_->Next(i)) {
    PYRA_RETURN_IF_ERROR(fn(Value(tape_, i)));
  }
  return Status();
}

Status Value::ForEachMember(FunctionRef<Status(std::string_view, const Value&)> fn) const {
  if (kind() != Kind::kObject) return Status();
  uint32_t end = tape_->nodes[index_].end;
  for (uint32_t i = index_ + 1; i < end;) {
    std::string_view key = tape_->Str(tape_->nodes[i]);
    PYRA_RETURN_IF_ERROR(fn(key, Value(tape_, i + 1)));
    // Steps from the value, not the key: the value may be a container whose subtree has to be
    // skipped to reach the next key.
    i = tape_->Next(i + 1);
  }
  return Status();
}

// Scans to the end even after a match so that a repeated key gives its last value: {"a":1,"a":2}
// yields 2. The cost grows with the member count; for reading many keys, ForEachMember walks once.
Value Value::Member(std::string_view key) const {
  Value out;
  if (kind() != Kind::kObject) return out;
  uint32_t end = tape_->nodes[index_].end;
  for (uint32_t i = index_ + 1; i < end; i = tape_->Next(i + 1)) {
    if (tape_->Str(tape_->nodes[i]) == key) out = Value(tape_, i + 1);
  }
  return out;
}

// Tests the tape pointer rather than the kind, which tells a member written as null from one that
// is absent.
bool Value::HasMember(std::string_view key) const { return Member(key).tape_ != nullptr; }

// These are defined here because destroying the unique_ptr needs the full Tape type, which the
// header only declares. A moved-from Document has no tape, and its root() reads as null.
Document::Document(std::unique_ptr<Tape> tape) : tape_(std::move(tape)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

namespace {

Status parseTape(Tape& tape) {
  // Reserves a node per eight bytes, 14 for an 80-byte text, to spare most documents regrowth;
  // denser ones still grow as needed.
  tape.nodes.reserve(tape.text.size() / 8 + 4);
  Parser parser(tape);
  return parser.Run();
}

}  // namespace

Result<Document> Document::Parse(std::string_view text) {
  auto tape = std::make_unique<Tape>();
  tape->owned.assign(text);
  // Must view the tape's own copy, not the argument, which the caller may free after this returns.
  tape->text = tape->owned;
  PYRA_RETURN_IF_ERROR(parseTape(*tape));
  return Document(std::move(tape));
}

Result<Document> Document::ParseView(std::string_view text) {
  auto tape = std::make_unique<Tape>();
  tape->text = text;
  PYRA_RETURN_IF_ERROR(parseTape(*tape));
  return Document(std::move(tape));
}

// Node 0 is the outermost value, as a container is pushed before its children.
Value Document::root() const { return Value(tape_.get(), 0); }

}  // namespace pyra::json
