// Equipment rules about load models, shunt compensators, limits, equivalents,
// generating units, control areas and DC converter units.
#include <cmath>
#include <unordered_set>

#include "equipment_steps.hpp"

namespace vuduvuziradav::sparql::equipment::steps {

using namespace cimstructs;
using namespace model;

namespace {

// Both predicates pass the same "eu" argument to enum_is and differ only in the enum value, which
// keeps the PATL and TC steps from picking up each other's limit types.
bool is_patl(std::string_view kind) { return enum_is(kind, "eu", "LimitKind.patl"); }
bool is_tc(std::string_view kind) { return enum_is(kind, "eu", "LimitKind.tc"); }

// The type and set references of a limit, each "#"-stripped, read from its
// rebuilt block; nothing when either is missing or not a single reference.
std::optional<std::pair<std::string, std::string>> limit_refs(const CimElement& e) {
  // Going through the generic block lets one function serve all the limit classes without naming
  // their types. The block is rebuilt on each call, so the callers first make sure that there is a
  // limit type worth looking for.
  RdfBlock block = e.to_block();
  const FieldValue* type = block.fields.find("OperationalLimit.OperationalLimitType");
  const FieldValue* set = block.fields.find("OperationalLimit.OperationalLimitSet");
  // The alternatives must be checked before std::get below, which throws when the variant holds
  // something else.
  if (type == nullptr || set == nullptr || !std::holds_alternative<Resource>(*type) ||
      !std::holds_alternative<Resource>(*set))
    return std::nullopt;
  // The texts are copied into strings because the block is local; views into it would dangle once
  // the function returns.
  return std::pair{std::string(strip_ref(std::get<Resource>(*type).text)),
                   std::string(strip_ref(std::get<Resource>(*set).text))};
}

// Steps 24 and 25: an asymmetrical value differs from its symmetrical one.
Violations asymmetry(const CimDataset& d, const RuleText& rule, std::string_view message,
                     std::optional<double> EquivalentBranch::*own, std::optional<double> EquivalentBranch::*reverse) {
  // The two member pointers choose which pair of fields is compared, so the steps for r and for x
  // share this body.
  Violations out;
  for_each_record<EquivalentBranch>(d, "EquivalentBranch", [&](const std::string& id, const EquivalentBranch& b) {
    const auto& v21 = b.*reverse;
    // A reverse value that is missing or 0 is taken as not given and passes. A missing own value
    // counts as 0: own 0.1 with reverse 0.1 is fine, while reverse 0.2 is reported both with own
    // 0.1 and with no own value.
    if (v21 && *v21 != 0 && *v21 != or_zero(b.*own)) out.push_back(finding(rule, id, std::string(message)));
  });
  return out;
}

}  // namespace

// Step 15: a load model is either fully exponential or fully coefficient
// based, and each coefficient set sums to 1.
Violations load_response(const CimDataset& d) {
  static constexpr RuleText kExponent{"equ:LoadResponseCharacteristic.exponentModel-exponentCoefficient",
                                      "C:301:EQ:LoadResponseCharacteristic.exponentModel:exponent",
                                      "LoadResponseCharacteristic", "LoadResponseCharacteristic.exponentModel"};
  static constexpr RuleText kCoefficient{"equ:LoadResponseCharacteristic.exponentModel-exponentCoefficient",
                                         "C:301:EQ:LoadResponseCharacteristic.exponentModel:coefficient",
                                         "LoadResponseCharacteristic", "LoadResponseCharacteristic.exponentModel"};
  static constexpr RuleText kSum{"equ:LoadResponseCharacteristic.exponentModel-exponentCoefficient",
                                 "C:301:EQ:LoadResponseCharacteristic.exponentModel:coefficientSum",
                                 "LoadResponseCharacteristic", "LoadResponseCharacteristic.exponentModel"};
  Violations out;
  for_each_record<LoadResponseCharacteristic>(d, "LoadResponseCharacteristic", [&](const std::string& id, const LoadResponseCharacteristic& l) {
    // Without the flag neither model is declared, so it cannot be said which attributes are
    // required.
    if (!l.exponent_model) return;
    // Pointers to the optionals let the two lambdas below ask only whether a value is present. A
    // value of 0 therefore counts as given.
    const std::optional<double>* exponents[] = {&l.p_frequency_exponent, &l.p_voltage_exponent,
                                                &l.q_frequency_exponent, &l.q_voltage_exponent};
    const std::optional<double>* coefficients[] = {&l.p_constant_current, &l.p_constant_impedance, &l.p_constant_power,
                                                   &l.q_constant_current, &l.q_constant_impedance, &l.q_constant_power};
    auto all = [](const auto& set) { return std::all_of(std::begin(set), std::end(set), [](auto* v) { return v->has_value(); }); };
    auto any = [](const auto& set) { return std::any_of(std::begin(set), std::end(set), [](auto* v) { return v->has_value(); }); };
    if (*l.exponent_model) {
      // The exponential model needs all four exponents and none of the six coefficients. Four
      // exponents plus a single pConstantPower are reported as a mixture.
      if (!all(exponents) || any(coefficients))
        out.push_back(finding(kExponent, id,
                              "Missing required properties (attributes) for the exponential voltage dependency model, "
                              "or there is a mixture with coefficient model attributes."));
      return;
    }
    if (!all(coefficients) || any(exponents)) {
      out.push_back(finding(kCoefficient, id,
                            "Missing required properties (attributes) for the coefficient model, or there is a mixture "
                            "with exponential model attributes."));
      // This return protects the sums below, which dereference all six coefficients without
      // testing them again. Past this point every one is known to be present.
      return;
    }
    // The brackets spell out the order of addition, which can affect the last digits of a
    // floating-point sum and so the printed value.
    double p = (*l.p_constant_current + *l.p_constant_impedance) + *l.p_constant_power;
    double q = (*l.q_constant_current + *l.q_constant_impedance) + *l.q_constant_power;
    // The tolerance absorbs rounding, as decimal fractions such as 0.1 have no exact binary form.
    // 0.5 + 0.3 + 0.1 gives about 0.9, is off by 0.1 and is reported. One finding shows both sums
    // even when only one of them is wrong.
    if (std::fabs(p - 1) > 0.000001 || std::fabs(q - 1) > 0.000001)
      out.push_back(finding(kSum, id, fill("The sum of coefficients does not equal 1 (P sum: {}, Q sum: {}).", {p, q})));
  });
  return out;
}

// Step 16: a non-linear compensator has one point per section.
Violations shunt_sections(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:ShuntCompensator.maximumSections-numberOfInstances",
                                  "C:301:EQ:NonlinearShuntCompensatorPoint:numberOfInstances",
                                  "NonlinearShuntCompensator", "ShuntCompensator.maximumSections"};
  // Number of points per compensator id. Points refer to their compensator, so they are counted
  // first and compared afterwards.
  Groups<std::int64_t> points;
  for_each_record<NonlinearShuntCompensatorPoint>(d, "NonlinearShuntCompensatorPoint", [&](const std::string&, const NonlinearShuntCompensatorPoint& p) {
    if (p.nonlinear_shunt_compensator) ++points[strip_ref(*p.nonlinear_shunt_compensator)];
  });
  Violations out;
  // Only compensators that at least one point refers to are visited; one without any points has no
  // group and gives no finding.
  for (const auto& [key, count] : points) {
    const CimEntry* e = find_entry(d, key);
    const auto* sc = e ? e->element->as<NonlinearShuntCompensator>() : nullptr;
    // Skips a key that leads to no entry or does not yield a non-linear compensator.
    if (sc == nullptr) continue;
    // A missing maximumSections counts as 0 and so disagrees with any count found here. Three
    // points against a maximum of 4 are reported as 3 and 4.
    std::int64_t sections = sc->maximum_sections.value_or(0);
    if (sections != count)
      out.push_back(finding(kRule, key,
                            fill("The number of NonlinearShuntCompenstorPoint instances ({}) does not equal to "
                                 "maximumSections ({}).",
                                 {count, sections})));
  }
  return out;
}

