#pragma once

// The clinical limits of the interpretation's decisions, in one place. Changes are in percent
// of the PRE value, positive toward normal (a fall in resistance, a rise in reactance or
// spirometry volume); means are in kPa*s/L; ages in years.

namespace pyra::report::interpretation {

// A bronchodilator response: a change above one of these, in percent.
inline constexpr double kR5ResponsePercent = 40;
inline constexpr double kX5ResponsePercent = 50;
inline constexpr double kAx5ResponsePercent = 80;
inline constexpr double kSpiroResponsePercent = 10;  // FEV1 and FVC alike

// A POST value worse than PRE by more than this (a change below it), in percent.
inline constexpr double kWorseAfterBdPercent = -20;

// Results that point to a leak rather than to lungs: R5 below, or X5 at or above, these
// (kPa*s/L).
inline constexpr double kIrregularR5Below = 0.05;
inline constexpr double kIrregularX5AtLeast = -0.01;

// The R5-R20 z-score from which a frequency dependence is suspicious.
inline constexpr double kSuspiciousDR5R20Zscore = 1;

// Expiratory flow limitation: the inspiratory minus expiratory X5 above this (kPa*s/L).
inline constexpr double kDx5Limit = 0.25;

// Children, below this age in years, are read by the paediatric branch.
inline constexpr double kChildBelowYears = 14;

}  // namespace pyra::report::interpretation
