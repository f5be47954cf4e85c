// Rules every exchange meets whatever its profile: finite floats, text
// lengths, unique mRIDs, identifier syntax and the file header. Objects are
// visited in ascending identifier order, so which of two objects sharing an
// mRID is reported is the same on every run.
#include "cimstructs/convert.hpp"
#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "vuduvuziradav/model_helpers.hpp"
#include "vuduvuziradav/parallel.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace vuduvuziradav::sparql::common {

using namespace cimstructs;
using namespace model;

namespace {

constexpr RuleText kFloat{"all600:Float-specialValues", "C:301:ALL:Float:specialValues", "", ""};
constexpr RuleText kShortName{"io:IdentifiedObject.shortName-stringLength",
                              "C:301:EQ:IdentifiedObject.shortName:stringLength|C:301:EQBD:IdentifiedObject.shortName:"
                              "stringLength||C:301:TP:IdentifiedObject.shortName:stringLength",
                              "", "IdentifiedObject.shortName"};
constexpr RuleText kEic{"io:IdentifiedObject.energyIdentCodeEic-stringLength",
                        "C:301:EQ:IdentifiedObject.energyIdentCodeEic:stringLength|C:301:EQBD:IdentifiedObject."
                        "energyIdentCodeEic:stringLength|C:301:TP:IdentifiedObject.energyIdentCodeEic:stringLength",
                        "", "IdentifiedObject.energyIdentCodeEic"};
constexpr RuleText kName{"io:IdentifiedObject.name-stringLength",
                         "C:452:ALL:IdentifiedObject.name:stringLength|C:453:DL:IdentifiedObject.name:stringLength|C:456:"
                         "TP:IdentifiedObject.name:stringLength|C:456:SV:IdentifiedObject.name:stringLength|C:457:DY:"
                         "IdentifiedObject.name:stringLength|C:600:EQBD:IdentifiedObject.name:stringLength",
                         "", "IdentifiedObject.name"};
constexpr RuleText kDescription{"io:IdentifiedObject.description-stringLength",
                                "C:452:ALL:IdentifiedObject.description:stringLength|C:600:EQBD:IdentifiedObject."
                                "description:stringLength|C:457:DY:IdentifiedObject.description:stringLength|C:456:TP:"
                                "IdentifiedObject.description:stringLength",
                                "", "IdentifiedObject.description"};
constexpr RuleText kMrid{"all600:All-GENC1", "C:600:ALL:NA:GENC1", "", "IdentifiedObject.mRID"};
constexpr RuleText kCreated{"all600:Model.created-HGEN4", "C:600:ALL:Model.created:HGEN4", "", "Model.created"};
constexpr RuleText kScenario{"all600:Model.scenarioTime-HGEN4", "C:600:ALL:Model.scenarioTime:HGEN4", "",
                             "Model.scenarioTime"};
constexpr RuleText kUuid{"all600:All-GENC4", "C:600:ALL:NA:GENC4", "", "rdf:ID", "sh:Info"};
constexpr RuleText kIdForm{"all600:All-GENC5", "C:600:ALL:NA:GENC5", "", "rdf:ID"};
constexpr RuleText kAuthority{"all600:Model.modelingAuthoritySet-marp10-12",
                              "C:600:ALL:Model.modelingAuthoritySet:marp10-12", "", "Model.modelingAuthoritySet"};
constexpr RuleText kHeader{"all600:All-HGEN2", "C:600:ALL:NA:HGEN2", "FullModel", "rdf:type"};

// The mRID text of a rebuilt block, empty when it has none.
std::string_view mrid_of(const RdfBlock& block) {
  if (const FieldValue* mrid = block.fields.find("IdentifiedObject.mRID"))
    if (const auto* lit = std::get_if<Literal>(mrid)) return lit->text;
  return {};
}

// Pass 1: per object, on its one rebuilt block. The blocks are rebuilt and
// read slice by slice side by side. mRID uniqueness is judged afterwards, in
// identifier order, ahead of each object's other findings: from a hash of
// each mRID, the texts themselves fetched again only for hashes met twice.
void per_object(const CimDataset& d, Violations& out) {
  const SortedEntries sorted(d);
  const std::size_t n = sorted.size();
  constexpr std::uint64_t kNoMrid = 0;  // hashes of real texts that land here move to 1
  std::vector<std::uint64_t> mrid_hash(n, kNoMrid);
  std::vector<std::uint32_t> found(n);  // field findings of each object
  Violations fields = in_slices(n, [&](std::size_t begin, std::size_t end, Violations& o) {
    for (std::size_t i = begin; i < end; ++i) {
      const std::string& id = sorted.begin()[i]->first;
      const RdfBlock block = sorted.begin()[i]->second.element->to_block();
      const std::size_t before = o.size();
      if (std::string_view mrid = mrid_of(block); !mrid.empty())
        mrid_hash[i] = std::max<std::uint64_t>(std::hash<std::string_view>{}(mrid), 1);
      for (const auto& [property, value] : block.fields) {
        const auto* lit = std::get_if<Literal>(&value);
        if (lit == nullptr) continue;
        if (auto v = parse_float(lit->text); v && !std::isfinite(*v)) {
          Violation f = finding(kFloat, id, "INF or NaN used in an attribute defined as float.", block.class_name);
          f.property = property;
          o.push_back(std::move(f));
        }
        const std::size_t len = lit->text.size();
        if (property == "IdentifiedObject.shortName" && len > 12)
          o.push_back(finding(kShortName, id, "String length is greater than 12 characters.", block.class_name));
        else if (property == "IdentifiedObject.energyIdentCodeEic" && len != 0 && len != 16)
          o.push_back(finding(kEic, id, "String length is not 16 characters.", block.class_name));
        else if (property == "IdentifiedObject.name" && len > 128)
          o.push_back(finding(kName, id, "String length is greater than 128 characters.", block.class_name));
        else if (property == "IdentifiedObject.description" && len > 256)
          o.push_back(finding(kDescription, id, "String length is greater than 256 characters.", block.class_name));
      }
      found[i] = static_cast<std::uint32_t>(o.size() - before);
    }
  });
  // Hash -> the first object (by identifier) with an mRID of that hash.
  std::unordered_map<std::uint64_t, std::size_t> first_of_hash;
  first_of_hash.reserve(n);
  // mRID text -> the first identifier with it, for hashes met more than once.
  std::unordered_map<std::string, std::string_view> first_with_mrid;
  auto text_of = [&](std::size_t i) { return std::string(mrid_of(sorted.begin()[i]->second.element->to_block())); };
  auto next = std::make_move_iterator(fields.begin());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& id = sorted.begin()[i]->first;
    if (mrid_hash[i] != kNoMrid) {
      auto [first, fresh] = first_of_hash.emplace(mrid_hash[i], i);
      if (!fresh) {
        const std::size_t j = first->second;
        first_with_mrid.emplace(text_of(j), sorted.begin()[j]->first);  // kept once
        auto [it, inserted] = first_with_mrid.emplace(text_of(i), id);
        if (!inserted && it->second != id)
          out.push_back(finding(kMrid, id, "Not a unique identifier.", sorted.begin()[i]->second.element->type_name()));
      }
    }
    out.insert(out.end(), next, next + found[i]);
    next += found[i];
  }
}

