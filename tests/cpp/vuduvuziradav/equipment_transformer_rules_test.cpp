// Equipment rules on power transformers, their ends and tap changers.
#include "rule_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

using namespace rule_test;
namespace eq = vuduvuziradav::sparql::equipment;

namespace {

// Runs all equipment rules on the dataset. The fragments below are often incomplete, with ends but
// no transformer record for instance, and may set off other rules, so each test looks at a single
// rule id.
Violations run(const CimDataset& d) { return eq::validate(d); }

// A PowerTransformerEnd of transformer _PT with the given literal values.
std::string end(std::string_view id, std::initializer_list<P> props, std::string_view transformer = "_PT") {
  std::string out = "<cim:PowerTransformerEnd rdf:ID=\"" + std::string(id) + "\">";
  // The link is written by default, so ends built without a third argument all form one group,
  // _PT. No transformer record is created here; cases that need one add it themselves.
  if (!transformer.empty())
    out += "<cim:PowerTransformerEnd.PowerTransformer rdf:resource=\"#" + std::string(transformer) + "\"/>";
  for (const auto& p : props) {
    // The first character picks the form: "#_T" becomes a reference, while "110" or "NaN" becomes
    // element text. A literal that starts with '#' can't be expressed this way. The check for an
    // empty value comes first so that p.value[0] is read only when there is a character.
    if (!p.value.empty() && p.value[0] == '#') out += "<cim:" + p.name + " rdf:resource=\"" + p.value + "\"/>";
    else out += "<cim:" + p.name + ">" + p.value + "</cim:" + p.name + ">";
  }
  return out + "</cim:PowerTransformerEnd>";
}

// Shared end numbers for the tests below. An end built without one of them has no endNumber
// element at all, which several cases rely on.
const P n1{"TransformerEnd.endNumber", "1"};
const P n2{"TransformerEnd.endNumber", "2"};
const P n3{"TransformerEnd.endNumber", "3"};
// Takes the voltage as text so that special values such as "-0" and "NaN" reach the rule exactly
// as written.
P u(std::string v) { return {"PowerTransformerEnd.ratedU", std::move(v)}; }

}  // namespace

TEST(EquipmentEndNumberUnique, Cases) {
  const std::string repeated = "_PT | The PowerTransformer has TransformerEnd.endNumber which is not unique.";
  const std::string highest = "_PT | The PowerTransformerEnd with endNumber 1 is not the highest voltage winding.";
  // Two missing numbers count as a repeat. The voltage check comes second: in the "repeat hides"
  // row, number 2 occurs twice and end 1 has no ratedU against 400, yet only the repeat is
  // expected. End 1 merely has to be among the highest, so 400 against 400 passes, and ends
  // without ratedU are not compared.
  check_cases(run, "equ:TransformerEnd.endNumber-unique",
              {
                  {"1 and 1", end("_E1", {n1}) + end("_E2", {n1}), {repeated}},
                  {"both unnumbered", end("_E1", {}) + end("_E2", {}), {repeated}},
                  {"end 1 lower", end("_E1", {n1, u("110")}) + end("_E2", {n2, u("400")}), {highest}},
                  {"tie at the top", end("_E1", {n1, u("400")}) + end("_E2", {n2, u("400")}), {}},
                  {"no ratedU", end("_E1", {n1}) + end("_E2", {n2}), {}},
                  {"repeat hides the voltage message", end("_E1", {n2, u("110")}) + end("_E2", {n2, u("400")}) + end("_E3", {n1}),
                   {repeated}},
                  {"end 1 highest", end("_E1", {n1, u("400")}) + end("_E2", {n2, u("110")}), {}},
              });
  // Three references to one transformer with none, one and two '#' make one group.
  CimDataset d;
  // The ends are numbered 1, 2 and 2, and the two that share a number are written with one and two
  // '#'. If the spellings formed separate groups, each would hold one end and no repeat would be
  // seen. The finding must name the transformer as "_PT".
  put_raw(d, "PowerTransformerEnd", "_E1", {{"PowerTransformerEnd.PowerTransformer", ref("_PT")}, {"TransformerEnd.endNumber", lit("1")}});
  put_raw(d, "PowerTransformerEnd", "_E2", {{"PowerTransformerEnd.PowerTransformer", ref("#_PT")}, {"TransformerEnd.endNumber", lit("2")}});
  put_raw(d, "PowerTransformerEnd", "_E3", {{"PowerTransformerEnd.PowerTransformer", ref("##_PT")}, {"TransformerEnd.endNumber", lit("2")}});
  EXPECT_EQ(found(run(d), "equ:TransformerEnd.endNumber-unique"), Expected{repeated});
}

