// The measurement-terminal rule of the Operation profile: the presence checks
// on each Operation file, the terminal-of-resource check on the merged model.
#include "profile_rules_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace {

using namespace profile_rules_test;
namespace sparql = vuduvuziradav::sparql;

// The presence checks and the terminal-of-resource check report under this same id. Counting by
// rule id therefore does not tell them apart; their messages and name fields do.
const std::string kRule = "opn452:Measurement.Terminal-requiredCases";

// Judges one dataset by itself: whether a terminal reference is present or absent for the
// measurement type, without following it.
Violations local(const CimDataset& d) { return sparql::operation::validate(d); }
// Follows the references, so its dataset has to hold the terminals along with the measurements.
Violations merged(const CimDataset& d) { return sparql::operation::validate_merged(d); }

// The object id is fixed to "m", which is why the expected texts begin with "m |". A fragment
// should hold one such measurement, or two objects would share the id.
std::string measurement(std::string_view cls, std::string_view type, std::initializer_list<P> refs = {}) {
  // The type is written even when it is empty. The "empty type" case depends on this: it expects a
  // finding that quotes '' as the type.
  std::vector<P> props{{"Measurement.measurementType", std::string(type)}};
  props.insert(props.end(), refs.begin(), refs.end());
  std::string body = "<cim:" + std::string(cls) + " rdf:ID=\"m\">";
  // A value that starts with '#' becomes an rdf:resource attribute, and any other becomes element
  // text. Values are pasted in without XML escaping, so they must not contain characters such as
  // '<' or '&'.
  for (const auto& p : props)
    body += !p.value.empty() && p.value[0] == '#' ? "<cim:" + p.name + " rdf:resource=\"" + p.value + "\"/>"
                                                  : "<cim:" + p.name + ">" + p.value + "</cim:" + p.name + ">";
  return body + "</cim:" + std::string(cls) + ">";
}

// The two position types turn the requirement around: TapPosition with a terminal is reported and
// without one passes, while other types need a terminal. The match is exact, so "tapposition"
// counts as an ordinary type and is reported for lacking one.
TEST(OperationRules, TerminalPresence) {
  // No object with id t exists in these cases. The voltage case still passes, which shows that the
  // presence of the reference is enough for the local check.
  const P terminal{"Measurement.Terminal", "#t"};
  check_cases(local, kRule,
              {
                  {"tap position with a terminal",
                   measurement("Analog", "TapPosition", {terminal}),
                   {"m | Measurement.Terminal should not be exchanged for measurementType 'TapPosition'."}},
                  {"tap position without", measurement("Analog", "TapPosition"), {}},
                  {"switch position without", measurement("Discrete", "SwitchPosition"), {}},
                  {"other letter case is no position",
                   measurement("Discrete", "tapposition"),
                   {"m | Measurement.Terminal is required for measurementType 'tapposition'."}},
                  {"empty type",
                   measurement("Measurement", ""),
                   {"m | Measurement.Terminal is required for measurementType ''."}},
                  {"voltage with a terminal", measurement("Accumulator", "LineToLineVoltage", {terminal}), {}},
              });
  // The walked class name is the finding's class.
  for (std::string cls : {"Measurement", "Analog", "Discrete", "Accumulator", "StringMeasurement"}) {
    // ThreePhasePower is not a position type and no terminal is given, so each of the five classes
    // must produce a finding.
    const auto all = local(decode(measurement(cls, "ThreePhasePower")));
    // A fatal assertion inside expect_texts leaves that helper and not this loop, so the remaining
    // classes are still tried after a failure.
    expect_texts(all, {kRule, cls, "Terminal", "sh:Violation", "C:452:OP:Measurement.Terminal:requiredCases"});
  }
  // The terminal-of-resource check is not a file-local one.
  EXPECT_EQ(local(decode(measurement("Analog", "ThreePhasePower",
                                     {{"Measurement.Terminal", "#gone"}, {"Measurement.PowerSystemResource", "#r"}}))),
            Violations{});
}

