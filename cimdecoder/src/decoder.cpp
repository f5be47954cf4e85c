// RDF/XML -> CimDataset: one forward pass over the reader's events.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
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

std::string_view strip_fragment(std::string_view value) {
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
std::optional<std::string_view> find_attribute(std::string_view attrs, std::string_view a, std::string_view b = {}) {
  if (auto v = sole_attribute(attrs, a)) return v;
  if (!b.empty())
    if (auto v = sole_attribute(attrs, b)) return v;
  xml::AttributeIter it(attrs);
  xml::Attribute attr;
  while (it.next(attr)) {
    if (attr.name == a || (!b.empty() && attr.name == b)) return attr.value;
  }
  return std::nullopt;
}

// The identifier an attribute value names: its entity and character
// references resolved (the writer escapes "&", "<" and the double quote),
// then the text after the last "#". A value without "&", nearly every one,
// is only sliced.
std::string identifier_of(std::string_view value) {
  if (value.empty() || std::memchr(value.data(), '&', value.size()) == nullptr)
    return std::string(strip_fragment(value));
  std::string text = xml::unescape(value);
  text.erase(0, text.size() - strip_fragment(text).size());
  return text;
}

std::string extract_about(std::string_view attrs) {
  auto v = find_attribute(attrs, "rdf:ID", "rdf:about");
  return v ? identifier_of(*v) : std::string();
}

std::optional<std::string> find_resource(std::string_view attrs) {
  // A property holding text has no attributes at all.
  std::size_t b = 0;
  while (b < attrs.size() && is_blank(attrs[b])) ++b;
  if (b == attrs.size()) return std::nullopt;
  auto v = find_attribute(attrs, "rdf:resource");
  if (!v) return std::nullopt;
  return identifier_of(*v);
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

bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // Model files are nearly all ASCII: skip it eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p == end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    std::size_t n;
    std::uint32_t cp;
    if ((*p & 0xE0) == 0xC0) n = 2, cp = *p & 0x1F;
    else if ((*p & 0xF0) == 0xE0) n = 3, cp = *p & 0x0F;
    else if ((*p & 0xF8) == 0xF0) n = 4, cp = *p & 0x07;
    else return false;
    if (static_cast<std::size_t>(end - p) < n) return false;
    for (std::size_t i = 1; i < n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    p += n;
  }
  return true;
}

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// Room for a file's bytes. Large room is mapped on its own and offered huge
// pages where the system has them: filling it then takes a few page faults
// instead of one per 4 KiB.
class Room {
 public:
  explicit Room(std::size_t size) : size_(size) {
    if (size >= kMapFrom) {
      void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p != MAP_FAILED) {
#ifdef MADV_HUGEPAGE
        ::madvise(p, size, MADV_HUGEPAGE);  // advice only: refused, it changes nothing
#endif
        data_ = static_cast<char*>(p);
        mapped_ = true;
        return;
      }
    }
    data_ = new char[size];
  }
  Room(Room&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(other.size_), mapped_(other.mapped_) {}
  Room& operator=(Room&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = other.size_;
      mapped_ = other.mapped_;
    }
    return *this;
  }
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;
  ~Room() { release(); }
  char* data() const { return data_; }

 private:
  static constexpr std::size_t kMapFrom = std::size_t{4} << 20;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  void release() {
    if (data_ == nullptr) return;
    if (mapped_) ::munmap(data_, size_);
    else delete[] data_;
    data_ = nullptr;
  }
};

// The bytes of a file, read straight into one buffer of the file's size (no
// bounce buffer, no zero fill). Not mapped from the file: a file cut short by
// another process while mapped would kill the interpreter with SIGBUS.
class FileText {
 public:
  std::string_view view() const { return {room_.data(), size_}; }

  static Result<FileText> open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Result<FileText>::failure(os_error(errno));
    struct stat st {};
    std::size_t room = 1 << 16;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) room = static_cast<std::size_t>(st.st_size) + 1;
    FileText text(room);
    for (;;) {
      if (text.size_ == room) {
        // Larger than it said (a growing file, a pipe): grow and go on.
        Room bigger(room * 2);
        std::memcpy(bigger.data(), text.room_.data(), text.size_);
        text.room_ = std::move(bigger);
        room *= 2;
      }
      ssize_t n = ::read(fd, text.room_.data() + text.size_, room - text.size_);
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        return Result<FileText>::failure(os_error(err));
      }
      if (n == 0) break;
      text.size_ += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return text;
  }

 private:
  explicit FileText(std::size_t room) : room_(room) {}
  Room room_;
  std::size_t size_ = 0;
};

}  // namespace

