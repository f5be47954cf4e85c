// Validation of up to four documents. The input is the documents separated by
// a line "--8<--"; its first byte, when it is a digit, picks the run's flags
// (bit 0: common, bit 1: quality, bit 2: solved forced, bit 3: its value).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "cimdecoder/dataset.hpp"
#include "vuduvuziradav/config.hpp"
#include "vuduvuziradav/validate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  unsigned flags = 0;
  if (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
    flags = static_cast<unsigned>(rest.front() - '0');
    rest.remove_prefix(1);
  }
  constexpr std::string_view kCut = "\n--8<--\n";
  std::vector<cimdecoder::CimDataset> datasets;
  while (datasets.size() < 4) {
    std::size_t cut = rest.find(kCut);
    auto decoded = cimdecoder::CimDataset::decode_str(rest.substr(0, cut));
    if (!decoded) return 0;  // the run would stop at the decoding error
    datasets.push_back(std::move(decoded).value());
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + kCut.size());
  }
  std::optional<bool> solved;
  if (flags & 4) solved = (flags & 8) != 0;
  auto config = vuduvuziradav::combined_config(datasets, std::nullopt, solved, flags & 1, flags & 2, {});
  (void)vuduvuziradav::validate_files(std::move(datasets), config);
  return 0;
}
