// Equipment rules on terminals, nodes, containers, limit types, limit sets and
// substations.
#include "rule_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

using namespace rule_test;
namespace eq = vuduvuziradav::sparql::equipment;

namespace {

// Adapts the equipment rule set to the callback that check_cases takes. A run applies eq::validate
// to the whole dataset, so one fragment can also trigger rules a test isn't about. That is why
// each test narrows the result to a rule id, through check_cases, found or of_rule.
Violations run(const CimDataset& d) { return eq::validate(d); }

// Builds the XML of one terminal. An empty argument leaves its element out, so a case can tell an
// absent value from a present one: terminal("_T1", "_E", "") has equipment but no sequence number.
// Identifiers are passed without '#', which is added here for references. Values go in unescaped,
// so they must be plain text.
std::string terminal(std::string_view id, std::string_view equipment, std::string_view seq, std::string_view phases = "",
                     std::string_view node = "") {
  std::string out = "<cim:Terminal rdf:ID=\"" + std::string(id) + "\">";
  if (!equipment.empty()) out += "<cim:Terminal.ConductingEquipment rdf:resource=\"#" + std::string(equipment) + "\"/>";
  // The number is pasted in as text rather than taken as an int, so cases can use values up to the
  // 64-bit limit.
  if (!seq.empty()) out += "<cim:ACDCTerminal.sequenceNumber>" + std::string(seq) + "</cim:ACDCTerminal.sequenceNumber>";
  // Callers pass just the code, such as "ABCN", and the full IRI is built here. Findings on
  // decoded terminals are expected to show the shorter form "PhaseCode.ABCN".
  if (!phases.empty())
    out += "<cim:Terminal.phases rdf:resource=\"http://iec.ch/TC57/CIM100#PhaseCode." + std::string(phases) + "\"/>";
  if (!node.empty()) out += "<cim:Terminal.ConnectivityNode rdf:resource=\"#" + std::string(node) + "\"/>";
  return out + "</cim:Terminal>";
}

// Expected entries are written as object id, " | ", then the message, so this text is joined to
// "_E | " or "_F | " in the cases below. It is compared exactly, down to the final full stop.
const std::string kNumbering = "There is no terminal with sequenceNumber=1 or the numbering is not unique.";

}  // namespace

TEST(EquipmentSequenceNumbering, Cases) {
  // The numbers are judged per equipment: in the "1,2,4 fail" row _E passes while _F is reported
  // from the same data. A gap isn't always an error, since 1,2,4,5 is accepted while 1,3 and 1,2,4
  // are not. AC and DC terminals count together, because the single AC terminal and the DC
  // terminal numbered 2 form the accepted pair 1,2. In the last row the sum is
  // 18446744073709551614, which would wrap to -2 in signed 64-bit arithmetic.
  check_cases(run, "equ:ACDCTerminal.sequenceNumber-numbering",
              {
                  {"1 and 2 pass", terminal("_T1", "_E", "1") + terminal("_T2", "_E", "2"), {}},
                  {"2 and 3", terminal("_T1", "_E", "2") + terminal("_T2", "_E", "3"), {"_E | " + kNumbering}},
                  {"1 and 1", terminal("_T1", "_E", "1") + terminal("_T2", "_E", "1"), {"_E | " + kNumbering}},
                  {"1 and 3", terminal("_T1", "_E", "1") + terminal("_T2", "_E", "3"), {"_E | " + kNumbering}},
                  {"single without number", terminal("_T1", "_E", ""), {"_E | " + kNumbering}},
                  {"1,2,4,5 pass",
                   terminal("_T1", "_E", "1") + terminal("_T2", "_E", "2") + terminal("_T3", "_E", "4") +
                       terminal("_T4", "_E", "5"),
                   {}},
                  {"1,2,3 pass; 1,2,4 fail",
                   terminal("_T1", "_E", "1") + terminal("_T2", "_E", "2") + terminal("_T3", "_E", "3") +
                       terminal("_U1", "_F", "1") + terminal("_U2", "_F", "2") + terminal("_U3", "_F", "4"),
                   {"_F | " + kNumbering}},
                  {"AC and DC terminal of one equipment",
                   terminal("_T1", "_E", "1") +
                       obj("DCTerminal", "_D2", {{"DCTerminal.DCConductingEquipment", "#_E"}, {"ACDCTerminal.sequenceNumber", "2"}}),
                   {}},
                  // Numbers near the 64-bit limit: their sum is taken without overflow.
                  {"sum beyond 64 bits",
                   terminal("_T1", "_E", "1") + terminal("_T2", "_E", "9223372036854775807") +
                       terminal("_T3", "_E", "9223372036854775806"),
                   {"_E | " + kNumbering}},
              });
}

