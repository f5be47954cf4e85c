// Equipment rules on capability curves and their points.
#include "rule_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

using namespace rule_test;
namespace eq = vuduvuziradav::sparql::equipment;

namespace {

// Runs the complete Equipment rule set. The cases are often too thin for other rules, such as a
// curve with a single point, so each test looks only at the findings of the rule it names.
Violations run(const CimDataset& d) { return eq::validate(d); }

// A point of curve _C (x, y1, y2; an empty text leaves the value out).
std::string point(std::string_view id, std::string x, std::string y1, std::string y2, std::string curve = "#_C") {
  // The point refers to its curve, not the other way round, so a case can use points without any
  // curve object. An empty text leaves the property out, which differs from "0" in the input even
  // where a rule reads both alike.
  std::string out = "<cim:CurveData rdf:ID=\"" + std::string(id) + "\"><cim:CurveData.Curve rdf:resource=\"" + curve + "\"/>";
  if (!x.empty()) out += "<cim:CurveData.xvalue>" + x + "</cim:CurveData.xvalue>";
  if (!y1.empty()) out += "<cim:CurveData.y1value>" + y1 + "</cim:CurveData.y1value>";
  if (!y2.empty()) out += "<cim:CurveData.y2value>" + y2 + "</cim:CurveData.y2value>";
  return out + "</cim:CurveData>";
}

// The id is always _M, so a case with a second machine has to build that one with obj() directly.
std::string machine(std::initializer_list<P> props) { return obj("SynchronousMachine", "_M", props); }
// Links a machine to the curve _C, which is also the default curve of point(). Several rules reach
// the curve's points or the machine's ratings only over this link.
const P uses_curve{"SynchronousMachine.InitialReactiveCapabilityCurve", "#_C"};

}  // namespace

TEST(EquipmentReactiveLimits, Cases) {
  // The lowest y1 is -99 and the highest y2 is 60; these are what minQ and maxQ must match.
  const std::string curve = point("_P1", "0", "-99", "50") + point("_P2", "10", "-80", "60");
  // A difference of 5e-7 is accepted, being below 1e-6. A limit of 0 or -0 is not compared at all,
  // although it differs from the curve. NaN values are passed over when the minimum is taken, so
  // with nothing else the minimum stays at inf and is reported as such. A curve with no points
  // gives no finding, so that state has to be told apart from points that are all NaN.
  check_cases(run, "eq452:SynchronousMachine-reactiveLimits",
              {
                  {"minQ -100 against -99", curve + machine({uses_curve, {"SynchronousMachine.minQ", "-100"}}),
                   {"_M | SynchronousMachine.minQ (-100) is not equal to min of CurveData.y1value-s (-99)."}},
                  {"within 1e-6", curve + machine({uses_curve, {"SynchronousMachine.minQ", "-99.0000005"}, {"SynchronousMachine.maxQ", "60"}}), {}},
                  {"zero is not tested", curve + machine({uses_curve, {"SynchronousMachine.minQ", "-0"}, {"SynchronousMachine.maxQ", "0"}}), {}},
                  {"both wrong, min first", curve + machine({uses_curve, {"SynchronousMachine.minQ", "-1"}, {"SynchronousMachine.maxQ", "1"}}),
                   {"_M | SynchronousMachine.minQ (-1) is not equal to min of CurveData.y1value-s (-99).",
                    "_M | SynchronousMachine.maxQ (1) is not equal to max of CurveData.y2value-s (60)."}},
                  {"all y1 NaN", point("_P1", "0", "NaN", "1") + machine({uses_curve, {"SynchronousMachine.minQ", "-5"}}),
                   {"_M | SynchronousMachine.minQ (-5) is not equal to min of CurveData.y1value-s (inf)."}},
                  {"curve without points", machine({uses_curve, {"SynchronousMachine.minQ", "-5"}}), {}},
              });
}

