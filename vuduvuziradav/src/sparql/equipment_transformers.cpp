// Equipment rules about power transformers, their ends and tap changers.
#include <cmath>
#include <unordered_set>

#include "equipment_steps.hpp"

namespace vuduvuziradav::sparql::equipment::steps {

using namespace cimstructs;
using namespace model;

namespace {

// Gives nullptr when no entry has the id, so callers must test the result before reading the end.
// The steps that walk the groups of build_pt_ends hold only ids and come through here to reach the
// record; the step on remote control and the one on neutral voltage do the same with ids taken
// from references.
const PowerTransformerEnd* end_by_id(const CimDataset& d, std::string_view id) {
  const CimEntry* e = find_entry(d, id);
  return e ? e->element->as<PowerTransformerEnd>() : nullptr;
}

// Steps 8 and 9: a phase tap changer's xMin equals its end's reactance.
template <class Base, class... Rs>
void x_min_check(const CimDataset& d, std::string_view cls, const RuleText& rule, std::string_view tmpl,
                 Violations& out) {
  // Rs lists the record types accepted and Base is the type they are read through, so one body
  // serves both the linear step and the non-linear step with its three classes.
  for_each_record_of<Base, Rs...>(d, cls, [&](const std::string& id, const Base& tc) {
    // Without its own xMin or a reference to an end there is nothing to compare, so such a tap
    // changer passes silently. The test also has to come before both optionals are dereferenced
    // below.
    if (!tc.x_min || !tc.transformer_end) return;
    const auto* end = record_at<PowerTransformerEnd>(d, tc.transformer_end);
    if (end == nullptr) return;
    // An end without x is compared as 0. A tap changer with xMin 0.5 on such an end is reported as
    // 0 against 0.5, while xMin 0 passes.
    double x = or_zero(end->x);
    // The comparison is exact, with no tolerance: x 12.5 against xMin 12.50001 is a finding.
    // Writing it as a negated equality also reports a NaN on either side. The end's value goes
    // first because the templates name PowerTransformerEnd.x before xMin.
    if (!(*tc.x_min == x)) out.push_back(finding(rule, id, fill(tmpl, {x, *tc.x_min})));
  });
}

}  // namespace

// Step 4: end numbers are unique per transformer and end 1 is (one of) the
// highest-voltage windings.
Violations end_number_unique(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:TransformerEnd.endNumber-unique", "C:301:EQ:TransformerEnd.endNumber:unique",
                                  "PowerTransformer", "TransformerEnd.endNumber"};
  Violations out;
  // Each group pairs a transformer's key with the ids of its ends, and the seen numbers and
  // greatest voltage start afresh for each group. One transformer gives at most one finding in
  // this step.
  for (const auto& [key, ids] : build_pt_ends(d)) {
    std::unordered_set<std::int64_t> seen;
    bool repeated = false;
    // Starting below zero lets an end with voltage 0 replace the start value, so greatest stays at
    // -1 only if no end gave a voltage above that.
    double greatest = -1;
    std::int64_t greatest_end = 0;
    for (const auto& id : ids) {
      const auto* end = end_by_id(d, id);
      if (end == nullptr) continue;
      // A missing endNumber counts as 0, so two ends without a number are treated as a repeat,
      // just like two ends that both carry 2.
      std::int64_t number = end->end_number.value_or(0);
      if (!seen.insert(number).second) repeated = true;
      double u = or_zero(end->rated_u);
      // The strict comparison keeps the first of several equal voltages. With end 2 listed before
      // end 1, both at 400, greatest_end is 2, which is why ties need the second pass below.
      if (u > greatest) {
        greatest = u;
        greatest_end = number;
      }
    }
    // With repeated numbers "end 1" may mean more than one winding, so the voltage test is skipped
    // and only the repeat is reported.
    if (repeated) {
      out.push_back(finding(kRule, key, "The PowerTransformer has TransformerEnd.endNumber which is not unique."));
      continue;
    }
    // Stops when no end has a positive voltage, which covers both the -1 start value and ends that
    // are all 0, and when end 1 was already found to be the highest.
    if (!(greatest > 0) || greatest_end == 1) continue;
    bool end_one_ties = false;
    for (const auto& id : ids) {
      const auto* end = end_by_id(d, id);
      // Exact equality is enough because greatest was copied from one of these same values. Here a
      // missing endNumber does not match 1. Ends 1 and 2 at 400 and 400 tie and pass; at 110 and
      // 400 end 1 does not tie and the transformer is reported.
      if (end != nullptr && end->end_number == 1 && or_zero(end->rated_u) == greatest) end_one_ties = true;
    }
    if (!end_one_ties)
      out.push_back(finding(kRule, key, "The PowerTransformerEnd with endNumber 1 is not the highest voltage winding."));
  }
  return out;
}

