/*
 * Checks the text of a visit id and pairs each accepted spelling with the lower-case form of the
 * same UUID.
 */
#include "visit/visit_id.h"

#include <cctype>

#include "base/strings.h"
#include "base/uuid.h"

namespace pyra::visit {

Result<VisitId> VisitId::Parse(std::string_view text) {
  if (!IsUuid(text)) return Error("the visit id is not a UUID");
  return VisitId(std::string(text), CanonicalUuid(text));
}

std::string VisitId::upper() const {
  std::string out = lower_;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

Result<VisitId> VisitId::As(std::string_view name) const {
  // No UUID check is needed: a name equal to lower_ apart from case is one.
  if (!EqualsIgnoreCase(name, lower_)) return Error("the name is not of this visit");
  return VisitId(std::string(name), lower_);
}

}  // namespace pyra::visit
