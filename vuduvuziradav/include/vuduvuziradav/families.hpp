// The check families of the generated constraint sets. A generated check is
// one call of one of these templates with its constants; the skeleton (visit
// the class's objects in type_index order, skip other records, one finding
// per breach) lives here once.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cimdecoder/dataset.hpp"
#include "vuduvuziradav/helpers.hpp"
#include "vuduvuziradav/violation.hpp"

namespace vuduvuziradav::fam {

using cimdecoder::CimDataset;
using cimdecoder::CimEntry;
using cimstructs::MridRef;
using cimstructs::UriRef;
using Violations = std::vector<Violation>;

// The seven fixed texts of a check.
struct Texts {
  std::string_view rule_id, class_, property, message, severity, name, description;
};

inline void report(Violations& out, std::string_view object_id, const Texts& t) {
  out.push_back(Violation{std::string(object_id), std::string(t.rule_id), std::string(t.class_),
                          std::string(t.property), std::string(t.message), std::string(t.severity),
                          std::string(t.name), std::string(t.description)});
}

// Visits the objects listed under R's class whose record is an R; on an
// indexed dataset without a lookup per object.
template <class R, class Test>
Violations each(const CimDataset& d, const Texts& t, Test&& test) {
  Violations out;
  if (const auto* listed = d.listed_entries(R::kTypeName)) {
    for (const auto* item : *listed) {
      const R* r = CimDataset::listed_entry(item).element->template as<R>();
      if (r == nullptr) continue;
      test(*r, [&] { report(out, item->first, t); });
    }
    return out;
  }
  for (const auto& id : d.ids_of(R::kTypeName)) {
    const R* r = d.entry(id).element->template as<R>();
    if (r == nullptr) continue;
    test(*r, [&] { report(out, id, t); });
  }
  return out;
}

// --- member views -------------------------------------------------------------

inline bool present(const std::string& m) { return !m.empty(); }
template <class T>
bool present(const std::optional<T>& m) { return m.has_value(); }
template <class T>
bool present(const std::vector<T>& m) { return !m.empty(); }

// Calls f with each reference text a reference member holds.
template <class F>
void each_ref(const std::optional<UriRef>& m, F&& f) {
  if (m) f(std::string_view(m->value));
}
template <class F>
void each_ref(const std::vector<MridRef>& m, F&& f) {
  for (const auto& r : m) f(std::string_view(r.value));
}

// The object a reference names, after its leading '#' characters; none when
// it names nothing in this dataset.
inline const CimEntry* resolve(const CimDataset& d, std::string_view ref) {
  while (!ref.empty() && ref.front() == '#') ref.remove_prefix(1);
  auto it = d.entries.find(ref);
  return it == d.entries.end() ? nullptr : &it->second;
}

inline bool listed(std::string_view v, std::span<const std::string_view> allowed) {
  for (auto a : allowed)
    if (a == v) return true;
  return false;
}

// One reference step of a path: the record expected at a target and the
// reference member read from it.
template <class S, class M>
struct Step {
  M S::*member;
};
template <class S, class B, class M>
Step<S, M> step(M B::*member) {
  return Step<S, M>{static_cast<M S::*>(member)};
}

// Follows a path from a reference text; the final target, or none when a
// step's target is missing, of another record, or has no reference there.
inline const CimEntry* follow(const CimDataset& d, std::string_view ref) { return resolve(d, ref); }

template <class S, class M, class... Rest>
const CimEntry* follow(const CimDataset& d, std::string_view ref, const Step<S, M>& first, const Rest&... rest) {
  const CimEntry* target = resolve(d, ref);
  if (target == nullptr) return nullptr;
  const S* rec = target->element->template as<S>();
  if (rec == nullptr) return nullptr;
  const auto& next = rec->*(first.member);
  if (!next) return nullptr;
  return follow(d, next->value, rest...);
}

// --- families -------------------------------------------------------------------

// Upper bound 1: the property was given more than once in the source element.
inline Violations upper1(const CimDataset& d, const Texts& t) {
  Violations out;
  for (const auto& id : d.ids_of(t.class_)) {
    const auto& repeated = d.entry(id).block.repeated_fields;
    if (!repeated.empty() && repeated.count(t.property)) report(out, id, t);
  }
  return out;
}

// Lower bound 1 (lists), required attribute and required association.
template <class R, class B, class M>
Violations required(const CimDataset& d, const Texts& t, M B::*member) {
  return each<R>(d, t, [&](const R& r, auto breach) {
    if (!present(r.*member)) breach();
  });
}

// Value type / compound datatype: every reference that resolves must name an
// object of one of the allowed classes; via steps are followed first.
template <class R, class B, class M, class... Steps>
Violations value_type(const CimDataset& d, const Texts& t, M B::*member, std::span<const std::string_view> allowed,
                      const Steps&... via) {
  return each<R>(d, t, [&](const R& r, auto breach) {
    each_ref(r.*member, [&](std::string_view ref) {
      const CimEntry* target = follow(d, ref, via...);
      if (target != nullptr && !listed(target->element->type_name(), allowed)) breach();
    });
  });
}

enum class Xsd { DateTime, GMonthDay, AnyUri };

inline bool literal_ok(std::string_view text, Xsd type) {
  std::string_view v = cimstructs::trim_ws(text);
  switch (type) {
    case Xsd::DateTime: return helpers::is_xsd_datetime(text);
    case Xsd::GMonthDay: return v.size() >= 7 && v.substr(0, 2) == "--";
    case Xsd::AnyUri: return !v.empty();
  }
  return true;
}

// Literal datatype of a text or each element of a list of texts.
template <class R, class B, class M>
Violations datatype(const CimDataset& d, const Texts& t, M B::*member, Xsd type) {
  return each<R>(d, t, [&](const R& r, auto breach) {
    const auto& m = r.*member;
    if constexpr (std::is_same_v<std::decay_t<decltype(m)>, std::string>) {
      if (!m.empty() && !literal_ok(m, type)) breach();
    } else {
      for (const auto& s : m)
        if (!s.empty() && !literal_ok(s, type)) breach();
    }
  });
}

// Literal datatype of a text member at the end of a reference path.
template <class R, class B, class M, class S, class T, class... Steps>
Violations datatype_via(const CimDataset& d, const Texts& t, M B::*member, Xsd type, T S::*text,
                        const Steps&... via) {
  return each<R>(d, t, [&](const R& r, auto breach) {
    each_ref(r.*member, [&](std::string_view ref) {
      const CimEntry* target = follow(d, ref, via...);
      if (target == nullptr) return;
      const S* rec = target->element->template as<S>();
      if (rec == nullptr) return;
      const std::string& v = rec->*text;
      if (!v.empty() && !literal_ok(v, type)) breach();
    });
  });
}

// Enumeration datatype and value in list: a present value must be listed.
template <class R, class B, class M>
Violations value_in(const CimDataset& d, const Texts& t, M B::*member, std::span<const std::string_view> allowed) {
  return each<R>(d, t, [&](const R& r, auto breach) {
    const auto& m = r.*member;
    if constexpr (std::is_same_v<std::decay_t<decltype(m)>, std::string>) {
      if (!m.empty() && !listed(m, allowed)) breach();
    } else {
      if (m && !listed(m->value, allowed)) breach();
    }
  });
}

enum class Bound { MinInclusive, MinExclusive, MaxInclusive, MaxExclusive };

template <class V, class C>
bool beyond(V v, Bound b, C c) {
  switch (b) {
    case Bound::MinInclusive: return v < c;
    case Bound::MinExclusive: return v <= c;
    case Bound::MaxInclusive: return v > c;
    case Bound::MaxExclusive: return v >= c;
  }
  return false;
}

// Value range of a Float or Integer member against one bound; NaN passes.
template <class R, class B, class M, class C>
Violations range(const CimDataset& d, const Texts& t, M B::*member, Bound bound, C c) {
  return each<R>(d, t, [&](const R& r, auto breach) {
    const auto& m = r.*member;
    if (m && beyond(*m, bound, c)) breach();
  });
}

// --- value pair order -------------------------------------------------------------

enum class Order { Less, LessOrEqual, Greater };

// Value pair order: the left member must lie below (at most at, or above)
// the right one. With one side absent the object passes; a NaN on either side reports,
// since no comparison with NaN holds.
template <class R, class BL, class ML, class BR, class MR>
Violations value_pair(const CimDataset& d, const Texts& t, ML BL::*left, MR BR::*right, Order order) {
  return each<R>(d, t, [&](const R& r, auto breach) {
    const auto& l = r.*left;
    const auto& rr = r.*right;
    if (!l || !rr) return;
    // Integers are compared as their nearest doubles, as the constraint
    // compares numbers: above 2^53 neighbours can become equal.
    const double lv = static_cast<double>(*l), rv = static_cast<double>(*rr);
    const bool holds = order == Order::Less ? lv < rv : order == Order::LessOrEqual ? lv <= rv : lv > rv;
    if (!holds) breach();
  });
}

// --- either of two values present --------------------------------------------------

// Reports an object that holds a value in either member, whatever the value.
template <class R, class B1, class M1, class B2, class M2>
Violations either_present(const CimDataset& d, const Texts& t, M1 B1::*one, M2 B2::*other) {
  return each<R>(d, t, [&](const R& r, auto breach) {
    if (present(r.*one) || present(r.*other)) breach();
  });
}

// --- cross-profile value type -------------------------------------------------------

// Findings of a check run on the merged model, in ascending identifier order:
// there the class lists follow the order of the files, which must not matter.
// Stable, so an object's own findings keep their element order.
inline Violations in_id_order(Violations found) {
  std::stable_sort(found.begin(), found.end(),
                   [](const Violation& a, const Violation& b) { return a.object_id < b.object_id; });
  return found;
}

// Value type on the merged model: as value_type, except that a list element
// made of '#' characters alone names nothing and is skipped; a single
// reference is looked up whatever is left of it.
template <class R, class B, class M>
Violations cross_value_type(const CimDataset& d, const Texts& t, M B::*member,
                            std::span<const std::string_view> allowed) {
  return each<R>(d, t, [&](const R& r, auto breach) {
    const auto& m = r.*member;
    auto test = [&](std::string_view ref) {
      const CimEntry* target = resolve(d, ref);
      if (target != nullptr && !listed(target->element->type_name(), allowed)) breach();
    };
    if constexpr (std::is_same_v<std::decay_t<decltype(m)>, std::vector<MridRef>>) {
      for (const auto& e : m)
        if (e.value.find_first_not_of('#') != std::string::npos) test(e.value);
    } else {
      each_ref(m, test);
    }
  });
}

// Exactly one of two references: both absent or both present reports. Only
// presence counts; the reference texts are not looked up.
template <class R, class B1, class M1, class B2, class M2>
Violations exactly_one(const CimDataset& d, const Texts& t, M1 B1::*first, M2 B2::*second) {
  return each<R>(d, t, [&](const R& r, auto breach) {
    if (present(r.*first) == present(r.*second)) breach();
  });
}

// Required single value: an absent reference, or one of any other text, reports.
template <class R, class B, class M>
Violations required_value(const CimDataset& d, const Texts& t, M B::*member, std::string_view value) {
  return each<R>(d, t, [&](const R& r, auto breach) {
    const auto& m = r.*member;
    if (!m || m->value != value) breach();
  });
}

// Target class: the reference, looked up exactly as stored (leading '#'
// kept, unlike the value-type families), names an object of a listed class.
template <class R, class B, class M>
Violations target_class(const CimDataset& d, const Texts& t, M B::*member, std::span<const std::string_view> classes) {
  return each<R>(d, t, [&](const R& r, auto breach) {
    each_ref(r.*member, [&](std::string_view ref) {
      auto it = d.entries.find(ref);
      if (it != d.entries.end() && listed(it->second.element->type_name(), classes)) breach();
    });
  });
}

// --- counts over other objects ------------------------------------------------
// The families below judge the objects of their class by their identifiers
// alone (never looked up), against what objects of counting classes name.

// A reference text after its leading '#' characters.
inline std::string_view trimmed(std::string_view ref) {
  while (!ref.empty() && ref.front() == '#') ref.remove_prefix(1);
  return ref;
}

// Identifier listed under the check's class -> number of counting objects
// whose reference names it. Only these counts are ever read, so a text that
// names nothing listed is not kept, and a class without objects costs no
// counting pass. Keys borrow the dataset's texts, which outlive the check.
using RefCounts = std::unordered_map<std::string_view, std::size_t>;

inline RefCounts listed_counts(const CimDataset& d, std::string_view class_name) {
  RefCounts counts;
  const auto& ids = d.ids_of(class_name);
  counts.reserve(ids.size());
  for (const auto& id : ids) counts.emplace(id, 0);
  return counts;
}

inline std::size_t count_of(const RefCounts& counts, std::string_view id) {
  auto it = counts.find(id);
  return it == counts.end() ? 0 : it->second;
}

// Adds one for each K listed under its class whose member is present and that
// `keep` accepts; identifiers without an entry and other records are passed over.
template <class K, class B, class Keep>
void count_refs(const CimDataset& d, std::optional<UriRef> B::*member, bool trim, RefCounts& counts, Keep&& keep) {
  if (counts.empty()) return;
  for (const auto& id : d.ids_of(K::kTypeName)) {
    auto it = d.entries.find(id);
    if (it == d.entries.end()) continue;
    const K* k = it->second.element->template as<K>();
    if (k == nullptr) continue;
    const auto& ref = k->*member;
    if (!ref || !keep(*k)) continue;
    auto listed = counts.find(trim ? trimmed(ref->value) : std::string_view(ref->value));
    if (listed != counts.end()) ++listed->second;
  }
}
template <class K, class B>
void count_refs(const CimDataset& d, std::optional<UriRef> B::*member, bool trim, RefCounts& counts) {
  count_refs<K>(d, member, trim, counts, [](const K&) { return true; });
}

// Reports each identifier listed under the check's class for which `breach`
// holds.
template <class Breach>
Violations each_listed(const CimDataset& d, const Texts& t, Breach&& breach) {
  Violations out;
  for (const auto& id : d.ids_of(t.class_))
    if (breach(std::string_view(id))) report(out, id, t);
  return out;
}

enum class CountBound { Min, Max, Exactly };

// Terminal count, one counting class K: references compared as stored.
template <class K, class B>
Violations terminal_count(const CimDataset& d, const Texts& t, std::optional<UriRef> B::*member, CountBound bound,
                          std::size_t n) {
  RefCounts counts = listed_counts(d, t.class_);
  count_refs<K>(d, member, false, counts);
  return each_listed(d, t, [&](std::string_view id) {
    std::size_t c = count_of(counts, id);
    switch (bound) {
      case CountBound::Min: return c < n;
      case CountBound::Max: return c > n;
      case CountBound::Exactly: return c != n;
    }
    return false;
  });
}

// Terminal count "or": exactly n Terminals, or else exactly n DCTerminals;
// the two counts are never added.
Violations terminals_or(const CimDataset& d, const Texts& t, std::size_t n);
// Terminal count "and": exactly one Terminal names the object, and it has a
// connectivity node.
Violations terminals_and(const CimDataset& d, const Texts& t);
// Grounding terminal phase: a Terminal that names the object carries phases
// other than "PhaseCode.N". Absent phases count as N, and a device that no
// Terminal names has nothing to report.
Violations grounding_phase(const CimDataset& d, const Texts& t);

// Reverse reference: reported unless an object of one of the classes Rs names
// the listed identifier (as stored) in its member.
template <class... Rs, class B>
Violations referenced_by(const CimDataset& d, const Texts& t, std::optional<UriRef> B::*member) {
  RefCounts counts = listed_counts(d, t.class_);
  (count_refs<Rs>(d, member, false, counts), ...);
  return each_listed(d, t, [&](std::string_view id) { return counts.at(id) == 0; });
}

// Class count: one finding for the whole dataset, with an empty object id,
// when more than n identifiers are listed under the class.
inline Violations class_count(const CimDataset& d, const Texts& t, std::size_t n) {
  Violations out;
  if (d.ids_of(t.class_).size() > n) report(out, "", t);
  return out;
}

// --- texts and curves -----------------------------------------------------------

// Characters of a UTF-8 text: every byte that does not continue a character.
inline std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// String length in characters of a non-empty text against a min or max bound.
template <class R, class B>
Violations string_length(const CimDataset& d, const Texts& t, std::string B::*member, CountBound bound, std::size_t n) {
  return each<R>(d, t, [&](const R& r, auto breach) {
    const std::string& v = r.*member;
    if (v.empty()) return;
    std::size_t len = code_points(v);
    if (bound == CountBound::Min ? len < n : len > n) breach();
  });
}

// Curve data: a point of a curve of the given class must have both y values.
template <class R, class B, class Y>
Violations curve_values(const CimDataset& d, const Texts& t, std::optional<UriRef> B::*curve, std::string_view curve_class,
                        Y B::*y1, Y B::*y2) {
  return each<R>(d, t, [&](const R& r, auto breach) {
    const auto& ref = r.*curve;
    if (!ref) return;
    const CimEntry* target = resolve(d, ref->value);
    if (target == nullptr || target->element->type_name() != curve_class) return;
    if (!(r.*y1) || !(r.*y2)) breach();
  });
}

// --- value in list, absent included --------------------------------------------
// As value_in, but a member that holds no value (an empty text) is a breach
// too: the constraint asks for one of the listed values, not just a listed one.
template <class R, class B, class M>
Violations value_in_required(const CimDataset& d, const Texts& t, M B::*member,
                             std::span<const std::string_view> allowed) {
  return each<R>(d, t, [&](const R& r, auto breach) {
    const auto& m = r.*member;
    if constexpr (std::is_same_v<std::decay_t<decltype(m)>, std::string>) {
      if (m.empty() || !listed(m, allowed)) breach();
    } else {
      if (!m || !listed(m->value, allowed)) breach();
    }
  });
}

using CheckFn = Violations (*)(const CimDataset&);

// Runs a set's checks in order, moving their findings into one list.
inline Violations run_all(const CimDataset& d, std::span<const CheckFn> checks) {
  Violations out;
  for (CheckFn check : checks) {
    Violations v = check(d);
    if (out.empty()) out = std::move(v);
    else out.insert(out.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
  }
  return out;
}

}  // namespace vuduvuziradav::fam
