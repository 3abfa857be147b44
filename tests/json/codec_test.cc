/*
 * Checks that records survive the trip to JSON text and back, and that bad input ends in an error
 * naming its place. Two sample records, one nested in the other, list their keys and members in
 * Fields(), which drives both Write and Read. Most tests write or read the outer record and
 * compare either the exact text or the record read back. The later ones turn to large input, to
 * who owns a parsed document's text, and to many writes in a row on one thread.
 */
#include "json/codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/value.h"

namespace pyra::json {
namespace {

struct Inner {
  int64_t Count = 0;
  std::optional<double> Level;
  friend bool operator==(const Inner&, const Inner&) = default;
  static constexpr auto Fields() {
    return std::tuple{F("count", &Inner::Count), F("level", &Inner::Level)};
  }
};

// Holds one member of each shape under test: plain values, a time, a nested record, an optional
// one, lists, a list of lists and a map with integer keys. The order in Fields() is the order of
// the written keys, so the exact texts expected below depend on it.
struct Outer {
  std::string Name;
  bool Flag = false;
  double Value = 0;
  Time At;
  Inner Child;
  std::optional<Inner> Maybe;
  List<int64_t> Ints;
  List<List<double>> Nested;
  Map<Inner> ByFreq;
  friend bool operator==(const Outer&, const Outer&) = default;
  static constexpr auto Fields() {
    return std::tuple{
        F("name", &Outer::Name), F("flag", &Outer::Flag),     F("value", &Outer::Value),
        F("at", &Outer::At),     F("child", &Outer::Child),   F("maybe", &Outer::Maybe),
        F("ints", &Outer::Ints), F("nested", &Outer::Nested), F("byFreq", &Outer::ByFreq)};
  }
};

// A failed write is recorded without stopping the test, and the empty text returned then makes the
// caller's comparison fail too.
std::string W(const Outer& o) {
  auto r = Write(o);
  EXPECT_TRUE(r.ok()) << r.message();
  return r.ok() ? *r : "";
}

TEST(CodecTest, EmptyRecordWritesEveryKeyInOrder) {
  EXPECT_EQ(
      W(Outer{}),
      R"({"name":"","flag":false,"value":0,"at":"0001-01-01T00:00:00Z",)"
      R"("child":{"count":0,"level":null},"maybe":null,"ints":null,"nested":null,"byFreq":null})");
}

TEST(CodecTest, MadeEmptyListsAndMapsAreWrittenEmpty) {
  Outer o;
  o.Ints = List<int64_t>::Empty();
  // A default list is null and one from Empty() is [], also inside another list; the round trip
  // below must keep the two apart.
  o.Nested = List<List<double>>{List<double>{}, List<double>::Empty(), List<double>{1.5}};
  o.ByFreq = Map<Inner>::Empty();
  std::string text = W(o);
  EXPECT_NE(text.find(R"("ints":[],"nested":[null,[],[1.5]],"byFreq":{})"), std::string::npos)
      << text;
  auto back = Read<Outer>(text);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, o);
  EXPECT_EQ(W(*back), text);
}

TEST(CodecTest, MapKeysAreSortedAsText) {
  Outer o;
  // Text order puts "-3" first, since '-' sorts before the digits, then "10", "20" and "5"; by
  // number, 5 would come before 10.
  o.ByFreq = Map<Inner>{{5, Inner{1, {}}}, {10, Inner{2, 0.5}}, {-3, Inner{}}, {20, Inner{}}};
  std::string text = W(o);
  EXPECT_NE(text.find(R"("byFreq":{"-3":)"), std::string::npos) << text;
  EXPECT_LT(text.find(R"("10":)"), text.find(R"("20":)"));
  EXPECT_LT(text.find(R"("20":)"), text.find(R"("5":)"));
  auto back = Read<Outer>(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->ByFreq, o.ByFreq);
}

TEST(CodecTest, ReadMatchesKeysWithoutCaseAndIgnoresUnknownKeys) {
  auto r = Read<Outer>(
      R"({"NAME":"x","Flag":true,"extra":{"deep":[1,2,{"a":null}]},"CHILD":{"COUNT":7},"iNtS":[1,2]})");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->Name, "x");
  EXPECT_TRUE(r->Flag);
  EXPECT_EQ(r->Child.Count, 7);
  EXPECT_EQ(r->Ints, (List<int64_t>{1, 2}));
}