// Step 17: a compensator's rated voltage is within 10 % of its level's.
Violations shunt_nom_u(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:ShuntCompensator.nomU-nominalVoltageDifference",
                                  "C:301:EQ:ShuntCompensator.nomU:nominalVoltageDifference", "ShuntCompensator",
                                  "ShuntCompensator.nomU", "sh:Warning"};
  Violations out;
  auto visit = [&]<class R>(std::string_view cls) {
    // Identifier order: on the merged model the lists follow the file order.
    for_each_record_sorted<R>(d, cls, [&](const std::string& id, const R& sc) {
      // The nominal voltage is reached through the container, its voltage level and that level's
      // base voltage. If any link is missing or is not of the expected type, the compensator is
      // skipped.
      if (!sc.nom_u || !sc.equipment_container) return;
      const auto* level = record_at<VoltageLevel>(d, sc.equipment_container);
      if (level == nullptr) return;
      const auto* bv = record_at<BaseVoltage>(d, level->base_voltage);
      if (bv == nullptr || !bv->nominal_voltage) return;
      double u = *sc.nom_u, v = *bv->nominal_voltage;
      // Both bounds are strict and scale with the nominal voltage. For 110 the band runs from
      // about 99 to 121, so 120 passes and 98 or 125 is reported.
      if (u < v * 0.9 || u > v * 1.1)
        out.push_back(finding(kRule, id, fill("The value nomU ({}) differs with more than 10% of the nominal voltage ({}).", {u, v})));
    });
  };
  visit.template operator()<LinearShuntCompensator>("LinearShuntCompensator");
  visit.template operator()<NonlinearShuntCompensator>("NonlinearShuntCompensator");
  return out;
}

