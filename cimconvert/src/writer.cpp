/*
 * Builds the RDF/XML document of one profile: namespace declarations, header, then the objects in
 * identifier order. An object whose class the profile exchanges becomes one element with the
 * properties selected for that profile; for other classes, only properties that this profile alone
 * lists are written, grouped under the class that declares them. Both paths end in write_field,
 * which chooses between literal and reference form. Escaping errors gain the object and property
 * on their way up as WriteError, and the entry point turns that into a failed Result.
 */
#include "cimconvert/writer.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "cimconvert/escape.hpp"
#include "cimconvert/header.hpp"
#include "cimconvert/tables.hpp"
#include "cimstructs/constants.hpp"
#include "cimstructs/profile_meta.hpp"
#include "internal.hpp"

namespace cimconvert {
namespace {

using cimstructs::FieldValue;
using Field = cimstructs::FieldMap::value_type;

bool contains(ProfileList list, std::string_view profile) {
  return std::find(list.begin(), list.end(), profile) != list.end();
}

void sort_by_name(std::vector<const Field*>& fields) {
  std::sort(fields.begin(), fields.end(), [](const Field* a, const Field* b) { return a->first < b->first; });
}

// The base before an identifier in rdf:about; an absolute IRI stands alone.
std::string_view about_base(std::string_view id) {
  // "_1" gets "#", "urn:uuid:1" gets nothing, and "urn:x#y" gets "#" because it holds one itself.
  return internal::base_for(id, is_absolute_iri(id) ? std::string_view() : "#");
}

void append_start(std::string& out, std::string_view prefix, std::string_view class_name) {
  out.append("  <").append(prefix).append(":").append(class_name);
}

// write_field does not know the object it writes for, so its UnwritableText is caught here, where
// the identifier is at hand.
void write_body(std::string& out, const std::string& id, const std::vector<const Field*>& fields,
                std::string_view class_name, const cimdecoder::CimDataset& dataset) {
  for (const Field* f : fields) {
    try {
      write_field(out, f->first, f->second, class_name, "#", dataset);
    } catch (const UnwritableText& e) {
      internal::fail_at(id, f->first, e.what());
    }
  }
}

// class_profiles must not be empty, as its first entry is read; the caller checks this.
void write_exchanged(std::string& out, const std::string& id, const cimdecoder::RdfBlock& block,
                     std::string_view class_name, ProfileList class_profiles, std::string_view profile,
                     const cimdecoder::CimDataset& dataset) {
  const Tables& t = tables();
  // The profile is primary when it is the class's home or owns no property at all. A primary
  // document takes each property whose list contains the profile, any other only those that list
  // it first. For a class listed as EQ, SSH, the SSH document thus carries just the properties
  // that SSH owns, provided SSH owns some property in the tables.
  const bool primary = t.non_owning_profiles.count(profile) > 0 || class_profiles.front() == profile;
  std::vector<const Field*> selected;
  for (const Field& f : block.fields) {
    auto it = t.attr_origins.find(f.first);
    // Properties the tables do not list are left out of the document.
    if (it == t.attr_origins.end() || it->second.empty()) continue;
    if (primary ? contains(it->second, profile) : it->second.front() == profile) selected.push_back(&f);
  }
  // Without a selected property the object does not appear in this document at all.
  if (selected.empty()) return;
  sort_by_name(selected);

  const std::string_view prefix = prefix_for_type(class_name);
  append_start(out, prefix, class_name);
  try {
    // rdf:ID only takes an NCName; every other identifier goes in rdf:about,
    // which names the same resource.
    if (primary && is_plain_id(id)) {
      // Appended without escaping, since is_plain_id admits no character that would need it.
      out.append(" rdf:ID=\"").append(id).append("\"");
    } else {
      out.append(" rdf:about=");
      append_attr_value(out, about_base(id), id);
    }
  } catch (const UnwritableText& e) {
    internal::fail_at(id, "", e.what());
  }
  // Built first so that an element whose selected properties are all empty lists can be closed as
  // "/>".
  std::string body;
  write_body(body, id, selected, class_name, dataset);
  if (body.empty()) {
    out.append("/>\n");
    return;
  }
  out.append(">").append(body).append("\n  </").append(prefix).append(":").append(class_name).append(">\n");
}

// What goes before a reference text: the enumeration's namespace, the base
// for an identifier of the dataset, a class's namespace for "Class.member",
// else the base. An absolute IRI takes no base: "#urn:uuid:..." would name
// another resource.
std::string_view usual_reference_prefix(std::string_view text, const AttrMeta* meta, std::string_view base,
                                        const cimdecoder::CimDataset& dataset) {
  if (meta != nullptr && meta->is_enum) return meta->datatype;
  // Identifiers of the dataset take precedence over class names: an object called "Breaker.1" is
  // referenced by its identifier even though "Breaker" may be a listed class.
  if (dataset.entries.find(text) == dataset.entries.end()) {
    // Only the part before the first dot is looked up, so "PhaseCode.ABC" takes the namespace of
    // PhaseCode if that class is listed; otherwise the text falls through to the last line.
    if (auto dot = text.find('.'); dot != std::string_view::npos) {
      auto ns = tables().type_ns.find(text.substr(0, dot));
      if (ns != tables().type_ns.end()) return ns->second;
    }
  }
  return is_absolute_iri(text) ? std::string_view() : base;
}

// The above, or "#" for a text holding "#".
std::string_view reference_prefix(std::string_view text, const AttrMeta* meta, std::string_view base,
                                  const cimdecoder::CimDataset& dataset) {
  return internal::base_for(text, usual_reference_prefix(text, meta, base, dataset));
}

}  // namespace

std::string reference_form(std::string_view text, std::string_view name, std::string_view class_name,
                           std::string_view base, const cimdecoder::CimDataset& dataset) {
  // Uses the same prefix choice as write_field, so both give the same reference for the same
  // arguments.
  std::string out(reference_prefix(text, attr_meta(name, class_name), base, dataset));
  out.append(escape_attr(text));
  return out;
}

void write_field(std::string& out, std::string_view name, const FieldValue& value, std::string_view class_name,
                 std::string_view base, const cimdecoder::CimDataset& dataset) {
  const AttrMeta* meta = attr_meta(name, class_name);
  // The name goes into the tags as it is; a caller with names from outside the tables must check
  // them first, as the header code does with is_local_name.
  const std::string_view prefix = meta ? meta->prefix : std::string_view("cim");
  auto literal = [&](const std::string& text) {
    out.append("\n    <").append(prefix).append(":").append(name).append(">");
    escape_text_into(out, text);
    out.append("</").append(prefix).append(":").append(name).append(">");
  };
  auto resource = [&](const std::string& text) {
    const std::string_view before = reference_prefix(text, meta, base, dataset);
    out.append("\n    <").append(prefix).append(":").append(name).append(" rdf:resource=");
    append_attr_value(out, before, text);
    out.append("/>");
  };
  // The last branch takes whatever alternative remains, the list of references; an alternative
  // added to the variant would land there too if it has items.
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, cimstructs::Literal>) literal(v.text);
        else if constexpr (std::is_same_v<V, cimstructs::LiteralList>) for (const auto& s : v.items) literal(s);
        else if constexpr (std::is_same_v<V, cimstructs::Resource>) resource(v.text);
        else for (const auto& s : v.items) resource(s);
      },
      value);
}

