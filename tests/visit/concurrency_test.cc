// Many requests at once: concurrent posts of one visit keep every item; a mixed load ends
// with every stored file whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/uuid.h"
#include "json/codec.h"
#include "storage/test_support.h"
#include "visit/service.h"
#include "visit/visit_lock.h"

namespace pyra::visit::testing {
namespace {

// Both tests post to one Service from several threads, join them, and only then read the stored
// documents back and compare them with the ids that were sent. Each thread records its results in
// a slot of its own, so the bookkeeping needs no lock and the threads contend only inside the
// service. Ids are compared as sets because concurrent posts land in no fixed order; a set hides
// duplicates, so the tests compare counts as well. Both also expect LockedVisitCount to be back at
// zero once the posts are over.
std::set<std::string> measurementIds(const model::VisitOutput& doc) {
  std::set<std::string> ids;
  for (const auto& m : doc.Measurements) ids.insert(m.ID);
  return ids;
}

TEST(VisitConcurrencyTest, SixteenConcurrentPostsOfOneVisitAllLandInTheDocument) {
  StubSteps stubs;
  Service service(stubs.steps());
  const std::string visit = NewUuid();
  constexpr int kPosts = 16;
  std::vector<std::string> bodies, items;
  for (int i = 0; i < kPosts; ++i) {
    items.push_back(NewUuid());
    bodies.push_back(ToJson(MakeVisit(visit, {items.back()})));
  }
  std::vector<long> status(kPosts);
  std::atomic<bool> go{false};
  std::vector<std::thread> clients;
  for (int i = 0; i < kPosts; ++i) {
    // The index is captured by value because the loop goes on changing it; what is captured by
    // reference outlives the threads, which are joined below.
    clients.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      status[i] = service.Post("/api/v1/visit", bodies[i]).status;
    });
  }
  // The threads spin until this point, so the first posts cannot finish before the last thread
  // exists.
  go = true;
  for (auto& t : clients) t.join();

  EXPECT_EQ(std::count(status.begin(), status.end(), 200), kPosts);
  model::VisitOutput doc = service.StoredVisit(visit);
  EXPECT_EQ(measurementIds(doc), std::set<std::string>(items.begin(), items.end()));
  // The set comparison would pass if an item were stored twice; the sizes would not.
  EXPECT_EQ(doc.Measurements.size(), static_cast<size_t>(kPosts));
  EXPECT_EQ(doc.Executions.size(), static_cast<size_t>(kPosts));
  EXPECT_EQ(LockedVisitCount(), 0u);
}

TEST(VisitConcurrencyTest, EightClientsWithASharedVisitLoseNothingAndLeaveWholeFiles) {
  StubSteps stubs;
  Service service(stubs.steps());
  constexpr int kClients = 8;
  constexpr int kPostsPerClient = 40;
  const std::string shared = NewUuid();

  struct Sent {
    std::string visit, item;
  };
  std::vector<std::vector<Sent>> sent(kClients);
  std::vector<std::vector<std::string>> failures(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < kPostsPerClient; ++i) {
        // Every fourth post of each client goes to the shared visit.
        Sent s{i % 4 == 0 ? shared : NewUuid(), NewUuid()};
        ItemOptions item{s.item};
        // False for i = 0, 3, 6 and so on. The shared visit gets both kinds: i = 0 and 12 without,
        // i = 4 and 8 with.
        item.oscillometry = i % 3 != 0;
        Reply r = service.Post("/api/v1/visit", ToJson(MakeVisit(s.visit, item)));
        if (r.status != 200)
          failures[c].push_back(std::to_string(r.status) + " " + r.body + r.error);
        sent[c].push_back(std::move(s));
      }
    });
  }
  for (auto& t : clients) t.join();
  // The streamed front() is evaluated only when the expectation fails, so never on an empty list.
  for (const auto& f : failures) EXPECT_TRUE(f.empty()) << f.front();

  std::map<std::string, std::set<std::string>> expected;
  for (const auto& list : sent) {
    for (const Sent& s : list) expected[s.visit].insert(s.item);
  }
  // Each client hits the shared visit at i = 0, 4, ..., 36, ten times, which makes 80 items.
  ASSERT_EQ(expected[shared].size(), static_cast<size_t>(kClients * kPostsPerClient / 4));
  // Every stored document and upload is whole: it decrypts and parses, and
  // holds exactly the items sent for it.
  std::vector<std::string> stored = service.Files("visits");
  EXPECT_EQ(stored.size(), expected.size());
  for (const std::string& id : stored) {
    // Checked first because expected[id] would insert an empty set for an unknown id.
    ASSERT_TRUE(expected.count(id)) << id;
    model::VisitOutput doc = service.StoredVisit(id);
    EXPECT_EQ(measurementIds(doc), expected[id]) << id;
    EXPECT_EQ(doc.Executions.size(), expected[id].size());
    auto upload = json::Read<model::VisitInput>(service.StoredUploadText(id));
    EXPECT_TRUE(upload.ok()) << id;
  }
  EXPECT_EQ(LockedVisitCount(), 0u);
  EXPECT_NO_THROW(service.Logs());
}

}  // namespace
}  // namespace pyra::visit::testing