// Step 20: voltage limits are never of the permanent (PATL) kind.
Violations voltage_limit_patl(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:LimitKind.patl-allowedType", "C:301:EQ:LimitKind.patl:allowedType", "VoltageLimit",
                                  "OperationalLimit.OperationalLimitType"};
  Violations out;
  for_each_record<VoltageLimit>(d, "VoltageLimit", [&](const std::string& id, const VoltageLimit& l) {
    const auto* type = record_at<OperationalLimitType>(d, l.operational_limit_type);
    // The order matters: the type must be found and have a kind before the kind's value can be
    // read. A limit with no type, or a type with no kind, passes.
    if (type != nullptr && type->kind && is_patl(type->kind->value))
      out.push_back(finding(kRule, id, "PATL type is provided for VoltageLimit."));
  });
  return out;
}

// Step 23: equivalents are never flagged as aggregates.
Violations equivalent_aggregate(const CimDataset& d) {
  // The class is left empty because three classes share the rule; visit hands the current class to
  // finding.
  static constexpr RuleText kRule{"equ:Equipment.aggregate-notUsed", "C:301:EQ:Equipment.aggregate:notUsed", "",
                                  "Equipment.aggregate"};
  Violations out;
  auto visit = [&]<class R>(std::string_view cls) {
    for_each_record<R>(d, cls, [&](const std::string& id, const R& e) {
      // Only a flag that is true is reported, so an explicit false passes.
      if (is_true(e.aggregate)) out.push_back(finding(kRule, id, "Not allowed property (attribute).", cls));
    });
  };
  visit.template operator()<EquivalentBranch>("EquivalentBranch");
  visit.template operator()<EquivalentShunt>("EquivalentShunt");
  visit.template operator()<EquivalentInjection>("EquivalentInjection");
  return out;
}

