// The XML reader over arbitrary bytes: every event, every attribute, every
// text and attribute value unescaped. Only XmlError may leave the reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cimdecoder/xml_reader.hpp"

using namespace cimdecoder::xml;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  try {
    Reader reader(doc);
    std::size_t last = reader.offset();
    for (;;) {
      Event e = reader.next();
      if (e.kind == EventKind::Eof) break;
      // Every event consumes input: a reader that stands still would hang.
      if (reader.offset() <= last) __builtin_trap();
      last = reader.offset();
      if (e.kind == EventKind::Text) {
        try {
          (void)unescape(e.text);
        } catch (const XmlError&) {
        }
      }
      AttributeIter it(e.attrs);
      Attribute a;
      while (it.next(a)) {
        try {
          (void)unescape(a.value);
        } catch (const XmlError&) {
        }
      }
    }
  } catch (const XmlError&) {
  }
  return 0;
}
