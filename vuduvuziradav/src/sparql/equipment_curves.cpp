// Equipment rules about capability curves and their points.
#include <cmath>
#include <limits>
#include <unordered_set>

#include "equipment_steps.hpp"

namespace vuduvuziradav::sparql::equipment::steps {

using namespace cimstructs;
using namespace model;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Smallest and largest of a list, NaN entries skipped (+inf / -inf when none).
struct Range {
  // The bounds start crossed over, so the first value that is not NaN replaces both of them.
  double lo = kInf, hi = -kInf;
  // The two tests are independent on purpose: the first value, say 5, has to set lo and hi alike,
  // and an else would leave hi at -inf. NaN fails both comparisons and so changes nothing.
  void add(double v) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
};

}  // namespace

// Step 39: minQ / maxQ match the extremes of the machine's curve.
Violations reactive_limits(const CimDataset& d) {
  // Both rules share one rule id and differ only in the property they name, which tells a minQ
  // finding from a maxQ finding.
  static constexpr RuleText kMin{"eq452:SynchronousMachine-reactiveLimits", "C:452:EQ:SynchronousMachine:reactiveLimits",
                                 "SynchronousMachine", "SynchronousMachine.minQ"};
  static constexpr RuleText kMax{"eq452:SynchronousMachine-reactiveLimits", "C:452:EQ:SynchronousMachine:reactiveLimits",
                                 "SynchronousMachine", "SynchronousMachine.maxQ"};
  // Indexed once up front, so that each machine finds the points of its curve by key instead of
  // scanning the CurveData again.
  const auto points = points_by_curve(d);
  Violations out;
  for_each_record<SynchronousMachine>(d, "SynchronousMachine", [&](const std::string& id, const SynchronousMachine& m) {
    if (!m.initial_reactive_capability_curve) return;
    const auto* list = points.find(strip_ref(*m.initial_reactive_capability_curve));
    if (list == nullptr) return;
    Range y1, y2;
    // A point without a y value counts as 0 and can therefore become the extreme: y1 values of 10,
    // 20 and a missing one give a minimum of 0.
    for (const CurveData* p : *list) {
      y1.add(or_zero(p->y1value));
      y2.add(or_zero(p->y2value));
    }
    double min_q = or_zero(m.min_q), max_q = or_zero(m.max_q);
    // A minQ of 0, which is also how a missing one reads, is not compared. Otherwise the two may
    // differ by 0.000001: -50 against a curve minimum of -50.0000005 passes, -50 against -50.1 is
    // reported. If every y1 is NaN, lo is still +inf and a finite non-zero minQ is reported.
    if (min_q != 0 && (min_q < y1.lo + -0.000001 || min_q > y1.lo + 0.000001))
      out.push_back(finding(kMin, id, fill("SynchronousMachine.minQ ({}) is not equal to min of CurveData.y1value-s ({}).", {min_q, y1.lo})));
    if (max_q != 0 && (max_q < y2.hi + -0.000001 || max_q > y2.hi + 0.000001))
      out.push_back(finding(kMax, id, fill("SynchronousMachine.maxQ ({}) is not equal to max of CurveData.y2value-s ({}).", {max_q, y2.hi})));
  });
  return out;
}

// Step 41: a VSC capability curve has at least two points.
Violations vsc_point_count(const CimDataset& d) {
  static constexpr RuleText kRule{"eq452:VsCapabilityCurve-VsCapabilityCurveCount",
                                  "C:452:EQ:CurveData.Curve:VsCapabilityCurveCount", "VsCapabilityCurve", "rdf:type"};
  const auto points = points_by_curve(d);
  Violations out;
  // Walks the listed curves rather than the point index, because a curve without points has no
  // list there and would be missed.
  for (const auto& id : d.ids_of("VsCapabilityCurve")) {
    const auto* list = points.find(id);
    std::size_t n = list ? list->size() : 0;
    if (n <= 1) out.push_back(finding(kRule, id, fill("Less than two instances of CurveData are associated ({} found).", {n})));
  }
  return out;
}

