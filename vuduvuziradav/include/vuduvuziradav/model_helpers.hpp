// Pieces every hand-written rule module needs: reference keys, typed lookups,
// the per-equipment / per-node / per-curve indexes, checked number conversions
// and the texts of findings. Every function only reads the dataset; every
// index is built fresh by its caller and keeps a fixed iteration order (keys in
// the order first met), so findings never depend on hash order.
#pragma once

#include <limits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "cimdecoder/dataset.hpp"
#include "cimstructs/all_classes.hpp"
#include "vuduvuziradav/rule_sets.hpp"
#include "vuduvuziradav/violation.hpp"

namespace vuduvuziradav::model {

using cimdecoder::CimDataset;
using cimdecoder::CimEntry;
using cimdecoder::TextMap;

// ---------------------------------------------------------------- references

// A reference text without its leading '#' characters; nothing else changes
// (no trimming), so two references name the same key only when the rest is
// byte-identical.
inline std::string_view strip_ref(std::string_view ref) {
  std::size_t i = 0;
  while (i < ref.size() && ref[i] == '#') ++i;
  return ref.substr(i);
}
inline std::string_view strip_ref(const cimstructs::UriRef& ref) { return strip_ref(ref.value); }

// The entry stored under a key, or nullptr: the lookup for texts taken from
// references or from a rule's own maps, where a miss is data, not a fault.
inline const CimEntry* find_entry(const CimDataset& d, std::string_view key) {
  auto it = d.entries.find(key);
  return it == d.entries.end() ? nullptr : &it->second;
}

// A record of exactly class R under a reference (leading '#' removed), or nullptr.
template <class R>
const R* record_at(const CimDataset& d, std::string_view ref) {
  const CimEntry* e = find_entry(d, strip_ref(ref));
  return e ? e->element->as<R>() : nullptr;
}
template <class R>
const R* record_at(const CimDataset& d, const std::optional<cimstructs::UriRef>& ref) {
  return ref ? record_at<R>(d, ref->value) : nullptr;
}

// The element as the first of Rs it is an exact record of, seen through the
// common base Base; nullptr when it is none of them.
template <class Base, class... Rs>
const Base* as_one_of(const cimstructs::CimElement& e) {
  const cimstructs::AnyRef any = e.as_any();
  const Base* found = nullptr;
  ((found == nullptr && any.class_id == Rs::kClassId ? (found = static_cast<const Rs*>(any.record), 0) : 0), ...);
  return found;
}

// Visits the identifiers listed under a class name, in list order, handing
// every element that is an exact record of R to f(id, record). A listed
// identifier without entry is the dataset's invariant break and throws
// "no entry found for key".
template <class R, class F>
void for_each_record(const CimDataset& d, std::string_view class_name, F&& f) {
  if (const auto* listed = d.listed_entries(class_name)) {
    for (const auto* item : *listed)
      if (const R* r = CimDataset::listed_entry(item).element->as<R>()) f(item->first, *r);
    return;
  }
  for (const std::string& id : d.ids_of(class_name)) {
    if (const R* r = d.entry(id).element->as<R>()) f(id, *r);
  }
}

// As for_each_record, accepting a record of any of Rs, seen as Base.
template <class Base, class... Rs, class F>
void for_each_record_of(const CimDataset& d, std::string_view class_name, F&& f) {
  if (const auto* listed = d.listed_entries(class_name)) {
    for (const auto* item : *listed)
      if (const Base* r = as_one_of<Base, Rs...>(*CimDataset::listed_entry(item).element)) f(item->first, *r);
    return;
  }
  for (const std::string& id : d.ids_of(class_name)) {
    if (const Base* r = as_one_of<Base, Rs...>(*d.entry(id).element)) f(id, *r);
  }
}

// A fixed list of record classes, each visited under its own class name.
template <class... Rs>
struct RecordList {};

// Visits the classes of the list in list order, each as for_each_record does
// under its own name, handing f(class name, id, record) with the exact record.
template <class... Rs, class F>
void for_each_record_in(const CimDataset& d, RecordList<Rs...>, F&& f) {
  (for_each_record<Rs>(d, Rs::kTypeName, [&](const std::string& id, const Rs& r) { f(Rs::kTypeName, id, r); }),
   ...);
}

// Every entry in ascending identifier order (by bytes): the visiting order of
// the rules that walk the whole model, so their findings are the same every
// run. The dataset's note when it has one (see CimDataset::index_order), else
// sorted here.
class SortedEntries {
 public:
  using Item = const CimDataset::Listed*;
  explicit SortedEntries(const CimDataset& d);
  const Item* begin() const { return list_->data(); }
  const Item* end() const { return list_->data() + list_->size(); }
  std::size_t size() const { return list_->size(); }

