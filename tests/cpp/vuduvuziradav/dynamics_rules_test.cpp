// The hand-written Dynamics rules: one table of cases per step, the exact
// texts of every rule, the order of the steps, and the MW-base rule on the
// merged model of a run.
#include "profile_rules_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace {

using namespace profile_rules_test;
namespace dynamics = vuduvuziradav::sparql::dynamics;

// Profile IRI that marks a file as Dynamics in the tests that go through run_files. The step tests
// decode a bare body and call the module directly, so they do not depend on it.
constexpr std::string_view kDY = "http://iec.ch/TC57/ns/CIM/Dynamics-EU/1.0";

// Runs only the module's own steps on a single dataset. The generated association checks come in
// through run_files, and the MW-base rule is called through mbase() further down.
Violations run(const CimDataset& d) { return dynamics::validate(d); }

// "rule_id object_id" of every finding, in order.
std::vector<std::string> hits(const Violations& all) {
  // Order and duplicates are kept, so comparing this list with an expected one checks how many
  // findings there are and in which sequence, not only which rules fired.
  std::vector<std::string> out;
  for (const auto& v : all) out.push_back(v.rule_id + " " + v.object_id);
  return out;
}

// One document with the findings it must produce. The comparison is for equality over all steps,
// so an empty expected list means that no step may report anything, and a body has to satisfy the
// steps that its row is not about.
struct Row {
  const char* label;
  std::string body;
  Expected expected;  // "rule_id object_id" lines
};

// The label is attached to a failure through SCOPED_TRACE, and EXPECT_EQ lets the remaining rows
// run after a mismatch. validate() is called as a whole for a row, so a change in one step can
// break rows written for another.
void check_rows(const std::vector<Row>& rows) {
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(hits(run(decode(r.body))), r.expected);
  }
}

// Builds the full finding that validate() must return, with the severity fixed to sh:Violation and
// the last field empty. Comparing whole Violation values therefore pins these two as well as the
// texts. The object identifier comes first here, whereas hits() prints the rule first.
Violation dy(std::string id, std::string rule, std::string cls, std::string property, std::string message,
             std::string name) {
  return Violation{std::move(id), std::move(rule), std::move(cls), std::move(property),
                   std::move(message), "sh:Violation", std::move(name), ""};
}

// ---------------------------------------------------------------- step 2

std::string smtcr(std::string_view id, std::string_view model, std::string_view rotor, std::initializer_list<P> more) {
  // Model type and rotor type together select the case of step 2. Both are given on each machine
  // built here, so the row without a rotor type has to spell out its own XML.
  std::vector<P> props{en("SynchronousMachineTimeConstantReactance.modelType", model),
                       en("SynchronousMachineTimeConstantReactance.rotorType", rotor),
                       // attached, so that the association rule stays silent
                       {"SynchronousMachineDynamics.SynchronousMachine", "#sm"}};
  props.insert(props.end(), more.begin(), more.end());
  std::string body = "<cim:SynchronousMachineTimeConstantReactance rdf:ID=\"" + std::string(id) + "\">";
  // The first character of the value picks the XML form: "#sm" becomes an rdf:resource attribute,
  // "0.003" becomes element text. An empty value is written as an empty element and not as a
  // reference.
  for (const auto& p : props)
    body += !p.value.empty() && p.value[0] == '#' ? "<cim:" + p.name + " rdf:resource=\"" + p.value + "\"/>"
                                                  : "<cim:" + p.name + ">" + p.value + "</cim:" + p.name + ">";
  return body + "</cim:SynchronousMachineTimeConstantReactance>";
}

// Enumeration values in the form they have after decoding, without '#' or namespace. A document
// writes the same value as "#" + kSub, while put_raw needs the bare form for a rule to match it.
const std::string kSub = "SynchronousMachineModelKind.subtransient";
const std::string kSubSimplified = "SynchronousMachineModelKind.subtransientSimplified";
const std::string kRound = "RotorKind.roundRotor";
const std::string kSalient = "RotorKind.salientPole";
// One rule identifier for each judged pair of model type and rotor type. The pair of simplified
// model and salient pole has none, and a row below expects it to stay silent.
const std::string kRoundRule = "dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientRoundRotor";
const std::string kSalientRule = "dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientSalientPole";
const std::string kSimplifiedRule =
    "dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientRoundRotorSimplified";

// The six members that a subtransient round-rotor model must give, with tpqo
// replaced when given.
std::string round_rotor(std::string_view id, std::string tpqo = "0.1", bool x_quad_trans = true) {
  // The two 120 factors are larger than their plain counterparts on purpose: step 8 also visits
  // this class and would report a saturationFactor120 below saturationFactor. With 0.3 against 0.1
  // only step 2 can speak in these rows.
  std::vector<P> v{{"RotatingMachineDynamics.saturationFactor", "0.1"},
                   {"RotatingMachineDynamics.saturationFactor120", "0.3"},
                   {"SynchronousMachineDetailed.saturationFactorQAxis", "0.1"},
                   {"SynchronousMachineDetailed.saturationFactor120QAxis", "0.3"},
                   {"SynchronousMachineTimeConstantReactance.tpqo", tpqo}};
  // Leaving the member out altogether is a different input from giving it as 0, and the table
  // needs both kinds: this switch makes the absent one, tpqo "-0" the zero one.
  if (x_quad_trans) v.push_back({"SynchronousMachineTimeConstantReactance.xQuadTrans", "0.4"});
  std::string out = smtcr(id, kSub, kRound, {});
  std::string extra;
  for (const auto& p : v) extra += "<cim:" + p.name + ">" + p.value + "</cim:" + p.name + ">";
  // The machine's own closing tag is the last "</cim:" in the text, so inserting in front of it
  // puts the members inside the element. Searching from the start would hit the wrong place as
  // soon as smtcr wrote a property as element text.
  return out.insert(out.rfind("</cim:"), extra);
}