TEST(EquipmentVscCurves, CountAndOrder) {
  // The curve object is needed here, since the finding is placed on it. Without any point the
  // count is 0 and is still reported, so the rule must start from the curves and not from the
  // points.
  check_cases(run, "eq452:VsCapabilityCurve-VsCapabilityCurveCount",
              {
                  {"one point", obj("VsCapabilityCurve", "_C") + point("_P1", "0", "0", "1"),
                   {"_C | Less than two instances of CurveData are associated (1 found)."}},
                  {"no point", obj("VsCapabilityCurve", "_C"), {"_C | Less than two instances of CurveData are associated (0 found)."}},
                  {"two points", obj("VsCapabilityCurve", "_C") + point("_P1", "0", "0", "1") + point("_P2", "1", "0", "1"), {}},
              });
  // y2 must be strictly greater than y1, so 3 against 3 is reported, on the point. An absent y2 is
  // read as 0 and loses against 5, while NaN gives no finding. The class of the curve object
  // decides whether its points are judged.
  check_cases(run, "eq452:VsCapabilityCurve-yvalues",
              {
                  {"equal", obj("VsCapabilityCurve", "_C") + point("_P1", "0", "3", "3"),
                   {"_P1 | CurveData.y2value (3) is not greater than CurveData.y1value (3) for VsCapabilityCurve."}},
                  {"y2 absent", obj("VsCapabilityCurve", "_C") + point("_P1", "0", "5", ""),
                   {"_P1 | CurveData.y2value (0) is not greater than CurveData.y1value (5) for VsCapabilityCurve."}},
                  {"y2 NaN", obj("VsCapabilityCurve", "_C") + point("_P1", "0", "5", "NaN"), {}},
                  {"reactive curve not judged", obj("ReactiveCapabilityCurve", "_C") + point("_P1", "0", "3", "3"), {}},
              });
}

TEST(EquipmentCurveCircles, Cases) {
  // A rated power of 5 gives the limit 25 for the squared sums below.
  const std::string base = obj("ReactiveCapabilityCurve", "_C") + machine({uses_curve, {"RotatingMachine.ratedS", "5"}});
  // 3 and 4 give 9 + 16 = 25, which is on the circle and allowed; 3 and 4.5 give 29.25 and are
  // reported. Without ratedS there is no limit and no finding. When two machines share the curve,
  // the later one counts: 9 + 1600 = 1609 is above 25 but below 100 * 100 = 10000, so the empty
  // result shows that _M2 was used.
  check_cases(run, "eq452:CurveData-equationY1",
              {
                  {"3-4-5 on the circle", base + point("_P", "3", "4", "0"), {}},
                  {"outside", base + point("_P", "3", "4.5", "0"), {"_P | x^2 + y1^2 (29.25) > ratedS^2 (25)."}},
                  {"no rated power", obj("ReactiveCapabilityCurve", "_C") + machine({uses_curve}) + point("_P", "30", "40", "0"), {}},
                  {"VSC curve not judged",
                   obj("VsCapabilityCurve", "_C") + machine({uses_curve, {"RotatingMachine.ratedS", "5"}}) + point("_P", "30", "40", "0"), {}},
                  {"last machine decides",
                   obj("ReactiveCapabilityCurve", "_C") + machine({uses_curve, {"RotatingMachine.ratedS", "5"}}) +
                       obj("SynchronousMachine", "_M2", {uses_curve, {"RotatingMachine.ratedS", "100"}}) + point("_P", "3", "40", "0"),
                   {}},
              });
  // Squaring removes the sign, so y1 = -5 and y2 = 5 both give 9 + 25 = 34 and one point breaks
  // both rules.
  Violations all = run(decode(base + point("_P", "3", "-5", "5")));
  EXPECT_EQ(found(all, "eq452:CurveData-equationY1"), Expected{"_P | x^2 + y1^2 (34) > ratedS^2 (25)."});
  EXPECT_EQ(found(all, "eq452:CurveData-equationY2"), Expected{"_P | x^2 + y2^2 (34) > ratedS^2 (25)."});
  std::vector<std::string> circle;
  for (const auto& v : all)
    if (v.rule_id.starts_with("eq452:CurveData-equation")) circle.push_back(v.rule_id);
  // Fixes the order of the two findings for one point, which the separate lookups above cannot
  // show.
  EXPECT_EQ(circle, (std::vector<std::string>{"eq452:CurveData-equationY1", "eq452:CurveData-equationY2"}));
}

