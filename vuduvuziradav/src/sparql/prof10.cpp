// Header dependencies: every model file names, through Model.DependentOn, the
// profiles its own profile builds on, and nothing it may not depend on.
#include <algorithm>
#include <initializer_list>

#include "cimstructs/convert.hpp"
#include "cimstructs/profile_meta.hpp"
#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::prof10 {

using namespace cimstructs;
using namespace model;

namespace {

// The rules weigh this marker differently: SV, SSH, DY and TP accept it only when no header in the
// dataset carries the needed profile, while the others accept it outright.
constexpr std::string_view kExternal = "external";

std::string_view iri(std::string_view short_name) { return profile_uri(short_name).value_or(std::string_view()); }

// Yields null for a record of neither header class, so callers use it as the type test as well as
// the cast.
const Model* header_record(const CimElement& e) { return as_one_of<Model, FullModel, DifferenceModel>(e); }

// The first non-blank profile of a header, trimmed; none when all are blank.
std::optional<std::string_view> first_profile(const Model& m) {
  for (const auto& p : m.profile) {
    std::string_view t = trim_ws(p);
    if (!t.empty()) return t;
  }
  return std::nullopt;
}

// Compares only the first non-blank profile of each header, of either header class. A header
// listing EQ and then SC counts as EQ here, and a search for SC passes it by.
bool dataset_has_profile(const CimDataset& d, std::string_view profile_iri) {
  for (std::string_view cls : {"FullModel", "DifferenceModel"}) {
    for (const auto& id : d.ids_of(cls)) {
      const Model* m = header_record(*d.entry(id).element);
      if (m == nullptr) continue;
      if (auto first = first_profile(*m); first && *first == profile_iri) return true;
    }
  }
  return false;
}

// One text per dependency: the first profile of the header it names, "" for a
// header without one, "external" for anything that is not a header here.
std::vector<std::string> dependent_on_profiles(const CimDataset& d, const std::vector<MridRef>& refs) {
  // Keeps one entry per reference, duplicates included, so an empty result means exactly that the
  // header names no dependency. The rules in validate rely on that.
  std::vector<std::string> out;
  out.reserve(refs.size());
  for (const auto& ref : refs) {
    const CimEntry* e = find_entry(d, strip_ref(ref.value));
    const Model* m = e ? header_record(*e->element) : nullptr;
    if (m == nullptr) out.emplace_back(kExternal);
    else out.emplace_back(first_profile(*m).value_or(std::string_view()));
  }
  return out;
}

Violation prof10_violation(std::string_view id, std::string_view rule_id, std::string_view message,
                           std::string_view severity) {
  // Built on each call because the rule id and severity vary with the profile, while the other
  // texts are shared by all PROF10 findings.
  const RuleText rule{rule_id, "C:600:ALL:NA:PROF10", "FullModel", "Model.DependentOn", severity,
                      "CGMES instance file (distribution) dependency shall be declared by md:Model.DependentOn in "
                      "the header according to Figure 1 and the associated rules."};
  return finding(rule, id, std::string(message));
}

bool has(const std::vector<std::string>& deps, std::string_view text) {
  return std::find(deps.begin(), deps.end(), text) != deps.end();
}

// Every dependency is one of the allowed profiles or external.
bool all_allowed(const std::vector<std::string>& deps, std::initializer_list<std::string_view> allowed) {
  // An empty list passes, as std::all_of is true on an empty range. GL and DL rely on this to
  // allow a header without dependencies; SC and OP test for emptiness first.
  return std::all_of(deps.begin(), deps.end(), [&](const std::string& dep) {
    if (dep == kExternal) return true;
    for (auto a : allowed)
      if (dep == iri(a)) return true;
    return false;
  });
}

}  // namespace

// Judges each FullModel by its first profile and adds at most one finding for it. DifferenceModel
// headers are not judged themselves, but they still count as dependency targets and as proof that
// a profile is present.
Violations validate(const CimDataset& d) {
  struct Rule {
    std::string_view profile;
    std::string_view rule_id;
  };
  static constexpr Rule kRules[] = {{"SV", "prof10:PROF10-SV"}, {"SSH", "prof10:PROF10-SSH"}, {"TP", "prof10:PROF10-TP"},
                                    {"DY", "prof10:PROF10-DY"}, {"SC", "prof10:PROF10-SC"},   {"OP", "prof10:PROF10-OP"},
                                    {"GL", "prof10:PROF10-GL"}, {"DL", "prof10:PROF10-DL"},   {"EQ", "prof10:PROF10-EQ"}};
  Violations out;
  for_each_record<FullModel>(d, "FullModel", [&](const std::string& id, const FullModel& m) {
    auto first = first_profile(m);
    if (!first) return;
    const Rule* rule = nullptr;
    // A short name without a URI gives an empty text, which cannot match because first_profile
    // never returns one.
    for (const auto& r : kRules)
      if (*first == iri(r.profile)) rule = &r;
    if (rule == nullptr) return;
    const auto deps = dependent_on_profiles(d, m.dependent_on);
    const std::string_view p = rule->profile;
    auto requires_profile = [&](std::string_view needed) {
      // An unresolved dependency gets the benefit of the doubt only if the needed profile is
      // absent from the dataset. For SV with a single external reference, the test passes when no
      // TP header is loaded and fails when one is, since the reference should then have resolved
      // to it.
      if (deps.empty()) return false;
      if (has(deps, iri(needed))) return true;
      return has(deps, kExternal) && !dataset_has_profile(d, iri(needed));
    };
    bool ok = true;
    // The first four profiles need one particular dependency and tolerate extra ones; SC, OP, GL
    // and DL instead restrict every dependency to a list. EQ is met by one boundary or external
    // reference, whatever else it names.
    if (p == "SV") ok = requires_profile("TP");
    else if (p == "SSH" || p == "DY") ok = requires_profile("EQ");
    else if (p == "TP") ok = requires_profile("SSH");
    else if (p == "SC") ok = !deps.empty() && all_allowed(deps, {"EQ", "EQBD", "OP"});
    else if (p == "OP") ok = !deps.empty() && all_allowed(deps, {"EQ", "EQBD", "SC"});
    else if (p == "GL") ok = all_allowed(deps, {"EQ", "EQBD", "OP", "SC"});
    else if (p == "DL") ok = all_allowed(deps, {"EQ", "DY", "TP", "OP", "SC"});
    else if (p == "EQ") ok = has(deps, iri("EQBD")) || has(deps, kExternal);
    if (ok) return;
    if (p == "EQ")
      out.push_back(prof10_violation(id, rule->rule_id,
                                     "The EQ does not have reference to EQBD. The file header dependencies cardinalities "
                                     "and types for EQ profile are not according to PROF10.",
                                     "sh:Info"));
    else
      out.push_back(prof10_violation(id, rule->rule_id,
                                     fill("The file header dependencies cardinalities and types for {} profile are not "
                                          "according to PROF10.",
                                          {p}),
                                     "sh:Violation"));
  });
  return out;
}

}  // namespace vuduvuziradav::sparql::prof10