// Step 5: an end's terminal belongs to the end's own transformer.
Violations end_terminal_consistency(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:PowerTransformerEnd-terminalConsistency",
                                  "C:301:EQ:PowerTransformerEnd:terminalConsistency", "PowerTransformerEnd",
                                  "TransformerEnd.Terminal"};
  Violations out;
  for_each_record<PowerTransformerEnd>(d, "PowerTransformerEnd", [&](const std::string& id, const PowerTransformerEnd& end) {
    // Both references are needed, one for the path through the terminal and one for the direct
    // path to the transformer. An end lacking either is left to other rules.
    if (!end.terminal || !end.power_transformer) return;
    const Terminal* t = record_at<Terminal>(d, end.terminal);
    // A terminal that cannot be found, or one without equipment, gives nothing to compare and so
    // no finding.
    if (t == nullptr || !t->conducting_equipment) return;
    // Both sides are stripped so that bare ids are compared rather than two spellings of a
    // reference. The equipment's class is not looked at, so a terminal on a different kind of
    // equipment is reported too.
    if (strip_ref(*t->conducting_equipment) != strip_ref(*end.power_transformer))
      out.push_back(finding(kRule, id,
                            "The Terminal referenced by TransformerEnd.Terminal points to a PowerTransformer which is "
                            "different than the referenced element via PowerTransformerEnd.PowerTransformer."));
  });
  return out;
}

// Step 7: a two-winding transformer carries its impedance on winding 1.
Violations second_winding_values(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:PowerTransformerEnd-secondWindingValues",
                                  "C:301:EQ:PowerTransformerEnd:secondWindingValues", "PowerTransformer",
                                  "PowerTransformerEnd-secondWindingValues"};
  Violations out;
  for (const auto& [key, ids] : build_pt_ends(d)) {
    // The number of ids in the group decides what counts as two-winding, including ids that
    // end_by_id later fails to resolve. Groups of any other size are left alone.
    if (ids.size() != 2) continue;
    for (const auto& id : ids) {
      const auto* end = end_by_id(d, id);
      // Only the end explicitly numbered 2 is examined; an end without a number is skipped, since
      // an empty optional never equals 2.
      if (end == nullptr || end->end_number != 2) continue;
      // Missing values become 0 and therefore pass. Winding 2 with only r = 0.5 gives one finding
      // showing R=0.5 and the other three as 0, filed under the transformer's key rather than the
      // end's id.
      double r = or_zero(end->r), r0 = or_zero(end->r0), x = or_zero(end->x), x0 = or_zero(end->x0);
      if (r != 0 || r0 != 0 || x != 0 || x0 != 0)
        out.push_back(finding(kRule, key,
                              fill("Non-zero values for the PowerTransformerEnd with TransformerEnd.endNumber=2 (R={}, "
                                   "R0={}, X={}, X0={}) for a two Terminal PowerTransformer.",
                                   {r, r0, x, x0})));
    }
  }
  return out;
}

// Step 8.
Violations linear_x_min(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:PhaseTapChangerLinear.xMin-valueRangePair",
                                  "C:301:EQ:PhaseTapChangerLinear.xMin:valueRangePair", "PhaseTapChangerLinear",
                                  "PhaseTapChangerLinear.xMin"};
  Violations out;
  // Base and the single accepted record type are the same here, as the linear changer has no
  // further classes to cover.
  x_min_check<PhaseTapChangerLinear, PhaseTapChangerLinear>(
      d, "PhaseTapChangerLinear", kRule,
      "Inconsistency between PowerTransformerEnd.x ({}) and PhaseTapChangerLinear.xMin ({}).", out);
  return out;
}