// The header objects of the model, FullModel list first.
template <class F>
void for_each_header(const CimDataset& d, F&& f) {
  for (std::string_view cls : {"FullModel", "DifferenceModel"}) {
    for_each_record_of<Model, FullModel, DifferenceModel>(d, cls, [&](const std::string& id, const Model& m) { f(id, cls, m); });
  }
}

// Pass 2: header dates are UTC.
void header_dates(const CimDataset& d, Violations& out) {
  for_each_header(d, [&](const std::string& id, std::string_view cls, const Model& m) {
    if (!m.created.empty() && m.created.back() != 'Z')
      out.push_back(finding(kCreated, id, "File header Model.created is not a valid UTC date time (missing 'Z').", cls));
    if (!m.scenario_time.empty() && m.scenario_time.back() != 'Z')
      out.push_back(finding(kScenario, id, "File header Model.scenarioTime is not a valid UTC date time (missing 'Z').", cls));
  });
}

// The two identifier patterns, case-insensitive and matched against the whole
// text. Hand-written instead of a regex engine: they are fixed, need nothing
// built at run time (so nothing to share between threads) and run on every
// identifier of the model.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !is_hex(s[i])) return false;
  }
  return true;
}

bool is_urn_uuid(std::string_view s) {
  constexpr std::string_view kPrefix = "urn:uuid:";
  if (s.size() < kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPrefix[i]) return false;
  }
  return is_uuid(s.substr(kPrefix.size()));
}

