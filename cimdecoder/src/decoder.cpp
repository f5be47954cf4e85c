// RDF/XML -> CimDataset: one forward pass over the reader's events.
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "cimdecoder/dataset.hpp"
#include "cimdecoder/xml_reader.hpp"
#include "cimstructs/convert.hpp"
#include "cimstructs/registry.hpp"

namespace cimdecoder {
namespace {

using cimstructs::FieldValue;
using cimstructs::Literal;
using cimstructs::LiteralList;
using cimstructs::Resource;
using cimstructs::ResourceList;

std::string_view local_name(std::string_view qname) {
  auto colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// The name a resolved attribute value gives. rdf:ID holds the bare name. A
// same-document reference ("#..."), nearly every value, names all that
// follows its first "#", so names holding "#" stay whole; any other value (an
// enumeration or boundary IRI, "urn:uuid:...") names what follows its last.
std::string_view name_in(std::string_view value, bool bare) {
  if (bare) return value;
  if (!value.empty() && value.front() == '#') return value.substr(1);
  // memrchr scans many bytes at a time; a reference is mostly identifier.
  const void* hash = value.empty() ? nullptr : ::memrchr(value.data(), '#', value.size());
  return hash == nullptr ? value : value.substr(static_cast<const char*>(hash) - value.data() + 1);
}

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value of the tag's only attribute when the tag holds exactly one,
// double-quoted, named `name`: the shape nearly every tag of a model has.
std::optional<std::string_view> sole_attribute(std::string_view attrs, std::string_view name) {
  std::size_t b = 0;
  while (b < attrs.size() && is_blank(attrs[b])) ++b;
  std::string_view rest = attrs.substr(b);
  if (!rest.starts_with(name) || rest.size() < name.size() + 2 || rest[name.size()] != '=' ||
      rest[name.size() + 1] != '"')
    return std::nullopt;
  const std::size_t start = name.size() + 2;
  const std::size_t close = rest.find('"', start);
  if (close == std::string_view::npos) return std::nullopt;
  for (std::size_t e = close + 1; e < rest.size(); ++e)
    if (!is_blank(rest[e])) return std::nullopt;
  return rest.substr(start, close - start);
}

// The first attribute whose qualified name is one of the two given.
std::optional<xml::Attribute> find_attribute(std::string_view attrs, std::string_view a, std::string_view b = {}) {
  if (auto v = sole_attribute(attrs, a)) return xml::Attribute{a, *v};
  if (!b.empty())
    if (auto v = sole_attribute(attrs, b)) return xml::Attribute{b, *v};
  xml::AttributeIter it(attrs);
  xml::Attribute attr;
  while (it.next(attr)) {
    if (attr.name == a || (!b.empty() && attr.name == b)) return attr;
  }
  return std::nullopt;
}

// The identifier an attribute value names (see name_in), its entity and
// character references resolved first (the writer escapes "&", "<", the
// double quote, tab, line feed and carriage return). A value without "&",
// nearly every one, is only sliced.
std::string identifier_of(std::string_view value, bool bare = false) {
  if (value.empty() || std::memchr(value.data(), '&', value.size()) == nullptr)
    return std::string(name_in(value, bare));
  std::string text = xml::unescape(value);
  text.erase(0, text.size() - name_in(text, bare).size());
  return text;
}

std::string extract_about(std::string_view attrs) {
  auto v = find_attribute(attrs, "rdf:ID", "rdf:about");
  return v ? identifier_of(v->value, v->name == "rdf:ID") : std::string();
}

std::optional<std::string> find_resource(std::string_view attrs) {
  // A property holding text has no attributes at all.
  std::size_t b = 0;
  while (b < attrs.size() && is_blank(attrs[b])) ++b;
  if (b == attrs.size()) return std::nullopt;
  auto v = find_attribute(attrs, "rdf:resource");
  if (!v) return std::nullopt;
  return identifier_of(v->value);
}

// A property value into a block; repeats of the same sort turn into lists.
// `name` comes from intern_name.
void add_field(RdfBlock& block, std::string_view name, FieldValue value) {
  FieldValue* held = block.fields.find(name);
  if (held == nullptr) {
    block.fields.add_interned(name, std::move(value));
    return;
  }
  if (auto* lit = std::get_if<Literal>(&value)) {
    if (auto* l = std::get_if<Literal>(held)) {
      *held = LiteralList{{std::move(l->text), std::move(lit->text)}};
      block.repeated_fields.emplace(name);
    } else if (auto* ll = std::get_if<LiteralList>(held)) {
      ll->items.push_back(std::move(lit->text));
      block.repeated_fields.emplace(name);
    } else {
      *held = std::move(value);
    }
    return;
  }
  auto& res = std::get<Resource>(value);
  if (auto* r = std::get_if<Resource>(held)) {
    *held = ResourceList{{std::move(r->text), std::move(res.text)}};
    block.repeated_fields.emplace(name);
  } else if (auto* rl = std::get_if<ResourceList>(held)) {
    rl->items.push_back(std::move(res.text));
    block.repeated_fields.emplace(name);
  } else {
    *held = std::move(value);
  }
}

class Decoder {
 public:
  explicit Decoder(std::string_view text) : reader_(text), registry_(cimstructs::registry()) {
    // Room for the objects the text likely holds (a few hundred bytes each),
    // so the identifier table is not rebuilt as it fills.
    dataset_.entries.reserve(text.size() / 256);
  }

  CimDataset run() {
    for (;;) {
      xml::Event ev = reader_.next();
      switch (ev.kind) {
        case xml::EventKind::Start: on_start(ev); break;
        case xml::EventKind::Empty: on_empty(ev); break;
        case xml::EventKind::End: on_end(); break;
        case xml::EventKind::Text: on_text(ev.text); break;
        case xml::EventKind::Eof: return std::move(dataset_);
      }
    }
  }

 private:
  // What is known of a class name met in this text: how to build its record
  // (null for a name that is no class) and how many properties its last
  // object had, which the next one of that class most likely has too.
  struct ClassSlot {
    cimstructs::BlockCtor ctor = nullptr;
    std::size_t fields = 0;
    // The interned property names of its last object, in order: objects of
    // one class list their properties alike, so the name at a position is
    // nearly always the one met there before.
    std::vector<std::string_view> names;
  };

  xml::Reader reader_;
  const cimstructs::BlockRegistry& registry_;
  std::unordered_map<std::string_view, ClassSlot> classes_;  // names view the text
  CimDataset dataset_;
  std::size_t depth_ = 0;
  std::optional<RdfBlock> block_;
  ClassSlot* slot_ = nullptr;                // the class of block_
  std::optional<std::string_view> pending_;  // property whose text is awaited (interned)

  ClassSlot& slot_of(std::string_view class_name) {
    auto [it, inserted] = classes_.try_emplace(class_name);
    if (inserted) {
      auto ctor = registry_.find(class_name);
      if (ctor != registry_.end()) it->second.ctor = ctor->second;
    }
    return it->second;
  }

  // The lasting copy of a property name of the open block.
  std::string_view property_name(const xml::Event& ev) {
    const std::string_view raw = local_name(ev.text);
    auto& names = slot_->names;
    const std::size_t at = block_->fields.size();
    if (at < names.size() && names[at] == raw) return names[at];
    const std::string_view kept = cimstructs::intern_name(raw);
    if (at < names.size()) names[at] = kept;
    else if (at == names.size()) names.push_back(kept);
    return kept;
  }

  RdfBlock& open_block(const xml::Event& ev) {
    const std::string_view class_name = local_name(ev.text);
    slot_ = &slot_of(class_name);
    RdfBlock& b = block_.emplace();
    b.class_name = class_name;
    b.id = extract_about(ev.attrs);
    if (slot_->ctor != nullptr) b.fields.reserve(slot_->fields);
    return b;
  }

  void on_start(const xml::Event& ev) {
    if (depth_ == 1) {
      open_block(ev);
    } else if (depth_ == 2 && block_) {
      if (auto ref = find_resource(ev.attrs)) {
        add_field(*block_, property_name(ev), Resource{std::move(*ref)});
      } else {
        pending_ = property_name(ev);
      }
    }
    ++depth_;
  }

  void on_empty(const xml::Event& ev) {
    if (depth_ == 1) {
      open_block(ev);
      finish();
    } else if (depth_ == 2 && block_) {
      if (auto ref = find_resource(ev.attrs)) add_field(*block_, property_name(ev), Resource{std::move(*ref)});
    }
  }

  void on_end() {
    if (depth_ == 2) {
      pending_.reset();
      if (block_) finish();
    } else if (depth_ == 3) {
      pending_.reset();
    }
    if (depth_ > 0) --depth_;
  }

  void on_text(std::string_view raw) {
    if (depth_ != 3) return;
    if (!block_ || !pending_) {
      pending_.reset();
      return;
    }
    // White space alone (indentation before a comment) is not the value.
    if (cimstructs::trim_ws(raw).empty()) return;
    std::string text = xml::unescape(raw);
    std::string_view trimmed = cimstructs::trim_ws(text);
    if (!trimmed.empty()) {
      if (trimmed.size() != text.size()) text = std::string(trimmed);
      add_field(*block_, *pending_, Literal{std::move(text)});
    }
    pending_.reset();
  }

  // Builds and stores the open block's object; the block is closed either way.
  void finish() {
    RdfBlock block = std::move(*block_);
    block_.reset();
    if (block.id.empty() || slot_->ctor == nullptr) return;
    slot_->fields = block.fields.size();
    block.fields.shrink_to_fit();  // kept for the whole life of the dataset
    cimstructs::ElementPtr element = slot_->ctor(block);
    dataset_.store_decoded(std::move(block), std::move(element));
  }
};

}  // namespace

Result<CimDataset> CimDataset::decode_str(std::string_view text) {
  try {
    return Decoder(text).run();
  } catch (const xml::XmlError& e) {
    return Result<CimDataset>::failure(e.what());
  }
}

}  // namespace cimdecoder
