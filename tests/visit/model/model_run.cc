// Runs generated sequences against the visit handler for as long as asked:
//   visit_model_run [--minutes M] [--first-seed S] [--steps N]
// Prints the sequences and steps run; a failing sequence is shrunk and printed, as a case for
// the model test's table, and the exit status is 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "visit/model/visit_model.h"

int main(int argc, char** argv) {
  namespace mc = pyra::visit::model_check;
  double minutes = 1;
  uint64_t seed = 1'000'000;
  int steps = 24;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--minutes") {
      minutes = std::atof(argv[i + 1]);
    } else if (flag == "--first-seed") {
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (flag == "--steps") {
      steps = std::atoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "unknown flag %s\n", flag.c_str());
      return 2;
    }
  }
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double, std::ratio<60>>(minutes));
  uint64_t sequences = 0, run_steps = 0;
  for (; std::chrono::steady_clock::now() < end; ++seed) {
    const mc::Sequence sequence = mc::Generate(seed, steps);
    const mc::Outcome outcome = mc::RunSequence(sequence);
    ++sequences;
    run_steps += static_cast<uint64_t>(outcome.steps);
    if (!outcome.ok) {
      const mc::Sequence shrunk = mc::Shrink(sequence);
      std::printf("seed %llu failed: %s\nshrunk:\n%sfails with: %s\n",
                  static_cast<unsigned long long>(seed), outcome.failure.c_str(),
                  mc::ToText(shrunk).c_str(), mc::RunSequence(shrunk).failure.c_str());
      std::printf("sequences %llu, steps %llu\n", static_cast<unsigned long long>(sequences),
                  static_cast<unsigned long long>(run_steps));
      return 1;
    }
    if (sequences % 100 == 0) {
      std::printf("sequences %llu, steps %llu, next seed %llu\n",
                  static_cast<unsigned long long>(sequences),
                  static_cast<unsigned long long>(run_steps),
                  static_cast<unsigned long long>(seed + 1));
      std::fflush(stdout);
    }
  }
  std::printf("done: sequences %llu, steps %llu, nothing failed\n",
              static_cast<unsigned long long>(sequences),
              static_cast<unsigned long long>(run_steps));
  return 0;
}