// The first terminal goes through the decoder with "#_E", the second is put in directly with
// "##_E". Both are numbered 1, and that clash exists only if the two references fall into one
// group. The finding must also name the equipment as plain "_E".
TEST(EquipmentSequenceNumbering, LeadingHashesNameOneEquipment) {
  CimDataset d = decode(terminal("_T1", "_E", "1"));
  put_raw(d, "Terminal", "_T2", {{"Terminal.ConductingEquipment", ref("##_E")}, {"ACDCTerminal.sequenceNumber", lit("1")}});
  EXPECT_EQ(found(run(d), "equ:ACDCTerminal.sequenceNumber-numbering"), Expected{"_E | " + kNumbering});
}

TEST(EquipmentPhasesPerEquipment, Cases) {
  // The spacing is uneven on purpose of an exact match: there is no space after "Terminal 1 code:"
  // but there is one after "Terminal 2 code:". An absent code prints as nothing, so
  // msg("PhaseCode.N", "") ends in "Terminal 1 code:PhaseCode.N Terminal 2 code: .".
  auto msg = [](std::string_view a, std::string_view b) {
    return "_E | The phase codes for terminals of 2-terminal equipment are not consistent. Terminal 1 code:" +
           std::string(a) + " Terminal 2 code: " + std::string(b) + ".";
  };
  // Both terminals share _E and are numbered 1 and 2, so p1 is always the code of terminal 1. The
  // order matters because the rule isn't symmetric.
  auto two = [](std::string_view p1, std::string_view p2) {
    return terminal("_T1", "_E", "1", p1) + terminal("_T2", "_E", "2", p2);
  };
  // Terminal 1 sets what terminal 2 may have. N followed by no code is reported, yet no code
  // followed by N passes, and ABC followed by no code passes too. A as the first code is not
  // judged against N. With a third terminal the comparison still covers numbers 1 and 2, so its N
  // doesn't clash with their ABC.
  check_cases(run, "equ:Terminal.phases-consistencyEquipment",
              {
                  {"ABCN, N pass", two("ABCN", "N"), {}},
                  {"N, absent", two("N", ""), {msg("PhaseCode.N", "")}},
                  {"ABC, absent pass", two("ABC", ""), {}},
                  {"ABC, ABCN", two("ABC", "ABCN"), {msg("PhaseCode.ABC", "PhaseCode.ABCN")}},
                  {"absent, N pass", two("", "N"), {}},
                  {"A, N pass (other code)", two("A", "N"), {}},
                  {"third terminal ignored", two("ABC", "ABC") + terminal("_T3", "_E", "3", "N"), {}},
              });
}

TEST(EquipmentPhasesPerEquipment, FullIriAndDecodedFormAreOneCode) {
  CimDataset d = decode(terminal("_T1", "_E", "1", "N"));
  // Putting the record in directly keeps the full IRI as the stored phase value, while _T1 holds
  // the short form the decoder leaves. The rule has to recognise both spellings to see N against
  // ABC.
  put_raw(d, "Terminal", "_T2",
          {{"Terminal.ConductingEquipment", ref("_E")},
           {"ACDCTerminal.sequenceNumber", lit("2")},
           {"Terminal.phases", ref("http://iec.ch/TC57/CIM100#PhaseCode.ABC")}});
  auto v = of_rule(run(d), "equ:Terminal.phases-consistencyEquipment");
  // The assertion ends the test when the count is wrong, so v[0] below is never read from an empty
  // vector.
  ASSERT_EQ(v.size(), 1u);
  // Compares the whole finding, not just id and message. Each code is printed as it is stored, so
  // one message holds both the short form and the full IRI. The class is the general
  // ConductingEquipment, as no record for _E exists in this dataset to give a more specific one.
  EXPECT_EQ(v[0], (Violation{"_E", "equ:Terminal.phases-consistencyEquipment", "ConductingEquipment", "Terminal.phases",
                             "The phase codes for terminals of 2-terminal equipment are not consistent. Terminal 1 "
                             "code:PhaseCode.N Terminal 2 code: http://iec.ch/TC57/CIM100#PhaseCode.ABC.",
                             "sh:Violation", "C:301:EQ:Terminal.phases:consistencyEquipment", ""}));
}

