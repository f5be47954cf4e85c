// Decoded resources (RdfBlock), property values (FieldValue) and the interface
// every typed CIM object implements (CimElement).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace cimstructs {

using Json = nlohmann::json;

struct Literal {
  std::string text;
  bool operator==(const Literal&) const = default;
};
struct LiteralList {
  std::vector<std::string> items;
  bool operator==(const LiteralList&) const = default;
};
struct Resource {
  std::string text;
  bool operator==(const Resource&) const = default;
};
struct ResourceList {
  std::vector<std::string> items;
  bool operator==(const ResourceList&) const = default;
};

// Kinds in this order: Literal, LiteralList, Resource, ResourceList.
using FieldValue = std::variant<Literal, LiteralList, Resource, ResourceList>;

// The one lasting copy of a property name. Blocks repeat a few hundred names
// over and over, so each map entry keeps a view of the shared copy instead of
// a string of its own. Copies are never freed; safe from any thread.
std::string_view intern_name(std::string_view name);
// Makes the calling thread's own memory of interned names now (see
// cimdecoder::ready_this_thread for why a thread does this first), and the
// shared table, if not yet made.
void ready_interned_names();

// Registers fork handlers (pthread_atfork). Throws std::bad_alloc when they
// cannot be, which happens only for want of memory: the one-time tables that
// register them are made at import, where that is the import's MemoryError.
void at_fork(void (*prepare)(), void (*parent)(), void (*child)());

// Property name -> value. Blocks hold a handful of properties, so a flat
// vector with linear search beats a node-based hash map; a hash index is
// built only for unusually wide elements so lookups never go quadratic.
class FieldMap {
 public:
  using value_type = std::pair<std::string_view, FieldValue>;  // name from intern_name
  using const_iterator = std::vector<value_type>::const_iterator;

  const FieldValue* find(std::string_view name) const;
  FieldValue* find(std::string_view name);
  // Inserts or replaces the value under name.
  void set(std::string_view name, FieldValue value);
  // Appends a name known to be absent.
  FieldValue& add(std::string_view name, FieldValue value);
  // As add, for a name that already came from intern_name.
  FieldValue& add_interned(std::string_view name, FieldValue value);
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  void clear();
  // Gives back the spare room growth left, for maps that are kept.
  void shrink_to_fit();
  // Room for n properties in all, so that adding up to n grows no further.
  void reserve(std::size_t n);
  // Hands over every name and value, leaving the map empty.
  std::vector<value_type> release();
  bool operator==(const FieldMap& other) const;  // order-independent

 private:
  static constexpr std::size_t kIndexThreshold = 24;
  std::vector<value_type> items_;
  std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> index_;
  void rebuild_index();

 public:
  FieldMap() = default;
  FieldMap(const FieldMap& other) : items_(other.items_) { if (items_.size() > kIndexThreshold) rebuild_index(); }
  FieldMap(FieldMap&&) noexcept = default;
  FieldMap& operator=(const FieldMap& other) {
    if (this != &other) { items_ = other.items_; index_.reset(); if (items_.size() > kIndexThreshold) rebuild_index(); }
    return *this;
  }
  FieldMap& operator=(FieldMap&&) noexcept = default;
};

// Hash that lets containers keyed by std::string be searched with a string_view.
struct TextHash {
  using is_transparent = void;
  // Not noexcept on purpose: libstdc++ then keeps each key's hash in its
  // node, so a lookup compares texts only on a hash match and a rehash never
  // hashes a text again.
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A set of names searchable without building a std::string.
using NameSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// The names of the properties an element repeated. Almost every element
// repeats none, so the set is one null pointer until a name is added; the
// few names it holds are searched linearly and kept in first-seen order.
class RepeatedNames {
 public:
  using value_type = std::string;
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;