// Two opposite demands share one idea of "given". A round rotor must have its six members present
// and not 0, a salient pole must have its q-axis factors absent or 0. NaN is unequal to 0, so it
// satisfies the first demand and violates the second, while -0 equals 0 and fails the first.
TEST(DynamicsRules, MachineModelTypes) {
  // A machine yields one finding however many members fail: with nothing given, all six are
  // missing and the list still holds a single entry. Kinds are compared with their letter case, so
  // "Subtransient" selects no case.
  check_rows({
      {"round rotor, all six given", round_rotor("m"), {}},
      {"round rotor, one of them NaN", round_rotor("m", "NaN"), {}},
      {"round rotor, tpqo -0", round_rotor("m", "-0"), {kRoundRule + " m"}},
      {"round rotor, x_quad_trans absent", round_rotor("m", "0.1", false), {kRoundRule + " m"}},
      {"round rotor, nothing given: one finding", smtcr("m", kSub, kRound, {}), {kRoundRule + " m"}},
      {"salient pole, q-axis factors absent", smtcr("m", kSub, kSalient, {}), {}},
      {"salient pole, q-axis factor NaN",
       smtcr("m", kSub, kSalient, {{"SynchronousMachineDetailed.saturationFactorQAxis", "NaN"}}),
       {kSalientRule + " m"}},
      {"salient pole, q-axis 120 factor set",
       smtcr("m", kSub, kSalient, {{"SynchronousMachineDetailed.saturationFactor120QAxis", "0.2"}}),
       {kSalientRule + " m"}},
      {"simplified, stator resistance",
       smtcr("m", kSubSimplified, kRound, {{"RotatingMachineDynamics.statorResistance", "0.003"}}),
       {kSimplifiedRule + " m"}},
      {"simplified, all three 0 or absent",
       smtcr("m", kSubSimplified, kRound,
             {{"RotatingMachineDynamics.statorResistance", "0"},
              {"SynchronousMachineDetailed.saturationFactorQAxis", "-0"}}),
       {}},
      {"simplified salient pole selects no case",
       smtcr("m", kSubSimplified, kSalient, {{"RotatingMachineDynamics.statorResistance", "1"}}),
       {}},
      {"model type in other letter case", smtcr("m", "SynchronousMachineModelKind.Subtransient", kRound, {}), {}},
      {"another model kind", smtcr("m", "SynchronousMachineModelKind.transient", kRound, {}), {}},
      {"no rotor type",
       "<cim:SynchronousMachineTimeConstantReactance rdf:ID=\"m\"><cim:SynchronousMachineDynamics.SynchronousMachine "
       "rdf:resource=\"#sm\"/><cim:SynchronousMachineTimeConstantReactance.modelType rdf:resource=\"#" +
           kSub + "\"/></cim:SynchronousMachineTimeConstantReactance>",
       {}},
  });
  // A whole IRI is not the decoded literal.
  CimDataset d;
  // put_raw stores the reference text as it stands, without the decoding step. Rotor type and
  // association are already in decoded form and none of the six members is given, so the full IRI
  // in modelType is the one thing that keeps the round-rotor rule from firing.
  put_raw(d, "SynchronousMachineTimeConstantReactance", "m",
          {{"SynchronousMachineTimeConstantReactance.modelType", ref("http://iec.ch/TC57/CIM100#" + kSub)},
           {"SynchronousMachineTimeConstantReactance.rotorType", ref(kRound)},
           {"SynchronousMachineDynamics.SynchronousMachine", ref("sm")}});
  EXPECT_EQ(run(d), Violations{});

  // One machine for each of the three cases: a gives none of the required members, b sets a q-axis
  // factor to 1, c sets the stator resistance to 1. Each fails only the rule its own pair of types
  // selects.
  const std::string body = smtcr("a", kSub, kRound, {}) + smtcr("b", kSub, kSalient,
                                                                {{"SynchronousMachineDetailed.saturationFactorQAxis", "1"}}) +
                           smtcr("c", kSubSimplified, kRound, {{"RotatingMachineDynamics.statorResistance", "1"}});
  // The three rules report modelType, the member that selected the case, and not the member that
  // is missing or superfluous. This follows from giving one finding for a whole group of members.
  const std::string cls = "SynchronousMachineTimeConstantReactance", prop = cls + ".modelType";
  EXPECT_EQ(run(decode(body)),
            (Violations{
                dy("a", kRoundRule, cls, prop,
                   "Missing attributes or default values not provided according to 61970-457 Annex A "
                   "(subtransient/roundRotor).",
                   "C:457:DY:RotatingMachineDynamics:modelType-SubtransientRoundRotor"),
                dy("b", kSalientRule, cls, prop,
                   "Missing attributes or default values not provided according to 61970-457 Annex A "
                   "(subtransient/salientPole).",
                   "C:457:DY:RotatingMachineDynamics:modelType-SubtransientSalientPole"),
                dy("c", kSimplifiedRule, cls, prop,
                   "Missing attributes or default values not provided according to 61970-457 Annex A "
                   "(subtransientSimplified/roundRotor).",
                   "C:457:DY:RotatingMachineDynamics:modelType-SubtransientRoundRotorSimplified"),
            }));
}

// ---------------------------------------------------------------- step 4

TEST(DynamicsRules, ExcitationSystemParameters) {
  // Most of these rules judge a value only under a condition on a partner. For the AC types the
  // partner gain must be 0 or absent, for ExcIEEEDC4B kd must be above 0, and for ExcSEXS tc must
  // be above 0. ExcBBC.k is judged alone and only for being 0 or absent.
  const std::string ac8b = "dyu:ExcAC8B.kpr-valueRange", kpa = "dyu:ExcIEEEAC7B.kpa-valueRange",
                    kpr7 = "dyu:ExcIEEEAC7B.kpr-valueRange", bbc = "dyu:ExcBBC.k-valueRange",
                    dc4b = "dyu:ExcIEEEDC4B.td-valueRange", sexs = "dyu:ExcSEXS.kc-valueRange";
  auto ac8 = [](std::initializer_list<P> p) { return obj("ExcAC8B", "e", p); };
  // An absent gain counts as 0, so an ExcAC8B with neither gain is reported. With kir 2 the
  // condition fails and kpr -1 passes. NaN on either side makes its comparison false and the rule
  // silent. ExcIEEEAC7B has two independent pairs, kia with kpa and kir with kpr, and can give two
  // findings, kpa first. The last row shows that findings follow the order of the rules, while
  // objects of one class keep document order: a2 comes before a1.
  check_rows({
      {"ExcAC8B, neither gain", ac8({}), {ac8b + " e"}},
      {"ExcAC8B, kir 0, kpr positive", ac8({{"ExcAC8B.kir", "0"}, {"ExcAC8B.kpr", "0.5"}}), {}},
      {"ExcAC8B, kir 0, kpr -0", ac8({{"ExcAC8B.kir", "0"}, {"ExcAC8B.kpr", "-0"}}), {ac8b + " e"}},
      {"ExcAC8B, integral gain set", ac8({{"ExcAC8B.kir", "2"}, {"ExcAC8B.kpr", "-1"}}), {}},
      {"ExcAC8B, kir NaN", ac8({{"ExcAC8B.kir", "NaN"}}), {}},
      {"ExcAC8B, kpr NaN", ac8({{"ExcAC8B.kpr", "NaN"}}), {}},
      {"ExcIEEEAC8B, neither gain", obj("ExcIEEEAC8B", "e"), {"dyu:ExcIEEEAC8B.kpr-valueRange e"}},
      {"ExcIEEEAC7B, no gain: kpa first", obj("ExcIEEEAC7B", "e"), {kpa + " e", kpr7 + " e"}},
      {"ExcIEEEAC7B, only the kpr pair",
       obj("ExcIEEEAC7B", "e", {{"ExcIEEEAC7B.kpa", "1"}, {"ExcIEEEAC7B.kpr", "-2"}}),
       {kpr7 + " e"}},
      {"ExcBBC without k", obj("ExcBBC", "e"), {bbc + " e"}},
      {"ExcBBC with k NaN", obj("ExcBBC", "e", {{"ExcBBC.k", "NaN"}}), {}},
      {"ExcBBC with k -0", obj("ExcBBC", "e", {{"ExcBBC.k", "-0"}}), {bbc + " e"}},
      {"ExcIEEEDC4B, kd absent", obj("ExcIEEEDC4B", "e"), {}},
      {"ExcIEEEDC4B, kd 0", obj("ExcIEEEDC4B", "e", {{"ExcIEEEDC4B.kd", "0"}, {"ExcIEEEDC4B.td", "-1"}}), {}},
      {"ExcIEEEDC4B, kd negative", obj("ExcIEEEDC4B", "e", {{"ExcIEEEDC4B.kd", "-1"}}), {}},
      {"ExcIEEEDC4B, kd 1 without td", obj("ExcIEEEDC4B", "e", {{"ExcIEEEDC4B.kd", "1"}}), {dc4b + " e"}},
      {"ExcIEEEDC4B, kd 1, td positive",
       obj("ExcIEEEDC4B", "e", {{"ExcIEEEDC4B.kd", "1"}, {"ExcIEEEDC4B.td", "0.2"}}),
       {}},
      {"ExcSEXS, tc 0.1, kc 0", obj("ExcSEXS", "e", {{"ExcSEXS.tc", "0.1"}, {"ExcSEXS.kc", "0"}}), {sexs + " e"}},
      {"ExcSEXS, tc 0", obj("ExcSEXS", "e", {{"ExcSEXS.tc", "0"}}), {}},
      {"ExcSEXS, tc NaN", obj("ExcSEXS", "e", {{"ExcSEXS.tc", "NaN"}}), {}},
      {"rows in their order whatever the document order",
       obj("ExcSEXS", "s", {{"ExcSEXS.tc", "1"}}) + obj("ExcBBC", "b") + obj("ExcIEEEAC7B", "x") +
           obj("ExcAC8B", "a2") + obj("ExcIEEEDC4B", "d", {{"ExcIEEEDC4B.kd", "1"}}) + obj("ExcIEEEAC8B", "i") +
           obj("ExcAC8B", "a1"),
       {ac8b + " a2", ac8b + " a1", "dyu:ExcIEEEAC8B.kpr-valueRange i", kpa + " x", kpr7 + " x", bbc + " b",
        dc4b + " d", sexs + " s"}},
  });
  // Six objects give seven findings, because c fails both of its pairs. For e and f the condition
  // has to be set explicitly, kd 1 and tc 1; the judged values td and kc are then absent and count
  // as 0.
  const std::string body = obj("ExcAC8B", "a") + obj("ExcIEEEAC8B", "b") + obj("ExcIEEEAC7B", "c") + obj("ExcBBC", "d") +
                           obj("ExcIEEEDC4B", "e", {{"ExcIEEEDC4B.kd", "1"}}) +
                           obj("ExcSEXS", "f", {{"ExcSEXS.tc", "1"}});
  EXPECT_EQ(run(decode(body)),
            (Violations{
                dy("a", ac8b, "ExcAC8B", "ExcAC8B.kpr", "The value negative or zero when ExcAC8B.kir = 0.",
                   "C:302:DY:ExcAC8B.kpr:valueRange"),
                dy("b", "dyu:ExcIEEEAC8B.kpr-valueRange", "ExcIEEEAC8B", "ExcIEEEAC8B.kpr",
                   "The value negative or zero when ExcIEEEAC8B.kir = 0.", "C:302:DY:ExcIEEEAC8B.kpr:valueRange"),
                dy("c", kpa, "ExcIEEEAC7B", "ExcIEEEAC7B.kpa", "The value negative or zero when ExcIEEEAC7B.kia = 0.",
                   "C:302:DY:ExcIEEEAC7B.kpa:valueRange"),
                dy("c", kpr7, "ExcIEEEAC7B", "ExcIEEEAC7B.kpr", "The value negative or zero when ExcIEEEAC7B.kir = 0.",
                   "C:302:DY:ExcIEEEAC7B.kpr:valueRange"),
                dy("d", bbc, "ExcBBC", "ExcBBC.k", "The value is 0.", "C:302:DY:ExcBBC.k:valueRange"),
                dy("e", dc4b, "ExcIEEEDC4B", "ExcIEEEDC4B.td", "The value negative or zero when ExcIEEEDC4B.kd > 0.",
                   "C:302:DY:ExcIEEEDC4B.td:valueRange"),
                dy("f", sexs, "ExcSEXS", "ExcSEXS.kc", "The value negative or zero when ExcSEXS.tc > 0.",
                   "C:302:DY:ExcSEXS.kc:valueRange"),
            }));
  // An identifier decoded twice is listed, and judged, twice.
  const CimDataset twice = decode(obj("ExcBBC", "b") + obj("ExcBBC", "b"));
  // The precondition of the next check: if decoding listed the identifier once, the test would say
  // nothing about repeated visits, so it stops here instead.
  ASSERT_EQ(twice.ids_of("ExcBBC").size(), 2u);
  EXPECT_EQ(hits(run(twice)), (Expected{bbc + " b", bbc + " b"}));
}