Result<CimDataset> CimDataset::decode_str(std::string_view text) {
  try {
    return Decoder(text).run();
  } catch (const xml::XmlError& e) {
    return Result<CimDataset>::failure(e.what());
  }
}

Result<CimDataset> CimDataset::decode_file(const std::string& path) {
  auto text = FileText::open(path);
  if (!text) return Result<CimDataset>::failure(text.error());
  const std::string_view bytes = text.value().view();
  if (!valid_utf8(bytes)) return Result<CimDataset>::failure("stream did not contain valid UTF-8");
  return decode_str(bytes);
}

namespace {

struct DecodeSlot {
  std::optional<Result<CimDataset>> result;
  std::exception_ptr panic;
};

// Decodes every path, one worker thread per file; throws when a thread cannot
// be started (after joining those that were).
std::vector<DecodeSlot> decode_each(const std::vector<std::string>& paths) {
  std::vector<DecodeSlot> slots(paths.size());
  auto decode = [&slots, &paths](std::size_t i) {
    try {
      slots[i].result.emplace(CimDataset::decode_file(paths[i]));
    } catch (...) {
      slots[i].panic = std::current_exception();
    }
  };
  // The largest file is decoded on the calling thread: its objects then sit
  // in the allocator's arena of the thread that merges and validates, which
  // reuses the memory those objects free instead of growing its own.
  std::size_t largest = 0;
  std::uintmax_t largest_size = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    struct stat st {};
    if (::stat(paths[i].c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > largest_size) {
      largest = i;
      largest_size = static_cast<std::uintmax_t>(st.st_size);
    }
  }
  std::vector<std::thread> workers;
  workers.reserve(paths.size());
  bool spawn_failed = false;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i == largest) continue;
    try {
      workers.emplace_back(decode, i);
    } catch (const std::system_error&) {
      spawn_failed = true;
      break;
    }
  }
  if (!spawn_failed) decode(largest);
  for (auto& w : workers) w.join();  // every started worker runs to its end
  if (spawn_failed) throw InvariantError("failed to spawn thread");
  return slots;
}

}  // namespace

Result<CimDataset> CimDataset::decode_files(const std::vector<std::string>& paths) {
  CimDataset all;
  if (paths.size() < 2) {
    for (const auto& path : paths) {
      auto one = decode_file(path);
      if (!one) return one;
      all.merge(std::move(one).value());
    }
    return all;
  }
  std::vector<DecodeSlot> slots = decode_each(paths);
  // The first file in order that fails decides, as if read one by one.
  std::vector<CimDataset> decoded;
  decoded.reserve(slots.size());
  for (auto& slot : slots) {
    if (slot.panic) std::rethrow_exception(slot.panic);
    if (!slot.result->ok()) return Result<CimDataset>::failure(slot.result->error());
    decoded.push_back(std::move(*slot.result).value());
  }
  slots.clear();
  all.merge_all(std::move(decoded));
  return all;
}

Result<std::vector<CimDataset>> CimDataset::decode_files_parallel_separate(const std::vector<std::string>& paths) {
  using Out = Result<std::vector<CimDataset>>;
  std::vector<CimDataset> out;
  if (paths.size() < 2) {
    for (const auto& path : paths) {
      auto one = decode_file(path);
      if (!one) return Out::failure(one.error());
      out.push_back(std::move(one).value());
    }
    return out;
  }
  std::vector<DecodeSlot> slots = decode_each(paths);
  for (auto& slot : slots) {
    if (slot.panic) throw InvariantError("decode thread panicked");
  }
  for (auto& slot : slots) {
    if (!slot.result->ok()) return Out::failure(slot.result->error());
  }
  out.reserve(slots.size());
  for (auto& slot : slots) out.push_back(std::move(*slot.result).value());
  return out;
}

}  // namespace cimdecoder