TEST(CodecTest, LaterDuplicateWinsWhole) {
  // The second child differs only in case, so it counts as a duplicate. It replaces the first
  // instead of merging with it: level 2 is gone, not kept beside count 3.
  auto r =
      Read<Outer>(R"({"child":{"count":1,"level":2},"Child":{"count":3},"name":"a","name":"b"})");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->Child, (Inner{3, std::nullopt}));
  EXPECT_EQ(r->Name, "b");
  auto n = Read<Outer>(R"({"maybe":{"count":1},"maybe":null})");
  ASSERT_TRUE(n.ok());
  EXPECT_FALSE(n->Maybe.has_value());
}

TEST(CodecTest, NullAndMissingLeaveFieldsEmpty) {
  auto r = Read<Outer>(R"({"name":null,"value":null,"at":null,"child":null,"ints":null})");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(*r, Outer{});
  EXPECT_TRUE(r->Ints.IsNull());
}

TEST(CodecTest, WrongKindsFailNamingThePlace) {
  // An integer field takes only integers written as such: 1e3 is refused though its value is
  // whole, and 9223372036854775808 is one above the int64_t maximum. List places count from 0, so
  // "3" in [1,2,"3"] is ints[2]. A bad map key is reported at the map itself, a bad value under
  // its key.
  const struct {
    const char* json;
    const char* place;
  } cases[] = {
      {R"({"value":"3"})", "value"},
      {R"({"name":3})", "name"},
      {R"({"flag":1})", "flag"},
      {R"({"child":{"count":1013.5}})", "child.count"},
      {R"({"child":{"count":1e3}})", "child.count"},
      {R"({"child":{"count":9223372036854775808}})", "child.count"},
      {R"({"at":"yesterday"})", "at"},
      {R"({"at":12})", "at"},
      {R"({"ints":[1,2,"3"]})", "ints[2]"},
      {R"({"ints":{}})", "ints"},
      {R"({"nested":[[1],[2,true]]})", "nested[1][1]"},
      {R"({"byFreq":{"5":{},"x":{}}})", "byFreq"},
      {R"({"byFreq":{"5.0":{}}})", "byFreq"},
      {R"({"byFreq":{"10":{"count":"a"}}})", "byFreq.10.count"},
      {R"({"child":[]})", "child"},
      {R"([])", "(document)"},
  };
  for (const auto& c : cases) {
    auto r = Read<Outer>(c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_NE(r.message().find(c.place), std::string::npos) << c.json << " -> " << r.message();
  }
}

TEST(CodecTest, MalformedJsonFails) {
  const char* bad[] = {
      "",    "{",           R"({"name":"x",})", R"({"name":"\x"})", "{\"name\":\"\xff\"}",
      "nul", R"({"a":1} x)"};
  for (const char* s : bad) {
    auto r = Read<Outer>(s);
    EXPECT_FALSE(r.ok()) << s;
  }
}

TEST(CodecTest, NonFiniteNumberFailsTheWriteAndNamesIt) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    Outer o;
    // JSON has no form for these values, so the write has to fail; the path goes through the map
    // key, 20, to the member.
    o.ByFreq = Map<Inner>{{20, Inner{0, bad}}};
    auto r = Write(o);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find("byFreq.20.level"), std::string::npos) << r.message();
    // A failed WriteTo must leave the caller's text as it was, with no half-written record in it.
    std::string out = "keep";
    EXPECT_FALSE(WriteTo(out, o).ok());
    EXPECT_EQ(out, "keep");
  }
}