TEST(EquipmentBaseVoltageUsage, Cases) {
  // Supplies the container records that the cases point to. The rule needs the container to
  // resolve: the "container missing" row leaves this out and expects no finding, although its
  // breaker still refers to #_VL.
  const std::string level = obj("VoltageLevel", "_VL") + obj("Bay", "_BAY");
  const std::string msg =
      "The association ConductingEquipment.BaseVoltage is defined for a ConductingEquipment contained in a VoltageLevel.";
  // The base voltage _BV is never defined, so the mere presence of the reference is enough for a
  // finding. A breaker in a bay passes because its direct container is not a VoltageLevel, and an
  // ACLineSegment is exempt even inside one. The last row puts _Z before _A in the input and
  // expects _A first.
  check_cases(run, "equ:ConductingEquipment.BaseVoltage-usage",
              {
                  {"transformer in a level",
                   level + obj("PowerTransformer", "_PT", {{"Equipment.EquipmentContainer", "#_VL"}, {"ConductingEquipment.BaseVoltage", "#_BV"}}),
                   {"_PT | " + msg}},
                  // The parent class is a record of its own, not only a base of Breaker and the rest.
                  {"conducting equipment itself in a level",
                   level + obj("ConductingEquipment", "_CE", {{"Equipment.EquipmentContainer", "#_VL"}, {"ConductingEquipment.BaseVoltage", "#_BV"}}),
                   {"_CE | " + msg}},
                  {"line in a level",
                   level + obj("ACLineSegment", "_L", {{"Equipment.EquipmentContainer", "#_VL"}, {"ConductingEquipment.BaseVoltage", "#_BV"}}),
                   {}},
                  {"breaker in a bay",
                   level + obj("Breaker", "_B", {{"Equipment.EquipmentContainer", "#_BAY"}, {"ConductingEquipment.BaseVoltage", "#_BV"}}),
                   {}},
                  {"container missing",
                   obj("Breaker", "_B", {{"Equipment.EquipmentContainer", "#_VL"}, {"ConductingEquipment.BaseVoltage", "#_BV"}}),
                   {}},
                  {"no base voltage", level + obj("Breaker", "_B", {{"Equipment.EquipmentContainer", "#_VL"}}), {}},
                  {"sorted by identifier",
                   level + obj("Breaker", "_Z", {{"Equipment.EquipmentContainer", "#_VL"}, {"ConductingEquipment.BaseVoltage", "#_BV"}}) +
                       obj("Breaker", "_A", {{"Equipment.EquipmentContainer", "#_VL"}, {"ConductingEquipment.BaseVoltage", "#_BV"}}),
                   {"_A | " + msg, "_Z | " + msg}},
              });
  // The table compares id and message, so a separate run pins the other fields. The class here is
  // the concrete Breaker, and the property is Equipment.EquipmentContainer although the message is
  // about the base voltage.
  auto v = of_rule(run(decode(level + obj("Breaker", "_B", {{"Equipment.EquipmentContainer", "#_VL"},
                                                            {"ConductingEquipment.BaseVoltage", "#_BV"}}))),
                   "equ:ConductingEquipment.BaseVoltage-usage");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], (Violation{"_B", "equ:ConductingEquipment.BaseVoltage-usage", "Breaker", "Equipment.EquipmentContainer", msg,
                             "sh:Violation", "C:301:EQ:ConductingEquipment.BaseVoltage:usage", ""}));
}

