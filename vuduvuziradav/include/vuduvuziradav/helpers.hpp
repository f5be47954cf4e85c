// Small tests shared by the rule sets.
#pragma once

#include <string_view>

#include "cimstructs/convert.hpp"

namespace vuduvuziradav::helpers {

// An XML Schema dateTime as the constraint sets test it: after trimming, at
// least 19 bytes with '-' at bytes 4 and 7 and 'T' at byte 10.
inline bool is_xsd_datetime(std::string_view text) {
  std::string_view v = cimstructs::trim_ws(text);
  return v.size() >= 19 && v[4] == '-' && v[7] == '-' && v[10] == 'T';
}

}  // namespace vuduvuziradav::helpers