TEST(EquipmentEndTerminalConsistency, Cases) {
  const std::string msg =
      "_E1 | The Terminal referenced by TransformerEnd.Terminal points to a PowerTransformer which is different than the "
      "referenced element via PowerTransformerEnd.PowerTransformer.";
  // The check compares two paths to the transformer: the direct link of the end, and the equipment
  // of its terminal. When the terminal can't be found there is no second path, and nothing is
  // reported.
  check_cases(run, "equ:PowerTransformerEnd-terminalConsistency",
              {
                  {"terminal of another transformer",
                   end("_E1", {{"TransformerEnd.Terminal", "#_T"}}) + obj("Terminal", "_T", {{"Terminal.ConductingEquipment", "#_PT2"}}),
                   {msg}},
                  {"terminal of its transformer",
                   end("_E1", {{"TransformerEnd.Terminal", "#_T"}}) + obj("Terminal", "_T", {{"Terminal.ConductingEquipment", "#_PT"}}), {}},
                  {"missing terminal", end("_E1", {{"TransformerEnd.Terminal", "#_T"}}), {}},
              });
  // The terminal points to "#_PT" and the end to "##_PT". Comparing the raw strings would wrongly
  // report a different transformer.
  CimDataset d = decode(obj("Terminal", "_T", {{"Terminal.ConductingEquipment", "#_PT"}}));
  put_raw(d, "PowerTransformerEnd", "_E1", {{"PowerTransformerEnd.PowerTransformer", ref("##_PT")}, {"TransformerEnd.Terminal", ref("#_T")}});
  EXPECT_TRUE(found(run(d), "equ:PowerTransformerEnd-terminalConsistency").empty());
}

TEST(EquipmentSecondWindingValues, Cases) {
  // The arguments follow the order of the message, R, R0, X, X0, and not the order r, x, r0, x0
  // one might expect. Values that are absent are printed as 0.
  auto msg = [](std::string_view r, std::string_view r0, std::string_view x, std::string_view x0) {
    return "_PT | Non-zero values for the PowerTransformerEnd with TransformerEnd.endNumber=2 (R=" + std::string(r) +
           ", R0=" + std::string(r0) + ", X=" + std::string(x) + ", X0=" + std::string(x0) +
           ") for a two Terminal PowerTransformer.";
  };
  // The rule needs a group of exactly two ends, so the same r of 0.5 passes once a third end is
  // added. "-0" is zero, while NaN is not. Every end numbered 2 is judged by itself: with two of
  // them, _E1 is reported for X=1 and _E2 for R0=2, in that order.
  check_cases(run, "equ:PowerTransformerEnd-secondWindingValues",
              {
                  {"r on end 2", end("_E1", {n1}) + end("_E2", {n2, {"PowerTransformerEnd.r", "0.5"}}), {msg("0.5", "0", "0", "0")}},
                  {"zeros on end 2",
                   end("_E1", {n1}) + end("_E2", {n2, {"PowerTransformerEnd.r", "0"}, {"PowerTransformerEnd.x", "-0"}}), {}},
                  {"three-end group",
                   end("_E1", {n1}) + end("_E2", {n2, {"PowerTransformerEnd.r", "0.5"}}) + end("_E3", {n3}), {}},
                  {"NaN counts as non-zero", end("_E1", {n1}) + end("_E2", {n2, {"PowerTransformerEnd.x0", "NaN"}}),
                   {msg("0", "0", "0", "NaN")}},
                  {"both numbered 2",
                   end("_E1", {n2, {"PowerTransformerEnd.x", "1"}}) + end("_E2", {n2, {"PowerTransformerEnd.r0", "2"}}),
                   {msg("0", "0", "1", "0"), msg("0", "2", "0", "0")}},
              });
}

