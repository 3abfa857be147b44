#pragma once

// Visits built from the device simulator the way the service builds them (see
// analyse_simulated.h). The simulator's calibration records stay in the process's
// calibration store for the life of the fixture.

#include <gtest/gtest.h>

#include "base/abort.h"
#include "calib/store.h"
#include "cfg/config.h"
#include "devsim/scenario.h"
#include "model/visit.h"
#include "report/assembly/analyse_simulated.h"

namespace pyra::report::testing {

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

 private:
  cfg::Config saved_;
};

}  // namespace pyra::report::testing