// The merged check looks up the referenced terminal and compares its ConductingEquipment with the
// measurement's PowerSystemResource. Another equipment, no equipment, an object of another class
// and an unknown id all give the same message.
TEST(OperationRules, TerminalOfTheMeasuredResource) {
  const std::string wrong = "m | Terminal t is not a terminal of PowerSystemResource r.";
  const P terminal{"Measurement.Terminal", "#t"}, resource{"Measurement.PowerSystemResource", "#r"};
  // Without a resource there is nothing to compare, so that case passes. The TapPosition case
  // would fail the lookup, since t does not exist, but position types are skipped before it.
  check_cases(
      merged, kRule,
      {
          {"terminal of the resource",
           measurement("Analog", "ThreePhasePower", {terminal, resource}) +
               obj("Terminal", "t", {{"Terminal.ConductingEquipment", "#r"}}),
           {}},
          {"terminal of another resource",
           measurement("Analog", "ThreePhasePower", {terminal, resource}) +
               obj("Terminal", "t", {{"Terminal.ConductingEquipment", "#x"}}),
           {wrong}},
          {"terminal missing", measurement("Analog", "ThreePhasePower", {terminal, resource}), {wrong}},
          {"not a terminal",
           measurement("Analog", "ThreePhasePower", {terminal, resource}) + obj("ConnectivityNode", "t"),
           {wrong}},
          {"terminal without equipment",
           measurement("Analog", "ThreePhasePower", {terminal, resource}) + obj("Terminal", "t"),
           {wrong}},
          {"no resource", measurement("Analog", "ThreePhasePower", {terminal}), {}},
          {"position measurements are not followed", measurement("Discrete", "TapPosition", {terminal, resource}), {}},
      });
  // Leading '#' on either side does not matter.
  CimDataset d;
  // put_raw places the references in the dataset without XML decoding, so their marks reach the
  // check. "##t" must lead to the object t, which takes removing both marks, and "r" must equal
  // the terminal's "#r".
  put_raw(d, "Analog", "m",
          {{"Measurement.measurementType", lit("ThreePhasePower")},
           {"Measurement.Terminal", ref("##t")},
           {"Measurement.PowerSystemResource", ref("r")}});
  put_raw(d, "Terminal", "t", {{"Terminal.ConductingEquipment", ref("#r")}});
  EXPECT_EQ(merged(d), Violations{});
  // No terminal object is given, so the lookup fails. The class and type differ from the cases
  // above to show that the check is not tied to Analog or to a power measurement.
  const auto all = merged(decode(measurement("StringMeasurement", "Status", {terminal, resource})));
  ASSERT_EQ(all.size(), 1u);
  // The name is "Measurement.Terminal-requiredCases" here, while the presence checks use the
  // "C:452:OP:" form under the same rule id.
  EXPECT_EQ(all[0], (Violation{"m", kRule, "StringMeasurement", "Terminal",
                               "Terminal t is not a terminal of PowerSystemResource r.", "sh:Violation",
                               "Measurement.Terminal-requiredCases", ""}));
}

// Runs the whole driver over separate files, where the measurement and its terminal are in
// different datasets and the check works only once these are joined.
TEST(OperationDriver, ResourceCheckJoinsTheEquipmentFile) {
  // Both references are set, so the presence check is satisfied and a finding in the first three
  // runs can come only from the resource check.
  const File op{{kOP},
                measurement("Analog", "ThreePhasePower",
                            {{"Measurement.Terminal", "#t"}, {"Measurement.PowerSystemResource", "#r"}})};
  const File eq_right{{kEQ}, obj("Terminal", "t", {{"Terminal.ConductingEquipment", "#r"}})};
  const File eq_wrong{{kEQ}, obj("Terminal", "t", {{"Terminal.ConductingEquipment", "#x"}})};
  // The Operation file alone would find no terminal at all.
  EXPECT_EQ(count(run_files({op, eq_right}, false), kRule), 0u);
  // The terminal belongs to x and not to r. The count must be exactly one, so the finding may not
  // be repeated for each file of the run.
  EXPECT_EQ(count(run_files({op, eq_wrong}, true), kRule), 1u);
  // Called directly on this data, validate_merged would report the terminal as wrong, as in the
  // "terminal missing" case. The driver has to hold the check back when no equipment file is in
  // the run.
  EXPECT_EQ(count(run_files({op}, false), kRule), 0u);
  // The presence checks stay on the Operation file.
  const File missing{{kOP}, measurement("Analog", "ThreePhasePower")};
  // A lone Operation file is enough for this finding, and it is reported once.
  EXPECT_EQ(count(run_files({missing}, false), kRule), 1u);
}

}  // namespace
