// The Operation constraint sets (600-2 simple, 452 complex and the 301
// accumulator-limit check) on hand-made OP data.
#include <gtest/gtest.h>

#include "generated_set_test_support.hpp"
#include "vuduvuziradav/generated/p61970_301_operation_ap_con_complex.hpp"
#include "vuduvuziradav/generated/p61970_452_operation_ap_con_complex.hpp"
#include "vuduvuziradav/generated/p61970_600_2_operation_ap_con_simple.hpp"

using rule_test::obj;
using set_test::Case;
using namespace vuduvuziradav;

namespace {

// An accumulator that meets the simple set, with one property replaced or left out.
std::string accumulator(const char* id, const char* unit_symbol, const char* name = "acc") {
  // These four properties are written for any id, so a case can break just the unit symbol or the
  // name. The references to #psr and #UnitMultiplier.none name no object in the data. The
  // "complete accumulator" case expects no finding from them, which shows that a reference with no
  // target in the file is accepted.
  std::string props = "<cim:IdentifiedObject.mRID>m</cim:IdentifiedObject.mRID>"
                      "<cim:Measurement.measurementType>ActiveEnergy</cim:Measurement.measurementType>"
                      "<cim:Measurement.PowerSystemResource rdf:resource=\"#psr\"/>"
                      "<cim:Measurement.unitMultiplier rdf:resource=\"#UnitMultiplier.none\"/>";
  // An empty string leaves the property out; any other text is written as a reference, so
  // "UnitSymbol.Wh" becomes "#UnitSymbol.Wh". The pointer is dereferenced here, so it must not be
  // null.
  if (*unit_symbol) props += std::string("<cim:Measurement.unitSymbol rdf:resource=\"#") + unit_symbol + "\"/>";
  // The name follows the same convention as the unit symbol: accumulator("a1", "UnitSymbol.watt",
  // "") yields an object with a unit symbol and no cim:IdentifiedObject.name element at all, which
  // is what a cardinality check needs to see.
  if (*name) props += std::string("<cim:IdentifiedObject.name>") + name + "</cim:IdentifiedObject.name>";
  return std::string("<cim:Accumulator rdf:ID=\"") + id + "\">" + props + "</cim:Accumulator>";
}

// Builds an AnalogValue that is complete except for its source, which the caller sets or leaves
// out with an empty string. Its Analog reference points to #elsewhere, which no case defines, and
// that adds no finding of its own.
std::string analog_value(const char* id, const char* source) {
  std::string props = "<cim:IdentifiedObject.mRID>m</cim:IdentifiedObject.mRID>"
                      "<cim:IdentifiedObject.name>n</cim:IdentifiedObject.name>"
                      "<cim:AnalogValue.Analog rdf:resource=\"#elsewhere\"/>";
  // The source is written as a local reference, so passing the id of another object in the same
  // fragment, such as "an", makes the value type check find that object and judge its class.
  if (*source) props += std::string("<cim:MeasurementValue.MeasurementValueSource rdf:resource=\"#") + source + "\"/>";
  return std::string("<cim:AnalogValue rdf:ID=\"") + id + "\">" + props + "</cim:AnalogValue>";
}

}  // namespace