TEST(EquipmentCurveReactive, Cases) {
  const std::string rc = obj("ReactiveCapabilityCurve", "_C");
  // This finding belongs to the curve, whereas a y2 below y1 is reported on the single point.
  const std::string all_equal = "_C | All CurveData.y2value values are equal to CurveData.y1value values.";
  // A point without y1 and y2 counts as equal, 0 against 0, so _P2 does not stop the curve
  // finding. One point with different values is enough to stop it, as the last case shows: only
  // the two points are listed, in document order. The NaN point _P3 gives no finding of its own.
  check_cases(run, "eq452:CurveData-reactive",
              {
                  {"all equal", rc + point("_P1", "0", "1", "1") + point("_P2", "1", "", ""), {all_equal}},
                  {"one below", rc + point("_P1", "0", "5", "1"), {"_P1 | CurveData.y2value (1) is less than y1value (5)."}},
                  {"fine", rc + point("_P1", "0", "-1", "1"), {}},
                  {"VSC curve not judged", obj("VsCapabilityCurve", "_C") + point("_P1", "0", "5", "1"), {}},
                  {"point findings then curve",
                   rc + point("_P1", "0", "5", "1") + point("_P2", "0", "2", "1") + point("_P3", "0", "NaN", "1"),
                   {"_P1 | CurveData.y2value (1) is less than y1value (5).", "_P2 | CurveData.y2value (1) is less than y1value (2)."}},
              });
  // The class comes from the curve and not from CurveData, since the finding is on _C.
  EXPECT_EQ(of_rule(run(decode(rc + point("_P1", "0", "1", "1"))), "eq452:CurveData-reactive")[0].class_, "ReactiveCapabilityCurve");
}

TEST(EquipmentCurveXRange, Cases) {
  // The x values run from -10 to 50, and the unit's operating limits are compared with these two
  // ends.
  const std::string curve = point("_P1", "-10", "0", "1") + point("_P2", "50", "0", "1");
  // Absent limits are read as 0 and compared, so a bare GeneratingUnit gives two findings, minimum
  // first. The same machine and curve with a bare HydroGeneratingUnit give none, so the rule does
  // not extend to that class.
  check_cases(run, "eq452:CurveData.xvalue-value",
              {
                  {"unit without limits", curve + machine({uses_curve, {"RotatingMachine.GeneratingUnit", "#_U"}}) + obj("GeneratingUnit", "_U"),
                   {"_M | GeneratingUnit.minOperatingP (0) is not consistent with min CurveData.xvalue (-10).",
                    "_M | GeneratingUnit.maxOperatingP (0) is not consistent with max CurveData.xvalue (50)."}},
                  {"matching",
                   curve + machine({uses_curve, {"RotatingMachine.GeneratingUnit", "#_U"}}) +
                       obj("GeneratingUnit", "_U", {{"GeneratingUnit.minOperatingP", "-10"}, {"GeneratingUnit.maxOperatingP", "50"}}),
                   {}},
                  {"hydro unit", curve + machine({uses_curve, {"RotatingMachine.GeneratingUnit", "#_U"}}) + obj("HydroGeneratingUnit", "_U"), {}},
              });
}

TEST(EquipmentCurveXUnique, Cases) {
  const std::string rc = obj("ReactiveCapabilityCurve", "_C");
  // The values are compared more coarsely than they are written: 1 and 1.0000000001 collide, and
  // the message shows the later one as it was given. An absent x counts as 0, and so does NaN,
  // though it is still printed as NaN. Very large values also fall together, so 1e300 and 2e300
  // are taken as equal. However many points collide, the curve gets one finding.
  check_cases(run, "eq452:ReactiveCapabilityCurve-xvalue",
              {
                  {"1 and 1.0000000001", rc + point("_P1", "1", "", "") + point("_P2", "1.0000000001", "", ""),
                   {"_C | CurveData.xvalue (1.0000000001) for ReactiveCapabilityCurve is not unique."}},
                  {"two without x", rc + point("_P1", "", "", "") + point("_P2", "", "", ""),
                   {"_C | CurveData.xvalue (0) for ReactiveCapabilityCurve is not unique."}},
                  {"NaN collides with 0", rc + point("_P1", "0", "", "") + point("_P2", "NaN", "", ""),
                   {"_C | CurveData.xvalue (NaN) for ReactiveCapabilityCurve is not unique."}},
                  {"three equal, one finding", rc + point("_P1", "2", "", "") + point("_P2", "2", "", "") + point("_P3", "2", "", ""),
                   {"_C | CurveData.xvalue (2) for ReactiveCapabilityCurve is not unique."}},
                  {"huge values saturate alike", rc + point("_P1", "1e300", "", "") + point("_P2", "2e300", "", ""),
                   {"_C | CurveData.xvalue (" + std::string("2") + std::string(300, '0') + ") for ReactiveCapabilityCurve is not unique."}},
                  {"VSC curve not judged", obj("VsCapabilityCurve", "_C") + point("_P1", "1", "", "") + point("_P2", "1", "", ""), {}},
                  {"distinct", rc + point("_P1", "1", "", "") + point("_P2", "2", "", ""), {}},
              });
}

