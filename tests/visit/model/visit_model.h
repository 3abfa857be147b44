#pragma once

// A reference model of what a stored visit must hold, and a generator of operation sequences
// run against the real visit handler on a scratch local store: after every step the stored
// visit, decrypted, must equal the model. The analysis steps are stubs that mark each item
// they analyse with its own content, so that a copy stripped of its analysis shows.
//
// A sequence is text, one operation a line (or separated by ";"):
//   legacy upper|both     before the first step: the visit as an earlier version stored it,
//                         under its id in upper case (and, with "both", a lower-case
//                         document beside it)
//   post m|v fot|spiro new|empty|old:N [id:l|u|x] [visit:l|u|x] [reprocess] [fail:1|2]
//        [kill:K|a]       one item: a measurement or verification of that mode, under a new
//                         id, an empty one or the id of the N-th stored item (modulo their
//                         number) in lower, upper or mixed case, to the visit id in that case;
//                         fail:1 fails the request's first whole write (the upload), fail:2
//                         its second (the document, or the upload put back for a refused
//                         item); kill:K posts it from a process of its own that is killed at
//                         its K-th call of the file system (kill:a: inside the analysis), and
//                         the store is then started again
//   together N            N new FOT measurements posted at once from N threads
//   fill N                N new FOT measurements one after another
//   restart               the store as the service finds it when it starts again
//
// After every step the stored upload is checked as well: the input of the last post that was
// not refused, as bound, until a refusal, which leaves it as it was; after a kill the visit and
// the upload are each the old or the new one, and the visit the new one only with its upload.

#include <cstdint>
#include <string>
#include <vector>

namespace pyra::visit::model_check {

struct Op {
  enum class Kind { kLegacy, kPost, kTogether, kFill, kRestart };
  Kind kind = Kind::kPost;
  bool verification = false;
  bool fot = true;
  enum class Id { kNew, kEmpty, kOld };
  Id id = Id::kNew;
  int old = 0;         // which stored item, for Id::kOld
  char id_case = 'l';  // l, u or x
  char visit_case = 'l';
  bool reprocess = false;
  int fail = 0;  // which whole write of the request fails; 0 none
  // At which call of the file system the posting process is killed; -1 inside the analysis;
  // 0 not.
  int kill = 0;
  int count = 0;  // together, fill
  bool legacy_both = false;
};

using Sequence = std::vector<Op>;

std::string ToText(const Sequence& sequence);
// Throws std::invalid_argument on a line it cannot read.
Sequence Parse(const std::string& text);

// A sequence of some `steps` operations drawn from `seed`.
Sequence Generate(uint64_t seed, int steps);

// The scratch store and the service's configuration, set up once for the process.
void SetUp();

struct Outcome {
  bool ok = true;
  std::string failure;  // the step and what differed
  int steps = 0;        // steps run
  int kills = 0;        // posts whose process was killed before it answered
};
// Runs the sequence on a visit of its own and checks the stored visit after every step.
Outcome RunSequence(const Sequence& sequence);

// The shortest sequence found, by dropping operations, that still fails.
Sequence Shrink(Sequence sequence);

}  // namespace pyra::visit::model_check
