/*
 * Builds the text of a place by following parent links up to the root, then printing the collected
 * steps in reverse.
 */
#include "json/path.h"

#include <vector>

namespace pyra::json {

std::string Path::ToString() const {
  std::vector<const Path*> steps;
  for (const Path* p = this; p != nullptr; p = p->parent) {
    if (!p->key.empty() || p->index >= 0) steps.push_back(p);
  }
  std::string out;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    const Path* p = *it;
    if (p->index >= 0) {
      out += "[" + std::to_string(p->index) + "]";
    } else {
      // A first key gets no dot: raw, 3, data give raw[3].data.
      if (!out.empty()) out.push_back('.');
      out += p->key;
    }
  }
  return out.empty() ? "(document)" : out;
}

}  // namespace pyra::json
