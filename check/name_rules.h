// The rules a delivery check applies to the names in a manifest, beyond the
// installer's own (manifest/install_paths.h).
#ifndef CHECK_NAME_RULES_H_
#define CHECK_NAME_RULES_H_

#include <cstddef>
#include <string>
#include <string_view>

// Whether |text| begins or ends with a blank or a tab.
bool HasSurroundingBlank(std::string_view text);

// How many single-byte edits turn |a| into |b|, case folded.
std::size_t EditDistance(std::string_view a, std::string_view b);

#endif  // CHECK_NAME_RULES_H_