// ---------------------------------------------------------------- step 5

TEST(DynamicsRules, StabiliserInputSignals) {
  // Builds a stabiliser from a list of signals, where the position in the list gives the number in
  // the member name.
  auto pss = [](std::string_view cls, std::initializer_list<std::string_view> signals) {
    std::vector<P> props;
    int n = 1;
    for (auto s : signals) {
      if (!s.empty()) props.push_back(en(std::string(cls) + ".inputSignal" + std::to_string(n) + "Type", s));
      // The counter also advances over an empty entry, so a gap keeps its place: {"", "x"} would
      // write inputSignal2Type and no inputSignal1Type.
      ++n;
    }
    std::string body = "<cim:" + std::string(cls) + " rdf:ID=\"p\">";
    for (const auto& p : props) body += "<cim:" + p.name + " rdf:resource=\"" + p.value + "\"/>";
    return body + "</cim:" + std::string(cls) + ">";
  };
  // Only two signals that are both set and have identical text are reported. A missing second
  // signal is no duplicate, and rotorSpeed against RotorSpeed counts as two different signals
  // because letter case matters.
  check_rows({
      {"Pss2ST, same signal twice",
       pss("Pss2ST", {"InputSignalKind.rotorSpeed", "InputSignalKind.rotorSpeed"}),
       {"dyu:Pss2ST-inputSignals p"}},
      {"Pss2ST, two signals",
       pss("Pss2ST", {"InputSignalKind.rotorSpeed", "InputSignalKind.generatorElectricalPower"}),
       {}},
      {"Pss2ST, second not set", pss("Pss2ST", {"InputSignalKind.rotorSpeed", ""}), {}},
      {"Pss2ST, letter case differs", pss("Pss2ST", {"InputSignalKind.rotorSpeed", "InputSignalKind.RotorSpeed"}), {}},
      {"PssWECC, same signal twice",
       pss("PssWECC", {"InputSignalKind.busFrequency", "InputSignalKind.busFrequency"}),
       {"dyu:PssWECC-inputSignals p"}},
  });
  // Both classes share one rule that differs only in the class name inside its texts. The finding
  // is placed on inputSignal1Type although two members take part in the comparison.
  for (std::string cls : {"Pss2ST", "PssWECC"}) {
    EXPECT_EQ(run(decode(pss(cls, {"InputSignalKind.rotorSpeed", "InputSignalKind.rotorSpeed"}))),
              (Violations{dy("p", "dyu:" + cls + "-inputSignals", cls, cls + ".inputSignal1Type",
                             "Input signal #1 and input signal #2 are not different.",
                             "C:302:DY:" + cls + ":inputSignals")}));
  }
}

// ---------------------------------------------------------------- step 6

std::string hydro4(std::string_view kind, std::initializer_list<P> values) {
  // The association to #smd is there to keep step 11 quiet, which reports governors without one.
  // The target does not exist in these documents, and that is enough because step 11 looks only at
  // the presence of a reference.
  std::string body = "<cim:GovHydro4 rdf:ID=\"g\"><cim:TurbineGovernorDynamics.SynchronousMachineDynamics "
                     "rdf:resource=\"#smd\"/>";
  // An empty kind leaves the model element out, which is how the row without a model is made.
  if (!kind.empty()) body += "<cim:GovHydro4.model rdf:resource=\"#GovHydro4ModelKind." + std::string(kind) + "\"/>";
  for (const auto& p : values) body += "<cim:GovHydro4." + p.name + ">" + p.value + "</cim:GovHydro4." + p.name + ">";
  return body + "</cim:GovHydro4>";
}

// For GovHydro4 the member name is part of the rule identifier, so the property alone tells which
// rule fired. The order of the findings is kept and compared.
std::vector<std::string> params(const Violations& all) {
  std::vector<std::string> out;
  for (const auto& v : all) out.push_back(v.property);
  return out;
}