// The text from a position to the next occurrence of a marker, or the end.
std::string_view until(std::string_view s, std::size_t from, std::string_view marker) {
  std::size_t end = s.find(marker, from);
  return s.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
}

// Pass 3: identifiers are UUIDs, bare or behind "_", "#_" or "urn:uuid:".
void check_id_uuid(const CimDataset& d, Violations& out) {
  for (const auto* item : SortedEntries(d)) {
    std::string_view id = item->first;
    std::string_view candidate;
    if (std::size_t p = id.find("#_"); p != std::string_view::npos) {
      candidate = until(id, p + 2, "#_");
    } else if (id.size() >= 9 && id.substr(0, 9) == "urn:uuid:") {
      candidate = id;
    } else if (std::size_t h = id.find('#'); h != std::string_view::npos) {
      candidate = until(id, h + 1, "#");
      if (!candidate.empty() && candidate[0] == '_') candidate.remove_prefix(1);
    } else if (!id.empty() && id[0] == '_') {
      candidate = id.substr(1);
    } else {
      candidate = id;
    }
    if (is_uuid(candidate) || is_urn_uuid(id)) continue;
    out.push_back(finding(kUuid, id, "Invalid syntax of ID (rdf:ID or rdf:about). UUID expected.",
                          item->second.element->type_name()));
  }
}

// Pass 4: identifiers start with "_" and are shorter than 60 bytes.
void check_id_form(const CimDataset& d, Violations& out) {
  for (const auto* item : SortedEntries(d)) {
    std::string_view id = item->first;
    if (id.size() >= 9 && id.substr(0, 9) == "urn:uuid:") continue;
    std::optional<std::string_view> body;
    if (std::size_t p = id.find("#_"); p != std::string_view::npos) body = until(id, p + 2, "#_");
    else if (!id.empty() && id[0] == '_') body = id.substr(1);
    if (body && !body->empty() && body->size() < 60) continue;
    out.push_back(finding(kIdForm, id, "The ID string is more than 60 characters or the string does not begin with underscore.",
                          item->second.element->type_name()));
  }
}

// Pass 5: the modelling authority set is named.
void authority_set(const CimDataset& d, Violations& out) {
  for_each_header(d, [&](const std::string& id, std::string_view cls, const Model& m) {
    if (trim_ws(m.modeling_authority_set).empty())
      out.push_back(finding(kAuthority, id, "The modelingAuthoritySet property is defined as empty.", cls));
  });
}

}  // namespace

Violations validate(const CimDataset& d) {
  // The passes only read the model: side by side, findings in pass order.
  d.settle();  // so that reading the class lists changes nothing
  using Pass = void (*)(const CimDataset&, Violations&);
  std::vector<std::function<Violations()>> tasks;
  for (Pass pass : {per_object, header_dates, check_id_uuid, check_id_form, authority_set}) {
    tasks.push_back([pass, &d] {
      Violations out;
      pass(d, out);
      return out;
    });
  }
  Violations out = run_side_by_side(tasks);
  if (d.ids_of("FullModel").empty() && d.ids_of("DifferenceModel").empty())
    out.push_back(finding(kHeader, "global", "File header is missing."));
  return out;
}

}  // namespace vuduvuziradav::sparql::common