TEST(EquipmentLimitTypeDurations, Cases) {
  // An empty argument omits the attribute, which lets the cases separate "not given" from an
  // explicit "false" or "0".
  auto type = [](std::string_view id, std::string_view infinite, std::string_view duration) {
    std::string out = "<cim:OperationalLimitType rdf:ID=\"" + std::string(id) + "\">";
    if (!infinite.empty())
      out += "<cim:OperationalLimitType.isInfiniteDuration>" + std::string(infinite) + "</cim:OperationalLimitType.isInfiniteDuration>";
    if (!duration.empty())
      out += "<cim:OperationalLimitType.acceptableDuration>" + std::string(duration) + "</cim:OperationalLimitType.acceptableDuration>";
    return out + "</cim:OperationalLimitType>";
  };
  const std::string present = "The attribute acceptableDuration is present and isInfiniteDuration is set to true.";
  const std::string missing = "The attribute acceptableDuration is not present when isInfiniteDuration is set to false.";
  // Collects the findings of both duration rules from one run, acceptableDuration first. Comparing
  // the joined list means a case also fails when the opposite rule fires by mistake.
  auto both = [&](const std::string& body) {
    Violations all = run(decode(body));
    auto a = found(all, "equ:OperationalLimitType.acceptableDuration-usage");
    auto b = found(all, "equ:OperationalLimitType.isInfiniteDuration-usage");
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A duration of 0 counts as not present: it is accepted with true and reported as missing with
  // false. A type with neither attribute is treated like false without a duration.
  EXPECT_EQ(both(type("_A", "true", "0")), Expected{});
  EXPECT_EQ(both(type("_A", "true", "60")), Expected{"_A | " + present});
  EXPECT_EQ(both(type("_A", "", "")), Expected{"_A | " + missing});
  EXPECT_EQ(both(type("_A", "false", "0")), Expected{"_A | " + missing});
  EXPECT_EQ(both(type("_A", "false", "60")), Expected{});
  // One list, interleaved in type_index order.
  Violations all = run(decode(type("_A", "", "") + type("_B", "true", "5") + type("_C", "", "")));
  // Looks at the order across the two rules, which both() would hide because it groups by rule. Id
  // and rule name are joined without a separator, so _A with "C:301:..." gives "_AC:301:...". The
  // wanted order is A, B, C by object, not the two isInfiniteDuration findings side by side.
  std::vector<std::string> ids;
  for (const auto& v : all)
    if (v.class_ == "OperationalLimitType") ids.push_back(v.object_id + v.name);
  EXPECT_EQ(ids, (std::vector<std::string>{"_AC:301:EQ:OperationalLimitType.isInfiniteDuration:usage",
                                           "_BC:301:EQ:OperationalLimitType.acceptableDuration:usage",
                                           "_CC:301:EQ:OperationalLimitType.isInfiniteDuration:usage"}));
  // The finding of the isInfiniteDuration rule names acceptableDuration as its property, that is,
  // the attribute which is absent.
  EXPECT_EQ(of_rule(all, "equ:OperationalLimitType.isInfiniteDuration-usage")[0].property,
            "OperationalLimitType.acceptableDuration");
}

TEST(EquipmentControlTerminalNode, Cases) {
  const std::string msg = "The Terminal referenced by the RegulatingControl is not associated with a ConnectivityNode.";
  // A terminal that can't be found gives no finding; it must exist and lack a node. The last row
  // fixes the order by class: _B comes first as a plain RegulatingControl, although _A is earlier
  // both in the input and by identifier.
  check_cases(run, "equ:RegulatingControl-terminalConnectivityNode",
              {
                  {"terminal without node",
                   obj("TapChangerControl", "_C", {{"RegulatingControl.Terminal", "#_T"}}) + terminal("_T", "_E", "1"),
                   {"_C | " + msg}},
                  {"terminal with node",
                   obj("RegulatingControl", "_C", {{"RegulatingControl.Terminal", "#_T"}}) + terminal("_T", "_E", "1", "", "_N"),
                   {}},
                  {"missing terminal", obj("RegulatingControl", "_C", {{"RegulatingControl.Terminal", "#_T"}}), {}},
                  {"plain controls before tap changer controls",
                   obj("TapChangerControl", "_A", {{"RegulatingControl.Terminal", "#_T"}}) +
                       obj("RegulatingControl", "_B", {{"RegulatingControl.Terminal", "#_T"}}) + terminal("_T", "_E", "1"),
                   {"_B | " + msg, "_A | " + msg}},
              });
  // The control is a TapChangerControl, yet the finding must carry the parent class
  // RegulatingControl. This differs from the base voltage rule above, which reports the concrete
  // class.
  auto v = of_rule(run(decode(obj("TapChangerControl", "_C", {{"RegulatingControl.Terminal", "#_T"}}) + terminal("_T", "_E", "1"))),
                   "equ:RegulatingControl-terminalConnectivityNode");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].class_, "RegulatingControl");
  EXPECT_EQ(v[0].property, "RegulatingControl.Terminal");
  EXPECT_EQ(v[0].name, "C:301:EQ:RegulatingControl:terminalConnectivityNode");
}