// Step 24.
Violations equivalent_r21(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:EquivalentBranch.r21-usage", "C:301:EQ:EquivalentBranch.r21:usage",
                                  "EquivalentBranch", "EquivalentBranch.r21", "sh:Info"};
  // The forward field goes first and the reverse one second. Swapping them would change the
  // result, since only the reverse value is exempt when it is 0.
  return asymmetry(d, kRule,
                   "Asymmetrical EquivalentBranch is modelled as EquivalentBranch.r is different from EquivalentBranch.r21.",
                   &EquivalentBranch::r, &EquivalentBranch::r21);
}

// Step 25.
Violations equivalent_x21(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:EquivalentBranch.x21-usage", "C:301:EQ:EquivalentBranch.x21:usage",
                                  "EquivalentBranch", "EquivalentBranch.x21", "sh:Info"};
  // Same order as for the resistance: x is the forward field and x21 the reverse one, which may be
  // 0 without a finding.
  return asymmetry(d, kRule,
                   "Asymmetrical EquivalentBranch is modelled as EquivalentBranch.x is different from EquivalentBranch.x21.",
                   &EquivalentBranch::x, &EquivalentBranch::x21);
}

// Step 26: an injection with a capability curve can regulate.
Violations injection_curve(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:EquivalentInjection.regulationCapability-associatedCurve",
                                  "C:301:EQ:EquivalentInjection.regulationCapability:associatedCurve",
                                  "EquivalentInjection", "EquivalentInjection.regulationCapability"};
  Violations out;
  for_each_record<EquivalentInjection>(d, "EquivalentInjection", [&](const std::string& id, const EquivalentInjection& e) {
    // It is enough that a curve is referenced; the curve itself is not looked up. Without a curve
    // the injection passes whatever its flag says.
    if (e.reactive_capability_curve && !is_true(e.regulation_capability))
      out.push_back(finding(kRule, id, "The value does not allow a ReactiveCapabilityCurve to be associated."));
  });
  return out;
}

// Step 27: a unit's nominal power is positive and within its largest machine.
Violations unit_nominal_p(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:GeneratingUnit.nominalP-valueRangePair",
                                  "C:301:EQ:GeneratingUnit.nominalP:valueRangePair", "", "GeneratingUnit.nominalP"};
  // Largest ratedS among the machines of each unit. It has to be complete before the units are
  // visited, because machines refer to units and not the reverse.
  Groups<double> rating;
  for (std::string_view cls : {"SynchronousMachine", "AsynchronousMachine"}) {
    for_each_record_of<RotatingMachine, SynchronousMachine, AsynchronousMachine>(
        d, cls, [&](const std::string&, const RotatingMachine& m) {
          if (!m.generating_unit) return;
          double& best = rating[strip_ref(*m.generating_unit)];  // starts at 0
          double r = or_zero(m.rated_s);
          // This takes the maximum, not the sum. Two machines rated 100 and 60 give 100, so a
          // nominalP of 120 is reported even though the ratings add up to 160.
          if (r > best) best = r;
        });
  }
  Violations out;
  for (std::string_view cls : {"GeneratingUnit", "ThermalGeneratingUnit", "WindGeneratingUnit", "HydroGeneratingUnit",
                               "NuclearGeneratingUnit", "SolarGeneratingUnit"}) {
    // GeneratingUnit appears twice on purpose: first as the type the records are read through,
    // then as one of the record types accepted.
    for_each_record_of<GeneratingUnit, GeneratingUnit, ThermalGeneratingUnit, WindGeneratingUnit, HydroGeneratingUnit,
                       NuclearGeneratingUnit, SolarGeneratingUnit>(
        d, cls, [&](const std::string& id, const GeneratingUnit& u) {
          if (!u.nominal_p) return;
          const double* s = rating.find(id);
          // A unit that no machine refers to has no rating and is skipped, even if its nominalP is
          // negative.
          if (s == nullptr) return;
          double p = *u.nominal_p;
          // Equality with the rating is allowed. When the unit's machines have no ratedS the best
          // rating stays 0, and then any nominalP fails one of the two tests.
          if (p <= 0 || p > *s)
            out.push_back(finding(kRule, id,
                                  fill("The value ({}) is either negative, zero or greater than RotatingMachine.ratedS ({}).",
                                       {p, *s}),
                                  cls));
        });
  }
  return out;
}

