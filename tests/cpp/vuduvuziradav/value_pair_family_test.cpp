// The value pair order family on decoded objects: absent sides, NaN, signed
// zeros, infinities and neighbours, under both comparisons.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cimstructs/all_classes.hpp"
#include "rule_test_support.hpp"
#include "vuduvuziradav/families.hpp"

using namespace cimstructs;
using namespace vuduvuziradav;
using rule_test::decode;
using rule_test::obj;

namespace {

// In value_pair these texts only fill the findings. The objects are picked by the template
// argument R, not by class_, so InheritedMembers can pass the same constant for another class.
constexpr fam::Texts kTexts{"dyu:GovHydroFrancis.valvmin-valueRangePair", "GovHydroFrancis", "GovHydroFrancis.valvmin",
                            "m", "sh:Violation", "n", "d"};

// A GovHydroFrancis with the given limit literals; nullopt leaves one out.
std::string francis(const std::string& id, std::optional<std::string> low, std::optional<std::string> high) {
  // The literals go into the XML unescaped, so they must hold no markup characters.
  std::string props;
  if (low) props += "<cim:GovHydroFrancis.valvmin>" + *low + "</cim:GovHydroFrancis.valvmin>";
  if (high) props += "<cim:GovHydroFrancis.valvmax>" + *high + "</cim:GovHydroFrancis.valvmax>";
  return "<cim:GovHydroFrancis rdf:ID=\"" + id + "\">" + props + "</cim:GovHydroFrancis>";
}

// An object adds at most one finding, so a body with a single object gives 0 or 1.
size_t findings(const std::string& body, fam::Order order) {
  auto d = decode(body);
  return fam::value_pair<GovHydroFrancis>(d, kTexts, &GovHydroFrancis::valvmin, &GovHydroFrancis::valvmax, order)
      .size();
}

TEST(ValuePairFamily, Cases) {
  using O = std::optional<std::string>;
  // A true flag means the comparison does not hold and the check reports. For 0.005 against 0.005,
  // 0.005 < 0.005 is false, so Less reports, while 0.005 <= 0.005 holds and LessOrEqual stays
  // silent.
  struct Row {
    O low, high;
    bool less_reports, less_or_equal_reports;
  };
  // As doubles, -0 and 0 compare equal, so those rows report under Less alone, and so do two
  // infinities of the same sign. NaN makes both comparisons false, hence two reports once the
  // other side is present.
  const std::vector<Row> rows = {
      {std::nullopt, std::nullopt, false, false},
      {O("NaN"), std::nullopt, false, false},  // one side absent passes, whatever the other holds
      {std::nullopt, O("-5"), false, false},
      {O("0,1"), O("0"), false, false},  // a decimal comma reads as absent
      {O("1"), O("2"), false, false},
      {O("2"), O("1"), true, true},
      {O("0"), O("0"), true, false},
      {O("-0"), O("0"), true, false},
      {O("0"), O("-0"), true, false},
      {O("0.005"), O("0.005"), true, false},
      {O("0.004999"), O("0.005"), false, false},
      {O("0.005001"), O("0.005"), true, true},
      {O("NaN"), O("1"), true, true},
      {O("1"), O("nAn"), true, true},
      {O("NaN"), O("NaN"), true, true},
      {O("-inf"), O("inf"), false, false},
      {O("inf"), O("inf"), true, false},
      {O("-INF"), O("-inf"), true, false},
      {O("inf"), O("1e308"), true, true},
      {O("-1e308"), O("-inf"), true, true},
  };
  for (const auto& r : rows) {
    // The checks share one loop, so the trace is what tells which row failed.
    SCOPED_TRACE(r.low.value_or("(absent)") + " vs " + r.high.value_or("(absent)"));
    const std::string body = francis("g", r.low, r.high);
    EXPECT_EQ(findings(body, fam::Order::Less), r.less_reports ? 1u : 0u);
    EXPECT_EQ(findings(body, fam::Order::LessOrEqual), r.less_or_equal_reports ? 1u : 0u);
  }
}

TEST(ValuePairFamily, FindingsInListOrderWithTheCheckTexts) {
  // Under Less, b reports since 3 < 1 is false, a passes with 1 < 3, and c reports since 0 < 0 is
  // false. The object p is of another class and must add nothing.
  auto d = decode(francis("b", "3", "1") + francis("a", "1", "3") + francis("c", "0", "0") +
                  obj("GovHydroPID2", "p", {{"GovHydroPID2.velmax", "1"}}));
  auto v = fam::value_pair<GovHydroFrancis>(d, kTexts, &GovHydroFrancis::valvmin, &GovHydroFrancis::valvmax,
                                            fam::Order::Less);
  // Fatal on purpose: the lines below index v[0] and v[1].
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].object_id, "b");
  EXPECT_EQ(v[1].object_id, "c");
  EXPECT_EQ(v[0].rule_id, kTexts.rule_id);
  EXPECT_EQ(v[0].property, kTexts.property);
}

// The right member may be inherited, and so may the left one.
TEST(ValuePairFamily, InheritedMembers) {
  // The reactance 0.3 belongs to a base class and xpp 0.2 to A itself. value_pair deduces the
  // class of each member pointer separately, so either side may come from a base.
  auto d = decode(obj("AsynchronousMachineTimeConstantReactance", "m",
                      {{"RotatingMachineDynamics.statorLeakageReactance", "0.3"},
                       {"AsynchronousMachineTimeConstantReactance.xpp", "0.2"}}));
  using A = AsynchronousMachineTimeConstantReactance;
  // Here 0.2 <= 0.3 holds, so nothing is reported.
  EXPECT_EQ(fam::value_pair<A>(d, kTexts, &A::xpp, &RotatingMachineDynamics::stator_leakage_reactance,
                               fam::Order::LessOrEqual)
                .size(),
            0u);
  // With the sides swapped, 0.3 < 0.2 is false and the object is reported.
  EXPECT_EQ(fam::value_pair<A>(d, kTexts, &RotatingMachineDynamics::stator_leakage_reactance, &A::xpp,
                               fam::Order::Less)
                .size(),
            1u);
}

}  // namespace