  RepeatedNames() = default;
  RepeatedNames(std::initializer_list<std::string> names) {
    for (const auto& n : names) insert(n);
  }
  RepeatedNames(const RepeatedNames& other)
      : names_(other.names_ ? std::make_unique<std::vector<std::string>>(*other.names_) : nullptr) {}
  RepeatedNames(RepeatedNames&&) noexcept = default;
  RepeatedNames& operator=(const RepeatedNames& other) {
    if (this != &other) names_ = other.names_ ? std::make_unique<std::vector<std::string>>(*other.names_) : nullptr;
    return *this;
  }
  RepeatedNames& operator=(RepeatedNames&&) noexcept = default;

  // Adds name unless it is held already.
  void insert(std::string_view name) {
    if (count(name)) return;
    if (!names_) names_ = std::make_unique<std::vector<std::string>>();
    names_->emplace_back(name);
  }
  void emplace(std::string_view name) { insert(name); }
  std::size_t count(std::string_view name) const {
    if (!names_) return 0;
    for (const auto& n : *names_)
      if (n == name) return 1;
    return 0;
  }
  bool contains(std::string_view name) const { return count(name) != 0; }
  bool empty() const { return !names_ || names_->empty(); }
  std::size_t size() const { return names_ ? names_->size() : 0; }
  const_iterator begin() const { return names_ ? names_->cbegin() : const_iterator(); }
  const_iterator end() const { return names_ ? names_->cend() : const_iterator(); }

  // Same names, whatever their order.
  bool operator==(const RepeatedNames& other) const {
    if (size() != other.size()) return false;
    for (const auto& n : *this)
      if (!other.count(n)) return false;
    return true;
  }
  bool operator==(const NameSet& other) const {
    if (size() != other.size()) return false;
    for (const auto& n : *this)
      if (!other.count(n)) return false;
    return true;
  }

 private:
  std::unique_ptr<std::vector<std::string>> names_;
};

struct RdfBlock {
  std::string class_name;
  std::string id;
  FieldMap fields;
  RepeatedNames repeated_fields;

  // Copies every property of other over this block; a ResourceList meeting a
  // ResourceList is appended, unless the two are equal: the same description
  // found in several documents (a header written in each profile it
  // declares) adds nothing. class_name, id and repeated_fields stay.
  void merge_from(const RdfBlock& other);
  // As above, taking other's values instead of copying them.
  void merge_from(RdfBlock&& other);
  bool empty() const { return class_name.empty(); }
  bool operator==(const RdfBlock&) const = default;
};

// A single reference or enumeration value as decoded ("PhaseCode.N").
struct UriRef {
  std::string value;
  bool operator==(const UriRef&) const = default;
};
// One entry of a many-valued reference.
struct MridRef {
  std::string value;
  bool operator==(const MridRef&) const = default;
};

// Dense id of every concrete class; generated in class-name byte order.
enum class ClassId : std::uint16_t;

// Typed access to a concrete record: a class id compare, then a cast.
struct AnyRef {
  ClassId class_id;
  const void* record;
  template <class R>
  const R* as() const {
    return class_id == R::kClassId ? static_cast<const R*>(record) : nullptr;
  }
};

class CimElement {
 public:
  virtual ~CimElement() = default;
  virtual std::string_view mrid() const = 0;
  virtual std::string_view type_name() const = 0;
  virtual AnyRef as_any() const = 0;
  virtual Json to_json_value() const = 0;
  virtual RdfBlock to_block() const = 0;

  template <class R>
  const R* as() const { return as_any().template as<R>(); }
};

// Owns one record behind the interface.
template <class R>
class Element final : public CimElement {
 public:
  explicit Element(R record) : record_(std::move(record)) {}
  // Builds the record in place from what make() returns: no move of a large
  // record into its holder.
  template <class Make>
  Element(std::in_place_t, Make&& make) : record_(std::forward<Make>(make)()) {}
  std::string_view mrid() const override { return record_.id; }
  std::string_view type_name() const override { return R::kTypeName; }
  AnyRef as_any() const override { return AnyRef{R::kClassId, &record_}; }
  Json to_json_value() const override { return record_.to_json_value(); }
  RdfBlock to_block() const override { return record_.to_block(); }
  const R& record() const { return record_; }

 private:
  R record_;
};

using ElementPtr = std::unique_ptr<CimElement>;

}  // namespace cimstructs
