/*
 * Tells the media from the filesystem type number that fstatfs reports.
 */
#include "platform/portable/media_kind.h"

#include <sys/statfs.h>

std::string MediaKind(int fd) {
  constexpr long kIso9660 = 0x9660, kUdf = 0x15013346;
  constexpr long kNfs = 0x6969, kSmb = 0x517B, kCifs = 0xFF534D42, kSmb2 = 0xFE534D42;
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return "local disk";
  // Keeps the low 32 bits, so that a sign-extended type such as 0xFF534D42 still equals its
  // constant.
  const auto type = static_cast<long>(fs.f_type) & 0xFFFFFFFFL;
  if (type == kIso9660 || type == kUdf) return "optical disc";
  if (type == kNfs || type == kSmb || type == kCifs || type == kSmb2)
    return "network share";
  return "local disk";
}
