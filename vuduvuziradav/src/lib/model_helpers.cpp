/*
 * Gives the rule modules their common tools: identifier-ordered walks, slicing of long loops
 * across threads, indexes from a referenced object to the records naming it, and message text. The
 * index builders each walk one class once and key by the stripped reference, so a rule can look
 * records up instead of rescanning. Several results hold pointers or views into the dataset, which
 * must outlive them unchanged. For messages, fill finds the placeholders and Arg::render turns
 * each argument into text.
 */
#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/parallel.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "cimstructs/constants.hpp"
#include "cimstructs/convert.hpp"

namespace vuduvuziradav::model {

using namespace cimstructs;

// Borrows the dataset's ordered list when it has one; otherwise sorts pointers to the entries,
// without copying them.
SortedEntries::SortedEntries(const CimDataset& d) : list_(d.ordered_entries()) {
  if (list_ != nullptr) return;
  own_.reserve(d.entries.size());
  for (const auto& item : d.entries) own_.push_back(&item);
  std::sort(own_.begin(), own_.end(), [](Item a, Item b) { return a->first < b->first; });
  list_ = &own_;
}

// Cuts [0, n) into contiguous ranges and joins the findings in range order, so the result matches
// a single pass when each item is judged on its own. The callback may run on several threads at
// once: beyond its own output it may write only state belonging to its indexes.
Violations in_slices(std::size_t n, const std::function<void(std::size_t, std::size_t, Violations&)>& slice) {
  // Below this many items a thread costs more than it saves.
  constexpr std::size_t kMinSlice = 4096;
  constexpr std::size_t kMaxSlices = 8;
  // 13000 items give 13000 / 4096 = 3 slices; fewer than 8192, even none, give one call on this
  // thread.
  const std::size_t slices = std::clamp<std::size_t>(n / kMinSlice, 1, kMaxSlices);
  if (slices == 1) {
    Violations out;
    slice(0, n, out);
    return out;
  }
  std::vector<std::function<Violations()>> tasks;
  for (std::size_t k = 0; k < slices; ++k) {
    // Each end is the next begin, so nothing is skipped or repeated: 13000 items in 3 slices split
    // at 4333 and 8666.
    const std::size_t begin = n * k / slices, end = n * (k + 1) / slices;
    // The bounds are loop locals and must be copied; the callback can be a reference because the
    // tasks finish before this function returns.
    tasks.push_back([&slice, begin, end] {
      Violations out;
      slice(begin, end, out);
      return out;
    });
  }
  return run_side_by_side(tasks);
}

std::vector<const std::string*> sorted_ids_of(const CimDataset& d, std::string_view class_name) {
  const auto& listed = d.ids_of(class_name);
  std::vector<const std::string*> ids;
  ids.reserve(listed.size());
  for (const auto& id : listed) ids.push_back(&id);
  std::stable_sort(ids.begin(), ids.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  return ids;
}

// Accepts the bare literal or the literal behind the namespace of the given prefix. An unknown
// prefix leaves only the bare form.
bool enum_is(std::string_view text, std::string_view prefix, std::string_view literal) {
  if (text == literal) return true;
  for (const auto& row : CIM_NAMESPACES) {
    if (row.key == prefix) {
      return text.size() == row.ns.size() + literal.size() && text.substr(0, row.ns.size()) == row.ns &&
             text.substr(row.ns.size()) == literal;
    }
  }
  return false;
}

// Truncates toward zero (-2.9 gives -2) and maps NaN to 0. Out-of-range values are clamped first
// because casting them is undefined behaviour.
std::int64_t saturating_trunc(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is exactly representable; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (v >= kLimit) return std::numeric_limits<std::int64_t>::max();
  // Strictly less: -2^63 itself fits and can be cast.
  if (v < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

TextSet listed_set(const CimDataset& d, std::string_view class_name) {
  TextSet out;
  for (const auto& id : d.ids_of(class_name)) out.emplace(id, true);
  return out;
}

// {"ab", "c"} gives "2:ab1:c" while {"a", "bc"} gives "1:a2:bc"; plain joining would make both
// "abc".
std::string joined_key(std::initializer_list<std::string_view> parts) {
  // Length-prefixed parts never collide, whatever bytes they contain.
  std::string out;
  for (std::string_view p : parts) {
    out += std::to_string(p.size());
    out += ':';
    out += p;
  }
  return out;
}

// Ends that name no transformer are left out. The key is the reference itself, whether or not the
// dataset holds that transformer.
IdGroups build_pt_ends(const CimDataset& d) {
  IdGroups out;
  for_each_record<PowerTransformerEnd>(d, "PowerTransformerEnd", [&](const std::string& id, const auto& end) {
    if (end.power_transformer) out[strip_ref(*end.power_transformer)].push_back(id);
  });
  return out;
}

IdGroups terminals_by_equipment(const CimDataset& d) {
  IdGroups out;
  for_each_record<Terminal>(d, "Terminal", [&](const std::string& id, const Terminal& t) {
    if (t.conducting_equipment) out[strip_ref(*t.conducting_equipment)].push_back(id);
  });
  return out;
}

IdGroups terminals_by_node(const CimDataset& d) {
  IdGroups out;
  for_each_record<Terminal>(d, "Terminal", [&](const std::string& id, const Terminal& t) {
    if (t.connectivity_node) out[strip_ref(*t.connectivity_node)].push_back(id);
  });
  return out;
}

Groups<TerminalsBySeq> build_terminals_by_equipment_seq(const CimDataset& d) {
  Groups<TerminalsBySeq> out;
  for_each_record<Terminal>(d, "Terminal", [&](const std::string& id, const Terminal& t) {
    // A missing sequence number is filed under 0, and a later Terminal with the same number
    // replaces the earlier one.
    if (t.conducting_equipment) out[strip_ref(*t.conducting_equipment)][t.sequence_number.value_or(0)] = id;
  });
  return out;
}

Groups<std::vector<const CurveData*>> points_by_curve(const CimDataset& d) {
  Groups<std::vector<const CurveData*>> out;
  for_each_record<CurveData>(d, "CurveData", [&](const std::string&, const CurveData& p) {
    if (p.curve) out[strip_ref(*p.curve)].push_back(&p);
  });
  return out;
}

Groups<std::string> build_tn_to_island(const CimDataset& d) {
  Groups<std::string> out;
  for_each_record<TopologicalIsland>(d, "TopologicalIsland", [&](const std::string& id, const TopologicalIsland& i) {
    // A node named by several islands keeps the last one visited.
    for (const auto& node : i.topological_nodes) out[strip_ref(node.value)] = id;
  });
  return out;
}

// Adds one entry per Terminal, so equipment with both ends on one node lists it twice. Only the
// Terminal's direct node reference counts, not the route through its ConnectivityNode.
IdGroups equipment_topological_nodes(const CimDataset& d) {
  IdGroups out;
  for_each_record<Terminal>(d, "Terminal", [&](const std::string&, const Terminal& t) {
    if (t.conducting_equipment && t.topological_node)
      out[strip_ref(*t.conducting_equipment)].emplace_back(strip_ref(*t.topological_node));
  });
  return out;
}

// One node in an island is enough; equipment without a recorded node is not energized.
bool is_energized(const IdGroups& equipment_nodes, const Groups<std::string>& islands, std::string_view equipment) {
  const auto* nodes = equipment_nodes.find(equipment);
  if (nodes == nullptr) return false;
  return std::any_of(nodes->begin(), nodes->end(), [&](const std::string& n) { return islands.contains(n); });
}

std::optional<double> terminal_nominal_voltage(const CimDataset& d, const Terminal& t) {
  const auto* node = record_at<TopologicalNode>(d, t.topological_node);
  if (node == nullptr) return std::nullopt;
  const auto* bv = record_at<BaseVoltage>(d, node->base_voltage);
  if (bv == nullptr) return std::nullopt;
  return bv->nominal_voltage;
}

// Null means the element is no tap changer; a pointer to an empty optional means a tap changer
// that names no end.
const std::optional<UriRef>* tap_changer_end(const CimElement& e) {
  if (const auto* r = e.as<RatioTapChanger>()) return &r->transformer_end;
  const auto* p = as_one_of<PhaseTapChanger, PhaseTapChangerLinear, PhaseTapChangerNonLinear, PhaseTapChangerTabular,
                            PhaseTapChangerAsymmetrical, PhaseTapChangerSymmetrical>(e);
  return p ? &p->transformer_end : nullptr;
}

std::string float_text(double v) { return cimstructs::float_text(v); }

std::string fixed_text(double v, int digits) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[400];  // the largest double has 309 integral digits
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
  // A digit count too large for the buffer falls back to the default float text.
  if (ec != std::errc()) return cimstructs::float_text(v);
  return std::string(buf, end);
}

// Only a dot followed by a whole number sets the decimals: ".2" turns 3 into "3.00", while "2" or
// ".2f" leaves the default text. Bool and text arguments ignore the format.
std::string Arg::render(std::string_view format) const {
  int digits = -1;
  if (format.size() >= 2 && format[0] == '.') {
    int n = 0;
    auto [p, ec] = std::from_chars(format.data() + 1, format.data() + format.size(), n);
    if (ec == std::errc() && p == format.data() + format.size()) digits = n;
  }
  switch (kind_) {
    case Kind::Float: return digits >= 0 ? fixed_text(f_, digits) : float_text(f_);
    case Kind::Int: return digits >= 0 ? fixed_text(static_cast<double>(i_), digits) : integer_text(i_);
    case Kind::Bool: return b_ ? "true" : "false";
    case Kind::Text: return std::string(s_);
  }
  return {};
}

// Fills placeholders in argument order: "{} of {:.2}" with 3 and 2.5 gives "3 of 2.50". Surplus
// arguments are ignored.
std::string fill(std::string_view tmpl, std::initializer_list<Arg> args) {
  std::string out;
  out.reserve(tmpl.size() + 16 * args.size());
  auto next = args.begin();
  std::size_t i = 0;
  while (i < tmpl.size()) {
    std::size_t open = tmpl.find('{', i);
    if (open == std::string_view::npos) break;
    std::size_t close = tmpl.find('}', open);
    // With no closing brace or no argument left, the rest of the template is copied unchanged
    // below.
    if (close == std::string_view::npos || next == args.end()) break;
    std::string_view inner = tmpl.substr(open + 1, close - open - 1);
    if (!inner.empty() && inner[0] != ':') {  // not a placeholder: keep it
      out.append(tmpl.substr(i, close + 1 - i));
      i = close + 1;
      continue;
    }
    out.append(tmpl.substr(i, open - i));
    out += next->render(inner.empty() ? inner : inner.substr(1));
    ++next;
    i = close + 1;
  }
  out.append(tmpl.substr(std::min(i, tmpl.size())));
  return out;
}

// The Terminal's own reference wins; the one on its ConnectivityNode is used only when that is
// absent.
std::optional<std::string_view> terminal_topological_node(const CimDataset& d, const Terminal& t) {
  if (t.topological_node) return strip_ref(*t.topological_node);
  const auto* node = record_at<ConnectivityNode>(d, t.connectivity_node);
  if (node == nullptr || !node->topological_node) return std::nullopt;
  return strip_ref(*node->topological_node);
}

// Indexes direct references only, so a Terminal that terminal_topological_node resolves through
// its ConnectivityNode is absent here.
IdGroups terminals_by_topological_node(const CimDataset& d) {
  IdGroups out;
  for_each_record<Terminal>(d, "Terminal", [&](const std::string& id, const Terminal& t) {
    if (t.topological_node) out[strip_ref(*t.topological_node)].push_back(id);
  });
  return out;
}

}  // namespace vuduvuziradav::model
