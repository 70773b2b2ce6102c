/*
 * Appends a capped list of items to a message: 25 items give 20 lines, then "... and 5 more".
 */
#include "startup/closing_box.h"

std::string ListedBox(std::string message, std::span<const std::string> items) {
  for (std::size_t i = 0; i < items.size() && i < kMaxListedItems; ++i) {
    message += "\n" + items[i];
  }
  if (items.size() > kMaxListedItems) {
    message += "\n... and " + std::to_string(items.size() - kMaxListedItems) + " more";
  }
  return message;
}
