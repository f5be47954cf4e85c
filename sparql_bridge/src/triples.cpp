/*
 * Converts dataset entries to RDF triples by two routes: quads returns the terms of one entry,
 * while load interns a whole dataset into a store. Both decide a property's treatment with
 * rule_of, read fields through block_of and split values with for_each_text, so a change to either
 * route has to keep the other in step. An IRI that fails the check drops the triples that need it
 * and does not stop the work, whereas an entry without a typed object throws. Loader works in two
 * passes, first interning the subjects, then adding types and properties.
 */
#include "cimsparql/triples.hpp"

#include <unordered_map>
#include <variant>

#include "cimstructs/profile_meta.hpp"
#include "sparql/term.hpp"

namespace cimsparql::triples {
namespace {

using cimdecoder::CimDataset;
using cimdecoder::CimEntry;
using cimstructs::FieldValue;
using cimstructs::RdfBlock;
using sparql::Term;
using sparql::TermId;
using sparql::kNoTerm;

bool iri_ok(std::string_view text) { return !sparql::iri_error(text); }

// Made as the library loads, before any call can want it; never destroyed:
// a store still being built when the process exits reads it.
const std::string& kXsdString = *new std::string(std::string(cimstructs::XSD_NAMESPACE) + "string");

// What the values of one property become; decided once per property.
enum class Mode { PlainLiteral, TypedLiteral, Enumeration, Reference, Nothing };
// Holds a view of the row's text, not a copy. Rows from iri::attr_rdf last for the process, which
// is why Loader can cache rules.
struct ObjectRule {
  Mode mode;
  std::string_view datatype;  // TypedLiteral: the datatype; Enumeration: the value namespace
};

ObjectRule rule_of(const AttrRdf* attr) {
  // Without a row the text is kept as it stands, whatever the value kind.
  if (attr == nullptr) return {Mode::PlainLiteral, {}};
  switch (attr->kind) {
    case AttrKind::Literal:
      if (attr->datatype.empty()) return {Mode::PlainLiteral, {}};
      // The datatype is checked here because literals are not checked again later; a refused one
      // drops the property's values.
      if (!iri_ok(attr->datatype)) return {Mode::Nothing, {}};
      // In RDF 1.1 a plain literal already has the datatype xsd:string, so both spellings must end
      // as the same term or they would not match each other.
      if (attr->datatype == kXsdString) return {Mode::PlainLiteral, {}};
      return {Mode::TypedLiteral, attr->datatype};
    // The namespace alone is not checked: the IRI exists once the value is appended, and it is
    // checked then.
    case AttrKind::Enumeration: return {Mode::Enumeration, attr->datatype};
    case AttrKind::Reference: break;
  }
  return {Mode::Reference, {}};
}

// Calls f with every text of a value, lists in order.
template <class F>
void for_each_text(const FieldValue& value, F&& f) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, cimstructs::Literal> || std::is_same_v<V, cimstructs::Resource>) {
          f(std::string_view(v.text));
        } else {
          // Alternatives other than Literal and Resource must have an items list, or this does not
          // compile. An empty list gives no triple.
          for (const auto& item : v.items) f(std::string_view(item));
        }
      },
      value);
}

const cimstructs::CimElement& element_of(std::string_view id, const CimEntry& entry) {
  if (!entry.element) throw cimdecoder::InvariantError("entry without a typed object: " + std::string(id));
  return *entry.element;
}

// The stored block, or the one the object rebuilds once blocks were released.
const RdfBlock& block_of(const CimEntry& entry, RdfBlock& rebuilt) {
  // An empty class name marks a released block. The result may refer to rebuilt, so that object
  // must outlive it and is overwritten by the next rebuild. The element is not tested for null
  // here; callers run element_of first.
  if (!entry.block.class_name.empty()) return entry.block;
  rebuilt = entry.element->to_block();
  return rebuilt;
}

std::string concat(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + b.size());
  out += a;
  out += b;
  return out;
}

// Loads straight into the store's dictionary. Predicates, classes and
// subject IRIs are computed and checked once each; other IRIs are checked
// only when first met, since only checked IRIs are ever interned.
class Loader {
 public:
  Loader(sparql::Store& store, const CimDataset& dataset, const LoadOptions& options)
      : store_(store), dataset_(dataset), options_(options) {}

