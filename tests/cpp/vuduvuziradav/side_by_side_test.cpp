// Rule groups run side by side report as if run one after another.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "cimdecoder/result.hpp"
#include "vuduvuziradav/parallel.hpp"

using namespace vuduvuziradav;

namespace {

// Each finding's id is the prefix plus a running index that restarts per task, so finding("d", 2)
// yields d0 and d1, and n = 0 yields an empty group. The id is captured by value, so the task can
// run after this call has returned.
std::function<Violations()> finding(std::string id, int n = 1) {
  return [id, n] {
    Violations out;
    for (int i = 0; i < n; ++i) out.push_back(Violation{id + std::to_string(i), "r", "", "", "", "", "", ""});
    return out;
  };
}

std::vector<std::string> ids(const Violations& v) {
  std::vector<std::string> out;
  for (const auto& x : v) out.push_back(x.object_id);
  return out;
}

}  // namespace

TEST(SideBySide, FindingsComeInTaskOrder) {
  struct Case {
    const char* what;
    std::vector<std::function<Violations()>> tasks;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"no task", {}, {}},
      {"one task", {finding("a", 2)}, {"a0", "a1"}},
      {"empty groups between", {finding("a", 0), finding("b"), finding("c", 0), finding("d", 2)}, {"b0", "d0", "d1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(run_side_by_side(c.tasks)), c.expected) << c.what;
}

TEST(SideBySide, TheFirstFailureInTaskOrderPropagatesUnchangedAfterEveryTaskEnds) {
  // Atomic because the tasks may increment it at the same time.
  std::atomic<int> ran{0};
  auto counted = [&](std::function<Violations()> f) {
    return [&ran, f] {
      ++ran;
      return f();
    };
  };
  // Both middle tasks throw, and the earlier one in the list must win whichever finishes first.
  // The last task shows that a failure does not keep later ones from running.
  std::vector<std::function<Violations()>> tasks = {
      counted(finding("a")),
      counted([]() -> Violations { throw cimdecoder::InvariantError("first"); }),
      counted([]() -> Violations { throw std::runtime_error("second"); }),
      counted(finding("d")),
  };
  try {
    run_side_by_side(tasks);
    FAIL() << "no exception";
  } catch (const cimdecoder::InvariantError& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  // Counted before f() is called, so the two throwing tasks are included.
  EXPECT_EQ(ran.load(), 4);
}
