#pragma once

// A visit id, parsed once where a request is bound and carried from there on: a UUID in its
// 36-character form, as it was given, with the lower-case form that names the visit's
// objects and locks (the same UUID sent in either case is one visit).

#include <string>
#include <string_view>

#include "base/result.h"

namespace pyra::visit {

class VisitId {
 public:
  // The id of `text`; an error unless it is a UUID (8-4-4-4-12 hexadecimal digits).
  static Result<VisitId> Parse(std::string_view text);

  // As it was given.
  const std::string& sent() const { return sent_; }
  // In lower case: the name this version gives the visit's objects.
  const std::string& lower() const { return lower_; }
  // In upper case: the form the devices of earlier versions sent.
  std::string upper() const;
  bool isLower() const { return sent_ == lower_; }
  // The same id as if it had been given in lower or in upper case.
  VisitId inLowerCase() const { return VisitId(lower_, lower_); }
  VisitId inUpperCase() const { return VisitId(upper(), lower_); }

  // The same visit named as `name` is, a name of its objects: the same UUID in any case.
  // An error for a name that is not of this visit.
  Result<VisitId> As(std::string_view name) const;

  bool operator==(const VisitId& other) const { return sent_ == other.sent_; }

 private:
  VisitId(std::string sent, std::string lower) : sent_(std::move(sent)), lower_(std::move(lower)) {}

  std::string sent_;
  std::string lower_;
};

}  // namespace pyra::visit
