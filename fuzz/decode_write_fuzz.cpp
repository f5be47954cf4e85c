// Decoding, the element dicts of every object (JSON form and back through the
// class's JSON reader, as item assignment does) and the document of every
// profile. A document the writer produced must decode again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cimconvert/writer.hpp"
#include "cimdecoder/dataset.hpp"
#include "cimstructs/profile_meta.hpp"
#include "cimstructs/registry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = cimdecoder::CimDataset::decode_str(text);
  if (!decoded) return 0;
  cimdecoder::CimDataset dataset = std::move(decoded).value();

  static const auto readers = cimstructs::json_registry();
  cimdecoder::CimDataset rebuilt;
  for (const auto& [id, entry] : dataset.entries) {
    cimstructs::Json form = entry.element->to_json_value();
    auto reader = readers.find(std::string(entry.element->type_name()));
    if (reader == readers.end()) continue;
    auto back = reader->second(std::move(form));
    if (auto* element = std::get_if<cimstructs::ElementPtr>(&back)) rebuilt.set(id, std::move(*element));
  }

  for (const cimdecoder::CimDataset* d : {&dataset, &rebuilt}) {
    for (const auto& row : cimstructs::PROFILE_URIS) {
      auto written = cimconvert::dataset_to_xml_for_profile(*d, row.short_name);
      if (!written) continue;
      auto again = cimdecoder::CimDataset::decode_str(written.value());
      if (!again) __builtin_trap();
    }
  }
  return 0;
}
