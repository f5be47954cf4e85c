// A streaming XML pull reader over one text buffer. It hands out views into
// the buffer and copies nothing; only unescape() allocates.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace cimdecoder::xml {

// A malformed document or text. what() is the message users see.
class XmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class EventKind { Start, Empty, End, Text, Eof };

struct Event {
  EventKind kind = EventKind::Eof;
  // Start, Empty, End: the qualified name as written ("cim:Terminal").
  // Text: the raw, untrimmed, unescaped text between two tags.
  std::string_view text;
  // Start, Empty: the raw attribute region after the name, for attributes().
  std::string_view attrs;
};

struct Attribute {
  std::string_view name;   // qualified, as written ("rdf:ID")
  std::string_view value;  // raw: entities are not resolved
};

// Iterates the attributes of a start or empty-element tag in document order.
// An attribute that cannot be parsed is skipped and iteration resumes after
// it; a name met a second time in one tag is skipped, so the first counts.
class AttributeIter {
 public:
  explicit AttributeIter(std::string_view attrs) : rest_(attrs) {}
  bool next(Attribute& out);

 private:
  bool seen_before(std::string_view name) const;
  void remember(std::string_view name);

  std::string_view rest_;
  // Names already returned: the first few inline, so that a typical tag
  // costs no allocation; the rest spill into a hash set, so that a tag with
  // very many attributes stays linear.
  std::array<std::string_view, 8> few_{};
  std::size_t n_few_ = 0;
  std::unordered_set<std::string_view> seen_;
};

class Reader {
 public:
  // A leading UTF-8 byte-order mark is skipped. The buffer must outlive the
  // reader and every view it returns.
  explicit Reader(std::string_view document);

  // The next event. Declarations, comments, CDATA sections, processing
  // instructions and DOCTYPE are checked for their closing markup and then
  // skipped. Text is reported untrimmed; nothing is reported between two tags
  // that touch. An end tag must match the innermost open start tag, and the
  // input must not end while an element is open. Throws XmlError.
  Event next();

  std::size_t offset() const { return pos_; }

 private:
  std::string_view doc_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;
};

// Resolves the predefined entities and decimal/hexadecimal character
// references of a text. Throws XmlError with the message of the failure.
std::string unescape(std::string_view text);

}  // namespace cimdecoder::xml
