#pragma once

// The built-in sample visit: a made-up patient whose measurement report has every page and
// section. The warm-up prints it; the report tests and the render benchmark start from it
// and change only the fields they are about.

#include "model/visit.h"

namespace pyra::render {

// The sample patient's first item, before any result: a FOT PRE measurement made at 09:05
// on 5 March 2024 of a 45-year-old man of 178 cm and 80 kg, at 22 °C, 1013 mbar and 45 %
// humidity.
model::MeasurementOutput SampleMeasurement();

// The sample patient's visit: FOT and spirometry, PRE and POST, three trials each, with the
// interpretation. Made once; a report's items point into it.
const model::VisitOutput& SampleVisit();

}  // namespace pyra::render