// The model kind decides what is judged. For simple, values other than 0 are reported and the
// order of the gates does not matter. For francisPelton and kaplan the gates gv1 to gv5 must rise
// strictly and gv5 must stay below 1; blade values are reported for francisPelton but not for
// kaplan.
TEST(DynamicsRules, GovHydro4Models) {
  // Gate values that pass the check: each is greater than the one before and the last, 0.9, is
  // below 1. The failing rows change a single value of this series.
  const std::initializer_list<P> rising{{"gv0", "0"},   {"gv1", "0.2"}, {"gv2", "0.4"},
                                        {"gv3", "0.6"}, {"gv4", "0.8"}, {"gv5", "0.9"}};
  // Like Row, but it expects member names instead of pairs of rule and object, since all documents
  // here hold the one governor g.
  struct HydroCase {
    const char* label;
    std::string body;
    std::vector<std::string> properties;
  };
  // Absent gates count as 0, so francisPelton with nothing set fails five times: 0 is not greater
  // than 0 for gv1 through gv5. Equal neighbours fail as well: gv2 0.2 after gv1 0.2 is reported,
  // while gv3 0.6 is fine again. Comparisons with NaN are false, so with gv4 NaN neither gv4 nor
  // the rise to gv5 is reported, and gv5 is left to its upper limit: 0.9 passes, 1.5 does not.
  // Findings have a fixed member order, bmax before pgv3 although the document gives pgv3 first.
  const std::vector<HydroCase> cases{
      {"simple, nothing set", hydro4("simple", {}), {}},
      {"simple, bmax and a NaN point", hydro4("simple", {{"pgv3", "NaN"}, {"bmax", "0.5"}}),
       {"GovHydro4.bmax", "GovHydro4.pgv3"}},
      {"simple, gates are not judged for order", hydro4("simple", {{"gv1", "0"}, {"gv5", "2"}}), {"GovHydro4.gv5"}},
      {"francisPelton, nothing set", hydro4("francisPelton", {}),
       {"GovHydro4.gv1", "GovHydro4.gv2", "GovHydro4.gv3", "GovHydro4.gv4", "GovHydro4.gv5"}},
      {"kaplan, rising points", hydro4("kaplan", rising), {}},
      {"kaplan, gv5 at 1", hydro4("kaplan", {{"gv0", "0"}, {"gv1", "0.2"}, {"gv2", "0.4"}, {"gv3", "0.6"},
                                             {"gv4", "0.8"}, {"gv5", "1.0"}}),
       {"GovHydro4.gv5"}},
      {"kaplan, gv2 equals gv1", hydro4("kaplan", {{"gv0", "0"}, {"gv1", "0.2"}, {"gv2", "0.2"}, {"gv3", "0.6"},
                                                   {"gv4", "0.8"}, {"gv5", "0.9"}}),
       {"GovHydro4.gv2"}},
      {"kaplan, NaN gv4 leaves gv5 >= 1 to decide",
       hydro4("kaplan", {{"gv0", "0"}, {"gv1", "0.2"}, {"gv2", "0.4"}, {"gv3", "0.6"}, {"gv4", "NaN"}, {"gv5", "0.9"}}),
       {}},
      {"kaplan, NaN gv4 and gv5 above 1",
       hydro4("kaplan", {{"gv0", "0"}, {"gv1", "0.2"}, {"gv2", "0.4"}, {"gv3", "0.6"}, {"gv4", "NaN"}, {"gv5", "1.5"}}),
       {"GovHydro4.gv5"}},
      {"kaplan, blades are not judged",
       hydro4("kaplan", {{"bmax", "0.3"}, {"bgv2", "0.1"}, {"gv0", "0"}, {"gv1", "0.2"}, {"gv2", "0.4"},
                         {"gv3", "0.6"}, {"gv4", "0.8"}, {"gv5", "0.9"}}),
       {}},
      {"francisPelton, blades are",
       hydro4("francisPelton", {{"bmax", "0.3"}, {"bgv2", "0.1"}, {"gv0", "0"}, {"gv1", "0.2"}, {"gv2", "0.4"},
                                {"gv3", "0.6"}, {"gv4", "0.8"}, {"gv5", "0.9"}}),
       {"GovHydro4.bmax", "GovHydro4.bgv2"}},
      {"kaplan in other letter case", hydro4("Kaplan", {}), {}},
      {"no model", hydro4("", {{"bmax", "1"}}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(params(run(decode(c.body))), c.properties);
  }
  // A single blade value of 1 on a simple model, so the whole finding can be compared with nothing
  // else in the list.
  EXPECT_EQ(run(decode(hydro4("simple", {{"bgv0", "1"}}) )),
            (Violations{dy("g", "dyu:GovHydro4.bgv0-valueRange", "GovHydro4", "GovHydro4.bgv0",
                           "The value is not 0 when GovHydro4.model is simple.", "C:302:DY:GovHydro4.bgv0:valueRange")}));
  // No gates are given, so the list holds bmax followed by the five gates. That makes index 0 the
  // blade value and index n the gate gvn, which the checks below rely on.
  const auto fp = run(decode(hydro4("francisPelton", {{"bmax", "1"}})));
  // The size must hold before the elements are indexed; with EXPECT the test would go on and read
  // past the end of a shorter list.
  ASSERT_EQ(fp.size(), 6u);
  EXPECT_EQ(fp[0].message, "The value is not 0 when GovHydro4.model is francisPelton.");
  EXPECT_EQ(fp[1], dy("g", "dyu:GovHydro4.gv1-valueRange", "GovHydro4", "GovHydro4.gv1",
                      "The value is not greater than GovHydro4.gv0 when GovHydro4.model is francisPelton or kaplan.",
                      "C:302:DY:GovHydro4.gv1:valueRange"));
  EXPECT_EQ(fp[4].message,
            "The value is not greater than GovHydro4.gv3 when GovHydro4.model is francisPelton or kaplan.");
  // gv5 has two ways to fail and one shared text for both. Here it is the rise that fails, 0 not
  // being greater than 0.
  EXPECT_EQ(fp[5].message,
            "The value is either not greater than GovHydro4.gv4 or it is not less than 1 when GovHydro4.model is "
            "francisPelton or kaplan.");
  // A record of another class listed under GovHydro4 is not judged.
  const CimDataset d = decode(hydro4("simple", {{"bmax", "1"}}) +
                              obj("GovHydro2", "g", {{"TurbineGovernorDynamics.SynchronousMachineDynamics", "#x"}}));
  // Two records share the identifier g. This makes sure that g is still listed under GovHydro4, so
  // that the empty result comes from the class of the record and not from an identifier that was
  // never visited. Otherwise bmax 1 on a simple model would be reported.
  ASSERT_EQ(d.ids_of("GovHydro4").size(), 1u);
  EXPECT_EQ(run(d), Violations{});
}

// ---------------------------------------------------------------- step 7

TEST(DynamicsRules, StaticLoadModelTypes) {
  // Member names are passed without their class prefix, and an empty kind leaves the model type
  // out.
  auto load = [](std::string_view kind, std::initializer_list<P> values) {
    std::string body = "<cim:LoadStatic rdf:ID=\"l\">";
    if (!kind.empty()) body += "<cim:LoadStatic.staticLoadModelType rdf:resource=\"#StaticLoadModelKind." +
                               std::string(kind) + "\"/>";
    for (const auto& p : values) body += "<cim:LoadStatic." + p.name + ">" + p.value + "</cim:LoadStatic." + p.name + ">";
    return body + "</cim:LoadStatic>";
  };
  // Common start of the four rule identifiers of this step; the ending is added for each model
  // type.
  const std::string rule = "dyu:LoadStatic.staticLoadModelType-";
  // All 16 members that the constantZ rule looks at, given explicitly as 0. It proves that a 0
  // that is written down is treated like an absent member.
  std::initializer_list<P> all_zero{{"ep1", "0"}, {"ep2", "0"}, {"ep3", "0"}, {"eq1", "0"}, {"eq2", "0"},
                                    {"eq3", "0"}, {"kp1", "0"}, {"kp2", "0"}, {"kp3", "0"}, {"kp4", "0"},
                                    {"kpf", "0"}, {"kq1", "0"}, {"kq2", "0"}, {"kq3", "0"}, {"kq4", "0"},
                                    {"kqf", "0"}};
  // What counts as superfluous depends on the type. kp4 alone is accepted for zIP2 but not for
  // zIP1, an exponent is reported for zIP2 but accepted for exponential, and for constantZ any
  // value other than 0 is too much, with no tolerance: -0.0001 is reported. A load gives at most
  // one finding, and a type that is absent or unknown, such as constantz in lower case, gives
  // none.
  check_rows({
      {"zIP2 with kp4", load("zIP2", {{"kp4", "1"}}), {}},
      {"zIP1 with kp4", load("zIP1", {{"kp4", "1"}}), {rule + "zIP1 l"}},
      {"zIP2 with an exponent", load("zIP2", {{"eq3", "2"}}), {rule + "zIP2 l"}},
      {"constantZ, all 16 at 0", load("constantZ", all_zero), {}},
      {"constantZ, kqf slightly off", load("constantZ", {{"kqf", "-0.0001"}}), {rule + "constantZ l"}},
      {"constantZ, several set: one finding", load("constantZ", {{"kp1", "1"}, {"ep1", "NaN"}}),
       {rule + "constantZ l"}},
      {"exponential with kq4", load("exponential", {{"kq4", "0.5"}}), {rule + "exponental l"}},
      {"exponential with exponents", load("exponential", {{"ep1", "1"}, {"kp1", "1"}}), {}},
      {"no model type", load("", {{"kp4", "1"}}), {}},
      {"unknown model type", load("constantz", {{"kp4", "1"}}), {}},
  });
  // The kind goes into the document and into the rule's name, the rule ending goes into the
  // identifier. They are kept apart because the two texts differ for the exponential type, so one
  // cannot be derived from the other.
  struct Texts {
    std::string kind, rule, message;
  };
  // One pair of values triggers all four types. kp4 is enough for constantZ, exponential and zIP1;
  // zIP2 accepts kp4, so there ep1 is what causes the finding.
  for (const auto& t : std::vector<Texts>{
           {"constantZ", "constantZ",
            "The load is represented as a constant impedance but other properties (attributes) are defined."},
           {"exponential", "exponental", "Unnecessary properties defined for exponential model type (kp4/kq4)."},
           {"zIP1", "zIP1", "Unnecessary properties defined for zIP1 model type."},
           {"zIP2", "zIP2", "Unnecessary properties defined for zIP2 model type."}}) {
    EXPECT_EQ(run(decode(load(t.kind, {{"kp4", "1"}, {"ep1", "1"}}))),
              (Violations{dy("l", rule + t.rule, "LoadStatic", "LoadStatic.staticLoadModelType", t.message,
                             "C:302:DY:StaticLoadModelKind." + t.kind + ":requiredAttributes")}));
  }
}

// ------------------------------------------------------------ steps 8 to 10

TEST(DynamicsRules, SaturationAndSteamTimeConstant) {
  // Rules of three steps in the order they run: the comparison of the two saturation factors, the
  // ban on saturation data for simplified machines, and the sign of t5.
  const std::string order = "dyu:RotatingMachineDynamics.saturationFactor120-valueRange",
                    simplified = "dyu:SynchronousMachineSimplified-requiredAttributes",
                    t5 = "dyu:GovSteamFV3.t5-valueRange";
  // An empty string leaves the factor out, so a row can tell an absent factor from one that is 0.
  auto machine = [](std::string_view cls, std::string_view id, std::string s, std::string s120) {
    std::vector<P> p;
    if (!s.empty()) p.push_back({"RotatingMachineDynamics.saturationFactor", s});
    if (!s120.empty()) p.push_back({"RotatingMachineDynamics.saturationFactor120", s120});
    std::string body = "<cim:" + std::string(cls) + " rdf:ID=\"" + std::string(id) + "\">";
    for (const auto& x : p) body += "<cim:" + x.name + ">" + x.value + "</cim:" + x.name + ">";
    return body + "</cim:" + std::string(cls) + ">";
  };
  // The reference to #x keeps step 11 from reporting the governor as unattached, which leaves t5
  // as its only possible finding.
  auto fv3 = [](std::string v) {
    return "<cim:GovSteamFV3 rdf:ID=\"f\"><cim:TurbineGovernorDynamics.SynchronousMachineDynamics rdf:resource="
           "\"#x\"/>" + (v.empty() ? "" : "<cim:GovSteamFV3.t5>" + v + "</cim:GovSteamFV3.t5>") + "</cim:GovSteamFV3>";
  };
  // The factor comparison needs both values and reports only a strictly smaller 120 factor: 1.19
  // against 1.2 fails, 1.2 against 1.2 passes, NaN passes. Its class order is a fixed list with
  // synchronous classes ahead of asynchronous ones, not byte order. A simplified machine can be
  // reported twice, and its second finding comes after the comparisons of all other machines.
  // There a factor of 0 or -0 counts as not set, whereas NaN counts as set. For t5 only values
  // below 0 are reported.
  check_rows({
      {"equal factors", machine("SynchronousMachineUserDefined", "m", "1.2", "1.2"), {}},
      {"factor at 1.2 below", machine("SynchronousMachineUserDefined", "m", "1.2", "1.19"), {order + " m"}},
      {"only one factor", machine("AsynchronousMachineUserDefined", "m", "1.2", ""), {}},
      {"NaN factor", machine("AsynchronousMachineEquivalentCircuit", "m", "NaN", "1"), {}},
      {"parent classes are not visited", machine("SynchronousMachineDetailed", "m", "1.2", "1.1"), {}},
      {"classes in their order",
       machine("AsynchronousMachineUserDefined", "a", "2", "1") +
           machine("SynchronousMachineEquivalentCircuit", "b", "2", "1") +
           machine("AsynchronousMachineTimeConstantReactance", "c", "2", "1") +
           machine("AsynchronousMachineEquivalentCircuit", "d", "2", "1"),
       {order + " b", order + " d", order + " c", order + " a"}},
      {"simplified machine: order first, saturation data after every other",
       machine("SynchronousMachineSimplified", "s", "1.2", "1.1") +
           machine("SynchronousMachineUserDefined", "u", "1.2", "1.1"),
       {order + " s", order + " u", simplified + " s"}},
      {"simplified machine with factors 0", machine("SynchronousMachineSimplified", "s", "0", "-0"), {}},
      {"simplified machine with a NaN factor", machine("SynchronousMachineSimplified", "s", "", "NaN"),
       {simplified + " s"}},
      {"t5 negative", fv3("-0.1"), {t5 + " f"}},
      {"t5 -0", fv3("-0"), {}},
      {"t5 NaN", fv3("NaN"), {}},
      {"t5 absent", fv3(""), {}},
  });
  // Machine s has only saturationFactor, which breaks the rule for simplified machines but gives
  // step 8 nothing to compare. So each of the three objects contributes exactly one finding.
  EXPECT_EQ(run(decode(machine("AsynchronousMachineUserDefined", "m", "2", "1") +
                       machine("SynchronousMachineSimplified", "s", "1", "") + fv3("-1"))),
            (Violations{
                dy("m", order, "AsynchronousMachineUserDefined", "RotatingMachineDynamics.saturationFactor120",
                   "The value is less than RotatingMachineDynamics.saturationFactor.",
                   "C:302:DY:RotatingMachineDynamics.saturationFactor120:valueRange"),
                dy("s", simplified, "SynchronousMachineSimplified", "rdf:type",
                   "Saturation related attributes are not needed for SynchronousMachineSimplified.",
                   "C:302:DY:SynchronousMachineSimplified:requiredAttributes"),
                dy("f", t5, "GovSteamFV3", "GovSteamFV3.t5", "The value is negative.",
                   "C:302:DY:GovSteamFV3.t5:valueRange"),
            }));
}

// ---------------------------------------------------------------- step 1

TEST(DynamicsRules, ExcitationSystemOnSimplifiedMachine) {
  // Step 1 follows the association of an excitation system to its machine model and reports it
  // when the model found is a SynchronousMachineSimplified.
  const std::string rule =
      "dy457:ExcitationSystemDynamics.SynchronousMachineDynamicsSynchronousMachineSimplified-valueType";
  // Two targets that are silent themselves: s carries no saturation data, so step 9 has nothing to
  // say, and t has no model type, so step 2 selects no case. Adding members here could put extra
  // findings into all rows of this test.
  const std::string simple = obj("SynchronousMachineSimplified", "s") + obj("SynchronousMachineTimeConstantReactance",
                                                                             "t");
  // With an empty target the object is built without the association, instead of with an empty
  // reference.
  auto exc = [](std::string_view cls, std::string_view id, std::string target) {
    return target.empty() ? obj(cls, id) : obj(cls, id, {{"ExcitationSystemDynamics.SynchronousMachineDynamics", target}});
  };
  // The target has to be found in the dataset, so an unresolved reference is silent. Findings are
  // made per excitation system, hence two for two systems on the same machine. Byte order puts
  // upper case before lower case: after "Exc" come 'A', 'S' and 'i', so ExcAC1A and ExcST7B
  // precede ExcitationSystemUserDefined.
  check_rows({
      {"on a simplified machine", simple + exc("ExcAC1A", "e", "#s"), {rule + " e"}},
      {"on a time-constant machine", simple + exc("ExcAC1A", "e", "#t"), {}},
      {"unresolved", simple + exc("ExcAC1A", "e", "#gone"), {}},
      {"without the association", simple + exc("ExcAC1A", "e", ""), {}},
      {"the parent class is not visited", simple + exc("ExcitationSystemDynamics", "e", "#s"), {}},
      {"two on one machine", simple + exc("ExcST1A", "a", "#s") + exc("ExcST1A", "b", "#s"),
       {rule + " a", rule + " b"}},
      {"classes in byte order",
       simple + exc("ExcitationSystemUserDefined", "u", "#s") + exc("ExcST7B", "z", "#s") + exc("ExcAC1A", "a", "#s"),
       {rule + " a", rule + " z", rule + " u"}},
  });
  // Every leading '#' is removed; nothing else is.
  for (std::string target : {"s", "#s", "##s", "###s"}) {
    // A fresh dataset for each spelling, so that object e is present once and carries only the
    // reference under test.
    CimDataset d = decode(simple);
    // Stored raw, because the aim is to show that the rule itself strips the marks: "s", "#s",
    // "##s" and "###s" must all lead to the machine s.
    put_raw(d, "ExcAC1A", "e", {{"ExcitationSystemDynamics.SynchronousMachineDynamics", ref(target)}});
    EXPECT_EQ(hits(run(d)), Expected{rule + " e"}) << target;
  }
  CimDataset spaced = decode(simple);
  // After the '#' is removed, the text " s" is left. The blank is not trimmed, so it does not
  // match the identifier s and the reference stays unresolved.
  put_raw(spaced, "ExcAC1A", "e", {{"ExcitationSystemDynamics.SynchronousMachineDynamics", ref("# s")}});
  EXPECT_EQ(run(spaced), Violations{});
  // ExcSEXS is given without tc, so its step 4 rule does not apply and the association finding
  // stands alone.
  EXPECT_EQ(run(decode(simple + exc("ExcSEXS", "x", "#s"))),
            (Violations{dy("x", rule, "ExcSEXS", "ExcitationSystemDynamics.SynchronousMachineDynamics",
                           "The association ExcitationSystemDynamics.SynchronousMachineDynamics points to an object of "
                           "type SynchronousMachineSimplified.",
                           "C:457:DY:ExcitationSystemDynamics.SynchronousMachineDynamics:reference")}));
}

// --------------------------------------------------------------- step 11

TEST(DynamicsRules, GovernorAndMechanicalLoadAssociations) {
  // All governor classes share one identifier and all mechanical loads another. Which class was
  // affected is visible only in the class field of the finding.
  const std::string gov = "dyu:TurbineGovernorDynamics", load = "dyu:MechanicalLoadDynamics";
  // Neither target exists in the documents below. Step 11 asks only whether a reference is
  // present, unlike step 1, which has to find the object behind it.
  const P sync{"TurbineGovernorDynamics.SynchronousMachineDynamics", "#m"},
      async{"TurbineGovernorDynamics.AsynchronousMachineDynamics", "#gone"};
  // One of the two associations is enough, and having both is accepted too. The last row again
  // rests on byte order: GovHydroPID2 comes before GovHydroPelton because 'I' sorts before 'e',
  // and MechLoad1 before MechanicalLoadUserDefined because 'L' sorts before 'a'.
  check_rows({
      {"governor on nothing", obj("GovCT1", "g"), {gov + " g"}},
      {"governor on a synchronous model", obj("GovCT1", "g", {sync}), {}},
      {"governor on an unresolved asynchronous model", obj("GovCT1", "g", {async}), {}},
      {"governor on both", obj("GovCT1", "g", {sync, async}), {}},
      {"mechanical load on nothing", obj("MechLoad1", "l"), {load + " l"}},
      {"mechanical load on an asynchronous model",
       obj("MechanicalLoadUserDefined", "l", {{"MechanicalLoadDynamics.AsynchronousMachineDynamics", "#a"}}),
       {}},
      {"user-defined governor is left to the generated checks", obj("TurbineGovernorUserDefined", "g"), {}},
      {"the parent class is not visited", obj("TurbineGovernorDynamics", "g"), {}},
      {"classes in byte order",
       obj("MechanicalLoadUserDefined", "u") + obj("MechLoad1", "l") + obj("GovSteamSGO", "s") +
           obj("GovHydroPelton", "p") + obj("GovHydroPID2", "q"),
       {gov + " q", gov + " p", gov + " s", load + " l", load + " u"}},
  });
  // The finding names rdf:type as its property, since either of two associations could fill the
  // gap and neither is singled out.
  EXPECT_EQ(run(decode(obj("GovSteamFV4", "g") + obj("MechLoad1", "l"))),
            (Violations{
                dy("g", gov, "GovSteamFV4", "rdf:type",
                   "Required association to either SynchronousMachineDynamics or to AsynchronousMachineDynamics is "
                   "missing.",
                   "C:302:DY:TurbineGovernorDynamics:associationsCondition"),
                dy("l", load, "MechLoad1", "rdf:type",
                   "Required association to either SynchronousMachineDynamics or to AsynchronousMachineDynamics is "
                   "missing.",
                   "C:302:DY:MechanicalLoadDynamics:associationsCondition"),
            }));
  // An empty reference text still counts as an association.
  CimDataset d;
  // The property exists although its text is empty, and presence is what step 11 tests. A check
  // for a non-empty target would change this result.
  put_raw(d, "GovCT2", "g", {{"TurbineGovernorDynamics.SynchronousMachineDynamics", ref("")}});
  EXPECT_EQ(run(d), Violations{});
}

// ----------------------------------------------------------- across steps

TEST(DynamicsRules, StepsInTheirOrder) {
  // A body without objects must pass through all steps and give an empty list.
  EXPECT_EQ(run(decode("")), Violations{});
  // Written in the reverse of the step order.
  const std::string body =
      obj("GovCT1", "g11") +
      "<cim:GovSteamFV3 rdf:ID=\"g10\"><cim:TurbineGovernorDynamics.SynchronousMachineDynamics rdf:resource=\"#t\"/>"
      "<cim:GovSteamFV3.t5>-1</cim:GovSteamFV3.t5></cim:GovSteamFV3>" +
      obj("SynchronousMachineSimplified", "s",
          {{"RotatingMachineDynamics.saturationFactor", "2"}, {"RotatingMachineDynamics.saturationFactor120", "1"}}) +
      "<cim:LoadStatic rdf:ID=\"l7\"><cim:LoadStatic.staticLoadModelType rdf:resource=\"#StaticLoadModelKind.zIP1\"/>"
      "<cim:LoadStatic.kp4>1</cim:LoadStatic.kp4></cim:LoadStatic>" +
      hydro4("kaplan", {}) +
      obj("Pss2ST", "p5", {en("Pss2ST.inputSignal1Type", "x"), en("Pss2ST.inputSignal2Type", "x")}) +
      obj("ExcBBC", "e4", {{"ExcitationSystemDynamics.SynchronousMachineDynamics", "#t"}}) +
      smtcr("t", kSub, kRound,
            {{"RotatingMachineDynamics.saturationFactor", "1"}, {"RotatingMachineDynamics.saturationFactor120", "-1"}}) +
      obj("ExcAC1A", "e1", {{"ExcitationSystemDynamics.SynchronousMachineDynamics", "#s"}});
  // rule_runs lists neighbouring findings of the same rule once, so the two saturationFactor120
  // findings of t and s appear as one entry. Objects written in reverse make sure that the
  // sequence comes from the steps. Some serve two of them: t fails steps 2 and 8, s fails steps 8
  // and 9, and g10 and e4 carry an association so that they add only their own finding.
  EXPECT_EQ(rule_runs(run(decode(body))),
            (Expected{"dy457:ExcitationSystemDynamics.SynchronousMachineDynamicsSynchronousMachineSimplified-valueType",
                      kRoundRule, "dyu:ExcBBC.k-valueRange", "dyu:Pss2ST-inputSignals", "dyu:GovHydro4.gv1-valueRange",
                      "dyu:GovHydro4.gv2-valueRange", "dyu:GovHydro4.gv3-valueRange", "dyu:GovHydro4.gv4-valueRange",
                      "dyu:GovHydro4.gv5-valueRange", "dyu:LoadStatic.staticLoadModelType-zIP1",
                      "dyu:RotatingMachineDynamics.saturationFactor120-valueRange",
                      "dyu:SynchronousMachineSimplified-requiredAttributes", "dyu:GovSteamFV3.t5-valueRange",
                      "dyu:TurbineGovernorDynamics"}));
  // The step-8 findings of t and s sit together, t first.
  const auto order = found(run(decode(body)), "dyu:RotatingMachineDynamics.saturationFactor120-valueRange");
  // The run above hides how many findings it stands for, so the number is checked here, before the
  // two are indexed.
  ASSERT_EQ(order.size(), 2u);
  // The strings start with the object identifier and a blank, so two characters identify t and s.
  // The machine s is written before t in the document; t still comes first because its class is
  // visited earlier.
  EXPECT_EQ(order[0].substr(0, 2), "t ");
  EXPECT_EQ(order[1].substr(0, 2), "s ");
}

// ------------------------------------------------------- MW base (merged)

const std::string kMbase = "dyn457:TurbineGovernorDynamics-mbaseEquation";

// The MW base is a member of the concrete class, such as GovCT1.mwbase, so the class name goes
// into the member name too. An empty mwbase or model leaves that element out; the default model
// #smd is the identifier of kModel.
std::string governor(std::string_view cls, std::string_view id, std::string mwbase, std::string model = "#smd") {
  std::string body = "<cim:" + std::string(cls) + " rdf:ID=\"" + std::string(id) + "\">";
  if (!model.empty())
    body += "<cim:TurbineGovernorDynamics.SynchronousMachineDynamics rdf:resource=\"" + model + "\"/>";
  if (!mwbase.empty()) body += "<cim:" + std::string(cls) + ".mwbase>" + mwbase + "</cim:" + std::string(cls) + ".mwbase>";
  return body + "</cim:" + std::string(cls) + ">";
}

// The identifier is always sm, the one that kModel refers to. Passing another class keeps the link
// intact but makes it end at an object that the rule does not accept as the machine.
std::string machine(std::string pf, std::string s, std::string_view cls = "SynchronousMachine") {
  std::vector<P> p;
  if (!pf.empty()) p.push_back({"RotatingMachine.ratedPowerFactor", pf});
  if (!s.empty()) p.push_back({"RotatingMachine.ratedS", s});
  std::string body = "<cim:" + std::string(cls) + " rdf:ID=\"sm\">";
  for (const auto& x : p) body += "<cim:" + x.name + ">" + x.value + "</cim:" + x.name + ">";
  return body + "</cim:" + std::string(cls) + ">";
}

// The middle link of the chain that the rule follows: governor to smd, smd to sm, and there the
// two ratings. Rows that leave it out or replace it test a chain that breaks halfway.
const std::string kModel = obj("SynchronousMachineDynamics", "smd", {{"SynchronousMachineDynamics.SynchronousMachine", "#sm"}});

// Calls the rule directly on one dataset, without the conditions on profiles and files that a run
// adds. Those are covered by RunsOnceOnTheMergedModel.
Violations mbase(const CimDataset& d) { return dynamics::check_turbine_governor_mbase(d); }

// The MW base must equal the product of power factor and rated power within 0.001. A difference of
// 0.0005 passes and so does 0.002 against 0.001, which lies exactly on the bound. 100.001 against
// 100 is reported, because in binary floating point that difference comes out slightly above
// 0.001.
TEST(DynamicsMwBase, AgainstTheMachineRating) {
  // Expected lines have the form "id | message". A MW base that is absent, 0, -0 or NaN is not
  // judged, but an infinite one is, since its distance from 100 is infinite. A rating of infinity
  // times a power factor of 0 gives NaN, which compares false and stays silent. A missing rating
  // or a broken link ends the check for that governor. Within a class the identifiers are sorted,
  // h1 before h2 against the document order, unlike in step 4, where document order is kept.
  check_cases(mbase, kMbase,
              {
                  {"95 against 0.5 x 200", governor("GovCT1", "g", "95") + kModel + machine("0.5", "200"),
                   {"g | The value 95 does not equal RotatingMachine.ratedPowerFactor * RotatingMachine.ratedS (100)."}},
                  {"90 against 0.9 x 100", governor("GovCT1", "g", "90") + kModel + machine("0.9", "100"), {}},
                  {"just above the bound", governor("GovHydro1", "g", "100.001") + kModel + machine("1", "100"),
                   {"g | The value 100.001 does not equal RotatingMachine.ratedPowerFactor * RotatingMachine.ratedS "
                    "(100)."}},
                  {"below the bound", governor("GovHydro1", "g", "100.0005") + kModel + machine("1", "100"), {}},
                  {"exactly the bound", governor("GovHydro1", "g", "0.002") + kModel + machine("1", "0.001"), {}},
                  {"no MW base", governor("GovCT1", "g", "") + kModel + machine("1", "100"), {}},
                  {"MW base 0", governor("GovCT1", "g", "0") + kModel + machine("1", "100"), {}},
                  {"MW base -0", governor("GovCT1", "g", "-0") + kModel + machine("1", "100"), {}},
                  {"MW base NaN", governor("GovCT1", "g", "NaN") + kModel + machine("1", "100"), {}},
                  {"MW base infinite", governor("GovCT1", "g", "INF") + kModel + machine("1", "100"),
                   {"g | The value inf does not equal RotatingMachine.ratedPowerFactor * RotatingMachine.ratedS (100)."}},
                  {"infinite rating times 0", governor("GovCT1", "g", "5") + kModel + machine("0", "INF"), {}},
                  {"machine without ratedS is not judged", governor("GovCT1", "g", "5") + kModel + machine("1", ""),
                   {}},
                  {"machine without power factor is not judged",
                   governor("GovCT1", "g", "5") + kModel + machine("", "100"), {}},
                  {"through a time-constant model",
                   governor("GovSteam0", "g", "5") +
                       obj("SynchronousMachineTimeConstantReactance", "smd",
                           {{"SynchronousMachineDynamics.SynchronousMachine", "#sm"}}) +
                       machine("1", "100"),
                   {"g | The value 5 does not equal RotatingMachine.ratedPowerFactor * RotatingMachine.ratedS (100)."}},
                  {"model without its machine", governor("GovCT1", "g", "5") + obj("SynchronousMachineDynamics", "smd") +
                                                    machine("1", "100"),
                   {}},
                  {"model of an unrelated class", governor("GovCT1", "g", "5") +
                                                      obj("AsynchronousMachineUserDefined", "smd") + machine("1", "100"),
                   {}},
                  {"machine of another class", governor("GovCT1", "g", "5") + kModel +
                                                   machine("1", "100", "AsynchronousMachine"),
                   {}},
                  {"model unresolved", governor("GovCT1", "g", "5") + machine("1", "100"), {}},
                  {"only an asynchronous model",
                   "<cim:GovCT1 rdf:ID=\"g\"><cim:TurbineGovernorDynamics.AsynchronousMachineDynamics "
                   "rdf:resource=\"#smd\"/><cim:GovCT1.mwbase>5</cim:GovCT1.mwbase></cim:GovCT1>" +
                       kModel + machine("1", "100"),
                   {}},
                  {"governors without an own MW base are not visited",
                   governor("GovSteamCC", "c", "5") + governor("TurbLCFB1", "t", "5") + kModel + machine("1", "100"),
                   {}},
                  {"classes in byte order, identifiers ascending",
                   governor("GovHydro1", "h2", "5") + governor("GovHydro1", "h1", "6") +
                       governor("GovGASTWD", "w", "7") + kModel + machine("1", "100"),
                   {"w | The value 7 does not equal RotatingMachine.ratedPowerFactor * RotatingMachine.ratedS (100).",
                    "h1 | The value 6 does not equal RotatingMachine.ratedPowerFactor * RotatingMachine.ratedS (100).",
                    "h2 | The value 5 does not equal RotatingMachine.ratedPowerFactor * RotatingMachine.ratedS (100)."}},
              });
  // Leading '#' on both references.
  CimDataset d = decode(machine("1", "100"));
  // Raw references with several marks must lead through both links of the chain. This also shows a
  // SynchronousMachineSimplified being accepted as the model in the middle.
  put_raw(d, "GovHydro2", "g",
          {{"GovHydro2.mwbase", lit("5")}, {"TurbineGovernorDynamics.SynchronousMachineDynamics", ref("##smd")}});
  put_raw(d, "SynchronousMachineSimplified", "smd", {{"SynchronousMachineDynamics.SynchronousMachine", ref("###sm")}});
  // The property of this finding is the bare "mwbase", without the class prefix that the decoded
  // member carries.
  EXPECT_EQ(dynamics::check_turbine_governor_mbase(d),
            (Violations{dy("g", kMbase, "GovHydro2", "mwbase",
                           "The value 5 does not equal RotatingMachine.ratedPowerFactor * RotatingMachine.ratedS (100).",
                           "C:457:DY:mwbase:equation")}));
}

// The governor and its model come from the Dynamics file, the ratings from the Equipment file, so
// the rule can decide only once the files of a run are merged. The counts check that it then
// reports once and not once per file.
TEST(DynamicsMwBase, RunsOnceOnTheMergedModel) {
  // The governor's 95 and the model that points to sm. The machine itself is left out, so that
  // each case below chooses which file provides it.
  const std::string dy_body = governor("GovCT1", "g", "95") + kModel;
  // A Dynamics file that names the machine without its ratings.
  const File dy_alone{{kDY}, dy_body + machine("", "")};
  // 0.5 x 200 is 100 and differs from the governor's 95.
  const File eq_mismatch{{kEQ}, machine("0.5", "200")};
  // 0.5 x 190 is 95 and agrees with the governor.
  const File eq_match{{kEQ}, machine("0.5", "190")};
  // Without an Equipment file the rule stays silent, both when the machine is present without
  // ratings and, in the next check, when it is not there at all.
  EXPECT_EQ(count(run_files({dy_alone}, false), kMbase), 0u);
  EXPECT_EQ(count(run_files({File{{kDY}, dy_body}}, false), kMbase), 0u);
  // The machine exists only in the Equipment file here, so the reference from the model has to
  // resolve across files.
  const auto mismatch = of_rule(run_files({File{{kDY}, dy_body}, eq_mismatch}, false), kMbase);
  ASSERT_EQ(mismatch.size(), 1u);
  EXPECT_EQ(mismatch[0].message,
            "The value 95 does not equal RotatingMachine.ratedPowerFactor * RotatingMachine.ratedS (100).");
  // Both files describe sm, and only the Equipment file rates it. The merged machine must carry
  // those ratings whichever file comes first, as this check and the last of the three show with
  // the files swapped.
  EXPECT_EQ(count(run_files({eq_mismatch, dy_alone}, false), kMbase), 1u);
  EXPECT_EQ(count(run_files({dy_alone, eq_match}, false), kMbase), 0u);
  EXPECT_EQ(count(run_files({dy_alone, eq_mismatch}, false), kMbase), 1u);
  // Gated by the run's profiles, and by an Equipment file in the run even
  // when the Dynamics file rates the machine itself.
  EXPECT_EQ(count(run_files({File{{kDY}, dy_body + machine("0.5", "200")}}, false), kMbase), 0u);
  // The same two files gave one finding above. With the run restricted to the EQ profile the rule
  // is left out although its data are complete.
  EXPECT_EQ(count(run_files({File{{kDY}, dy_body}, eq_mismatch}, false, std::vector<std::string>{"EQ"}), kMbase), 0u);
}

// The steps are tied to the Dynamics profile twice: the file has to declare it, and the profiles
// selected for the run must not exclude it.
TEST(DynamicsDriver, RunsOnDynamicsFiles) {
  // The generated association checks may report the same governor under the
  // same identifier: the module's finding is among them.
  const File dy{{kDY}, obj("GovCT1", "g")};
  // A lower bound instead of an exact number, because findings from the generated checks may be
  // counted under the same identifier.
  EXPECT_GE(count(run_files({dy}, false), "dyu:TurbineGovernorDynamics"), 1u);
  // The same unattached governor in a file that declares only Equipment. The content is unchanged,
  // so the profile in the header is what decides that nothing is reported.
  EXPECT_EQ(count(run_files({File{{kEQ}, obj("GovCT1", "g")}}, false), "dyu:TurbineGovernorDynamics"), 0u);
  // Here the file does declare Dynamics, but the run selects only EQ, and that selection wins.
  EXPECT_EQ(count(run_files({dy}, false, std::vector<std::string>{"EQ"}), "dyu:TurbineGovernorDynamics"), 0u);
}

}  // namespace
