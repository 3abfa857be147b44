#pragma once

// Visits built from the device simulator the way the service builds them (see
// analyse_simulated.h). The simulator's calibration records stay in the process's
// calibration store for the life of the fixture.

#include <gtest/gtest.h>

#include <optional>

#include "base/abort.h"
#include "calib/store.h"
#include "cfg/config.h"
#include "devsim/scenario.h"
#include "model/visit.h"
#include "report/assembly/analyse_simulated.h"

namespace pyra::report::testing {

// A clean spirometry manoeuvre ending on a plateau, on a device of 30 Pa*s/L; without a
// FEV1 the simulator leaves it to the decay of FVC and PEF.
inline devsim::SpiroPatientOptions PlateauSpiroTrial(double fvc, std::optional<double> fev1,
                                                     double pef, bool post, double seconds = 8) {
  devsim::SpiroPatientOptions o;
  o.Fvc = fvc;
  o.Fev1 = fev1;
  o.Pef = pef;
  o.DeviceResistance = 0.03;
  o.ExpirationSeconds = seconds;
  o.RoomAirInspiration = true;
  o.Post = post;
  return o;
}

class SimulatedVisitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = cfg::Get();
    cfg::Config c = saved_;
    c.App.StorageProvider = "local";
    cfg::Set(c);
    calib::SetCalibDataMap({});
  }
  void TearDown() override {
    calib::SetCalibDataMap({});
    cfg::Set(saved_);
  }

  // Appends the simulated item to `visit` and runs the analysis steps of the service on it.
  void Add(model::VisitOutput& visit, const Result<devsim::Simulation>& sim) {
    ASSERT_TRUE(sim.ok()) << sim.message();
    const Status s = AnalyseSimulated(visit, *sim);
    ASSERT_TRUE(s.ok()) << s.message();
  }

  // Three FOT trials about a resistance `r` (kPa*s/L) with a compliance (L/kPa), each with
  // the next of `seed`.
  void AddFotTrials(model::VisitOutput& visit, const devsim::Common& who, double r,
                    double compliance, bool post, uint32_t& seed) {
    for (double d : {0.0, 0.005, -0.005}) {
      devsim::Common c = who;
      c.Seed = seed++;
      devsim::FotPatientOptions o;
      o.Airway = {r + d, 0.0005, compliance};
      o.Post = post;
      Add(visit, devsim::SimulateFotPatient(c, o));
    }
  }

  // Plateau manoeuvres (PlateauSpiroTrial), each with the next of `seed`: the second
  // trial's FEV1 20 mL above `fev1`, the third's 20 mL below; a FEV1 of 0 sets none.
  void AddSpiroTrials(model::VisitOutput& visit, const devsim::Common& who, double fvc, double fev1,
                      double pef, bool post, uint32_t& seed, int trials = 3, double seconds = 8) {
    for (int i = 0; i < trials; ++i) {
      devsim::Common c = who;
      c.Seed = seed++;
      std::optional<double> trial_fev1;
      if (fev1 > 0) trial_fev1 = fev1 + 0.02 * (i == 1 ? 1 : i == 2 ? -1 : 0);
      Add(visit,
          devsim::SimulateSpiroPatient(c, PlateauSpiroTrial(fvc, trial_fev1, pef, post, seconds)));
    }
  }

 private:
  cfg::Config saved_;
};

}  // namespace pyra::report::testing