  void run() {
    reserve();
    // Every identifier first, since references may point forward. The
    // second pass walks the same unchanged map, so order gives each subject.
    subjects_.reserve(dataset_.entries.size());
    std::vector<TermId> in_order;
    in_order.reserve(dataset_.entries.size());
    for (const auto& [id, entry] : dataset_.entries) {
      std::string text = iri::mrid_to_iri(id);
      // A refused subject still takes its slot as kNoTerm. Skipping it would shift in_order
      // against the second pass and give later entries the wrong subject.
      in_order.push_back(iri_ok(text) ? store_.intern(Term::iri(std::move(text))) : kNoTerm);
      subjects_.emplace(id, in_order.back());
    }
    TermId type_predicate = options_.add_types && iri_ok(iri::rdf_type()) ? store_.intern(Term::iri(iri::rdf_type()))
                                                                         : kNoTerm;
    RdfBlock rebuilt;
    std::size_t index = 0;
    for (const auto& [id, entry] : dataset_.entries) {
      TermId subject = in_order[index++];
      // Comes before both filters, so an entry without a typed object ends the load even if its
      // subject was refused.
      std::string_view class_name = element_of(id, entry).type_name();
      // The filter limits which entries act as subjects. References to entries of unselected
      // classes still resolve, since the first pass registered every identifier.
      if (options_.classes && !options_.classes->count(std::string(class_name))) continue;
      if (subject == kNoTerm) continue;
      if (type_predicate != kNoTerm) {
        if (TermId type = class_term(class_name)) store_.add(subject, type_predicate, type);
      }
      for (const auto& [name, value] : block_of(entry, rebuilt).fields) {
        // The reference stays good through the inner loop, because object_term adds nothing to
        // predicates_.
        const Predicate& p = predicate(name);
        if (p.id == kNoTerm) continue;
        for_each_text(value, [&](std::string_view text) {
          if (TermId object = object_term(p.rule, text)) store_.add(subject, p.id, object);
        });
      }
    }
  }

 private:
  struct Predicate {
    TermId id;
    ObjectRule rule;
  };

  sparql::Store& store_;
  const CimDataset& dataset_;
  const LoadOptions& options_;
  // The keys are views of the dataset's identifiers, so the dataset must not change while the
  // loader runs.
  std::unordered_map<std::string_view, TermId> subjects_;  // every identifier -> its IRI (kNoTerm: refused)
  cimdecoder::TextMap<Predicate> predicates_;
  cimdecoder::TextMap<TermId> classes_;
  Term scratch_;  // reused so that lookups of known terms allocate nothing

  void reserve() {
    std::size_t n = 0;
    // An estimate, not a limit: one for rdf:type plus one per field, so a block of 5 fields counts
    // 6. Released blocks are taken as 8 fields to avoid rebuilding them just to count. Lists count
    // once and the class filter is ignored.
    for (const auto& [id, entry] : dataset_.entries)
      n += 1 + (entry.block.class_name.empty() ? 8 : entry.block.fields.size());
    store_.reserve(n);
  }

  // A refused class is cached as kNoTerm as well, so the check is not repeated; its entries lose
  // their type triple but keep their properties.
  TermId class_term(std::string_view class_name) {
    auto it = classes_.find(class_name);
    if (it != classes_.end()) return it->second;
    std::string text = type_iri(class_name);
    TermId id = iri_ok(text) ? store_.intern(Term::iri(std::move(text))) : kNoTerm;
    classes_.emplace(std::string(class_name), id);
    return id;
  }

  // The IRI check and the rule are settled at the first meeting with a name. A refused predicate
  // is remembered with kNoTerm, which makes run() skip the field.
  const Predicate& predicate(std::string_view name) {
    auto it = predicates_.find(name);
    if (it != predicates_.end()) return it->second;
    std::string text = predicate_iri(name);
    TermId id = iri_ok(text) ? store_.intern(Term::iri(std::move(text))) : kNoTerm;
    return predicates_.emplace(std::string(name), Predicate{id, rule_of(iri::attr_rdf(name))}).first->second;
  }

  // The IRI in scratch_.value, interned; kNoTerm when refused.
  TermId scratch_iri() {
    scratch_.kind = sparql::TermKind::Iri;
    // An earlier literal may have left its datatype here, and the lookup must see a bare IRI.
    scratch_.datatype.clear();
    scratch_.lang.clear();
    // The lookup may precede the check because the dictionary holds checked IRIs only; interning
    // an unchecked one elsewhere would break this. It also relies on kNoTerm testing as false.
    if (TermId known = store_.dictionary().find(scratch_)) return known;
    return iri_ok(scratch_.value) ? store_.intern(scratch_) : kNoTerm;
  }

