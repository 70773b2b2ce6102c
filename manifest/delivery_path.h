// Where in the delivery a path the install record names came from.
#ifndef MANIFEST_DELIVERY_PATH_H_
#define MANIFEST_DELIVERY_PATH_H_

#include <string>
#include <string_view>

#include "manifest/manifest.h"

// The path below the delivery folder of what an install copies to
// |recorded| (a path below the product folder): a course document for
// "About\<name>" and "Glossary\<name>", else a content folder, or a file or
// folder of the content folder the path begins with. Empty when no manifest
// entry leads there.
std::string DeliveryPathOf(const Manifest& manifest, std::string_view recorded);

#endif  // MANIFEST_DELIVERY_PATH_H_
