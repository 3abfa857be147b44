/*
 * Finds the field of a reference record that a table row's name stands for, so that the tables can
 * stay plain data. One list pairs names with fields, and each equation has its own shorter list of
 * names it accepts. The three public functions differ only in that list and in the error text. The
 * decoder calls them on a scratch record to check names, the equations on the record they fill.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "analysis/fot_reference/models.h"

namespace pyra::fot_reference {
namespace {

using Slot = std::optional<model::FotReferenceValue> model::FotReferenceValues::*;
using V = model::FotReferenceValues;

// The slot is a pointer to member: it names a field of the type, and access applies it to the
// record at hand.
struct NamedSlot {
  std::string_view name;
  Slot slot;
};

// Every row name any table may use, with the field it fills.
constexpr std::array<NamedSlot, 32> kSlots{{
    {"R4", &V::R4},   {"R5", &V::R5},   {"R6", &V::R6},           {"R8", &V::R8},
    {"R10", &V::R10}, {"R12", &V::R12}, {"R14", &V::R14},         {"R15", &V::R15},
    {"R16", &V::R16}, {"R18", &V::R18}, {"R20", &V::R20},         {"R22", &V::R22},
    {"R24", &V::R24}, {"R25", &V::R25}, {"R26", &V::R26},         {"R35", &V::R35},
    {"X4", &V::X4},   {"X5", &V::X5},   {"X6", &V::X6},           {"X8", &V::X8},
    {"X10", &V::X10}, {"X12", &V::X12}, {"X14", &V::X14},         {"X15", &V::X15},
    {"X20", &V::X20}, {"X25", &V::X25}, {"X35", &V::X35},         {"FRES", &V::Fres},
    {"AX4", &V::Ax4}, {"AX5", &V::Ax5}, {"D_R5_R15", &V::DR5R15}, {"D_R5_R20", &V::DR5R20},
}};

// The children's equation names no row in its message.
enum class Message { kWithName, kWithoutName };

// The pointer returned leads into refs and is valid only while refs lives. A name must pass both
// lists: R4 has a slot, but no equation accepts it, so it ends in the error.
template <size_t N>
Result<model::FotReferenceValue*> access(std::string_view name, model::FotReferences& refs,
                                         const std::array<std::string_view, N>& allowed,
                                         Message message) {
  if (std::find(allowed.begin(), allowed.end(), name) != allowed.end()) {
    for (const NamedSlot& s : kSlots) {
      if (s.name != name) continue;
      auto& field = refs.Values.*(s.slot);
      // A field that already holds a value is kept, so asking twice for one name gives the same
      // value and does not reset it.
      if (!field) field.emplace();
      return &*field;
    }
  }
  std::string unknown = "Unknown Reference Value name";
  if (message == Message::kWithName) unknown += " " + std::string(name);
  return Error(std::move(unknown));
}

// The count is part of the type, so adding a name without raising it fails to compile.
constexpr std::array<std::string_view, 10> kBergerNames{
    "R5", "R10", "R15", "R20", "D_R5_R15", "D_R5_R20", "X5", "X10", "FRES", "AX5"};
// R5 and X5 are absent because Colagero2013 reads them off its fitted curves.
constexpr std::array<std::string_view, 8> kColageroNames{"R6", "R8",  "R10", "X6",
                                                         "X8", "X10", "AX5", "FRES"};
constexpr std::array<std::string_view, 13> kNowowiejskaNames{
    "R5", "R10", "R15", "R20", "R25", "R35", "X5", "X10", "X15", "X20", "X25", "X35", "FRES"};

}  // namespace

Result<model::FotReferenceValue*> accessFieldForNameBerger(std::string_view name,
                                                           model::FotReferences& references) {
  return access(name, references, kBergerNames, Message::kWithName);
}

Result<model::FotReferenceValue*> accessFieldForNameColagero(std::string_view name,
                                                             model::FotReferences& references) {
  return access(name, references, kColageroNames, Message::kWithoutName);
}

Result<model::FotReferenceValue*> accessFieldForNameNowowiejska(std::string_view name,
                                                                model::FotReferences& references) {
  return access(name, references, kNowowiejskaNames, Message::kWithName);
}

}  // namespace pyra::fot_reference