// Step 28: a unit is assigned to one control area at most once.
Violations control_area_unit(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:ControlAreaGeneratingUnit.GeneratingUnit-instance",
                                  "C:301:EQ:ControlAreaGeneratingUnit.GeneratingUnit:instance", "GeneratingUnit",
                                  "ControlAreaGeneratingUnit.GeneratingUnit"};
  // Holds each combination of area and unit already met, so a second assignment shows up as a
  // failed insert.
  TextSet pairs;
  Groups<bool> repeated;
  for_each_record<ControlAreaGeneratingUnit>(d, "ControlAreaGeneratingUnit", [&](const std::string&, const ControlAreaGeneratingUnit& a) {
    if (!a.control_area || !a.generating_unit) return;
    std::string_view unit = strip_ref(*a.generating_unit);
    // The key joins both ids, so only the same unit in the same area counts as a repeat. U twice
    // in area A is flagged; U once in A and once in B gives two different keys and is not.
    if (!pairs.emplace(joined_key({strip_ref(*a.control_area), unit}), true).second) repeated[unit] = true;
  });
  Violations out;
  // Being in the map is what counts, as entries are added only for repeats. A unit assigned three
  // times still gets one finding.
  for (const auto& [unit, flag] : repeated)
    out.push_back(finding(kRule, unit, "The GeneratingUnit is assigned to more than once in a ControlArea."));
  return out;
}

// Step 29: a DC converter unit holding a current-source converter also holds
// its transformer.
Violations dc_converter_transformer(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:DCConverterUnit-cscPowerTransformer", "C:301:EQ:DCConverterUnit:cscPowerTransformer",
                                  "DCConverterUnit", "Equipment.EquipmentContainer"};
  // Ids of all containers that hold a transformer. These are gathered before the converters are
  // visited, so the order of records in the model does not matter.
  TextSet transformer_containers;
  for_each_record<PowerTransformer>(d, "PowerTransformer", [&](const std::string&, const PowerTransformer& t) {
    if (t.equipment_container) transformer_containers.emplace(strip_ref(*t.equipment_container), true);
  });
  TextSet reported;
  Violations out;
  for_each_record<CsConverter>(d, "CsConverter", [&](const std::string&, const CsConverter& c) {
    if (!c.equipment_container) return;
    std::string_view unit = strip_ref(*c.equipment_container);
    const CimEntry* e = find_entry(d, unit);
    // Converters in a container of another class, or in one that cannot be found, are outside the
    // rule. The transformer test comes last and clears the unit if any transformer names it as
    // container.
    if (e == nullptr || e->element->type_name() != "DCConverterUnit" || contains(transformer_containers, unit)) return;
    // Several converters may share one unit; the insert succeeds only for the first of them, which
    // keeps it to one finding per unit.
    if (reported.emplace(unit, true).second)
      out.push_back(finding(kRule, unit, "A DCConverterUnit that contains CsConverter does not contain a PowerTransformer."));
  });
  return out;
}