// Step 9.
Violations non_linear_x_min(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:PhaseTapChangerNonLinear.xMin-valueRangePair",
                                  "C:301:EQ:PhaseTapChangerNonLinear.xMin:valueRangePair", "PhaseTapChangerNonLinear",
                                  "PhaseTapChangerNonLinear.xMin"};
  Violations out;
  // The asymmetrical and symmetrical changers are read as PhaseTapChangerNonLinear, and each class
  // is looked up by its own name. The findings keep the rule's class and message for the
  // non-linear changer whichever class is visited, and they come out in the order of this list.
  for (std::string_view cls : {"PhaseTapChangerNonLinear", "PhaseTapChangerAsymmetrical", "PhaseTapChangerSymmetrical"}) {
    x_min_check<PhaseTapChangerNonLinear, PhaseTapChangerNonLinear, PhaseTapChangerAsymmetrical,
                PhaseTapChangerSymmetrical>(
        d, cls, kRule, "Inconsistency between PowerTransformerEnd.x ({}) and PhaseTapChangerNonLinear.xMin ({}).", out);
  }
  return out;
}

// Step 10: both windings of a two-winding transformer have one rated power.
Violations rated_s_two_winding(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:PowerTransformerEnd.ratedS-valueRange2winding",
                                  "C:301:EQ:PowerTransformerEnd.ratedS:valueRange2winding", "PowerTransformer",
                                  "PowerTransformerEnd.ratedS"};
  Violations out;
  for (const auto& [key, ids] : build_pt_ends(d)) {
    // Besides limiting the rule to two windings, this guard makes the ids[0] and ids[1] accesses
    // below valid.
    if (ids.size() != 2) continue;
    auto rated = [&](const std::string& id) {
      const auto* end = end_by_id(d, id);
      // An end that cannot be resolved and an end without ratedS both count as 0, so two ends
      // lacking a rating agree, while 0 against 250 is reported.
      return end ? or_zero(end->rated_s) : 0.0;
    };
    double s1 = rated(ids[0]), s2 = rated(ids[1]);
    // The equality is exact and does not depend on the order of the two ids. The negated form also
    // reports a NaN rating.
    if (!(s1 == s2))
      out.push_back(finding(kRule, key, fill("The RatedS value is different for a two-winding transformer. End 1: {}, End 2: {}.", {s1, s2})));
  }
  return out;
}

// Step 11: transformers take their voltages from their ends.
Violations transformer_base_voltage(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:PowerTransformer-associationNotUsed", "C:301:EQ:PowerTransformer:associationNotUsed",
                                  "PowerTransformer", "ConductingEquipment.BaseVoltage"};
  Violations out;
  for_each_record<PowerTransformer>(d, "PowerTransformer", [&](const std::string& id, const PowerTransformer& t) {
    // The mere presence of the reference is the finding; whether its target exists plays no part.
    if (t.base_voltage) out.push_back(finding(kRule, id, "The inherited association ConductingEquipment.BaseVoltage is used."));
  });
  return out;
}

// Step 12: only equivalent (aggregate) transformers may have negative resistance.
Violations end_r_negative(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:PowerTransformerEnd.r-valueRange", "C:301:EQ:PowerTransformerEnd.r:valueRange",
                                  "PowerTransformerEnd", "PowerTransformerEnd.r"};
  Violations out;
  for_each_record<PowerTransformerEnd>(d, "PowerTransformerEnd", [&](const std::string& id, const PowerTransformerEnd& end) {
    // A missing resistance and a resistance of exactly 0 both pass, so the lookup of the
    // transformer is made only for ends with a negative or NaN value.
    if (!end.r || *end.r >= 0) return;
    const auto* t = record_at<PowerTransformer>(d, end.power_transformer);
    // If the transformer cannot be found its aggregate flag is unknown, and the end is not
    // reported. An end with r = -0.2 is a finding only when its transformer is there and not
    // flagged as an aggregate.
    if (t != nullptr && !is_true(t->aggregate))
      out.push_back(finding(kRule, id, "The value is negative for a non-equivalent transformer."));
  });
  return out;
}

