// Views of the findings of a generated constraint set for table-driven tests:
// each finding as "rule_id class_ object_id", in the order the entry gives.
#pragma once

#include <string>
#include <vector>

#include "rule_test_support.hpp"

namespace set_test {

using rule_test::Violations;

inline std::vector<std::string> lines(const Violations& all) {
  std::vector<std::string> out;
  for (const auto& v : all) out.push_back(v.rule_id + " " + v.class_ + " " + v.object_id);
  return out;
}

// A fixture and the findings it must give, whole and in order.
struct Case {
  const char* label;
  std::string body;
  std::vector<std::string> expected;
};

template <class Entry>
void check_cases(Entry&& entry, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(lines(entry(rule_test::decode(c.body))), c.expected);
  }
}

// The first finding of a rule on an object, for checking its other texts.
inline const rule_test::Violation* first(const Violations& all, const std::string& rule_id, const std::string& object) {
  for (const auto& v : all)
    if (v.rule_id == rule_id && v.object_id == object) return &v;
  return nullptr;
}

}  // namespace set_test