// Step 30: a PATL type serves at most one limit of a class per limit set and
// is of infinite duration.
Violations patl_limit_count(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:LimitKind.patl-numberOfLimitType", "C:301:EQ:LimitKind.patl:numberOfLimitType",
                                  "OperationalLimitType", "OperationalLimitType.kind"};
  Groups<bool> types;  // PATL type -> infinite-duration flag
  for_each_record<OperationalLimitType>(d, "OperationalLimitType", [&](const std::string& id, const OperationalLimitType& t) {
    // Each PATL type is stored whether its flag is true or not. The key therefore answers whether
    // a type is PATL, and the value whether it is infinite.
    if (t.kind && is_patl(t.kind->value)) types[id] = is_true(t.is_infinite_duration);
  });
  // Without PATL types no limit can matter, and leaving here avoids rebuilding the block of every
  // limit.
  if (types.empty()) return {};
  struct Use {
    bool counted = false;
    bool repeated = false;
  };
  TextMap<Use> uses;
  TextSet seen;  // (type, set, limit class)
  for (std::string_view cls : {"ApparentPowerLimit", "ActivePowerLimit", "CurrentLimit"}) {
    for (const auto& id : d.ids_of(cls)) {
      auto refs = limit_refs(*d.entry(id).element);
      // Limits lacking a usable reference, and those whose type is not PATL, do not count.
      if (!refs || !types.contains(refs->first)) continue;
      Use& use = uses[refs->first];
      use.counted = true;
      // The limit class is part of the key. Two current limits of one type in one set are a
      // repeat, but a current limit and an active power limit side by side are not.
      if (!seen.emplace(joined_key({refs->first, refs->second, cls}), true).second) use.repeated = true;
    }
  }
  Violations out;
  for (const auto& [id, infinite] : types) {
    auto it = uses.find(id);
    // A PATL type that no limit uses is not reported, even if its duration is not infinite.
    if (it == uses.end()) continue;
    // Either cause is enough and both together still give one finding. The message shows only the
    // flag, so a printed true means that the repeat was the cause.
    if (it->second.repeated || !infinite)
      out.push_back(finding(kRule, id,
                            fill("Either there is more than one PATL defined for a given OperationalLimitSet or "
                                 "OperationalLimitType.isInfiniteDuration is not set to true for PATL type. The "
                                 "OperationalLimitType.isInfiniteDuration is: {}.",
                                 {infinite})));
  }
  return out;
}

// Step 31: a TC type has no duration and serves one limit per limit set.
Violations tc_duration(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:LimitKind.tc-duration", "C:301:EQ:LimitKind.tc:duration", "OperationalLimitType",
                                  "OperationalLimitType.kind"};
  Groups<double> types;  // TC type -> duration
  for_each_record<OperationalLimitType>(d, "OperationalLimitType", [&](const std::string& id, const OperationalLimitType& t) {
    // A missing duration is stored as 0 and so satisfies the rule. As in the PATL step, the key
    // also serves to recognise the type later.
    if (t.kind && is_tc(t.kind->value)) types[id] = or_zero(t.acceptable_duration);
  });
  if (types.empty()) return {};
  TextSet repeated_types;
  TextSet seen;  // (type, set)
  // Voltage limits are included here, whereas the PATL step counts only power and current limits.
  for (std::string_view cls : {"ApparentPowerLimit", "ActivePowerLimit", "CurrentLimit", "VoltageLimit"}) {
    for (const auto& id : d.ids_of(cls)) {
      auto refs = limit_refs(*d.entry(id).element);
      if (!refs || !types.contains(refs->first)) continue;
      // The class is left out of the key, so a current limit and a voltage limit of one type in
      // one set already count as a repeat. Two limits of that type in different sets do not.
      if (!seen.emplace(joined_key({refs->first, refs->second}), true).second) repeated_types.emplace(refs->first, true);
    }
  }
  Violations out;
  for (const auto& [id, duration] : types) {
    // Unlike the PATL step, this one does not ask whether any limit uses the type: a TC type with
    // a duration of 60 is reported even if nothing refers to it. A repeat is reported with a
    // duration of 0 as well.
    if (contains(repeated_types, id) || duration != 0)
      out.push_back(finding(kRule, id,
                            fill("Either OperationalLimitType.acceptableDuration is present and different than 0 or "
                                 "there is more than one limit with TC type. The OperationalLimitType.acceptableDuration "
                                 "is: {}.",
                                 {duration})));
  }
  return out;
}

}  // namespace vuduvuziradav::sparql::equipment::steps
