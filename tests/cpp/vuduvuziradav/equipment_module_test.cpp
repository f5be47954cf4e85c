// The Equipment rule module as a whole: step order, empty data, the shared
// transformer-end groups.
#include <limits>

#include "rule_test_support.hpp"
#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/sparql.hpp"

using namespace rule_test;
namespace eq = vuduvuziradav::sparql::equipment;
namespace model = vuduvuziradav::model;

// Checks the equipment module as one unit, together with the model helpers its rules can draw on.
// Findings must come in the fixed order of the rule steps and be the same on repeated runs, and an
// empty dataset must give none. The helper tests then pin the grouping of transformer ends, the
// number texts, the clamped integer conversion and the comparison of references and enumerations.
TEST(EquipmentModule, EmptyDatasetGivesNothing) { EXPECT_TRUE(eq::validate(CimDataset{}).empty()); }

TEST(EquipmentModule, StepsAppendInRunOrderWhateverTheData) {
  // Objects in reverse of the run order; the findings still come step by step.
  const std::string body =
      obj("Substation", "_SUB") +                                                                     // step 57
      obj("PowerTransformer", "_PT", {{"ConductingEquipment.BaseVoltage", "#_BV"}}) +                  // step 11
      obj("EquivalentBranch", "_B", {{"EquivalentBranch.r21", "1"}, {"EquivalentBranch.x21", "1"}}) +  // steps 24, 25
      obj("OperationalLimitType", "_OLT") +                                                           // step 6
      obj("Terminal", "_T", {{"Terminal.ConductingEquipment", "#_E"}});                               // step 1
  // The expected IDs follow steps 1, 6, 11, 24, 25 and 57, the reverse of the text above. Steps 24
  // and 25 both report the same branch `_B`, so its two findings also have to keep their order.
  EXPECT_EQ(rule_runs(eq::validate(decode(body))),
            (std::vector<std::string>{"equ:ACDCTerminal.sequenceNumber-numbering",
                                      "equ:OperationalLimitType.isInfiniteDuration-usage",
                                      "equ:PowerTransformer-associationNotUsed", "equ:EquivalentBranch.r21-usage",
                                      "equ:EquivalentBranch.x21-usage", "eq600:Substation-count"}));
}

// Many similar objects are used so that an order depending on container internals would have a
// chance to show up as a difference.
TEST(EquipmentModule, ReportsAreIdenticalRunToRun) {
  std::string body;
  for (int i = 0; i < 50; ++i) {
    std::string n = std::to_string(i);
    body += obj("Terminal", "_T" + n, {{"Terminal.ConductingEquipment", "#_E" + n}});
    body += obj("Breaker", "_B" + n, {{"Equipment.EquipmentContainer", "#_VL"}, {"ConductingEquipment.BaseVoltage", "#_BV"}});
  }
  body += obj("VoltageLevel", "_VL");
  const Violations first = eq::validate(decode(body));
  // 50 rounds add one terminal and one breaker each, and the 100 objects give 100 findings. The
  // count also keeps the comparison below from passing on empty results.
  EXPECT_EQ(first.size(), 100u);
  // The text is decoded afresh in each round, so the comparison covers decoding as well as
  // validation.
  for (int run = 0; run < 3; ++run) EXPECT_EQ(eq::validate(decode(body)), first);
}

// The group key is the transformer reference without its leading `#` characters, so `_PT`, `#_PT`
// and `##_PT` fall into one group.
TEST(TransformerEndGroups, KeysTypeIndexOrderAndDuplicates) {
  CimDataset d;
  put_raw(d, "PowerTransformerEnd", "_E1", {{"PowerTransformerEnd.PowerTransformer", ref("_PT")}});
  put_raw(d, "PowerTransformerEnd", "_E2", {{"PowerTransformerEnd.PowerTransformer", ref("#_PT")}});
  put_raw(d, "PowerTransformerEnd", "_E3", {{"PowerTransformerEnd.PowerTransformer", ref("##_PT")}});
  put_raw(d, "PowerTransformerEnd", "_E4", {});
  put_raw(d, "PowerTransformerEnd", "_E5", {{"PowerTransformerEnd.PowerTransformer", ref("_GONE")}});
  const auto groups = model::build_pt_ends(d);
  // Five ends give two groups: `_E4` has no reference and joins none, while `_E5` opens a group
  // for `_GONE` although no such transformer exists.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(*groups.find("_PT"), (std::vector<std::string>{"_E1", "_E2", "_E3"}));
  EXPECT_EQ(*groups.find("_GONE"), std::vector<std::string>{"_E5"});

  // An end given twice under the same ID is listed twice. Code that counts the ends of a
  // transformer therefore sees 2 here, not 1.
  CimDataset twice = decode(obj("PowerTransformerEnd", "_E", {{"PowerTransformerEnd.PowerTransformer", "#_PT"}}) +
                            obj("PowerTransformerEnd", "_E", {{"PowerTransformerEnd.PowerTransformer", "#_PT"}}));
  EXPECT_EQ(*model::build_pt_ends(twice).find("_PT"), (std::vector<std::string>{"_E", "_E"}));
}