// Expected findings are written as rule id, class and object id, in the order in which the set
// reports them. That order follows the set's checks and not the document: the last case writes the
// DiscreteValue first, yet expects the AccumulatorLimitSet finding ahead of it.
TEST(OpSimpleSet, Cases) {
  // In the many-valued case, #a is an Accumulator and fits, #an is a Substation and #v a Breaker,
  // and #elsewhere has no object to judge. Two of the four references therefore fail, and the same
  // line is expected twice because findings of one object are not folded together.
  set_test::check_cases(
      [](const auto& d) { return validate_p61970_600_2_operation_ap_con_simple_shacl(d); },
      {
          {"a complete accumulator", accumulator("a", "UnitSymbol.Wh"), {}},
          {"unit symbol outside the list and no name: positions 3 and 5, grouped by check",
           accumulator("a1", "UnitSymbol.watt", "") + accumulator("a2", "UnitSymbol.watt", ""),
           {"op:Measurement.unitSymbol-datatype Accumulator a1", "op:Measurement.unitSymbol-datatype Accumulator a2",
            "ido:IdentifiedObject.name-cardinality Accumulator a1",
            "ido:IdentifiedObject.name-cardinality Accumulator a2"}},
          {"a value whose source names an analog of the file",
           analog_value("v", "an") + obj("Analog", "an"),
           {// the analog's own missing values come first: Analog runs before AnalogValue
            "ido:IdentifiedObject.mRID-cardinality Analog an", "op:Measurement.PowerSystemResource-cardinality Analog an",
            "op:Measurement.measurementType-cardinality Analog an", "ido:IdentifiedObject.name-cardinality Analog an",
            "op:Measurement.unitMultiplier-cardinality Analog an", "op:Measurement.unitSymbol-cardinality Analog an",
            "op:MeasurementValue.MeasurementValueSource-valueType AnalogValue v"}},
          {"a value without source is missing it only", analog_value("v", ""),
           {"op:MeasurementValue.MeasurementValueSource-cardinality AnalogValue v"}},
          {"a many-valued reference is judged element by element",
           obj("AccumulatorLimitSet", "ls",
               {{"IdentifiedObject.mRID", "m"}, {"IdentifiedObject.name", "n"}, {"LimitSet.isPercentageLimits", "false"},
                {"AccumulatorLimitSet.Measurements", "#an"}, {"AccumulatorLimitSet.Measurements", "#a"},
                {"AccumulatorLimitSet.Measurements", "#v"}, {"AccumulatorLimitSet.Measurements", "#elsewhere"}}) +
               accumulator("a", "UnitSymbol.Wh") + obj("Substation", "an") + obj("Breaker", "v"),
           {"op:AccumulatorLimitSet.Measurements-valueType AccumulatorLimitSet ls",
            "op:AccumulatorLimitSet.Measurements-valueType AccumulatorLimitSet ls"}},
          {"a dateTime without its T, and a limit set without measurements",
           obj("DiscreteValue", "dv", {{"IdentifiedObject.mRID", "m"}, {"IdentifiedObject.name", "n"},
                                       {"DiscreteValue.Discrete", "#x"}, {"MeasurementValue.MeasurementValueSource", "#s"},
                                       {"MeasurementValue.timeStamp", "2024-05-01 10:00:00"}}) +
               obj("AccumulatorLimitSet", "ls", {{"IdentifiedObject.mRID", "m"}, {"IdentifiedObject.name", "n"},
                                                 {"LimitSet.isPercentageLimits", "false"}}),
           {"op:AccumulatorLimitSet.Measurements-cardinality AccumulatorLimitSet ls",
            "op:MeasurementValue.timeStamp-datatype DiscreteValue dv"}},
      });
  // The source of v is the id of an Accumulator, so the reference resolves but to the wrong class.
  // The accumulator itself is complete, which leaves v's value type as the single finding.
  auto found = validate_p61970_600_2_operation_ap_con_simple_shacl(
      rule_test::decode(accumulator("a", "UnitSymbol.Wh") + analog_value("v", "a")));
  // The fatal assertion ends the test when the size differs, so found[0] below is not read from an
  // empty result.
  ASSERT_EQ(found.size(), 1u);
  // The table above compares rule, class and object id. This comparison also pins the property,
  // message, severity, name and description, in the field order of Violation.
  EXPECT_EQ(found[0], (Violation{"v", "op:MeasurementValue.MeasurementValueSource-valueType", "AnalogValue",
                                 "MeasurementValue.MeasurementValueSource",
                                 "One of the following does not conform: 1) The value type shall be IRI; 2) The value "
                                 "type shall be an instance of the class: cim:MeasurementValueSource",
                                 "sh:Violation", "MeasurementValue.MeasurementValueSource-valueType",
                                 "This constraint validates the value type of the association at the used direction."}));
}