// Step 42: on a VSC curve, y2 lies above y1 at every point.
Violations vsc_y_values(const CimDataset& d) {
  static constexpr RuleText kRule{"eq452:VsCapabilityCurve-yvalues", "C:452:EQ:CurveData.Curve:VsCapabilityCurve",
                                  "CurveData", "CurveData.y2value"};
  // CurveData also belongs to other kinds of curve, so the points are filtered by the curve they
  // refer to.
  const TextSet curves = listed_set(d, "VsCapabilityCurve");
  Violations out;
  for_each_record<CurveData>(d, "CurveData", [&](const std::string& id, const CurveData& p) {
    if (!p.curve || !contains(curves, strip_ref(*p.curve))) return;
    double y1 = or_zero(p.y1value), y2 = or_zero(p.y2value);
    // Equality is a finding too, so a point with neither value reads as 0 and 0 and is reported.
    // Step 45 is milder and accepts equality at single points.
    if (y2 <= y1)
      out.push_back(finding(kRule, id, fill("CurveData.y2value ({}) is not greater than CurveData.y1value ({}) for VsCapabilityCurve.", {y2, y1})));
  });
  return out;
}

// Step 44: reactive curve points lie within the machine's rated circle.
Violations curve_circles(const CimDataset& d) {
  static constexpr RuleText kY1{"eq452:CurveData-equationY1", "C:452:EQ:CurveData.Curve:equationY1", "CurveData",
                                "CurveData.y1value"};
  static constexpr RuleText kY2{"eq452:CurveData-equationY2", "C:452:EQ:CurveData.Curve:equationY2", "CurveData",
                                "CurveData.y2value"};
  Groups<double> rated;  // the machine listed last decides
  for_each_record<SynchronousMachine>(d, "SynchronousMachine", [&](const std::string&, const SynchronousMachine& m) {
    // Plain assignment lets a later machine on the same curve replace an earlier one. If that
    // later machine has no ratedS, the stored 0 switches the check off for the curve.
    if (m.initial_reactive_capability_curve) rated[strip_ref(*m.initial_reactive_capability_curve)] = or_zero(m.rated_s);
  });
  const TextSet curves = listed_set(d, "ReactiveCapabilityCurve");
  Violations out;
  for_each_record<CurveData>(d, "CurveData", [&](const std::string& id, const CurveData& p) {
    if (!p.curve) return;
    std::string_view key = strip_ref(*p.curve);
    const double* s = contains(curves, key) ? rated.find(key) : nullptr;
    // Without a rating there is no circle to compare with, so a missing or zero ratedS skips the
    // point.
    if (s == nullptr || *s == 0) return;
    auto square = [](const std::optional<double>& v) { return v ? *v * *v : 0.0; };
    // The comparison is made on squares, so the 0.0001 allowance is in squared units as well. With
    // ratedS 100, x 80 and y1 -60 the sum is 6400 + 3600 = 10000, which passes; y1 -61 gives 10121
    // and is reported.
    double x2 = square(p.xvalue), s2 = *s * *s, limit = s2 + 0.0001;
    double first = x2 + square(p.y1value), second = x2 + square(p.y2value);
    if (first > limit) out.push_back(finding(kY1, id, fill("x^2 + y1^2 ({}) > ratedS^2 ({}).", {first, s2})));
    if (second > limit) out.push_back(finding(kY2, id, fill("x^2 + y2^2 ({}) > ratedS^2 ({}).", {second, s2})));
  });
  return out;
}

// Step 45: on a reactive curve y2 never lies below y1, and not all points
// have y2 equal to y1.
Violations curve_reactive(const CimDataset& d) {
  static constexpr RuleText kPoint{"eq452:CurveData-reactive", "C:452:EQ:CurveData.Curve:reactive", "CurveData",
                                   "CurveData.y2value"};
  static constexpr RuleText kCurve{"eq452:CurveData-reactive", "C:452:EQ:CurveData.Curve:reactive",
                                   "ReactiveCapabilityCurve", "rdf:type"};
  const TextSet curves = listed_set(d, "ReactiveCapabilityCurve");
  IdGroups points;
  for_each_record<CurveData>(d, "CurveData", [&](const std::string& id, const CurveData& p) {
    // Ids are collected per curve first, because the second half of the rule can only be decided
    // once every point of a curve has been seen.
    if (p.curve && contains(curves, strip_ref(*p.curve))) points[strip_ref(*p.curve)].push_back(id);
  });
  Violations out;
  for (const auto& [key, ids] : points) {
    bool all_equal = true;
    for (const auto& id : ids) {
      const CimEntry* e = find_entry(d, id);
      const CurveData* p = e ? e->element->as<CurveData>() : nullptr;
      if (p == nullptr) continue;
      double y1 = or_zero(p->y1value), y2 = or_zero(p->y2value);
      if (y2 < y1) out.push_back(finding(kPoint, id, fill("CurveData.y2value ({}) is less than y1value ({}).", {y2, y1})));
      // Written as a negated equality, so a NaN counts as different. A point with y2 below y1
      // clears the flag as well, so such a curve gets point findings but not the curve finding.
      if (!(y2 == y1)) all_equal = false;
    }
    // Points (-10, -10) and (5, 5) bring no point finding, yet the curve as a whole is reported
    // once, under its own id.
    if (all_equal && !ids.empty())
      out.push_back(finding(kCurve, key, "All CurveData.y2value values are equal to CurveData.y1value values."));
  }
  return out;
}