// Each value goes through two formatters: the shortest text that still identifies the double, and
// a text with four decimals.
TEST(ModelHelpers, NumberTexts) {
  struct Row {
    double v;
    const char* shortest;
    const char* four;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // 0.8999999999999999 keeps its digits in the short form but rounds to 0.9000 in the fixed one.
  // Negative zero keeps its sign, 1e21 is written out without an exponent, and NaN and the
  // infinities get no decimals.
  for (const Row& r : std::vector<Row>{{1, "1", "1.0000"},
                                       {0.5, "0.5", "0.5000"},
                                       {-0.0, "-0", "-0.0000"},
                                       {110, "110", "110.0000"},
                                       {0.8999999999999999, "0.8999999999999999", "0.9000"},
                                       {1e21, "1000000000000000000000", "1000000000000000000000.0000"},
                                       {nan, "NaN", "NaN"},
                                       {inf, "inf", "inf"},
                                       {-inf, "-inf", "-inf"}}) {
    SCOPED_TRACE(r.shortest);
    EXPECT_EQ(model::float_text(r.v), r.shortest);
    EXPECT_EQ(model::fixed_text(r.v, 4), r.four);
  }
  // Placeholders are filled from left to right, and `{:.1}` rounds its own argument, so 10.04
  // becomes 10.0 while the plain `{}` leaves 2.5 as it is.
  EXPECT_EQ(model::fill("a {} b {:.1}% c {} d {} e {}", {2.5, 10.04, std::int64_t{-7}, true, "x"}), "a 2.5 b 10.0% c -7 d true e x");
  // A placeholder with no argument left stays in the text as it stands.
  EXPECT_EQ(model::fill("{} and {}", {1.0}), "1 and {}");
}

// Fractions are cut towards zero, so -2.9 gives -2 and not -3. Converting a double that does not
// fit into an integer is undefined in C++, hence the fixed results for NaN (0) and for values out
// of range (the nearest limit).
TEST(ModelHelpers, SaturatingTruncation) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(model::saturating_trunc(2.9), 2);
  EXPECT_EQ(model::saturating_trunc(-2.9), -2);
  EXPECT_EQ(model::saturating_trunc(nan), 0);
  EXPECT_EQ(model::saturating_trunc(inf), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(model::saturating_trunc(-inf), std::numeric_limits<std::int64_t>::min());
  // 9.3e18 is finite but above the largest 64-bit value, about 9.22e18, so it is clamped just like
  // infinity.
  EXPECT_EQ(model::saturating_trunc(9.3e18), std::numeric_limits<std::int64_t>::max());
  // This is exactly -2^63, which a double can hold, so the lower limit itself has to come through
  // unchanged.
  EXPECT_EQ(model::saturating_trunc(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
}

TEST(ModelHelpers, ReferenceKeysAndEnumerations) {
  // Leading `#` characters are removed however many there are; one inside the ID stays.
  EXPECT_EQ(model::strip_ref("##_a#b"), "_a#b");
  EXPECT_EQ(model::strip_ref("###"), "");
  EXPECT_TRUE(model::enum_is("PhaseCode.N", "cim", "PhaseCode.N"));
  EXPECT_TRUE(model::enum_is("http://iec.ch/TC57/CIM100#PhaseCode.N", "cim", "PhaseCode.N"));
  // The namespace has to be the one the prefix stands for: the European namespace is refused for
  // `cim` and accepted for `eu` in the next check.
  EXPECT_FALSE(model::enum_is("http://iec.ch/TC57/CIM100-European#PhaseCode.N", "cim", "PhaseCode.N"));
  EXPECT_TRUE(model::enum_is("http://iec.ch/TC57/CIM100-European#LimitKind.patl", "eu", "LimitKind.patl"));
  // The names must match to the end; a comparison of beginnings would accept PhaseCode.NN as
  // PhaseCode.N.
  EXPECT_FALSE(model::enum_is("PhaseCode.NN", "cim", "PhaseCode.N"));
  // Plain concatenation would turn both lists into `abc`, so the key has to keep the boundaries
  // between its parts.
  EXPECT_NE(model::joined_key({"a", "bc"}), model::joined_key({"ab", "c"}));
}
