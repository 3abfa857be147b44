#pragma once

// The three FOT reference equations. Each returns one model record, the value records of the
// quantities it covers and the predicted curves over frequency, or the first error (an
// unknown gender, a curve fit that failed, a number that is not finite).

#include <string>
#include <string_view>

#include "base/result.h"
#include "model/references.h"

namespace pyra::fot_reference {

// Adults. height in metres, weight in kg; the age is not used. Without a weight above 0, or
// for a BMI outside the range the equation holds for, no references (no model, no values).
Result<model::FotReferences> Berger2021(std::string_view gender, double age, double height,
                                        double weight);
// Children. height in cm; the age is not used.
Result<model::FotReferences> Colagero2013(std::string_view gender, double height, double age);
// Adolescents. height in cm; the age is not used.
Result<model::FotReferences> Nowowiejska2008(std::string_view gender, double height, double age);

// Integral from 5 Hz to the resonance frequency F (fres.Pred) of the reactance curve
// p0 + p1·ln f, in the form that keeps the sign conventions of reactance (p0 <= 0, p1 >= 0):
// F·(p1·ln F − |p1| − |p0|) − 5·(p1·ln 5 − |p1| − |p0|).
double calculateAXFromX(const model::FotReferenceValue& fres, double p0, double p1);

// The value record that a coefficient row name designates ("R5" -> r5, "X10" -> x10,
// "AX5" -> ax5, "FRES" -> fres, "D_R5_R15" -> dR5R15, "D_R5_R20" -> dR5R20), made when
// absent. A name outside the model's table is "Unknown Reference Value name <name>"
// (Colagero: "Unknown Reference Value name").
Result<model::FotReferenceValue*> accessFieldForNameBerger(std::string_view name,
                                                           model::FotReferences& references);
Result<model::FotReferenceValue*> accessFieldForNameColagero(std::string_view name,
                                                             model::FotReferences& references);
Result<model::FotReferenceValue*> accessFieldForNameNowowiejska(std::string_view name,
                                                                model::FotReferences& references);

}  // namespace pyra::fot_reference