// Step 46: a unit's operating range spans its machine's curve.
Violations curve_x_range(const CimDataset& d) {
  static constexpr RuleText kMin{"eq452:CurveData.xvalue-value", "C:452:EQ:CurveData.xvalue:value", "SynchronousMachine",
                                 "GeneratingUnit.minOperatingP"};
  static constexpr RuleText kMax{"eq452:CurveData.xvalue-value", "C:452:EQ:CurveData.xvalue:value", "SynchronousMachine",
                                 "GeneratingUnit.maxOperatingP"};
  const auto points = points_by_curve(d);
  Violations out;
  for_each_record<SynchronousMachine>(d, "SynchronousMachine", [&](const std::string& id, const SynchronousMachine& m) {
    // The rule ties unit and curve together through the machine, so a machine lacking either
    // reference has nothing to compare.
    if (!m.generating_unit || !m.initial_reactive_capability_curve) return;
    const auto* unit = record_at<GeneratingUnit>(d, m.generating_unit);
    if (unit == nullptr) return;
    const auto* list = points.find(strip_ref(*m.initial_reactive_capability_curve));
    if (list == nullptr) return;
    Range x;
    for (const CurveData* p : *list) x.add(or_zero(p->xvalue));
    // Missing limits read as 0 and are still compared, unlike minQ and maxQ in step 39: a unit
    // without maxOperatingP on a curve reaching x = 100 is reported.
    double min_p = or_zero(unit->min_operating_p), max_p = or_zero(unit->max_operating_p);
    // The finding is filed under the machine's id although the property named is the unit's, since
    // it is the machine that links the two.
    if (std::fabs(min_p - x.lo) > 0.000001)
      out.push_back(finding(kMin, id, fill("GeneratingUnit.minOperatingP ({}) is not consistent with min CurveData.xvalue ({}).", {min_p, x.lo})));
    if (std::fabs(max_p - x.hi) > 0.000001)
      out.push_back(finding(kMax, id, fill("GeneratingUnit.maxOperatingP ({}) is not consistent with max CurveData.xvalue ({}).", {max_p, x.hi})));
  });
  return out;
}

// Step 50: the points of a reactive curve have distinct x values (to 1e-9).
Violations curve_x_unique(const CimDataset& d) {
  static constexpr RuleText kRule{"eq452:ReactiveCapabilityCurve-xvalue", "C:452:EQ:ReactiveCapabiltyCurve.CurveData:xvalue",
                                  "ReactiveCapabilityCurve", "rdf:type"};
  const auto points = points_by_curve(d);
  Violations out;
  for (const auto& id : d.ids_of("ReactiveCapabilityCurve")) {
    const auto* list = points.find(id);
    if (list == nullptr) continue;
    std::unordered_set<std::int64_t> seen;
    for (const CurveData* p : *list) {
      double x = or_zero(p->xvalue);
      // Scaling and truncating makes x an integer key, so equality means the same slot and not a
      // measured distance: 0.1234567891 and 0.1234567899 both become 123456789 and collide. Two
      // points without an xvalue both give 0 and collide too.
      if (!seen.insert(saturating_trunc(x * 1000000000.0)).second) {
        out.push_back(finding(kRule, id, fill("CurveData.xvalue ({}) for ReactiveCapabilityCurve is not unique.", {x})));
        // One finding per curve is enough; it carries the first x value found to repeat.
        break;
      }
    }
  }
  return out;
}