 private:
  std::vector<Item> own_;
  const std::vector<Item>* list_;
};

// Runs slice(begin, end, out) over consecutive slices of [0, n), side by side
// when n is large, and returns the findings in slice order: the same as one
// call over the whole range. slice only reads shared data.
Violations in_slices(std::size_t n, const std::function<void(std::size_t, std::size_t, Violations&)>& slice);

// The identifiers listed under a class name, ascending by bytes (a repeated
// listing kept): the visiting order of rules that collect across the merged
// files, whose list order follows the order of the files.
std::vector<const std::string*> sorted_ids_of(const CimDataset& d, std::string_view class_name);

// As for_each_record, visiting in identifier order.
template <class R, class F>
void for_each_record_sorted(const CimDataset& d, std::string_view class_name, F&& f) {
  for (const std::string* id : sorted_ids_of(d, class_name)) {
    if (const R* r = d.entry(*id).element->as<R>()) f(*id, *r);
  }
}

// --------------------------------------------------------------- small tests

inline bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}
inline bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> endings) {
  for (auto e : endings)
    if (ends_with(text, e)) return true;
  return false;
}
inline double or_zero(const std::optional<double>& v) { return v ? *v : 0.0; }
inline bool is_true(const std::optional<bool>& v) { return v.has_value() && *v; }
inline std::string_view text_of(const std::optional<cimstructs::UriRef>& v) {
  return v ? std::string_view(v->value) : std::string_view();
}

// An enumeration value as decoded ("PhaseCode.N") or as the full IRI behind
// the namespace bound to prefix ("cim", "eu").
bool enum_is(std::string_view text, std::string_view prefix, std::string_view literal);

// Truncation toward zero that saturates at the 64-bit range; NaN gives 0.
std::int64_t saturating_trunc(double v);

// ------------------------------------------------------------ ordered groups