TEST(EquipmentCurvePointCount, Cases) {
  const std::string rc = obj("ReactiveCapabilityCurve", "_C");
  // Builds the curve, a machine of the given kind and the wanted number of points. The loop index
  // serves as both id and x value, so all points are distinct.
  auto with = [&](std::string kind, int points) {
    std::string out = rc + machine({uses_curve, {"SynchronousMachine.type", "#SynchronousMachineKind." + kind}});
    for (int i = 0; i < points; ++i) out += point("_P" + std::to_string(i), std::to_string(i), "", "");
    return out;
  };
  // The machine's kind sets the minimum. Generators and motors need 2 points, the combination of
  // both needs 3, so 2 points fail for generatorOrMotor and 3 pass for
  // generatorOrCondenserOrMotor. A condenser is reported as soon as there is a point, but not for
  // an empty curve. With no machine there is no kind, and the curve is not judged.
  check_cases(run, "eq452:ReactiveCapabilityCurve-reactiveCountP",
              {
                  {"condenser without points", with("condenser", 0), {}},
                  {"condenser with a point", with("condenser", 1),
                   {"_C | SynchronousMachine of type condenser should not have a ReactiveCapabilityCurve."}},
                  {"generator with one point", with("generator", 1),
                   {"_C | Generator type ReactiveCapabilityCurve needs at least 2 points (found 1)."}},
                  {"motorOrCondenser with one point", with("motorOrCondenser", 1),
                   {"_C | Motor type ReactiveCapabilityCurve needs at least 2 points (found 1)."}},
                  {"generatorOrMotor with two points", with("generatorOrMotor", 2),
                   {"_C | Combined type ReactiveCapabilityCurve needs at least 3 points (found 2)."}},
                  {"generatorOrCondenserOrMotor with three", with("generatorOrCondenserOrMotor", 3), {}},
                  {"curve of no machine", rc + point("_P1", "1", "", ""), {}},
              });
}

TEST(EquipmentCurveUnits, Cases) {
  // An empty text leaves that unit out, so a case can tell an absent unit from a wrong one.
  auto curve = [](std::string x, std::string y1, std::string y2) {
    std::string out = "<cim:ReactiveCapabilityCurve rdf:ID=\"_C\">";
    if (!x.empty()) out += "<cim:Curve.xUnit rdf:resource=\"#UnitSymbol." + x + "\"/>";
    if (!y1.empty()) out += "<cim:Curve.y1Unit rdf:resource=\"#UnitSymbol." + y1 + "\"/>";
    if (!y2.empty()) out += "<cim:Curve.y2Unit rdf:resource=\"#UnitSymbol." + y2 + "\"/>";
    return out + "</cim:ReactiveCapabilityCurve>";
  };
  // The cases put the machine before the curve it refers to, so the rule must not rely on the
  // curve coming first.
  const std::string used = machine({uses_curve});
  // An absent y2 unit is accepted, while one wrong unit leads to a message listing all three. A
  // curve that no machine refers to is not judged, even with the same wrong unit.
  check_cases(run, "eq600:ReactiveCapabilityCurve-units",
              {
                  {"W VAr VAr", used + curve("W", "VAr", "VAr"), {}},
                  {"y2 absent", used + curve("W", "VAr", ""), {}},
                  {"x in VAr", used + curve("VAr", "VAr", "VAr"),
                   {"_C | Incorrect units for ReactiveCapabilityCurve (x: UnitSymbol.VAr, y1: UnitSymbol.VAr, y2: UnitSymbol.VAr). "
                    "Expected x: W, y1: VAr, y2: VAr."}},
                  {"not in use", curve("VAr", "VAr", "VAr"), {}},
              });
}
