// Equipment rules about machines, their generating units and the modes of the
// controls that regulating equipment and tap changers follow.
#include <initializer_list>

#include "equipment_steps.hpp"

namespace vuduvuziradav::sparql::equipment::steps {

using namespace cimstructs;
using namespace model;

namespace {

// Steps 32 and 33: the only machine of a unit carries the unit's aggregate flag.
template <class M>
Violations aggregate_flag(const CimDataset& d, std::string_view cls, const RuleText& rule, std::string_view tmpl) {
  // Works in two passes: machine ids are grouped by unit, then only units with a single machine
  // are compared. Each step groups its own machine class, so a unit with one synchronous and one
  // asynchronous machine is compared in both steps.
  IdGroups machines;
  for_each_record<M>(d, cls, [&](const std::string& id, const M& m) {
    if (m.generating_unit) machines[strip_ref(*m.generating_unit)].push_back(id);
  });
  Violations out;
  for (const auto& [unit_key, ids] : machines) {
    // With two or more machines the unit's flag cannot be pinned on one of them, so nothing is
    // compared.
    if (ids.size() != 1) continue;
    const CimEntry* me = find_entry(d, ids[0]);
    const M* m = me ? me->element->as<M>() : nullptr;
    const CimEntry* ue = find_entry(d, unit_key);
    const GeneratingUnit* u = ue ? ue->element->as<GeneratingUnit>() : nullptr;
    // A reference that leads to no record, or to a record of another type, leaves nothing to
    // compare and gives no finding.
    if (m == nullptr || u == nullptr) continue;
    bool machine_flag = is_true(m->aggregate), unit_flag = is_true(u->aggregate);
    // The values go into the template in the order machine, then unit, which both callers' texts
    // rely on. The finding is filed under the machine, not the unit.
    if (machine_flag != unit_flag) out.push_back(finding(rule, ids[0], fill(tmpl, {machine_flag, unit_flag})));
  }
  return out;
}

// Steps 34 to 38: the mode of the control an object names ends with one of
// the allowed endings. Base is the record seen for the reference member,
// Control the exact control record accepted.
template <class Control, class Base, class... Rs>
void mode_check(const CimDataset& d, std::initializer_list<std::string_view> classes,
                const std::optional<UriRef> Base::*reference, std::initializer_list<std::string_view> endings,
                const RuleText& rule, std::string_view tmpl, bool class_is_visited, Violations& out) {
  // The same body serves machines, shunts and tap changers: the member pointer picks which control
  // reference to follow, and the findings come class by class in the order the caller lists them.
  for (std::string_view cls : classes) {
    for_each_record_of<Base, Rs...>(d, cls, [&](const std::string& id, const Base& obj) {
      const auto* control = record_at<Control>(d, obj.*reference);
      // An object without a control, or whose control states no mode, is accepted; the rule judges
      // a mode only where there is one.
      if (control == nullptr || !control->mode) return;
      if (ends_with_any(control->mode->value, endings)) return;
      Violation v = finding(rule, id, fill(tmpl, {control->mode->value}));
      // Rules that cover several classes leave their class text empty, and it is filled in here
      // with the class being visited. Callers with a single class pass false and keep the class
      // named in the rule.
      if (class_is_visited) v.class_ = std::string(cls);
      out.push_back(std::move(v));
    });
  }
}

}  // namespace

// Step 32.
Violations synchronous_aggregate(const CimDataset& d) {
  static constexpr RuleText kRule{"eq452:SynchronousMachine-aggregate", "C:452:EQ:SynchronousMachine:aggregate",
                                  "SynchronousMachine", "Equipment.aggregate"};
  // The record type and the class name passed here must describe the same class, since the shared
  // function takes them separately.
  return aggregate_flag<SynchronousMachine>(
      d, "SynchronousMachine", kRule,
      "SynchronousMachine aggregate flag ({}) is not consistent with associated GeneratingUnit ({}).");
}

// Step 33.
Violations asynchronous_aggregate(const CimDataset& d) {
  static constexpr RuleText kRule{"eq452:AsynchronousMachine-aggregate", "C:452:EQ:AsynchronousMachine:aggregate",
                                  "AsynchronousMachine", "Equipment.aggregate"};
  return aggregate_flag<AsynchronousMachine>(
      d, "AsynchronousMachine", kRule,
      "AsynchronousMachine aggregate flag ({}) is not consistent with associated GeneratingUnit ({}).");
}

// Step 34.
Violations synchronous_mode(const CimDataset& d) {
  static constexpr RuleText kRule{"eq452:SynchronousMachine-controlMode", "C:452:EQ:SynchronousMachine:controlMode",
                                  "SynchronousMachine", "RegulatingCondEq.RegulatingControl"};
  Violations out;
  // The control reference is a member of RegulatingCondEq, so the machines are looked at through
  // that type.
  mode_check<RegulatingControl, RegulatingCondEq, SynchronousMachine>(
      d, {"SynchronousMachine"}, &RegulatingCondEq::regulating_control, {"reactivePower", "voltage", "powerFactor"},
      kRule, "Unallowed regulating control mode '{}' for a SynchronousMachine.", false, out);
  return out;
}

// Step 35: besides its mode, a static VAr compensator carries neither
// sVCControlMode nor a non-zero voltageSetPoint.
Violations svc_mode(const CimDataset& d) {
  static constexpr RuleText kMode{"eq452:StaticVarCompensator-controlMode", "C:452:EQ:StaticVarCompensator:controlMode",
                                  "StaticVarCompensator", "RegulatingCondEq.RegulatingControl"};
  static constexpr RuleText kModeAttribute{"eq452:StaticVarCompensator-controlMode",
                                           "C:452:EQ:StaticVarCompensator:controlMode", "StaticVarCompensator",
                                           "StaticVarCompensator.sVCControlMode"};
  static constexpr RuleText kSetPoint{"eq452:StaticVarCompensator-controlMode",
                                      "C:452:EQ:StaticVarCompensator:controlMode", "StaticVarCompensator",
                                      "StaticVarCompensator.voltageSetPoint"};
  Violations out;
  // The three tests are independent, so one compensator can bring up to three findings. This is
  // why the step has its own loop instead of using mode_check.
  for_each_record<StaticVarCompensator>(d, "StaticVarCompensator", [&](const std::string& id, const StaticVarCompensator& svc) {
    const auto* control = record_at<RegulatingControl>(d, svc.regulating_control);
    // powerFactor, accepted for synchronous machines and shunts, is not in this list.
    if (control != nullptr && control->mode && !ends_with_any(control->mode->value, {"voltage", "reactivePower"}))
      out.push_back(finding(kMode, id,
                            fill("Unallowed regulating control mode '{}' for a StaticVarCompensator.", {control->mode->value})));
    // Presence alone is the finding; the value does not matter.
    if (svc.s_vc_control_mode)
      out.push_back(finding(kModeAttribute, id, "StaticVarCompensator.sVCControlMode attribute is not allowed."));
    // A set point that is present but 0 is accepted, so a file that writes the attribute out as 0
    // brings no finding.
    if (svc.voltage_set_point && *svc.voltage_set_point != 0)
      out.push_back(finding(kSetPoint, id, "StaticVarCompensator.voltageSetPoint attribute is not allowed."));
  });
  return out;
}

// Step 36.
Violations phase_tap_changer_mode(const CimDataset& d) {
  // The class text stays empty because four classes share the rule; mode_check writes in the
  // actual one.
  static constexpr RuleText kRule{"eq452:PhaseTapChanger-controlModeP", "C:452:EQ:PhaseTapChanger:controlModeP", "",
                                  "TapChanger.TapChangerControl"};
  Violations out;
  // The record types in the template list and the class names in the first argument name the same
  // four classes, so a change to one list has to be made in the other.
  mode_check<TapChangerControl, TapChanger, PhaseTapChangerAsymmetrical, PhaseTapChangerLinear,
             PhaseTapChangerSymmetrical, PhaseTapChangerTabular>(
      d, {"PhaseTapChangerAsymmetrical", "PhaseTapChangerLinear", "PhaseTapChangerSymmetrical", "PhaseTapChangerTabular"},
      &TapChanger::tap_changer_control, {"activePower", "voltage"}, kRule,
      "Unallowed regulating control mode '{}' for a PhaseTapChanger.", true, out);
  return out;
}

// Step 37.
Violations ratio_tap_changer_mode(const CimDataset& d) {
  static constexpr RuleText kRule{"eq452:RatioTapChanger-controlMode", "C:452:EQ:RatioTapChanger:controlMode",
                                  "RatioTapChanger", "TapChanger.TapChangerControl"};
  Violations out;
  // voltage is shared with phase tap changers, but activePower is accepted only there, and
  // reactivePower and powerFactor only here.
  mode_check<TapChangerControl, TapChanger, RatioTapChanger>(
      d, {"RatioTapChanger"}, &TapChanger::tap_changer_control, {"voltage", "reactivePower", "powerFactor"}, kRule,
      "Unallowed regulating control mode '{}' for a RatioTapChanger.", false, out);
  return out;
}

// Step 38.
Violations shunt_mode(const CimDataset& d) {
  static constexpr RuleText kRule{"eq452:ShuntCompensator-controlMode", "C:452:EQ:ShuntCompensator:controlMode", "",
                                  "RegulatingCondEq.RegulatingControl"};
  Violations out;
  // Both shunt classes share the rule, so true is passed to put the visited class into each
  // finding.
  mode_check<RegulatingControl, RegulatingCondEq, LinearShuntCompensator, NonlinearShuntCompensator>(
      d, {"LinearShuntCompensator", "NonlinearShuntCompensator"}, &RegulatingCondEq::regulating_control,
      {"voltage", "reactivePower", "powerFactor"}, kRule, "Unallowed regulating control mode '{}' for a ShuntCompensator.",
      true, out);
  return out;
}

// Step 40: a condenser tied to a generating unit, for information.
Violations machine_condenser(const CimDataset& d) {
  // The last field gives this rule its sh:Info severity, so the finding is a notice and not an
  // error.
  static constexpr RuleText kRule{"eq452:SynchronousMachine.type-condenser", "C:452:EQ:SynchronousMachine.type:condenser",
                                  "SynchronousMachine", "SynchronousMachine.type", "sh:Info"};
  Violations out;
  for_each_record<SynchronousMachine>(d, "SynchronousMachine", [&](const std::string& id, const SynchronousMachine& m) {
    // The ending is matched in lower case, so generatorOrCondenser, with its capital C, is not
    // caught.
    if (m.type_ && ends_with(m.type_->value, "condenser") && m.generating_unit)
      out.push_back(finding(kRule, id, "SynchronousMachine of type condenser with associated GeneratingUnit."));
  });
  return out;
}

// Step 43: the operating range of a unit suits its machine's kind.
Violations unit_type_dependency(const CimDataset& d) {
  static constexpr RuleText kRule{"eq452:GeneratingUnit-typeDependency", "C:452:EQ:GeneratingUnit:typeDependency",
                                  "SynchronousMachine", "SynchronousMachine.type"};
  Violations out;
  for_each_record<SynchronousMachine>(d, "SynchronousMachine", [&](const std::string& id, const SynchronousMachine& m) {
    // Both the unit and the type are needed: one supplies the range, the other decides which signs
    // are right for it.
    if (!m.generating_unit || !m.type_) return;
    const auto* unit = record_at<GeneratingUnit>(d, m.generating_unit);
    if (unit == nullptr) return;
    // A missing limit reads as 0 and is judged as such. That suits a condenser, but a generator
    // without maxOperatingP is reported because its maximum has to be above 0.
    double min_p = or_zero(unit->min_operating_p), max_p = or_zero(unit->max_operating_p);
    std::string_view type = m.type_->value;
    // The capitals keep the endings apart: generatorOrMotor does not end with motor, nor
    // generatorOrCondenser with condenser. A type that matches no branch gives no finding.
    if (ends_with(type, "condenser")) {
      if (max_p != 0 || min_p != 0)
        out.push_back(finding(kRule, id, fill("For condenser type, min/max operating P must be 0 (found min: {}, max: {}).", {min_p, max_p})));
    } else if (ends_with(type, "generator") || ends_with(type, "generatorOrCondenser")) {
      // A range of 0 to 100 passes, as does 20 to 100; -10 to 100 is reported for its minimum.
      if (max_p <= 0 || min_p < 0)
        out.push_back(finding(kRule, id, fill("For {} type, minP >= 0 and maxP > 0 (found min: {}, max: {}).", {type, min_p, max_p})));
    } else if (ends_with(type, "motor") || ends_with(type, "motorOrCondenser")) {
      // The signs are those of consumption: -80 to 0 passes, while 0 to 0 is reported because the
      // minimum has to be below zero.
      if (max_p > 0 || min_p >= 0)
        out.push_back(finding(kRule, id, fill("For {} type, minP < 0 and maxP <= 0 (found min: {}, max: {}).", {type, min_p, max_p})));
    } else if (ends_with(type, "generatorOrMotor") || ends_with(type, "generatorOrCondenserOrMotor")) {
      // The range has to reach both sides of zero, as -80 to 100 does; 0 to 100 is reported.
      if (max_p <= 0 || min_p >= 0)
        out.push_back(finding(kRule, id, fill("For {} type, minP < 0 and maxP > 0 (found min: {}, max: {}).", {type, min_p, max_p})));
    }
  });
  return out;
}

// Step 52: a unit's maximum power fits the summed rating of its machines.
Violations unit_max_operating_p(const CimDataset& d) {
  static constexpr RuleText kRule{"eq452:GeneratingUnit.maxOperatingP-ratedS", "C:452:EQ:GeneratingUnit:maxOperatingP:ratedS",
                                  "GeneratingUnit", "GeneratingUnit.maxOperatingP"};
  // Holds the summed ratedS per unit and is filled completely before the units are looked at,
  // because a unit's machines may come from either class.
  Groups<double> rated;
  for (std::string_view cls : {"SynchronousMachine", "AsynchronousMachine"}) {
    for_each_record_of<RotatingMachine, SynchronousMachine, AsynchronousMachine>(
        d, cls, [&](const std::string&, const RotatingMachine& m) {
          // A machine without ratedS adds 0, so it does not raise what its unit may deliver.
          if (m.generating_unit) rated[strip_ref(*m.generating_unit)] += or_zero(m.rated_s);
        });
  }
  Violations out;
  for_each_record<GeneratingUnit>(d, "GeneratingUnit", [&](const std::string& id, const GeneratingUnit& u) {
    double p = or_zero(u.max_operating_p);
    const double* s = rated.find(id);
    // A unit that no machine refers to has a sum of 0, so a positive maxOperatingP is reported for
    // it.
    double sum = s ? *s : 0.0;
    // Equality passes and there is no tolerance. Machines rated 60 and 50 allow up to 110: a
    // maximum of 100 passes, 120 is reported.
    if (p > sum)
      out.push_back(finding(kRule, id,
                            fill("GeneratingUnit.maxOperatingP ({}) is greater than sum of RotatingMachine.ratedS ({}).", {p, sum})));
  });
  return out;
}

// Step 53: a hydro unit's conversion capability agrees with its machine's type.
Violations hydro_capability(const CimDataset& d) {
  static constexpr RuleText kRule{"eq452:HydroGeneratingUnit.energyConversionCapability-typeConsistency",
                                  "C:452:EQ:HydroGeneratingUnit.energyConversionCapability:typeConsistency",
                                  "HydroGeneratingUnit", "HydroGeneratingUnit.energyConversionCapability"};
  Groups<std::string> machine_of;  // the machine listed last decides
  for_each_record<SynchronousMachine>(d, "SynchronousMachine", [&](const std::string& id, const SynchronousMachine& m) {
    // The reference runs from machine to unit, so it is inverted here for the lookup by unit
    // below.
    if (m.generating_unit) machine_of[strip_ref(*m.generating_unit)] = id;
  });
  Violations out;
  for_each_record<HydroGeneratingUnit>(d, "HydroGeneratingUnit", [&](const std::string& id, const HydroGeneratingUnit& unit) {
    if (!unit.energy_conversion_capability) return;
    const std::string* machine_id = machine_of.find(id);
    const CimEntry* e = machine_id ? find_entry(d, *machine_id) : nullptr;
    const auto* m = e ? e->element->as<SynchronousMachine>() : nullptr;
    // Without a resolved machine that states its type there is nothing to hold the capability
    // against, so the unit is passed over.
    if (m == nullptr || !m->type_) return;
    std::string_view capability = unit.energy_conversion_capability->value, type = m->type_->value;
    // generator, the shorter of the two endings tested below, has 9 letters, so a shorter value
    // can match neither.
    if (capability.size() < 9) return;
    // pumpAndGenerator does not match here because of its capital G, so the two branches stay
    // separate whatever their order.
    if (ends_with(capability, "generator")) {
      if (!ends_with_any(type, {"generator", "generatorOrCondenser"}))
        out.push_back(finding(kRule, id, fill("HydroGeneratingUnit as generator but associated SynchronousMachine type is '{}'.", {type})));
    } else if (ends_with(capability, "pumpAndGenerator")) {
      // A pumping unit needs a machine that can also run as a motor, so a plain generator type is
      // reported here although it is right for the branch above.
      if (!ends_with_any(type, {"motor", "generatorOrMotor", "generatorOrCondenserOrMotor"}))
        out.push_back(finding(kRule, id,
                              fill("HydroGeneratingUnit as pumpAndGenerator but associated SynchronousMachine type is '{}'.", {type})));
    }
  });
  return out;
}

}  // namespace vuduvuziradav::sparql::equipment::steps