void write_carried_fields(std::string& out, const std::string& id, const cimdecoder::RdfBlock& block,
                          std::string_view profile, const cimdecoder::CimDataset& dataset) {
  const Tables& t = tables();
  // Declaring class -> its carried properties; std::map keeps byte order.
  std::map<std::string_view, std::vector<const Field*>> groups;
  for (const Field& f : block.fields) {
    auto origins = t.attr_origins.find(f.first);
    // A property shared with another profile is skipped, even when this profile stands first in
    // its list.
    if (origins == t.attr_origins.end() || origins->second.size() != 1 || origins->second.front() != profile) continue;
    auto dot = f.first.find('.');
    if (dot == std::string::npos) continue;
    // The declaring class is the text before the first dot. The view borrows from the block's own
    // key, which outlives the groups.
    std::string_view declaring = std::string_view(f.first).substr(0, dot);
    auto cls = t.type_origins.find(declaring);
    if (cls == t.type_origins.end() || !contains(cls->second, profile)) continue;
    groups[declaring].push_back(&f);
  }
  // One object may yield several elements, one per declaring class. They share one rdf:about, so a
  // reader joins them into a single resource; rdf:ID could not be repeated like this within a
  // document.
  for (auto& [declaring, fields] : groups) {
    sort_by_name(fields);
    const std::string_view prefix = prefix_for_type(declaring);
    append_start(out, prefix, declaring);
    out.append(" rdf:about=");
    try {
      append_attr_value(out, about_base(id), id);
    } catch (const UnwritableText& e) {
      internal::fail_at(id, "", e.what());
    }
    out.append(">");
    write_body(out, id, fields, declaring, dataset);
    out.append("\n  </").append(prefix).append(":").append(declaring).append(">\n");
  }
}

cimdecoder::Result<std::string> dataset_to_xml_for_profile(const cimdecoder::CimDataset& dataset,
                                                           std::string_view profile) {
  using Out = cimdecoder::Result<std::string>;
  // Only WriteError becomes a failed Result, and the partly built text is dropped with it; other
  // exceptions, such as running out of memory, pass through to the caller.
  try {
    const Tables& t = tables();
    std::string out;
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rdf:RDF");
    // Each known prefix is declared, whether or not an element below uses it.
    for (const auto& row : cimstructs::CIM_NAMESPACES)
      out.append(" xmlns:").append(row.key).append("=\"").append(row.ns).append("\"");
    out.append(">\n");

    // A name no table lists exchanges nothing: no header and no object.
    if (auto iri = cimstructs::profile_uri(profile)) {
      // Sorted once, for both the header's identifier and the order of the objects.
      const SortedEntries sorted = sorted_entries(dataset);
      write_header(out, dataset, profile, *iri, sorted);
      for (const auto* e : sorted) {
        const std::string& id = e->first;
        const cimdecoder::CimEntry& entry = e->second;
        // Such entries give no element here, yet their identifiers still count in the hash of a
        // synthesized header.
        if (entry.block.fields.empty() || !entry.element) continue;
        const std::string_view class_name = entry.element->type_name();
        auto origins = t.type_origins.find(class_name);
        if (origins != t.type_origins.end() && !origins->second.empty() && contains(origins->second, profile))
          write_exchanged(out, id, entry.block, class_name, origins->second, profile, dataset);
        else
          write_carried_fields(out, id, entry.block, profile, dataset);
      }
    }
    out.append("</rdf:RDF>\n");
    return out;
  } catch (const WriteError& e) {
    return Out::failure(e.what());
  }
}

}  // namespace cimconvert
