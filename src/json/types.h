#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

namespace pyra::json {

// A list that remembers whether it was ever made: one never made is written as null,
// one made empty as []. Any list with items counts as made.
template <class T>
class List : public std::vector<T> {
 public:
  List() = default;
  List(std::initializer_list<T> items) : std::vector<T>(items), made_(true) {}
  explicit List(std::vector<T> items) : std::vector<T>(std::move(items)), made_(true) {}
  static List Empty() {
    List l;
    l.made_ = true;
    return l;
  }

  bool IsNull() const { return this->empty() && !made_; }
  void MarkMade() { made_ = true; }
  std::vector<T>& items() { return *this; }
  const std::vector<T>& items() const { return *this; }

  friend bool operator==(const List& a, const List& b) {
    return a.IsNull() == b.IsNull() && a.items() == b.items();
  }

 private:
  bool made_ = false;
};

// A map keyed by integers (written with decimal-text keys sorted as text), with the same
// null-versus-empty rule as List.
template <class V>
class Map : public std::map<int64_t, V> {
 public:
  Map() = default;
  Map(std::initializer_list<std::pair<const int64_t, V>> items)
      : std::map<int64_t, V>(items), made_(true) {}
  static Map Empty() {
    Map m;
    m.made_ = true;
    return m;
  }

  bool IsNull() const { return this->empty() && !made_; }
  void MarkMade() { made_ = true; }
  std::map<int64_t, V>& items() { return *this; }
  const std::map<int64_t, V>& items() const { return *this; }

  friend bool operator==(const Map& a, const Map& b) {
    return a.IsNull() == b.IsNull() && a.items() == b.items();
  }

 private:
  bool made_ = false;
};

// One entry of a record's field table: the JSON key and the member it maps to.
template <class R, class M>
struct Field {
  const char* key;
  M R::*member;
};

template <class R, class M>
constexpr Field<R, M> F(const char* key, M R::*member) {
  return {key, member};
}

// A record declares its table as
//   static constexpr auto Fields() { return std::tuple{json::F("key", &Rec::Member), ...}; }
// The table is the single source of the record's keys and their order.
template <class T>
concept Record = requires {
  T::Fields();
};

}  // namespace pyra::json
