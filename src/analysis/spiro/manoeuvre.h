#pragma once

// Detection of the forced expiratory manoeuvres of one recording.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace pyra::spiro {

// Window of the extremum searches, in samples to each side.
inline constexpr size_t kExtremaOrder = 120;
// A flow minimum below this (l/s) is a candidate peak expiratory flow.
inline constexpr double kCandidateFlow = -0.25;
// The flow maximum that bounds a manoeuvre differs from the flow at its start by more (l/s).
inline constexpr double kEndFlowChange = 0.5;
// End-of-test plateau: less volume change than kPlateauVolume (l) over kPlateauTime (ms).
inline constexpr double kPlateauVolume = 0.025;
inline constexpr double kPlateauTime = 1000;
// The least volume swing (l) between two volume maxima that ends the inspiration search.
inline constexpr double kInspirationSwing = 0.1;

// One detected forced manoeuvre; every index is a sample of the item's one segment.
struct Parameter {
  size_t volIdx = 0;    // start: the volume maximum before the peak flow
  size_t startItr = 0;  // end of the forced expiration, moved back over an end plateau
  double time0 = 0;     // back-extrapolated time zero, s
  double volt0 = 0;     // volume at time zero, l
  double mCalc = 0;     // the peak expiratory flow, l/s (negative)
  size_t pefIdx = 0;
  size_t ivcIdxA = 0;  // end of the inspiration after the forced expiration
  size_t ivcIdxB = 0;  // start of the inspiration before the manoeuvre
  size_t idx0 = 0, idx1 = 0, idx3 = 0, idx6 = 0;  // nearest to time zero + 0, 1, 3, 6 s
  std::optional<size_t> liter1Idx;                // volume nearest to 1 l below the start volume
  bool isPlateau = false;
  std::optional<size_t> pef10, pef90;  // flow nearest to 10 % and 90 % of the peak flow
  double hTime = 0;                    // hesitation time, ms

  friend bool operator==(const Parameter&, const Parameter&) = default;
};

// The kept manoeuvres of a recording, in the order they were kept, without their markers. time
// (ms), flow (l/s) and vol (l) have one equal length of at least one sample and hold finite
// numbers; time_ascending tells whether the times never decrease.
std::vector<Parameter> findManoeuvres(std::span<const double> time, std::span<const double> flow,
                                      std::span<const double> vol, bool time_ascending);

// The marker samples liter1Idx, pef10 and pef90 of p (only the best manoeuvre's are read).
void addMarkers(Parameter& p, std::span<const double> flow, std::span<const double> vol);

// Appends p to kept, then removes every earlier manoeuvre of the same inspiration pair
// (ivcIdxA, ivcIdxB) with a weaker peak than p's.
void keepManoeuvre(std::vector<Parameter>& kept, const Parameter& p);

}  // namespace pyra::spiro
