// No name that the path rule accepts reaches outside its folder, on either
// system: a model walks the name as Windows would read it (trailing dots and
// blanks of a part trimmed) and checks it never climbs above its start and
// ends below it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "manifest/install_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  // A resolved name stays inside too, and every part of it is as Windows
  // would leave it: not empty, no trailing dot or blank.
  std::string resolved, why;
  if (ResolveName(name, &resolved, &why)) {
    if (!StaysInsideFolder(resolved)) std::abort();
    std::string_view rest = resolved;
    while (!rest.empty()) {
      const std::string_view part = rest.substr(0, rest.find('\\'));
      if (part.empty() || part.back() == '.' || part.back() == ' ') std::abort();
      rest.remove_prefix(std::min(rest.size(), part.size() + 1));
    }
  }
  if (!StaysInsideFolder(name)) return 0;
  if (name.find('\0') != std::string_view::npos) std::abort();
  if (name[0] == '\\' || name[0] == '/') std::abort();
  if (name.size() >= 2 && name[1] == ':') std::abort();
  int depth = 0;
  bool below = false;
  std::string_view rest = name;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && rest[end] != '\\' && rest[end] != '/') ++end;
    std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end == rest.size() ? end : end + 1);
    const std::string_view raw = part;
    while (!part.empty() && (part.back() == '.' || part.back() == ' '))
      part.remove_suffix(1);
    if (raw == ".." || (part.empty() && raw.find("..") != std::string_view::npos)) {
      if (--depth < 0) std::abort();
    } else if (!part.empty()) {
      ++depth;
      below = true;
    }
  }
  if (!below || depth < 1) std::abort();
  return 0;
}
