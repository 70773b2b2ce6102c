/*
 * Looks up message texts by number, in a compiled-in switch or through the window port.
 */
#include "platform/message_table.h"

#include "platform/platform.h"

std::string_view MessageTableText(int id) {
  switch (id) {
// Each entry becomes one case, so a repeated number fails to compile.
#define MESSAGE(number, text) \
  case number:                \
    return text;
#include "platform/messages.def"
#undef MESSAGE
    default:
      return {};
  }
}

std::string LoadMessage(Platform& platform, int id) {
  return platform.window.LoadString(id);
}
