// The order in which product versions are compared.
#ifndef REGISTRY_VERSION_ORDER_H_
#define REGISTRY_VERSION_ORDER_H_

#include <string_view>

// Returns <0, 0 or >0 as |a| orders before, equal to or after |b|. Texts
// compare from the left: a run of ASCII digits as one number of any length,
// any other byte by its code, and a text that runs out first orders first. So
// dotted numbers compare part by part (9.0 before 10.0, 1.0 before 1.0.1),
// texts without digits compare in plain ordinal order, blanks count ("1.0 "
// after "1.0"), and the order is total: it never contradicts itself over
// three texts.
int CompareVersions(std::string_view a, std::string_view b);

#endif  // REGISTRY_VERSION_ORDER_H_