TEST(EquipmentPhasesPerNode, Cases) {
  // Equipment and sequence number are left out, so the shared node _N is all that links these
  // terminals.
  auto t = [](std::string_view id, std::string_view phases) { return terminal(id, "", "", phases, "_N"); };
  auto msg = [](std::string_view a, std::string_view pa, std::string_view b, std::string_view pb) {
    return "_N | The phase codes for the connected terminals are not consistent. Terminal " + std::string(a) +
           " code: " + std::string(pa) + ", Terminal " + std::string(b) + " code: " + std::string(pb) + ".";
  };
  // Each node yields at most one finding, for the first clashing pair. In "later i, earliest j",
  // _T1 has no code and so accepts whatever follows. _T2 with ABC agrees with _T3 but clashes with
  // _T4, and that pair is reported before _T5 matters. As in the equipment rule, the earlier
  // terminal decides: N then none is reported, none then N passes.
  check_cases(run, "equ:Terminal.phases-consistencyConnectivityNode",
              {
                  {"N, ABCN pass", t("_T1", "N") + t("_T2", "ABCN"), {}},
                  {"N, ABC", t("_T1", "N") + t("_T2", "ABC"), {msg("_T1", "PhaseCode.N", "_T2", "PhaseCode.ABC")}},
                  {"ABC, none pass", t("_T1", "ABC") + t("_T2", ""), {}},
                  {"N, none", t("_T1", "N") + t("_T2", ""), {msg("_T1", "PhaseCode.N", "_T2", "")}},
                  {"none, N pass (order decides)", t("_T1", "") + t("_T2", "N"), {}},
                  {"first pair only", t("_T1", "N") + t("_T2", "ABC") + t("_T3", "ABC"),
                   {msg("_T1", "PhaseCode.N", "_T2", "PhaseCode.ABC")}},
                  {"later i, earliest j",
                   t("_T1", "") + t("_T2", "ABC") + t("_T3", "ABC") + t("_T4", "N") + t("_T5", "B"),
                   {msg("_T2", "PhaseCode.ABC", "_T4", "PhaseCode.N")}},
                  {"single terminal", t("_T1", "N"), {}},
              });
}

TEST(EquipmentPhasesPerNode, LongNodeIsJudgedInOnePass) {
  // 20000 terminals on one node, the clash at the very end: a pair search
  // over all pairs would take 2e8 steps.
  std::string body;
  // All these terminals agree with one another, so each clash involves _Tlast. The earliest
  // partner is _T0, which is why the expected pair is _T0 and _Tlast, although they stand at
  // opposite ends of the list.
  for (int i = 0; i < 20000; ++i) body += terminal("_T" + std::to_string(i), "", "", "ABCN", "_N");
  body += terminal("_Tlast", "", "", "ABC", "_N");
  auto v = found(run(decode(body)), "equ:Terminal.phases-consistencyConnectivityNode");
  EXPECT_EQ(v, Expected{"_N | The phase codes for the connected terminals are not consistent. Terminal _T0 code: "
                        "PhaseCode.ABCN, Terminal _Tlast code: PhaseCode.ABC."});
}