TEST(EquipmentXMin, LinearAndNonLinear) {
  // An end with a known x of 0.2, shared by the equal case and the non-linear run below.
  const std::string endx = end("_E", {{"PowerTransformerEnd.x", "0.2"}});
  // An end that exists but has no x is read as 0 and compared, hence "(0)" in the message. An end
  // that doesn't exist is not compared at all.
  check_cases(run, "equ:PhaseTapChangerLinear.xMin-valueRangePair",
              {
                  {"end without x",
                   end("_E", {}) + obj("PhaseTapChangerLinear", "_TC", {{"PhaseTapChangerLinear.xMin", "0.1"}, {"PhaseTapChanger.TransformerEnd", "#_E"}}),
                   {"_TC | Inconsistency between PowerTransformerEnd.x (0) and PhaseTapChangerLinear.xMin (0.1)."}},
                  {"equal", endx + obj("PhaseTapChangerLinear", "_TC", {{"PhaseTapChangerLinear.xMin", "0.2"}, {"PhaseTapChanger.TransformerEnd", "#_E"}}), {}},
                  {"unresolved end",
                   obj("PhaseTapChangerLinear", "_TC", {{"PhaseTapChangerLinear.xMin", "0.1"}, {"PhaseTapChanger.TransformerEnd", "#_E"}}), {}},
              });
  // Both tap changers differ from the end's 0.2, and the symmetrical one comes first in the input
  // so that the expected order can't come from the file. They are checked under the non-linear
  // rule, which has its own id.
  auto v = of_rule(run(decode(endx + obj("PhaseTapChangerSymmetrical", "_S", {{"PhaseTapChangerNonLinear.xMin", "0.3"},
                                                                              {"PhaseTapChanger.TransformerEnd", "#_E"}}) +
                              obj("PhaseTapChangerAsymmetrical", "_A", {{"PhaseTapChangerNonLinear.xMin", "0.4"},
                                                                        {"PhaseTapChanger.TransformerEnd", "#_E"}}))),
                   "equ:PhaseTapChangerNonLinear.xMin-valueRangePair");
  // Both elements are read below, so the test has to stop here if the count is wrong.
  ASSERT_EQ(v.size(), 2u);
  // Class order: asymmetrical before symmetrical, whatever the file order.
  EXPECT_EQ(v[0], (Violation{"_A", "equ:PhaseTapChangerNonLinear.xMin-valueRangePair", "PhaseTapChangerNonLinear",
                             "PhaseTapChangerNonLinear.xMin",
                             "Inconsistency between PowerTransformerEnd.x (0.2) and PhaseTapChangerNonLinear.xMin (0.4).",
                             "sh:Violation", "C:301:EQ:PhaseTapChangerNonLinear.xMin:valueRangePair", ""}));
  EXPECT_EQ(v[1].object_id, "_S");
}

TEST(EquipmentRatedSTwoWinding, Cases) {
  // The ends carry no endNumber, so "End 1" and "End 2" in the message stand for their position in
  // the group. A missing ratedS is read as 0, which makes 100 against nothing a difference. With
  // three ends the rule doesn't apply, even though 1 differs from the absent values.
  check_cases(run, "equ:PowerTransformerEnd.ratedS-valueRange2winding",
              {
                  {"100 and absent", end("_E1", {{"PowerTransformerEnd.ratedS", "100"}}) + end("_E2", {}),
                   {"_PT | The RatedS value is different for a two-winding transformer. End 1: 100, End 2: 0."}},
                  {"equal", end("_E1", {{"PowerTransformerEnd.ratedS", "100"}}) + end("_E2", {{"PowerTransformerEnd.ratedS", "100"}}), {}},
                  {"three ends", end("_E1", {{"PowerTransformerEnd.ratedS", "1"}}) + end("_E2", {}) + end("_E3", {}), {}},
              });
}

TEST(EquipmentTransformerBaseVoltage, Finding) {
  // The base voltage _NOPE is not defined anywhere, so using the association is itself the
  // finding, whether or not it resolves. The second transformer, _OK, has no such link and must
  // not add to the count.
  auto v = of_rule(run(decode(obj("PowerTransformer", "_PT", {{"ConductingEquipment.BaseVoltage", "#_NOPE"}}) + obj("PowerTransformer", "_OK"))),
                   "equ:PowerTransformer-associationNotUsed");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], (Violation{"_PT", "equ:PowerTransformer-associationNotUsed", "PowerTransformer", "ConductingEquipment.BaseVoltage",
                             "The inherited association ConductingEquipment.BaseVoltage is used.", "sh:Violation",
                             "C:301:EQ:PowerTransformer:associationNotUsed", ""}));
}