  TermId literal(std::string_view text, std::string_view datatype) {
    scratch_.kind = sparql::TermKind::Literal;
    scratch_.value.assign(text);
    scratch_.datatype.assign(datatype);
    scratch_.lang.clear();
    return store_.intern(scratch_);
  }

  // Counterpart of the free object_term below, working on term ids. The two must choose the same
  // term for the same rule and text.
  TermId object_term(const ObjectRule& rule, std::string_view text) {
    switch (rule.mode) {
      case Mode::PlainLiteral: return literal(text, {});
      case Mode::TypedLiteral: return literal(text, rule.datatype);
      case Mode::Nothing: return kNoTerm;
      case Mode::Enumeration:
        scratch_.value.assign(rule.datatype);
        scratch_.value.append(text);
        return scratch_iri();
      case Mode::Reference: {
        auto known = subjects_.find(text);
        // May be kNoTerm for a refused subject, and that is final: the free version builds the
        // same IRI through mrid_to_iri and refuses it as well.
        if (known != subjects_.end()) return known->second;
        scratch_.value = iri::foreign_reference_iri(text);
        return scratch_iri();
      }
    }
    return kNoTerm;
  }
};

}  // namespace

// The property name is appended whole, class part included: "A.b" gives the namespace followed by
// "A.b".
std::string predicate_iri(std::string_view property) {
  const AttrRdf* attr = iri::attr_rdf(property);
  return concat(attr ? attr->ns : iri::cim_namespace(), property);
}

std::string type_iri(std::string_view class_name) {
  return concat(iri::type_namespace(class_name).value_or(iri::cim_namespace()), class_name);
}

// Needs no store, but works out the rule and checks the IRI again on each call, work that Loader
// saves through its caches.
std::optional<Term> object_term(const AttrRdf* attr, std::string_view value, const CimDataset& dataset) {
  ObjectRule rule = rule_of(attr);
  switch (rule.mode) {
    case Mode::PlainLiteral: return Term::literal(std::string(value));
    case Mode::TypedLiteral: return Term::literal(std::string(value), rule.datatype);
    case Mode::Nothing: return std::nullopt;
    case Mode::Enumeration: {
      std::string text = concat(rule.datatype, value);
      if (!iri_ok(text)) return std::nullopt;
      return Term::iri(std::move(text));
    }
    case Mode::Reference: {
      std::string text = iri::reference_iri(value, dataset);
      if (!iri_ok(text)) return std::nullopt;
      return Term::iri(std::move(text));
    }
  }
  return std::nullopt;
}

std::vector<TermTriple> quads(std::string_view id, const CimEntry& entry, const CimDataset& dataset, bool add_type) {
  std::vector<TermTriple> out;
  // Runs before the subject check, so a missing typed object throws here instead of giving an
  // empty result.
  const cimstructs::CimElement& element = element_of(id, entry);
  std::string subject_text = iri::mrid_to_iri(id);
  if (!iri_ok(subject_text)) return out;
  Term subject = Term::iri(std::move(subject_text));
  if (add_type) {
    std::string type = type_iri(element.type_name());
    if (iri_ok(type) && iri_ok(iri::rdf_type())) out.push_back({subject, Term::iri(iri::rdf_type()), Term::iri(type)});
  }
  // Declared outside the loop because the fields being walked may belong to it.
  RdfBlock rebuilt;
  for (const auto& [name, value] : block_of(entry, rebuilt).fields) {
    std::string predicate = predicate_iri(name);
    if (!iri_ok(predicate)) continue;
    const AttrRdf* attr = iri::attr_rdf(name);
    for_each_text(value, [&](std::string_view text) {
      if (auto object = object_term(attr, text, dataset)) out.push_back({subject, Term::iri(predicate), *object});
    });
  }
  return out;
}

// Leaves the store unfrozen; CimStore::from_dataset_with freezes it afterwards. The Loader keeps
// references to its arguments and is gone when the call ends, along with its caches.
void load(sparql::Store& store, const CimDataset& dataset, const LoadOptions& options) {
  Loader(store, dataset, options).run();
}

}  // namespace cimsparql::triples