// The 452 checks compare a value with a list of allowed ones. A missing value passes for the
// accumulator and analog properties, the discrete measurement type and the source name, but a
// Discrete without a unit symbol is reported.
TEST(OpComplexSets, Cases) {
  // Keeps the property list open, so a case can give a Discrete both properties, one or none.
  auto discrete = [](const char* id, std::initializer_list<rule_test::P> props) { return obj("Discrete", id, props); };
  // The second case uses near misses: UnitSymbol.W is a prefix of the accepted UnitSymbol.Wh, and
  // "switchPosition" and "scada" differ from accepted values in letter case alone. The discrete
  // unit symbol there lacks its '#', so it is written as text and is treated like the missing one
  // of d2.
  set_test::check_cases(
      [](const auto& d) { return validate_p61970_452_operation_ap_con_complex_shacl(d); },
      {
          {"allowed values pass, absent ones pass but the discrete unit symbol",
           accumulator("a", "UnitSymbol.Wh") + obj("Analog", "an") +
               discrete("d1", {{"Measurement.measurementType", "SwitchPosition"},
                               {"Measurement.unitSymbol", "#UnitSymbol.none"}}) +
               discrete("d2", {}) + obj("MeasurementValueSource", "s", {{"IdentifiedObject.name", "SCADA"}}) +
               obj("MeasurementValueSource", "s0"),
           {"op452:Discrete-discreteUnitValues Discrete d2"}},
          {"values outside the lists, compared whole and case-sensitive",
           accumulator("a", "UnitSymbol.W") +
               obj("Analog", "an", {{"Measurement.measurementType", "SwitchPosition"},
                                    {"Measurement.unitSymbol", "#UnitSymbol.w"}}) +
               discrete("d", {{"Measurement.measurementType", "switchPosition"},
                              {"Measurement.unitSymbol", "UnitSymbol.none"}}) +
               obj("MeasurementValueSource", "s", {{"IdentifiedObject.name", "scada"}}),
           {"op452:Accumulator-accumulatorUnitValues Accumulator a", "op452:Analog-analogValues Analog an",
            "op452:Analog-analogUnitValues Analog an", "op452:Discrete-discreteValues Discrete d",
            // a unit symbol given as text holds no value
            "op452:Discrete-discreteUnitValues Discrete d", "op452:MeasurementValueSource-name MeasurementValueSource s"}},
      });
  // An empty Discrete lacks its measurement type as well, yet one finding is expected, since the
  // absent type passes.
  auto found = validate_p61970_452_operation_ap_con_complex_shacl(rule_test::decode(discrete("d", {})));
  ASSERT_EQ(found.size(), 1u);
  // The message is "Not allowed value." although the object has no unit symbol at all: absence and
  // a wrong value share one text.
  EXPECT_EQ(found[0], (Violation{"d", "op452:Discrete-discreteUnitValues", "Discrete", "Measurement.unitSymbol",
                                 "Not allowed value.", "sh:Violation", "C:452:OP:Measurement.unitSymbol:discreteValues",
                                 "For Discrete, Measurement.unitSymbol is restricted to the following valid values: "
                                 "none."}));

  // The limit is strict: 0 is reported and 1 passes. -9223372036854775808 is the lowest signed
  // 64-bit value and must still be read as an integer, because text that is no integer, such as
  // "1.0", is passed over here.
  set_test::check_cases(
      [](const auto& d) {
        // This calls one check of the 301 set directly, so findings of its other checks cannot
        // enter the expected lists.
        return check_p61970_301_operation_ap_con_complex_shacl_accumulator_limit_accumulator_limit_value_min_excl(d);
      },
      {
          {"zero, negative and the smallest integer are not positive; no value and a non-integer text pass",
           obj("AccumulatorLimit", "zero", {{"AccumulatorLimit.value", "0"}}) +
               obj("AccumulatorLimit", "one", {{"AccumulatorLimit.value", "1"}}) +
               obj("AccumulatorLimit", "neg", {{"AccumulatorLimit.value", "-1"}}) +
               obj("AccumulatorLimit", "min", {{"AccumulatorLimit.value", "-9223372036854775808"}}) +
               obj("AccumulatorLimit", "none") + obj("AccumulatorLimit", "real", {{"AccumulatorLimit.value", "1.0"}}),
           {"opu:AccumulatorLimit.value-valueRange AccumulatorLimit zero",
            "opu:AccumulatorLimit.value-valueRange AccumulatorLimit neg",
            "opu:AccumulatorLimit.value-valueRange AccumulatorLimit min"}},
      });
}