TEST(EquipmentSwitchConnection, Cases) {
  // Builds one side of a switch as a chain: the node lies in a voltage level, which refers to a
  // base voltage holding the nominal value. All names are passed without '#'. The two sides of a
  // case use different ids, so that levels and base voltages are distinct records.
  auto side = [](std::string_view n, std::string_view vl, std::string_view bv, std::string_view kv) {
    return obj("ConnectivityNode", n, {{"ConnectivityNode.ConnectivityNodeContainer", "#" + std::string(vl)}}) +
           obj("VoltageLevel", vl, {{"VoltageLevel.BaseVoltage", "#" + std::string(bv)}}) +
           obj("BaseVoltage", bv, {{"BaseVoltage.nominalVoltage", std::string(kv)}});
  };
  // The switch always connects _N1 and _N2. The caller adds the nodes and their containers, and
  // chooses the class, because the class decides whether the switch is judged.
  auto sw = [](std::string_view cls) {
    return obj(cls, "_S") + terminal("_T1", "_S", "1", "", "_N1") + terminal("_T2", "_S", "2", "", "_N2");
  };
  const std::string msg =
      "_S | Switch (or its subclasses) connects ConnectivityNode-s that are not contained in either the same "
      "VoltageLevel or in different VoltageLevel-s which have the same BaseVoltage.";
  // Nominal values are compared, not base voltage records: _B1 with 110 and _B2 with 110.0004 are
  // separate records but pass, since both truncate to 110. Two nodes in one level pass at once. A
  // node in a bay isn't reported against a node in a level, and a switch with a single terminal
  // has no second side to compare.
  check_cases(run, "eq452:Switch-connection",
              {
                  {"breaker 110/220", sw("Breaker") + side("_N1", "_V1", "_B1", "110") + side("_N2", "_V2", "_B2", "220"), {msg}},
                  {"plain switch 110/220", sw("Switch") + side("_N1", "_V1", "_B1", "110") + side("_N2", "_V2", "_B2", "220"), {msg}},
                  {"110/110.0004 truncate alike",
                   sw("Breaker") + side("_N1", "_V1", "_B1", "110") + side("_N2", "_V2", "_B2", "110.0004"), {}},
                  {"one level",
                   sw("Breaker") + side("_N1", "_V1", "_B1", "110") +
                       obj("ConnectivityNode", "_N2", {{"ConnectivityNode.ConnectivityNodeContainer", "#_V1"}}),
                   {}},
                  {"level and bay",
                   sw("Breaker") + side("_N1", "_V1", "_B1", "110") +
                       obj("ConnectivityNode", "_N2", {{"ConnectivityNode.ConnectivityNodeContainer", "#_BAY"}}) + obj("Bay", "_BAY"),
                   {}},
                  {"protected switch never judged",
                   sw("ProtectedSwitch") + side("_N1", "_V1", "_B1", "110") + side("_N2", "_V2", "_B2", "220"), {}},
                  {"single terminal", obj("Breaker", "_S") + terminal("_T1", "_S", "1", "", "_N1") + side("_N1", "_V1", "_B1", "110"), {}},
              });
}

TEST(EquipmentLimitSetTerminal, Cases) {
  // Both terminals belong to _E1, but _T1 carries a current transformer and _T2 a potential
  // transformer. This lets the cases change one thing at a time.
  const std::string ct = obj("CurrentTransformer", "_CT", {{"AuxiliaryEquipment.Terminal", "#_T1"}}) +
                         obj("PotentialTransformer", "_PT", {{"AuxiliaryEquipment.Terminal", "#_T2"}}) +
                         terminal("_T1", "_E1", "1") + terminal("_T2", "_E1", "2");
  const std::string no_equipment =
      "_S | OperationalLimitSet.Equipment is not provided for a Terminal associated with AuxiliaryEquipment.";
  // Without an equipment reference only the current transformer's terminal leads to a finding; the
  // same set on _T2 passes. With one, the terminal must belong to that equipment, and a terminal
  // that doesn't exist counts as not belonging. A set without a terminal is left alone.
  check_cases(run, "eq452:OperationalLimitSet-limits",
              {
                  {"set on CT terminal without equipment", ct + obj("OperationalLimitSet", "_S", {{"OperationalLimitSet.Terminal", "#_T1"}}),
                   {no_equipment}},
                  {"set on PT terminal without equipment", ct + obj("OperationalLimitSet", "_S", {{"OperationalLimitSet.Terminal", "#_T2"}}), {}},
                  {"terminal of other equipment",
                   ct + obj("OperationalLimitSet", "_S", {{"OperationalLimitSet.Terminal", "#_T1"}, {"OperationalLimitSet.Equipment", "#_E2"}}),
                   {"_S | Terminal _T1 is not a terminal of ConductingEquipment _E2."}},
                  {"terminal of its equipment",
                   ct + obj("OperationalLimitSet", "_S", {{"OperationalLimitSet.Terminal", "#_T1"}, {"OperationalLimitSet.Equipment", "#_E1"}}),
                   {}},
                  {"unknown terminal",
                   obj("OperationalLimitSet", "_S", {{"OperationalLimitSet.Terminal", "#_TX"}, {"OperationalLimitSet.Equipment", "#_E1"}}),
                   {"_S | Terminal _TX is not a terminal of ConductingEquipment _E1."}},
                  {"no terminal", obj("OperationalLimitSet", "_S", {{"OperationalLimitSet.Equipment", "#_E1"}}), {}},
              });
  CimDataset d = decode(ct);
  // The terminal is referenced without '#' and the equipment with it. Both must still match the
  // decoded records; otherwise _T1 would look like the unknown terminal _TX above and be reported.
  put_raw(d, "OperationalLimitSet", "_S", {{"OperationalLimitSet.Terminal", ref("_T1")}, {"OperationalLimitSet.Equipment", ref("#_E1")}});
  EXPECT_TRUE(found(run(d), "eq452:OperationalLimitSet-limits").empty());
}