TEST(EquipmentEndRNegative, Cases) {
  const std::string msg = "_E | The value is negative for a non-equivalent transformer.";
  // An empty argument gives a transformer without the aggregate attribute, which is a different
  // case from "false", though both are expected to be reported.
  auto pt = [](std::string_view aggregate) {
    return aggregate.empty() ? obj("PowerTransformer", "_PT") : obj("PowerTransformer", "_PT", {{"Equipment.aggregate", std::string(aggregate)}});
  };
  // Only aggregate true excuses a negative r. NaN is reported as well, so the condition can't be
  // reduced to r < 0, which is false for NaN. Without the transformer record the aggregate flag
  // can't be read and nothing is reported.
  check_cases(run, "equ:PowerTransformerEnd.r-valueRange",
              {
                  {"aggregate true", pt("true") + end("_E", {{"PowerTransformerEnd.r", "-0.1"}}), {}},
                  {"aggregate false", pt("false") + end("_E", {{"PowerTransformerEnd.r", "-0.1"}}), {msg}},
                  {"aggregate absent", pt("") + end("_E", {{"PowerTransformerEnd.r", "-0.1"}}), {msg}},
                  {"NaN", pt("") + end("_E", {{"PowerTransformerEnd.r", "NaN"}}), {msg}},
                  {"positive", pt("") + end("_E", {{"PowerTransformerEnd.r", "0.1"}}), {}},
                  {"transformer missing", end("_E", {{"PowerTransformerEnd.r", "-0.1"}}), {}},
              });
}

TEST(EquipmentLtcFlag, Cases) {
  const std::string msg =
      "_TC | An artificial tap changer is used to simulate control behaviour in power flow (ltcFlag is false but "
      "TapChangerControl is present).";
  // An absent flag is not taken as false: the rule needs an explicit "false" together with a
  // control. The control _C is never defined, so the reference alone counts as present.
  check_cases(run, "equ:TapChanger.ltcFlag-tapChangerControl",
              {
                  {"absent flag", obj("RatioTapChanger", "_TC", {{"TapChanger.TapChangerControl", "#_C"}}), {}},
                  {"false with control", obj("PhaseTapChangerTabular", "_TC", {{"TapChanger.ltcFlag", "false"}, {"TapChanger.TapChangerControl", "#_C"}}), {msg}},
                  {"true with control", obj("RatioTapChanger", "_TC", {{"TapChanger.ltcFlag", "true"}, {"TapChanger.TapChangerControl", "#_C"}}), {}},
                  {"false without control", obj("RatioTapChanger", "_TC", {{"TapChanger.ltcFlag", "false"}}), {}},
              });
  // The record is a RatioTapChanger, but the finding must name the general class TapChanger. The
  // neutralU rule at the end of this file does the opposite and reports the concrete class.
  auto v = of_rule(run(decode(obj("RatioTapChanger", "_TC", {{"TapChanger.ltcFlag", "false"}, {"TapChanger.TapChangerControl", "#_C"}}))),
                   "equ:TapChanger.ltcFlag-tapChangerControl");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].class_, "TapChanger");
  EXPECT_EQ(v[0].property, "TapChanger.ltcFlag");
  EXPECT_EQ(v[0].name, "C:301:EQ:TapChanger.ltcFlag:tapChangerControl");
}