// Step 14: a tap changer with a control is a load tap changer.
Violations ltc_flag_control(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:TapChanger.ltcFlag-tapChangerControl", "C:301:EQ:TapChanger.ltcFlag:tapChangerControl",
                                  "TapChanger", "TapChanger.ltcFlag"};
  Violations out;
  // The names here choose which id lists are walked, while the types in the call below say which
  // records can be read as TapChanger. A further tap changer class has to be added in both places.
  for (std::string_view cls : {"RatioTapChanger", "PhaseTapChangerLinear", "PhaseTapChangerNonLinear",
                               "PhaseTapChangerTabular", "PhaseTapChangerAsymmetrical", "PhaseTapChangerSymmetrical"}) {
    for_each_record_of<TapChanger, RatioTapChanger, PhaseTapChangerLinear, PhaseTapChangerNonLinear,
                       PhaseTapChangerTabular, PhaseTapChangerAsymmetrical, PhaseTapChangerSymmetrical>(
        d, cls, [&](const std::string& id, const TapChanger& tc) {
          // The flag must be present and false. A tap changer that has a control but no ltcFlag at
          // all is not reported, so absence is not taken to mean false.
          if (tc.ltc_flag && !*tc.ltc_flag && tc.tap_changer_control)
            out.push_back(finding(kRule, id,
                                  "An artificial tap changer is used to simulate control behaviour in power flow "
                                  "(ltcFlag is false but TapChangerControl is present)."));
        });
  }
  return out;
}

// Step 18: the angle is a non-zero multiple of 30 degrees within +-150.
Violations winding_connection_angle(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:PhaseTapChangerAsymmetrical.windingConnectionAngle-valueRange",
                                  "C:301:EQ:PhaseTapChangerAsymmetrical.windingConnectionAngle:valueRange",
                                  "PhaseTapChangerAsymmetrical", "PhaseTapChangerAsymmetrical.windingConnectionAngle"};
  Violations out;
  for_each_record<PhaseTapChangerAsymmetrical>(d, "PhaseTapChangerAsymmetrical", [&](const std::string& id, const PhaseTapChangerAsymmetrical& tc) {
    if (!tc.winding_connection_angle) return;
    double a = *tc.winding_connection_angle;
    // The remainder below needs an integer, and in C++ a plain cast of a double outside the 64-bit
    // range is undefined, hence the conversion through saturating_trunc.
    std::int64_t t = saturating_trunc(a);
    // Every part is needed. For 30.5, t is 30 and passes the remainder and range tests, and only
    // the last comparison rejects the lost fraction. 0 is a multiple of 30 and needs its own test,
    // and 180 fails the range. For -150 the remainder is 0 as well, so negative angles work the
    // same way.
    bool ok = t % 30 == 0 && std::fabs(a) <= 150 && a != 0 && a == static_cast<double>(t);
    if (!ok)
      out.push_back(finding(kRule, id, "The value is not a multiple of 30 degrees in the range of -150 to 150 degrees (excluding 0)."));
  });
  return out;
}

// Step 19: every end has a positive rated voltage and end 1 the highest.
Violations end_rated_u(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:PowerTransformerEnd.ratedU-valueRange", "C:301:EQ:PowerTransformerEnd.ratedU:valueRange",
                                  "PowerTransformer", "PowerTransformerEnd.ratedU"};
  Violations out;
  for (const auto& [key, ids] : build_pt_ends(d)) {
    double highest = -1;
    bool end_one_seen = false;
    // Kept as an optional so that an end 1 without ratedU can be told apart from one whose voltage
    // is really 0.
    std::optional<double> end_one_u;
    for (const auto& id : ids) {
      const auto* end = end_by_id(d, id);
      if (end == nullptr) continue;
      double u = or_zero(end->rated_u);
      // A missing ratedU is reported like a zero or negative one and shows as 0 in the text. This
      // gives one finding per offending end, all under the transformer's key, so the message
      // carries the end's id to tell them apart.
      if (!end->rated_u || u <= 0)
        out.push_back(finding(kRule, key, fill("The PowerTransformerEnd {} has a non-positive ratedU ({}).", {end->id, u})));
      if (end->end_number == 1) {
        end_one_seen = true;
        // If several ends carry number 1, the last one in the group wins; repeated numbers are the
        // subject of end_number_unique.
        end_one_u = end->rated_u;
      }
      if (u > highest) highest = u;
    }
    // Strictly lower, so equal windings pass: 400 and 400 is fine, 110 on end 1 against 400 is
    // not. An end 1 without ratedU is not compared because the loop has already reported it. This
    // finding can come on top of those for single ends.
    if (end_one_seen && end_one_u && *end_one_u < highest)
      out.push_back(finding(kRule, key, "The high voltage side (endNumber=1) does not have the highest ratedU."));
  }
  return out;
}