TEST(EquipmentTerminalConnection, Cases) {
  const std::string msg = "_E | Terminals of a two-terminal equipment connect to the same ConnectivityNode.";
  // The rule applies to exactly two terminals, so three on one node pass. Terminals are counted
  // per record and not per distinct id: _T1 listed twice makes two entries on the same node and is
  // reported.
  check_cases(run, "eq452:Terminal-connection",
              {
                  {"same node", terminal("_T1", "_E", "1", "", "_N") + terminal("_T2", "_E", "2", "", "_N"), {msg}},
                  {"different nodes", terminal("_T1", "_E", "1", "", "_N") + terminal("_T2", "_E", "2", "", "_M"), {}},
                  {"three on one node",
                   terminal("_T1", "_E", "1", "", "_N") + terminal("_T2", "_E", "2", "", "_N") + terminal("_T3", "_E", "3", "", "_N"),
                   {}},
                  {"terminal listed twice", terminal("_T1", "_E", "1", "", "_N") + terminal("_T1", "_E", "1", "", "_N"), {msg}},
              });
}

TEST(EquipmentSubstationCount, Cases) {
  // The substations and levels are not linked to each other. Counts alone are enough to drive this
  // rule.
  auto model = [](int substations, int levels) {
    std::string out;
    for (int i = 0; i < substations; ++i) out += obj("Substation", "_S" + std::to_string(i));
    for (int i = 0; i < levels; ++i) out += obj("VoltageLevel", "_V" + std::to_string(i));
    return out;
  };
  // The object id is "global" because the finding concerns the model as a whole and no single
  // record.
  auto msg = [](int s, int v) {
    return "global | The model has either one Substation or a Substation per VoltageLevel. Number of Substation-s: " +
           std::to_string(s) + ". Number of VoltageLevel-s: " + std::to_string(v) + ".";
  };
  // Two patterns are reported: exactly one substation, and as many substations as levels. An empty
  // model also has equal counts, 0 and 0, but must stay silent.
  check_cases(run, "eq600:Substation-count",
              {
                  {"one and ten", model(1, 10), {msg(1, 10)}},
                  {"three and three", model(3, 3), {msg(3, 3)}},
                  {"two and five", model(2, 5), {}},
                  {"none", model(0, 0), {}},
              });
  // Unlike the findings compared in full above, this one is a warning. Its description is a fixed
  // explanation kept apart from the message with the counts, so it is checked separately from the
  // table.
  auto v = of_rule(run(decode(model(1, 2))), "eq600:Substation-count");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].severity, "sh:Warning");
  EXPECT_EQ(v[0].description,
            "The number of Substation-s shall reflect the design of the power system. Cases of a single Substation in a "
            "power system model or having a Substation per VoltageLevel are reported as warnings.");
  EXPECT_EQ(v[0].name, "C:600:EQ:Substation:count");
}
