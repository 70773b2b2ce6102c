// The order in which product versions are compared.
#ifndef REGISTRY_VERSION_ORDER_H_
#define REGISTRY_VERSION_ORDER_H_

#include <string_view>

// Returns <0, 0 or >0 as |a| orders before, equal to or after |b|. When both
// are dotted runs of ASCII digits ("1", "1.0", "10.0.3") they compare part by
// part as numbers of any length, and a text that runs out first orders first
// (1.0 before 1.0.1). Any other pair compares in ordinal text order: byte by
// byte, case-sensitive, blanks kept, the shorter of a prefix pair first.
int CompareVersions(std::string_view a, std::string_view b);

// Returns true when |text| is one or more runs of ASCII digits joined by dots.
bool IsDottedNumber(std::string_view text);

#endif  // REGISTRY_VERSION_ORDER_H_
