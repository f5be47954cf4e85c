// RDF/XML -> CimDataset: one forward pass over the reader's events.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>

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
  auto hash = value.rfind('#');
  return hash == std::string_view::npos ? value : value.substr(hash + 1);
}

// The first attribute whose qualified name is one of the two given.
std::optional<std::string_view> find_attribute(std::string_view attrs, std::string_view a, std::string_view b = {}) {
  xml::AttributeIter it(attrs);
  xml::Attribute attr;
  while (it.next(attr)) {
    if (attr.name == a || (!b.empty() && attr.name == b)) return attr.value;
  }
  return std::nullopt;
}

std::string extract_about(std::string_view attrs) {
  auto v = find_attribute(attrs, "rdf:ID", "rdf:about");
  return v ? std::string(strip_fragment(*v)) : std::string();
}

std::optional<std::string_view> find_resource(std::string_view attrs) {
  auto v = find_attribute(attrs, "rdf:resource");
  if (!v) return std::nullopt;
  return strip_fragment(*v);
}

// A property value into a block; repeats of the same sort turn into lists.
void add_field(RdfBlock& block, std::string_view name, FieldValue value) {
  FieldValue* held = block.fields.find(name);
  if (held == nullptr) {
    block.fields.add(name, std::move(value));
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
  explicit Decoder(std::string_view text) : reader_(text), registry_(cimstructs::registry()) {}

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
  xml::Reader reader_;
  cimstructs::BlockRegistry registry_;
  CimDataset dataset_;
  std::size_t depth_ = 0;
  std::optional<RdfBlock> block_;
  std::optional<std::string_view> pending_;  // property whose text is awaited

  static RdfBlock open_block(const xml::Event& ev) {
    RdfBlock b;
    b.class_name = local_name(ev.text);
    b.id = extract_about(ev.attrs);
    return b;
  }

  void on_start(const xml::Event& ev) {
    if (depth_ == 1) {
      block_ = open_block(ev);
    } else if (depth_ == 2 && block_) {
      if (auto ref = find_resource(ev.attrs)) {
        add_field(*block_, local_name(ev.text), Resource{std::string(*ref)});
      } else {
        pending_ = local_name(ev.text);
      }
    }
    ++depth_;
  }

  void on_empty(const xml::Event& ev) {
    if (depth_ == 1) {
      finish(open_block(ev));
    } else if (depth_ == 2 && block_) {
      if (auto ref = find_resource(ev.attrs)) add_field(*block_, local_name(ev.text), Resource{std::string(*ref)});
    }
  }

  void on_end() {
    if (depth_ == 2) {
      pending_.reset();
      if (block_) {
        RdfBlock b = std::move(*block_);
        block_.reset();
        finish(std::move(b));
      }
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

  void finish(RdfBlock block) {
    if (block.id.empty()) return;
    auto ctor = registry_.find(block.class_name);
    if (ctor == registry_.end()) return;
    block.fields.shrink_to_fit();  // kept for the whole life of the dataset
    cimstructs::ElementPtr element = ctor->second(block);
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

Result<std::string> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Result<std::string>::failure(os_error(errno));
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Result<std::string>::failure(os_error(err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!valid_utf8(data)) return Result<std::string>::failure("stream did not contain valid UTF-8");
  return data;
}

}  // namespace

Result<CimDataset> CimDataset::decode_str(std::string_view text) {
  try {
    return Decoder(text).run();
  } catch (const xml::XmlError& e) {
    return Result<CimDataset>::failure(e.what());
  }
}

Result<CimDataset> CimDataset::decode_file(const std::string& path) {
  auto text = read_file(path);
  if (!text) return Result<CimDataset>::failure(text.error());
  return decode_str(text.value());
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