// A map from text keys to values that iterates in the order keys were first
// added; later additions to a key keep its place.
template <class V>
class Groups {
 public:
  V& operator[](std::string_view key) {
    auto it = index_.find(key);
    if (it != index_.end()) return items_[it->second].second;
    index_.emplace(std::string(key), items_.size());
    items_.emplace_back(std::string(key), V{});
    return items_.back().second;
  }
  const V* find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }
  bool contains(std::string_view key) const { return index_.find(key) != index_.end(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  TextMap<std::size_t> index_;
  std::vector<std::pair<std::string, V>> items_;
};

using IdGroups = Groups<std::vector<std::string>>;

// A set of texts; for membership only.
using TextSet = TextMap<bool>;
inline bool contains(const TextSet& s, std::string_view key) { return s.find(key) != s.end(); }
// The identifiers listed under a class name, as a set.
TextSet listed_set(const CimDataset& d, std::string_view class_name);

// One text key made of several parts, safe whatever bytes the parts hold.
std::string joined_key(std::initializer_list<std::string_view> parts);

// ------------------------------------------------------------------- indexes

// Transformer-end groups: PowerTransformerEnd.PowerTransformer key -> the end
// identifiers naming it, in type_index order (an identifier listed twice
// counts twice). Ends without the reference belong to no group.
IdGroups build_pt_ends(const CimDataset& d);

// Terminal.ConductingEquipment key -> identifiers of the Terminal records
// naming it, in type_index order.
IdGroups terminals_by_equipment(const CimDataset& d);

// Terminal.ConnectivityNode key -> identifiers of the Terminal records naming
// it, in type_index order.
IdGroups terminals_by_node(const CimDataset& d);

// Terminal.ConductingEquipment key -> sequence number (0 when absent) -> the
// terminal identifier; a later terminal with the same number replaces one.
using TerminalsBySeq = std::map<std::int64_t, std::string>;
Groups<TerminalsBySeq> build_terminals_by_equipment_seq(const CimDataset& d);

// CurveData.Curve key -> the CurveData records naming it, in type_index order.
Groups<std::vector<const cimstructs::CurveData*>> points_by_curve(const CimDataset& d);

// Stripped TopologicalIsland.TopologicalNodes entry -> the island listing it
// (the island listed last wins).
Groups<std::string> build_tn_to_island(const CimDataset& d);

// Terminal.ConductingEquipment key -> the stripped Terminal.TopologicalNode of
// each of its terminals that has both, in terminal order.
IdGroups equipment_topological_nodes(const CimDataset& d);

// An equipment is energized when one of its terminals' topological nodes
// belongs to an island.
bool is_energized(const IdGroups& equipment_nodes, const Groups<std::string>& islands, std::string_view equipment);

// The nominal voltage of a terminal through its TopologicalNode and that
// node's BaseVoltage; absent when a link is missing or the value unset.
std::optional<double> terminal_nominal_voltage(const CimDataset& d, const cimstructs::Terminal& t);

// The transformer-end reference of a tap changer of any of the five concrete
// classes (RatioTapChanger.TransformerEnd or PhaseTapChanger.TransformerEnd).
const std::optional<cimstructs::UriRef>* tap_changer_end(const cimstructs::CimElement& e);

// --------------------------------------------------------- message texts

// Shortest text that reads back to the same double, without exponent ("1",
// "0.5", "-0", "NaN", "inf", "-inf").
std::string float_text(double v);
// Fixed point with the given digits after the point ("110.0000"); "NaN",
// "inf" and "-inf" for the special values.
std::string fixed_text(double v, int digits);

// One placeholder value of a message template.
class Arg {
 public:
  Arg(double v) : kind_(Kind::Float), f_(v) {}  // NOLINT: implicit on purpose
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Arg(I v) : kind_(Kind::Int), i_(static_cast<std::int64_t>(v)) {}  // NOLINT
  Arg(bool v) : kind_(Kind::Bool), b_(v) {}                          // NOLINT
  Arg(const char* s) : kind_(Kind::Text), s_(s) {}                   // NOLINT
  Arg(std::string_view s) : kind_(Kind::Text), s_(s) {}              // NOLINT
  Arg(const std::string& s) : kind_(Kind::Text), s_(s) {}            // NOLINT

  // The text for a placeholder format: "" (the default form) or ".N" (fixed).
  std::string render(std::string_view format) const;

 private:
  enum class Kind { Float, Int, Bool, Text } kind_;
  double f_ = 0;
  std::int64_t i_ = 0;
  bool b_ = false;
  std::string_view s_;
};

// Fills the placeholders of a template ("{}" or "{:.4}") left to right.
std::string fill(std::string_view tmpl, std::initializer_list<Arg> args);

// ------------------------------------------------------------------ findings

// The fixed texts of one rule.
struct RuleText {
  std::string_view rule_id;
  std::string_view name;
  std::string_view class_;
  std::string_view property;
  std::string_view severity = "sh:Violation";
  std::string_view description = {};
};

inline Violation finding(const RuleText& r, std::string_view object_id, std::string message) {
  return Violation{std::string(object_id), std::string(r.rule_id),  std::string(r.class_),
                   std::string(r.property), std::move(message),      std::string(r.severity),
                   std::string(r.name),     std::string(r.description)};
}
// The same with a class of the finding's own (the object's class name).
inline Violation finding(const RuleText& r, std::string_view object_id, std::string message,
                         std::string_view class_) {
  Violation v = finding(r, object_id, std::move(message));
  v.class_ = std::string(class_);
  return v;
}

inline void append(Violations& out, Violations more) {
  if (out.empty()) out = std::move(more);
  else out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// ---------------------------------------------------------------- value tests

// Integral when equal to its floor: NaN is not, an infinite value is.
inline bool is_integral(double v) { return v == std::floor(v); }

// Set and different from 0 (a NaN counts as provided).
inline bool provided(const std::optional<double>& v) { return v.has_value() && *v != 0.0; }

// The negation of a power value taken "or 0", with zero always +0 so that
// messages never show "-0"; a NaN stays NaN.
inline double negated_or_zero(const std::optional<double>& v) {
  double x = v.value_or(0.0);
  return x == 0.0 ? 0.0 : -x;
}

// An optional operating limit as a bound: an absent limit bounds nothing.
inline double lower_limit(const std::optional<double>& v) {
  return v.value_or(-std::numeric_limits<double>::infinity());
}
inline double upper_limit(const std::optional<double>& v) {
  return v.value_or(std::numeric_limits<double>::infinity());
}

// ----------------------------------------------------------- class families

// A regulating control: a record of exactly RegulatingControl or
// TapChangerControl, seen as its RegulatingControl part.
inline const cimstructs::RegulatingControl* as_regulating_control(const cimstructs::CimElement& e) {
  return as_one_of<cimstructs::RegulatingControl, cimstructs::RegulatingControl, cimstructs::TapChangerControl>(e);
}

// A tap changer of any of the six concrete classes, seen as its TapChanger
// part; nullptr for every other record.
inline const cimstructs::TapChanger* as_tap_changer(const cimstructs::CimElement& e) {
  using namespace cimstructs;
  return as_one_of<TapChanger, RatioTapChanger, PhaseTapChangerLinear, PhaseTapChangerTabular, PhaseTapChangerNonLinear,
                   PhaseTapChangerAsymmetrical, PhaseTapChangerSymmetrical>(e);
}

// A linear or non-linear shunt compensator, seen as its ShuntCompensator part.
inline const cimstructs::ShuntCompensator* as_shunt_compensator(const cimstructs::CimElement& e) {
  using namespace cimstructs;
  return as_one_of<ShuntCompensator, LinearShuntCompensator, NonlinearShuntCompensator>(e);
}

// The element under a reference seen through one of the families above (or
// any caster of that shape), or nullptr when the reference is unset, names
// no object or an object outside the family.
template <class Caster>
auto family_at(const CimDataset& d, const std::optional<cimstructs::UriRef>& ref, Caster cast)
    -> decltype(cast(std::declval<const cimstructs::CimElement&>())) {
  if (!ref) return nullptr;
  const CimEntry* e = find_entry(d, strip_ref(*ref));
  return e ? cast(*e->element) : nullptr;
}

// ------------------------------------------------------------------ topology

// The topological node of a terminal: its own reference, else the node of its
// connectivity node (a record of exactly ConnectivityNode); stripped. May be
// an empty text (a reference of '#' only); absent when neither link leads.
std::optional<std::string_view> terminal_topological_node(const CimDataset& d, const cimstructs::Terminal& t);

// Terminal.TopologicalNode key (stripped) -> identifiers of the Terminal
// records naming it, in type_index order. Only the terminal's own reference
// counts, not one reached through its connectivity node.
IdGroups terminals_by_topological_node(const CimDataset& d);

}  // namespace vuduvuziradav::model