// Step 55: a machine's curve has enough points for its kind; a condenser has none.
Violations curve_point_count(const CimDataset& d) {
  static constexpr RuleText kCondenser{"eq452:ReactiveCapabilityCurve-reactiveCountP",
                                       "C:452:EQ:CurveData.Curve:reactiveCountP", "ReactiveCapabilityCurve", "rdf:type"};
  Groups<std::string> machine_of;  // the machine listed last decides
  for_each_record<SynchronousMachine>(d, "SynchronousMachine", [&](const std::string& id, const SynchronousMachine& m) {
    // Inverts the reference from machine to curve, since the loop below starts from the curves.
    if (m.initial_reactive_capability_curve) machine_of[strip_ref(*m.initial_reactive_capability_curve)] = id;
  });
  const auto points = points_by_curve(d);
  Violations out;
  for (const auto& id : d.ids_of("ReactiveCapabilityCurve")) {
    const std::string* machine_id = machine_of.find(id);
    const CimEntry* e = machine_id ? find_entry(d, *machine_id) : nullptr;
    const auto* m = e ? e->element->as<SynchronousMachine>() : nullptr;
    if (m == nullptr || !m->type_) continue;
    std::string_view t = m->type_->value;
    const auto* list = points.find(id);
    // A curve without points gets 0 here instead of being skipped, so it is reported for a
    // generator or motor and accepted for a condenser.
    const std::size_t n = list ? list->size() : 0;
    // Each message is filled with n; the condenser text has no placeholder for it.
    auto report = [&](std::string_view tmpl) { out.push_back(finding(kCondenser, id, fill(tmpl, {n}))); };
    // Kept as a lambda because both long and short type values have to reach these tests. The
    // endings are matched with their capitals, so generatorOrMotor does not count as motor and
    // goes on to the three-point test.
    auto motor_tests = [&] {
      if (ends_with(t, "motor")) {
        if (n < 2) report("Motor type ReactiveCapabilityCurve needs at least 2 points (found {}).");
      } else if (t.size() < 16) {
      } else if (ends_with(t, "motorOrCondenser")) {
        if (n < 2) report("Motor type ReactiveCapabilityCurve needs at least 2 points (found {}).");
      } else if (ends_with(t, "generatorOrMotor")) {
        if (n < 3) report("Combined type ReactiveCapabilityCurve needs at least 3 points (found {}).");
      } else if (t.size() >= 27 && ends_with(t, "generatorOrCondenserOrMotor")) {
        if (n < 3) report("Combined type ReactiveCapabilityCurve needs at least 3 points (found {}).");
      }
    };
    // The lengths guard the suffixes: condenser and generator have 9 letters, motor has 5. A value
    // of 5 to 8 characters can therefore only match motor, and a shorter one matches nothing.
    if (t.size() >= 9) {
      if (ends_with(t, "condenser")) {
        if (n >= 1) report("SynchronousMachine of type condenser should not have a ReactiveCapabilityCurve.");
      } else if (ends_with(t, "generator") || ends_with(t, "generatorOrCondenser")) {
        if (n < 2) report("Generator type ReactiveCapabilityCurve needs at least 2 points (found {}).");
      } else {
        motor_tests();
      }
    } else if (t.size() >= 5) {
      motor_tests();
    }
  }
  return out;
}

// Step 56: a curve in use is in W against VAr.
Violations curve_units(const CimDataset& d) {
  static constexpr RuleText kRule{"eq600:ReactiveCapabilityCurve-units", "C:600:EQ:ReactiveCapabilityCurve:units",
                                  "ReactiveCapabilityCurve", "rdf:type"};
  TextSet in_use;
  for (const auto& id : d.ids_of("SynchronousMachine")) {
    const CimEntry* e = find_entry(d, id);
    const auto* m = e ? e->element->as<SynchronousMachine>() : nullptr;
    // Only curves that a machine refers to are judged; an unreferenced curve may carry other
    // units.
    if (m != nullptr && m->initial_reactive_capability_curve)
      in_use.emplace(strip_ref(*m->initial_reactive_capability_curve), true);
  }
  Violations out;
  for (const auto& id : d.ids_of("ReactiveCapabilityCurve")) {
    if (!contains(in_use, id)) continue;
    const auto* c = d.entry(id).element->as<ReactiveCapabilityCurve>();
    // The units are judged as a set of three, so a curve lacking one of them is passed over.
    if (c == nullptr || !c->x_unit || !c->y1unit || !c->y2unit) continue;
    std::string_view x = c->x_unit->value, y1 = c->y1unit->value, y2 = c->y2unit->value;
    // The emptiness test has to come first, because back() on an empty view is undefined.
    if (!x.empty() && x.back() == 'W' && ends_with(y1, "VAr") && ends_with(y2, "VAr")) continue;
    out.push_back(finding(kRule, id,
                          fill("Incorrect units for ReactiveCapabilityCurve (x: {}, y1: {}, y2: {}). Expected x: W, y1: "
                               "VAr, y2: VAr.",
                               {x, y1, y2})));
  }
  return out;
}

}  // namespace vuduvuziradav::sparql::equipment::steps
