// Hand-written rules of the Dynamics profile: parameters of machine,
// excitation-system, stabiliser, governor and static load models whose allowed
// values depend on another parameter or on the model kind, and the machine
// models that excitation systems, governors and mechanical loads refer to.
// Every rule here reads the visited object alone; those of
// dynamics_references.cpp follow its references.
//
// The governors' MW base is compared with the machine's rating, which is
// Equipment data: that rule (check_turbine_governor_mbase) runs once on the
// merged model, not here.
#include <span>
#include <string>
#include <string_view>

#include "dynamics_steps.hpp"

namespace vuduvuziradav::sparql::dynamics {

using namespace cimstructs;
using namespace model;

using Num = std::optional<double>;

// The parameters do not follow the field order of Violation: name comes third here but fills the
// seventh field, and message fills the fifth. Several neighbouring parameters are string views, so
// swapped arguments compile without complaint; check the order at each new call.
Violation dyn_viol(std::string_view object_id, std::string_view rule_id, std::string_view name,
                   std::string_view class_, std::string_view property, std::string message) {
  // The views are copied into strings of their own, so a finding does not depend on the buffers it
  // was built from. The message is taken by value and moved in.
  return Violation{std::string(object_id), std::string(rule_id), std::string(class_), std::string(property),
                   std::move(message),     "sh:Violation",        std::string(name),   ""};
}

namespace {

// The tests below follow IEEE comparisons: a NaN is neither 0 nor ordered.
bool unset_or_zero(const Num& v) { return !v || *v == 0.0; }
// Not the negation of positive(): for a NaN both are false. A NaN parameter therefore gives no
// finding in the rules that use this test, while an absent one counts as a breach.
bool unset_or_not_positive(const Num& v) { return !v || *v <= 0.0; }
// Used for conditions, so an absent or NaN condition switches its rule off.
bool positive(const Num& v) { return v && *v > 0.0; }

// ------------------------------------------------ time-constant machine model

// Which parameters a model type and rotor type needs (given, not 0) and which
// it must leave at 0.
Violations machine_model_types(const CimDataset& d) {
  using M = SynchronousMachineTimeConstantReactance;
  // kAny leaves a parameter unjudged, kGiven is breached by an absent or 0 value, and kZero is
  // breached when provided() holds. kAny has to stay first: a table row with too few entries is
  // filled up with the value 0, which is kAny.
  enum Test { kAny, kGiven, kZero };
  // The position in this array is the column of Case::tests. Inserting or moving a member means
  // changing the same column in each row of kCases; a row left too short still compiles.
  static constexpr Num M::*kMembers[] = {&M::saturation_factor,          &M::saturation_factor120,
                                         &M::saturation_factor_q_axis,   &M::saturation_factor120q_axis,
                                         &M::x_quad_trans,               &M::tpqo,
                                         &M::stator_resistance};
  // Model and rotor are compared as whole strings, kind prefix included.
  struct Case {
    std::string_view model, rotor;
    Test tests[std::size(kMembers)];
    std::string_view rule_id, name, message;
  };
  // The pairs of model and rotor are distinct, so at most one row applies to an object. Pairs
  // without a row, such as subtransientSimplified with salientPole, are not judged. For
  // subtransient with roundRotor the first six members must be given and stator_resistance is
  // free.
  static constexpr Case kCases[] = {
      {"SynchronousMachineModelKind.subtransient",
       "RotorKind.roundRotor",
       {kGiven, kGiven, kGiven, kGiven, kGiven, kGiven, kAny},
       "dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientRoundRotor",
       "C:457:DY:RotatingMachineDynamics:modelType-SubtransientRoundRotor",
       "Missing attributes or default values not provided according to 61970-457 Annex A (subtransient/roundRotor)."},
      {"SynchronousMachineModelKind.subtransient",
       "RotorKind.salientPole",
       {kAny, kAny, kZero, kZero, kAny, kAny, kAny},
       "dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientSalientPole",
       "C:457:DY:RotatingMachineDynamics:modelType-SubtransientSalientPole",
       "Missing attributes or default values not provided according to 61970-457 Annex A (subtransient/salientPole)."},
      {"SynchronousMachineModelKind.subtransientSimplified",
       "RotorKind.roundRotor",
       {kAny, kAny, kZero, kZero, kAny, kAny, kZero},
       "dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientRoundRotorSimplified",
       "C:457:DY:RotatingMachineDynamics:modelType-SubtransientRoundRotorSimplified",
       "Missing attributes or default values not provided according to 61970-457 Annex A "
       "(subtransientSimplified/roundRotor)."},
  };
  Violations out;
  for_each_record<M>(d, M::kTypeName, [&](const std::string& id, const M& m) {
    // Both kinds are needed to choose a row, so an object lacking either one gets no finding from
    // this rule.
    if (!m.model_type || !m.rotor_type) return;
    for (const Case& c : kCases) {
      if (m.model_type->value != c.model || m.rotor_type->value != c.rotor) continue;
      // Breaches are gathered over all members before reporting, so an object gets one finding
      // however many of its parameters fail.
      bool breach = false;
      for (std::size_t i = 0; i < std::size(kMembers); ++i) {
        const Num& v = m.*kMembers[i];
        // For example, a subtransient roundRotor machine with tpqo = 0 breaches kGiven, while the
        // same value on a salientPole machine meets kAny and passes. A NaN passes kGiven, since it
        // is neither absent nor equal to 0.
        breach |= (c.tests[i] == kGiven && unset_or_zero(v)) || (c.tests[i] == kZero && provided(v));
      }
      if (breach)
        out.push_back(dyn_viol(id, c.rule_id, c.name, M::kTypeName, "SynchronousMachineTimeConstantReactance.modelType",
                               std::string(c.message)));
      // Leaves the visit of this object only; the walk goes on with the next record. No later row
      // could match, as the pairs are distinct.
      return;
    }
  });
  return out;
}

// --------------------------------------------------------- excitation systems

// A gain that must stay positive while its integral partner is 0 (or absent).
template <class R>
void positive_while_integral_zero(const CimDataset& d, Num R::*integral, Num R::*proportional, std::string_view rule_id,
                                  std::string_view name, std::string_view property, std::string_view message,
                                  Violations& out) {
  // The member pointers choose the two fields, so one body serves each class that has such a pair.
  // The caller's list is extended, which keeps findings in the order of the calls.
  for_each_record<R>(d, R::kTypeName, [&](const std::string& id, const R& r) {
    // With integral 0 and proportional -1 there is a finding; with integral 5 and proportional -1
    // there is none. A negative integral is not 0 and so also switches the rule off.
    if (unset_or_zero(r.*integral) && unset_or_not_positive(r.*proportional))
      out.push_back(dyn_viol(id, rule_id, name, R::kTypeName, property, std::string(message)));
  });
}

// A parameter that must be positive while another one is.
template <class R>
void positive_while_positive(const CimDataset& d, Num R::*condition, Num R::*tested, std::string_view rule_id,
                             std::string_view name, std::string_view property, std::string_view message,
                             Violations& out) {
  for_each_record<R>(d, R::kTypeName, [&](const std::string& id, const R& r) {
    // With a condition of 2 and the tested parameter absent or 0 there is a finding. A condition
    // of 0 or below asks nothing of the tested parameter.
    if (positive(r.*condition) && unset_or_not_positive(r.*tested))
      out.push_back(dyn_viol(id, rule_id, name, R::kTypeName, property, std::string(message)));
  });
}

// The steps write to one list, so their order here is the order of the findings: moving a block
// changes the report but not what is found.
Violations excitation_system_parameters(const CimDataset& d) {
  Violations out;
  // The integral gain goes first and the proportional one second. Both pointers have the same
  // type, so swapping them would compile and test the wrong field.
  positive_while_integral_zero<ExcAC8B>(d, &ExcAC8B::kir, &ExcAC8B::kpr, "dyu:ExcAC8B.kpr-valueRange",
                                        "C:302:DY:ExcAC8B.kpr:valueRange", "ExcAC8B.kpr",
                                        "The value negative or zero when ExcAC8B.kir = 0.", out);
  positive_while_integral_zero<ExcIEEEAC8B>(d, &ExcIEEEAC8B::kir, &ExcIEEEAC8B::kpr, "dyu:ExcIEEEAC8B.kpr-valueRange",
                                            "C:302:DY:ExcIEEEAC8B.kpr:valueRange", "ExcIEEEAC8B.kpr",
                                            "The value negative or zero when ExcIEEEAC8B.kir = 0.", out);
  // Both gain pairs of one object are judged together, kpa first.
  for_each_record<ExcIEEEAC7B>(d, "ExcIEEEAC7B", [&](const std::string& id, const ExcIEEEAC7B& e) {
    // The shared template is not used for this class because it walks the records once for each
    // pair: two calls would list the kpa findings of all objects before the first kpr finding.
    if (unset_or_zero(e.kia) && unset_or_not_positive(e.kpa))
      out.push_back(dyn_viol(id, "dyu:ExcIEEEAC7B.kpa-valueRange", "C:302:DY:ExcIEEEAC7B.kpa:valueRange",
                             "ExcIEEEAC7B", "ExcIEEEAC7B.kpa", "The value negative or zero when ExcIEEEAC7B.kia = 0."));
    // Independent of the test above, so one object can give two findings, as when all four gains
    // are absent.
    if (unset_or_zero(e.kir) && unset_or_not_positive(e.kpr))
      out.push_back(dyn_viol(id, "dyu:ExcIEEEAC7B.kpr-valueRange", "C:302:DY:ExcIEEEAC7B.kpr:valueRange",
                             "ExcIEEEAC7B", "ExcIEEEAC7B.kpr", "The value negative or zero when ExcIEEEAC7B.kir = 0."));
  });
  for_each_record<ExcBBC>(d, "ExcBBC", [&](const std::string& id, const ExcBBC& e) {
    // An absent k is reported like a 0, with the same message. Negative values pass, for only 0 is
    // excluded here.
    if (unset_or_zero(e.k))
      out.push_back(
          dyn_viol(id, "dyu:ExcBBC.k-valueRange", "C:302:DY:ExcBBC.k:valueRange", "ExcBBC", "ExcBBC.k", "The value is 0."));
  });
  // The condition comes before the tested parameter: kd = 1 with td = 0 is reported on td, while
  // kd = 0 leaves td free.
  positive_while_positive<ExcIEEEDC4B>(d, &ExcIEEEDC4B::kd, &ExcIEEEDC4B::td, "dyu:ExcIEEEDC4B.td-valueRange",
                                       "C:302:DY:ExcIEEEDC4B.td:valueRange", "ExcIEEEDC4B.td",
                                       "The value negative or zero when ExcIEEEDC4B.kd > 0.", out);
  positive_while_positive<ExcSEXS>(d, &ExcSEXS::tc, &ExcSEXS::kc, "dyu:ExcSEXS.kc-valueRange",
                                   "C:302:DY:ExcSEXS.kc:valueRange", "ExcSEXS.kc",
                                   "The value negative or zero when ExcSEXS.tc > 0.", out);
  return out;
}

// Stabilisers fed by two signals need two different ones.
Violations stabiliser_input_signals(const CimDataset& d) {
  Violations out;
  // The lambda is generic because the listed classes are unrelated types here; a class added to
  // the list must have both input signal members. The class name becomes part of the rule id, as
  // in "dyu:Pss2ST-inputSignals".
  auto test = [&](std::string_view cls, const std::string& id, const auto& p) {
    // Both signals must be given before they are compared, so two absent signals do not count as
    // equal.
    if (p.input_signal1type && p.input_signal2type && p.input_signal1type->value == p.input_signal2type->value)
      out.push_back(dyn_viol(id, std::string("dyu:") + std::string(cls) + "-inputSignals",
                             std::string("C:302:DY:") + std::string(cls) + ":inputSignals", cls,
                             std::string(cls) + ".inputSignal1Type",
                             "Input signal #1 and input signal #2 are not different."));
  };
  for_each_record_in(d, RecordList<Pss2ST, PssWECC>{}, test);
  return out;
}

// ------------------------------------------------------------------ GovHydro4

Violations gov_hydro4_models(const CimDataset& d) {
  // Keeps the attribute's name next to its member pointer, since the name ends up in the rule id,
  // the property and the message of the finding.
  struct Param {
    std::string_view name;
    Num GovHydro4::*member;
  };
  static constexpr Param kBlades[] = {{"bmax", &GovHydro4::bmax}, {"bgv0", &GovHydro4::bgv0},
                                      {"bgv1", &GovHydro4::bgv1}, {"bgv2", &GovHydro4::bgv2},
                                      {"bgv3", &GovHydro4::bgv3}, {"bgv4", &GovHydro4::bgv4},
                                      {"bgv5", &GovHydro4::bgv5}};
  // The order carries meaning: the gates test compares each entry with the one before it, and
  // expects gv5 at the end, where the loop leaves it to a test of its own.
  static constexpr Param kGates[] = {{"gv0", &GovHydro4::gv0}, {"gv1", &GovHydro4::gv1}, {"gv2", &GovHydro4::gv2},
                                     {"gv3", &GovHydro4::gv3}, {"gv4", &GovHydro4::gv4}, {"gv5", &GovHydro4::gv5}};
  // Read for the simple model only; the other kinds put no condition on these values.
  static constexpr Param kPowers[] = {{"pgv0", &GovHydro4::pgv0}, {"pgv1", &GovHydro4::pgv1},
                                      {"pgv2", &GovHydro4::pgv2}, {"pgv3", &GovHydro4::pgv3},
                                      {"pgv4", &GovHydro4::pgv4}, {"pgv5", &GovHydro4::pgv5}};
  Violations out;
  // Builds the ids from the parameter name: "gv2" gives "dyu:GovHydro4.gv2-valueRange".
  auto report = [&](const std::string& id, std::string_view param, std::string message) {
    const std::string p(param);
    out.push_back(dyn_viol(id, "dyu:GovHydro4." + p + "-valueRange", "C:302:DY:GovHydro4." + p + ":valueRange",
                           "GovHydro4", "GovHydro4." + p, std::move(message)));
  };
  // Gate positions rise strictly, and the last stays below 1.
  auto gates = [&](const std::string& id, const GovHydro4& g) {
    // With six gates i runs from 1 to 4, so gv0 serves only as a lower bound and gv5 is left out.
    // For gv0 to gv3 of 0, 0.2, 0.2 and 0.5 only gv2 is reported, because equal values breach the
    // rule.
    for (std::size_t i = 1; i + 1 < std::size(kGates); ++i) {
      if (or_zero(g.*kGates[i].member) <= or_zero(g.*kGates[i - 1].member))
        report(id, kGates[i].name,
               fill("The value is not greater than GovHydro4.{} when GovHydro4.model is francisPelton or kaplan.",
                    {kGates[i - 1].name}));
    }
    const double gv5 = or_zero(g.gv5);
    // Two conditions share one finding: gv4 = 0.9 with gv5 = 1.0 is reported for reaching 1, and
    // with gv5 = 0.9 for not rising above gv4.
    if (gv5 >= 1.0 || gv5 <= or_zero(g.gv4))
      report(id, "gv5",
             "The value is either not greater than GovHydro4.gv4 or it is not less than 1 when GovHydro4.model is "
             "francisPelton or kaplan.");
  };
  for_each_record<GovHydro4>(d, "GovHydro4", [&](const std::string& id, const GovHydro4& g) {
    // The model kind decides which rules apply, so an object without one is not judged, and
    // neither is one whose kind matches none of the branches below.
    if (!g.model) return;
    const std::string_view model = g.model->value;
    if (model == "GovHydro4ModelKind.simple") {
      for (const auto& list : {std::span<const Param>(kBlades), std::span<const Param>(kGates),
                               std::span<const Param>(kPowers)})
        for (const Param& p : list)
          if (or_zero(g.*p.member) != 0.0) report(id, p.name, "The value is not 0 when GovHydro4.model is simple.");
    } else if (model == "GovHydro4ModelKind.francisPelton") {
      // Each blade parameter that is not 0 gets its own finding, unlike the table rules for
      // machines and static loads, which give one for the whole object.
      for (const Param& p : kBlades)
        if (or_zero(g.*p.member) != 0.0)
          report(id, p.name, "The value is not 0 when GovHydro4.model is francisPelton.");
      gates(id, g);
    } else if (model == "GovHydro4ModelKind.kaplan") {
      // Kaplan models may carry blade values, so only the gate positions are judged.
      gates(id, g);
    }
  });
  return out;
}

// ----------------------------------------------------------------- LoadStatic

// Coefficients a static load model type does not use must be 0.
Violations static_load_model_types(const CimDataset& d) {
  using L = LoadStatic;
  // The rows below hold spans that point into these arrays without owning them; static storage
  // keeps the arrays valid as long as the table, which is static too.
  static constexpr Num L::*kExponents[] = {&L::ep1, &L::ep2, &L::ep3, &L::eq1, &L::eq2, &L::eq3};
  // Only this list holds kpf and kqf, so those two are judged for constantZ alone.
  static constexpr Num L::*kAll[] = {&L::ep1, &L::ep2, &L::ep3, &L::eq1, &L::eq2, &L::eq3, &L::kp1, &L::kp2,
                                     &L::kp3, &L::kp4, &L::kpf, &L::kq1, &L::kq2, &L::kq3, &L::kq4, &L::kqf};
  static constexpr Num L::*kFourth[] = {&L::kp4, &L::kq4};
  // Equal to kExponents and kFourth together, written out because a span needs one contiguous
  // array. A change to either of those lists does not reach this one.
  static constexpr Num L::*kZip1[] = {&L::ep1, &L::ep2, &L::ep3, &L::eq1, &L::eq2, &L::eq3, &L::kp4, &L::kq4};
  struct Row {
    std::string_view kind;
    std::span<Num L::* const> unused;
    std::string_view rule_id, name, message;
  };
  // Each kind appears once. A kind without a row gives no finding, whatever coefficients the
  // object carries.
  static constexpr Row kRows[] = {
      {"StaticLoadModelKind.constantZ", kAll, "dyu:LoadStatic.staticLoadModelType-constantZ",
       "C:302:DY:StaticLoadModelKind.constantZ:requiredAttributes",
       "The load is represented as a constant impedance but other properties (attributes) are defined."},
      {"StaticLoadModelKind.exponential", kFourth, "dyu:LoadStatic.staticLoadModelType-exponental",
       "C:302:DY:StaticLoadModelKind.exponential:requiredAttributes",
       "Unnecessary properties defined for exponential model type (kp4/kq4)."},
      {"StaticLoadModelKind.zIP1", kZip1, "dyu:LoadStatic.staticLoadModelType-zIP1",
       "C:302:DY:StaticLoadModelKind.zIP1:requiredAttributes", "Unnecessary properties defined for zIP1 model type."},
      {"StaticLoadModelKind.zIP2", kExponents, "dyu:LoadStatic.staticLoadModelType-zIP2",
       "C:302:DY:StaticLoadModelKind.zIP2:requiredAttributes", "Unnecessary properties defined for zIP2 model type."},
  };
  Violations out;
  for_each_record<L>(d, "LoadStatic", [&](const std::string& id, const L& l) {
    // Without a type there is no telling which coefficients are unused, so the object is skipped.
    if (!l.static_load_model_type) return;
    for (const Row& row : kRows) {
      if (l.static_load_model_type->value != row.kind) continue;
      // One finding covers the object even if several unused coefficients are provided, and it
      // names the type attribute rather than the coefficients.
      bool used = false;
      for (auto member : row.unused) used |= provided(l.*member);
      if (used)
        out.push_back(
            dyn_viol(id, row.rule_id, row.name, "LoadStatic", "LoadStatic.staticLoadModelType", std::string(row.message)));
      return;
    }
  });
  return out;
}

// ------------------------------------------------------------ saturation data

using SaturationClasses =
    RecordList<SynchronousMachineTimeConstantReactance, SynchronousMachineEquivalentCircuit,
               SynchronousMachineSimplified, SynchronousMachineUserDefined, AsynchronousMachineEquivalentCircuit,
               AsynchronousMachineTimeConstantReactance, AsynchronousMachineUserDefined>;

// The factor at 1.2 pu voltage cannot be below the one at 1.0 pu.
Violations saturation_factor_order(const CimDataset& d) {
  Violations out;
  for_each_record_in(d, SaturationClasses{}, [&](std::string_view cls, const std::string& id, const auto& m) {
    // Both factors must be given, since an absent one cannot be ordered. Factors of 0.1 and 0.08
    // are reported, 0.1 and 0.1 pass, and a NaN in either passes.
    if (m.saturation_factor && m.saturation_factor120 && *m.saturation_factor120 < *m.saturation_factor)
      out.push_back(dyn_viol(id, "dyu:RotatingMachineDynamics.saturationFactor120-valueRange",
                             "C:302:DY:RotatingMachineDynamics.saturationFactor120:valueRange", cls,
                             "RotatingMachineDynamics.saturationFactor120",
                             "The value is less than RotatingMachineDynamics.saturationFactor."));
  });
  return out;
}

// These objects also go through saturation_factor_order, so one with factors 0.3 and 0.2 can show
// up under both rules.
Violations simplified_machine_saturation(const CimDataset& d) {
  Violations out;
  for_each_record<SynchronousMachineSimplified>(
      d, "SynchronousMachineSimplified", [&](const std::string& id, const SynchronousMachineSimplified& m) {
        // Either factor is enough, and both together still give one finding. It is filed under
        // rdf:type because it concerns the class and not one attribute.
        if (provided(m.saturation_factor) || provided(m.saturation_factor120))
          out.push_back(dyn_viol(id, "dyu:SynchronousMachineSimplified-requiredAttributes",
                                 "C:302:DY:SynchronousMachineSimplified:requiredAttributes",
                                 "SynchronousMachineSimplified", "rdf:type",
                                 "Saturation related attributes are not needed for SynchronousMachineSimplified."));
      });
  return out;
}

Violations gov_steam_fv3_t5(const CimDataset& d) {
  Violations out;
  for_each_record<GovSteamFV3>(d, "GovSteamFV3", [&](const std::string& id, const GovSteamFV3& g) {
    // Zero and an absent value pass; -0.1 is reported.
    if (g.t5 && *g.t5 < 0.0)
      out.push_back(dyn_viol(id, "dyu:GovSteamFV3.t5-valueRange", "C:302:DY:GovSteamFV3.t5:valueRange", "GovSteamFV3",
                             "GovSteamFV3.t5", "The value is negative."));
  });
  return out;
}

}  // namespace

Violations validate(const CimDataset& d) {
  // Looks up the referenced machine model in d itself. When d does not hold the target, the
  // reference gives no finding, so the result depends on which data was loaded.
  Violations out = check_excitation_system_smd(d);
  append(out, machine_model_types(d));
  // The MW-base rule reads Equipment ratings: see check_turbine_governor_mbase.
  append(out, excitation_system_parameters(d));
  append(out, stabiliser_input_signals(d));
  append(out, gov_hydro4_models(d));
  append(out, static_load_model_types(d));
  append(out, saturation_factor_order(d));
  append(out, simplified_machine_saturation(d));
  append(out, gov_steam_fv3_t5(d));
  // Tests only whether a reference to a machine model is present, not whether its target exists,
  // so it gives the same answer on a single file as on a merged model.
  append(out, check_dynamics_associations(d));
  return out;
}

}  // namespace vuduvuziradav::sparql::dynamics