// Step 21: transformers inside a DC converter unit are not tap-controlled.
Violations dc_converter_tap_control(const CimDataset& d) {
  static constexpr RuleText kRule{"equ:DCConverterUnit-tapChangerControl", "C:301:EQ:DCConverterUnit:tapChangerControl",
                                  "TapChanger", "TapChanger.TapChangerControl"};
  Violations out;
  for (std::string_view cls : {"RatioTapChanger", "PhaseTapChangerLinear", "PhaseTapChangerNonLinear",
                               "PhaseTapChangerTabular", "PhaseTapChangerAsymmetrical", "PhaseTapChangerSymmetrical"}) {
    // Ids are walked directly, not through for_each_record_of, because tap_changer_end below takes
    // the generic element and the typed view alone would not do.
    for (const auto& id : d.ids_of(cls)) {
      const CimElement& e = *d.entry(id).element;
      const TapChanger* tc = as_one_of<TapChanger, RatioTapChanger, PhaseTapChangerLinear, PhaseTapChangerNonLinear,
                                       PhaseTapChangerTabular, PhaseTapChangerAsymmetrical, PhaseTapChangerSymmetrical>(e);
      if (tc == nullptr || !tc->tap_changer_control) continue;
      // From here the path runs from tap changer to end, to transformer, to container. A missing
      // reference or record at any stage ends the check for this tap changer without a finding.
      const auto* end_ref = tap_changer_end(e);
      const auto* end = end_ref ? record_at<PowerTransformerEnd>(d, *end_ref) : nullptr;
      if (end == nullptr) continue;
      const auto* transformer = record_at<PowerTransformer>(d, end->power_transformer);
      if (transformer == nullptr || !transformer->equipment_container) continue;
      // The container may be of any class and only its type name matters, so it is fetched as a
      // plain entry instead of a typed record.
      const CimEntry* container = find_entry(d, strip_ref(*transformer->equipment_container));
      if (container != nullptr && container->element->type_name() == "DCConverterUnit")
        out.push_back(finding(kRule, id, "TapChangerControl is associated to a transformer contained in DCConverterUnit."));
    }
  }
  return out;
}

// Step 49: a reactive-power tap changer control regulates at the terminal of
// the end its tap changers sit on.
Violations remote_q_control(const CimDataset& d) {
  static constexpr RuleText kRule{"eq452:TapChangerControl-remoteQcontrol", "C:452:EQ:TapChangerControl:remoteQcontrol",
                                  "TapChangerControl", "RegulatingControl.Terminal"};
  // Maps a control's id to the ids of the ends its tap changers sit on. It must be filled
  // completely before the controls are visited, because the tap changers point to the control and
  // not the other way round.
  IdGroups ends_by_control;
  for_each_record<RatioTapChanger>(d, "RatioTapChanger", [&](const std::string&, const RatioTapChanger& tc) {
    if (tc.tap_changer_control && tc.transformer_end)
      ends_by_control[strip_ref(*tc.tap_changer_control)].emplace_back(strip_ref(*tc.transformer_end));
  });
  for_each_record<PhaseTapChangerAsymmetrical>(d, "PhaseTapChangerAsymmetrical", [&](const std::string&, const PhaseTapChangerAsymmetrical& tc) {
    if (tc.tap_changer_control && tc.transformer_end)
      ends_by_control[strip_ref(*tc.tap_changer_control)].emplace_back(strip_ref(*tc.transformer_end));
  });
  Violations out;
  for_each_record<TapChangerControl>(d, "TapChangerControl", [&](const std::string& id, const TapChangerControl& c) {
    // Only the ending of the mode is compared, so whatever prefix stands before reactivePower does
    // not matter. A control without a terminal has nothing to compare.
    if (!ends_with(text_of(c.mode), "reactivePower") || !c.terminal) return;
    std::string_view control_terminal = strip_ref(*c.terminal);
    const auto* ends = ends_by_control.find(id);
    // No group means that neither a ratio nor an asymmetrical phase tap changer with an end refers
    // to this control, so there is no end to check against.
    if (ends == nullptr) return;
    // Each end is judged on its own, so one control can be reported several times. If a ratio and
    // an asymmetrical changer share a control and an end, that end is listed twice and a mismatch
    // gives two findings.
    for (const auto& end_key : *ends) {
      const auto* end = end_by_id(d, end_key);
      if (end == nullptr || !end->terminal) continue;
      if (strip_ref(*end->terminal) != control_terminal)
        out.push_back(finding(kRule, id,
                              "TapChangerControl in reactivePower mode controls a Terminal not associated with its "
                              "PowerTransformerEnd."));
    }
  });
  return out;
}

