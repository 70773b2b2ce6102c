// The list a run's closing box ends with: the items it could not do.
#ifndef STARTUP_CLOSING_BOX_H_
#define STARTUP_CLOSING_BOX_H_

#include <cstddef>
#include <span>
#include <string>

// At most this many items are listed by name in a closing box: a box taller
// than the screen hides its button.
inline constexpr std::size_t kMaxListedItems = 20;

// |message| followed by a line per item, the first kMaxListedItems of
// |items|, and "... and N more" for the rest.
std::string ListedBox(std::string message, std::span<const std::string> items);

#endif  // STARTUP_CLOSING_BOX_H_