TEST(CodecTest, TextsAreEscapedAndUtf8Kept) {
  Outer o;
  o.Name = "q\"b\\n\n\t\x01 \xc3\xa9 \xe4\xb8\xad <&>";
  std::string text = W(o);
  EXPECT_NE(text.find(R"("name":"q\"b\\n\n\t\u0001 é 中 <&>")"), std::string::npos) << text;
  auto back = Read<Outer>(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->Name, o.Name);
  // A byte that is not UTF-8 cannot reach the output as such.
  o.Name =
      "a\xff"
      "b";
  EXPECT_NE(W(o).find(R"("a\ufffdb")"), std::string::npos);
}

TEST(CodecTest, DeepAndLargeInputIsReadSafely) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "[";
  auto r = Read<Outer>(R"({"extra":)" + deep + "}");
  EXPECT_FALSE(r.ok());  // too deep for the parser: an error, not a crash

  std::string big = R"({"ints":[)";
  for (int i = 0; i < 500000; ++i) big += (i ? "," : "") + std::to_string(i);
  big += "]}";
  auto b = Read<Outer>(big);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->Ints.size(), 500000u);
  EXPECT_EQ(b->Ints.back(), 499999);
}

// A parsed copy stands on its own; a parsed view reads the text where it lies.
TEST(CodecTest, ParseKeepsACopyAndParseViewTheText) {
  std::string text = R"({"name":"abc","at":[1,"d\u00e9f"]})";
  auto copy = Document::Parse(text);
  auto view = Document::ParseView(text);
  ASSERT_TRUE(copy.ok() && view.ok());
  const std::string_view name = view->root().Member("name").GetString();
  EXPECT_EQ(name, "abc");
  // The name has no escapes, so the view can point straight into text; the two bounds prove that
  // it does.
  EXPECT_GE(name.data(), text.data());
  EXPECT_LT(name.data(), text.data() + text.size());
  // Overwrites the source with blanks of the same length. From here on only the copy may be read,
  // since the view's name lies in these bytes.
  text.assign(text.size(), ' ');
  EXPECT_EQ(copy->root().Member("name").GetString(), "abc");
  std::vector<std::string> at;
  ASSERT_TRUE(copy->root()
                  .Member("at")
                  .ForEachElement([&](const Value& v) {
                    at.push_back(v.kind() == Kind::kString ? std::string(v.GetString())
                                                           : std::to_string(v.GetInt64()));
                    return Status();
                  })
                  .ok());
  EXPECT_EQ(at, (std::vector<std::string>{"1",
                                          "d\xc3\xa9"
                                          "f"}));
}

// Writes of every length, short and long in turn on one thread, each whole and each its own
// text: the long ones hand over the buffer they were written in.
TEST(CodecTest, WritesOfAnyLengthInTurnAreEachWhole) {
  // An otherwise empty record adds 148 bytes around the name, so the name of (1 << 20) - 20 bytes
  // stays below 1 << 20 while its whole text passes it.
  const size_t lengths[] = {3, 3 << 20, 10, (1 << 20) - 20, 1 << 20, 5 << 20, 0, 3 << 20};
  std::vector<std::string> texts;
  for (size_t n : lengths) {
    Outer o;
    // Each write gets its own letter, 'a' for the first and 'h' for the eighth, so bytes left over
    // from another write would show.
    o.Name = std::string(n, static_cast<char>('a' + texts.size()));
    texts.push_back(W(o));
  }
  // Checked only after all the writes are done, so a text that a later write had changed would be
  // caught here.
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(lengths[i]);
    auto back = Read<Outer>(texts[i]);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(back->Name, std::string(lengths[i], static_cast<char>('a' + i)));
    Outer o;
    o.Name = back->Name;
    EXPECT_EQ(W(o), texts[i]);
  }
}

}  // namespace
}  // namespace pyra::json