// Step 51: winding 1 of a two-winding transformer has positive reactance; no
// end of a three-winding transformer has zero reactance.
Violations end_x_value(const CimDataset& d) {
  static constexpr RuleText kRule{"eq452:PowerTransformerEnd.x-value", "C:452:EQ:PowerTransformerEnd.x:value",
                                  "PowerTransformerEnd", "PowerTransformerEnd.x"};
  Violations out;
  for (const auto& [key, ids] : build_pt_ends(d)) {
    // The number of ends picks the test; groups of one, or of four and more, are not checked.
    // Unlike the other steps built on these groups, findings go under the end's own id.
    if (ids.size() == 2) {
      for (const auto& id : ids) {
        const auto* end = end_by_id(d, id);
        if (end == nullptr || end->end_number != 1) continue;
        // A missing reactance fails like 0 or a negative one, and the message then prints 0 in its
        // place.
        if (!end->x || *end->x <= 0)
          out.push_back(finding(kRule, id,
                                fill("PowerTransformerEnd.x ({}) for winding 1 of a two-winding transformer must be positive.",
                                     {or_zero(end->x)})));
      }
    } else if (ids.size() == 3) {
      // All three ends are tested whatever their numbers, but only for a zero or missing value. A
      // negative x such as -0.3 passes, as one branch of a three-winding star equivalent can come
      // out negative.
      for (const auto& id : ids) {
        const auto* end = end_by_id(d, id);
        if (end != nullptr && (!end->x || *end->x == 0))
          out.push_back(finding(kRule, id, "PowerTransformerEnd.x cannot be zero for a three-winding transformer."));
      }
    }
  }
  return out;
}

// Step 58: a tap changer's neutral voltage is its end's rated voltage.
Violations neutral_u(const CimDataset& d) {
  // The class is left empty because the rule covers several tap changer classes; check passes the
  // visited class to finding instead.
  static constexpr RuleText kRule{"eq600:TapChanger.neutralU-valueRangePair", "C:600:EQ:TapChanger.neutralU:ValueRangePair",
                                  "", "TapChanger.neutralU"};
  Violations out;
  auto check = [&](const std::string& id, std::string_view end_key, std::string_view cls, double neutral) {
    const auto* end = end_by_id(d, end_key);
    if (end == nullptr) return;
    double rated = or_zero(end->rated_u);
    // The tolerance is absolute: 110.0000005 against 110 passes, 110.1 does not. An end without
    // ratedU is compared as 0, so a neutralU of 110 on it is reported.
    if (std::fabs(neutral - rated) > 0.000001)
      out.push_back(finding(kRule, id,
                            fill("TapChanger.neutralU ({}) is not equal to PowerTransformerEnd.ratedU ({}).", {neutral, rated}),
                            cls));
  };
  // R appears in no parameter and cannot be deduced, so each call below names it explicitly next
  // to the matching class name. The two must agree, since cls selects the ids and R the type they
  // are read as.
  auto visit = [&]<class R>(std::string_view cls) {
    for_each_record<R>(d, cls, [&](const std::string& id, const R& tc) {
      if (tc.neutral_u && tc.transformer_end) check(id, strip_ref(*tc.transformer_end), cls, *tc.neutral_u);
    });
  };
  visit.template operator()<RatioTapChanger>("RatioTapChanger");
  visit.template operator()<PhaseTapChangerAsymmetrical>("PhaseTapChangerAsymmetrical");
  visit.template operator()<PhaseTapChangerLinear>("PhaseTapChangerLinear");
  visit.template operator()<PhaseTapChangerSymmetrical>("PhaseTapChangerSymmetrical");
  visit.template operator()<PhaseTapChangerTabular>("PhaseTapChangerTabular");
  return out;
}

}  // namespace vuduvuziradav::sparql::equipment::steps