TEST(EquipmentWindingConnectionAngle, Angles) {
  // Covers both ends of the range and values between them. The trace adds the current angle to a
  // failure message, as the expectation itself looks the same in each round.
  for (const char* ok : {"30", "-150", "150", "90"}) {
    SCOPED_TRACE(ok);
    EXPECT_TRUE(found(run(decode(obj("PhaseTapChangerAsymmetrical", "_A", {{"PhaseTapChangerAsymmetrical.windingConnectionAngle", ok}}))),
                      "equ:PhaseTapChangerAsymmetrical.windingConnectionAngle-valueRange")
                    .empty());
  }
  // Zero is a multiple of 30 but excluded, with either sign. 30.5 would pass if the value were cut
  // to a whole number first, and 180 is a multiple just outside the range. NaN, INF and 1e300 must
  // be reported too, though they can't be turned into an integer.
  for (const char* bad : {"0", "-0", "45", "30.5", "180", "NaN", "INF", "1e300"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(found(run(decode(obj("PhaseTapChangerAsymmetrical", "_A", {{"PhaseTapChangerAsymmetrical.windingConnectionAngle", bad}}))),
                    "equ:PhaseTapChangerAsymmetrical.windingConnectionAngle-valueRange"),
              Expected{"_A | The value is not a multiple of 30 degrees in the range of -150 to 150 degrees (excluding 0)."});
  }
  // A missing angle gives no finding, so it must not be read as 0, which would be reported.
  EXPECT_TRUE(found(run(decode(obj("PhaseTapChangerAsymmetrical", "_A"))), "equ:PhaseTapChangerAsymmetrical.windingConnectionAngle-valueRange").empty());
}

TEST(EquipmentEndRatedU, Cases) {
  const std::string highest = "_PT | The high voltage side (endNumber=1) does not have the highest ratedU.";
  // A missing ratedU is reported as 0, and an end 1 without one gets just that finding, not the
  // high-voltage one as well, even against 220. When several ends are numbered 1 the last decides:
  // in the "later end 1" row the top value is 400, but _E3 with 110 is compared to it. NaN is
  // neither non-positive nor the highest. Where both messages apply, the one about the
  // non-positive value comes first.
  check_cases(run, "equ:PowerTransformerEnd.ratedU-valueRange",
              {
                  {"220/110", end("_E1", {n1, u("220")}) + end("_E2", {n2, u("110")}), {}},
                  {"swapped", end("_E1", {n1, u("110")}) + end("_E2", {n2, u("220")}), {highest}},
                  {"end 2 absent", end("_E1", {n1, u("220")}) + end("_E2", {n2}),
                   {"_PT | The PowerTransformerEnd _E2 has a non-positive ratedU (0)."}},
                  {"end 1 absent", end("_E1", {n1}) + end("_E2", {n2, u("220")}),
                   {"_PT | The PowerTransformerEnd _E1 has a non-positive ratedU (0)."}},
                  {"-0 reported, NaN not", end("_E1", {n1, u("-0")}) + end("_E2", {n2, u("NaN")}),
                   {"_PT | The PowerTransformerEnd _E1 has a non-positive ratedU (-0)."}},
                  {"later end 1 decides", end("_E1", {n1, u("400")}) + end("_E2", {n2, u("220")}) + end("_E3", {n1, u("110")}),
                   {highest}},
                  // The highest voltage starts at -1, so a lone end 1 at -5 is also below it.
                  {"missing transformer still grouped", end("_E1", {n1, u("-5")}, "_GONE"),
                   {"_GONE | The PowerTransformerEnd _E1 has a non-positive ratedU (-5).",
                    "_GONE | The high voltage side (endNumber=1) does not have the highest ratedU."}},
                  {"non-positive before high-voltage", end("_E1", {n1, u("110")}) + end("_E2", {n2, u("-1")}) + end("_E3", {n3, u("220")}),
                   {"_PT | The PowerTransformerEnd _E2 has a non-positive ratedU (-1).", highest}},
              });
}

TEST(EquipmentDcConverterTapControl, Cases) {
  // Builds the path the rule follows: tap changer _TC, end _E, transformer _PT, container _U. The
  // end gets its link to _PT from the default argument of end. An empty class name leaves #_U
  // pointing at nothing.
  auto chain = [](std::string_view container_cls) {
    return obj("PhaseTapChangerTabular", "_TC", {{"TapChanger.TapChangerControl", "#_C"}, {"PhaseTapChanger.TransformerEnd", "#_E"}}) +
           end("_E", {}) + obj("PowerTransformer", "_PT", {{"Equipment.EquipmentContainer", "#_U"}}) +
           (container_cls.empty() ? std::string() : obj(container_cls, "_U"));
  };
  const std::string msg = "_TC | TapChangerControl is associated to a transformer contained in DCConverterUnit.";
  // The class of the container decides, so the same chain passes with a Substation and when _U
  // can't be found. The last row has the DC converter unit but no TapChangerControl, which shows
  // that the container alone is not enough.
  check_cases(run, "equ:DCConverterUnit-tapChangerControl",
              {
                  {"in a DC converter unit", chain("DCConverterUnit"), {msg}},
                  {"in a substation", chain("Substation"), {}},
                  {"container missing", chain(""), {}},
                  {"no control",
                   obj("RatioTapChanger", "_TC", {{"RatioTapChanger.TransformerEnd", "#_E"}}) + end("_E", {}) +
                       obj("PowerTransformer", "_PT", {{"Equipment.EquipmentContainer", "#_U"}}) + obj("DCConverterUnit", "_U"),
                   {}},
              });
}

TEST(EquipmentRemoteQControl, Cases) {
  // The mode is a reference to an enumeration value, not plain text, so it is written with '#' and
  // the kind name in front.
  auto control = [](std::string_view mode, std::string_view terminal) {
    return obj("TapChangerControl", "_C",
               {{"RegulatingControl.mode", "#RegulatingControlModeKind." + std::string(mode)}, {"RegulatingControl.Terminal", "#" + std::string(terminal)}});
  };
  // Ties _E1 to _T1 and _E2 to _T2. The terminals themselves are not defined, so the cases work on
  // the references alone, and _T9 serves as a terminal that belongs to neither end.
  const std::string ends = end("_E1", {{"TransformerEnd.Terminal", "#_T1"}}) + end("_E2", {{"TransformerEnd.Terminal", "#_T2"}});
  const std::string msg = "_C | TapChangerControl in reactivePower mode controls a Terminal not associated with its PowerTransformerEnd.";
  auto ratio = [](std::string_view id, std::string_view e) {
    return obj("RatioTapChanger", id, {{"TapChanger.TapChangerControl", "#_C"}, {"RatioTapChanger.TransformerEnd", "#" + std::string(e)}});
  };
  // Each tap changer is compared through its own end. In the first row the control watches _T1:
  // the ratio tap changer on _E1 matches, while the asymmetrical one on _E2 leads to _T2 and is
  // reported. The finding names the control, so two tap changers that both miss give two identical
  // entries, and these must not be merged. A tap changer whose end can't be found is skipped.
  check_cases(run, "eq452:TapChangerControl-remoteQcontrol",
              {
                  {"ratio on own terminal, asymmetrical on other",
                   control("reactivePower", "_T1") + ends + ratio("_R", "_E1") +
                       obj("PhaseTapChangerAsymmetrical", "_A", {{"TapChanger.TapChangerControl", "#_C"}, {"PhaseTapChanger.TransformerEnd", "#_E2"}}),
                   {msg}},
                  {"voltage mode", control("voltage", "_T9") + ends + ratio("_R", "_E1"), {}},
                  {"two tap changers on one other end", control("reactivePower", "_T9") + ends + ratio("_R1", "_E1") + ratio("_R2", "_E1"),
                   {msg, msg}},
                  {"linear phase tap changers not read",
                   control("reactivePower", "_T9") + ends +
                       obj("PhaseTapChangerLinear", "_L", {{"TapChanger.TapChangerControl", "#_C"}, {"PhaseTapChanger.TransformerEnd", "#_E1"}}),
                   {}},
                  {"end missing", control("reactivePower", "_T9") + ratio("_R", "_E1"), {}},
              });
}

TEST(EquipmentEndX, Cases) {
  auto x = [](std::string v) { return P{"PowerTransformerEnd.x", std::move(v)}; };
  // The number of ends selects the rule. With two, each end numbered 1 must have a positive x, and
  // winding 2 is free to be negative. With three, no end may be zero, but -3 is accepted. A
  // missing x is read as 0 in both. NaN passes here, unlike in the rule for r. Ends are counted
  // per record: _E1 listed twice plus _E2 makes three, so the three-winding message appears, once
  // for each listing.
  check_cases(run, "eq452:PowerTransformerEnd.x-value",
              {
                  {"winding 1 without x", end("_E1", {n1}) + end("_E2", {n2}),
                   {"_E1 | PowerTransformerEnd.x (0) for winding 1 of a two-winding transformer must be positive."}},
                  {"winding 1 x=-0", end("_E1", {n1, x("-0")}) + end("_E2", {n2}),
                   {"_E1 | PowerTransformerEnd.x (-0) for winding 1 of a two-winding transformer must be positive."}},
                  {"NaN and winding 2 negative", end("_E1", {n1, x("NaN")}) + end("_E2", {n2, x("-5")}), {}},
                  {"two ends numbered 1", end("_E1", {n1, x("-1")}) + end("_E2", {n1, x("0")}),
                   {"_E1 | PowerTransformerEnd.x (-1) for winding 1 of a two-winding transformer must be positive.",
                    "_E2 | PowerTransformerEnd.x (0) for winding 1 of a two-winding transformer must be positive."}},
                  {"three windings", end("_E1", {n1, x("0")}) + end("_E2", {n2}) + end("_E3", {n3, x("-3")}),
                   {"_E1 | PowerTransformerEnd.x cannot be zero for a three-winding transformer.",
                    "_E2 | PowerTransformerEnd.x cannot be zero for a three-winding transformer."}},
                  {"one end", end("_E1", {n1}), {}},
                  {"end listed twice judged as three windings", end("_E1", {n1}) + end("_E1", {n1}) + end("_E2", {n2, x("1")}),
                   {"_E1 | PowerTransformerEnd.x cannot be zero for a three-winding transformer.",
                    "_E1 | PowerTransformerEnd.x cannot be zero for a three-winding transformer."}},
              });
}

TEST(EquipmentNeutralU, Cases) {
  // The link to the end has a different property name for ratio tap changers than for the phase
  // classes. With the wrong one the end would not be found, and the case would pass without
  // comparing anything.
  auto tc = [](std::string_view cls, std::string_view id, std::string_view neutral) {
    std::string end_prop = cls == "RatioTapChanger" ? "RatioTapChanger.TransformerEnd" : "PhaseTapChanger.TransformerEnd";
    return obj(cls, id, {{"TapChanger.neutralU", std::string(neutral)}, {end_prop, "#_E"}});
  };
  // A missing ratedU is read as 0, so a neutralU of 0 matches it and 110 doesn't. Small
  // differences are tolerated: 110.0000005 is off by 5e-7, which is below 1e-6. Findings are
  // ordered by class, with ratio before linear before tabular, whereas the input has tabular
  // first.
  check_cases(run, "eq600:TapChanger.neutralU-valueRangePair",
              {
                  {"end without ratedU", end("_E", {}) + tc("RatioTapChanger", "_R", "110"),
                   {"_R | TapChanger.neutralU (110) is not equal to PowerTransformerEnd.ratedU (0)."}},
                  {"0 against absent", end("_E", {}) + tc("RatioTapChanger", "_R", "0"), {}},
                  {"within 1e-6", end("_E", {u("110")}) + tc("RatioTapChanger", "_R", "110.0000005"), {}},
                  {"class order", end("_E", {u("110")}) + tc("PhaseTapChangerTabular", "_T", "1") + tc("RatioTapChanger", "_R", "2") +
                                      tc("PhaseTapChangerLinear", "_L", "3"),
                   {"_R | TapChanger.neutralU (2) is not equal to PowerTransformerEnd.ratedU (110).",
                    "_L | TapChanger.neutralU (3) is not equal to PowerTransformerEnd.ratedU (110).",
                    "_T | TapChanger.neutralU (1) is not equal to PowerTransformerEnd.ratedU (110)."}},
                  {"end missing", tc("RatioTapChanger", "_R", "110"), {}},
              });
  auto v = of_rule(run(decode(end("_E", {}) + tc("PhaseTapChangerTabular", "_T", "1"))), "eq600:TapChanger.neutralU-valueRangePair");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].class_, "PhaseTapChangerTabular");
  // The last part is written "ValueRangePair" with a capital V, although the rule id ends in
  // "valueRangePair". Both spellings are matched exactly, so they can't be derived from each
  // other.
  EXPECT_EQ(v[0].name, "C:600:EQ:TapChanger.neutralU:ValueRangePair");
  EXPECT_EQ(v[0].property, "TapChanger.neutralU");
}
