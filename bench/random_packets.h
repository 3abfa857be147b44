#pragma once

// Raw device packets of random bytes, for the benchmarks of large visit documents.

#include <random>
#include <string>

#include "base/hex.h"
#include "model/visit.h"

namespace pyra::bench {

// Packets of 2,000 random bytes (4,000 hex characters) each, the same in every run, until
// they hold about `bytes` of hex text, each made and ended at `at`.
inline void AddRandomPackets(json::List<model::BleRaw>& packets, const Time& at, size_t bytes) {
  std::mt19937 rng(7);
  std::string raw(2000, '\0');
  for (size_t done = 0; done < bytes; done += 2 * raw.size()) {
    for (char& c : raw) c = static_cast<char>(rng());
    model::BleRaw p;
    p.CmdID = "011";
    p.ChecksumApp = 123456;
    p.ChecksumPeripheral = 123456;
    p.CreatedAt = at;
    p.EndedAt = at;
    p.Data = HexEncode(raw);
    packets.push_back(std::move(p));
  }
}

}  // namespace pyra::bench
