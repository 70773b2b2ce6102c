// What kind of media a file lies on, as FileSystem::MediaOf names it.
#ifndef PLATFORM_PORTABLE_MEDIA_KIND_H_
#define PLATFORM_PORTABLE_MEDIA_KIND_H_

#include <string>

// The kind of media the open |fd| lies on: "optical disc", "network share"
// or "local disk" (also when it cannot be told).
std::string MediaKind(int fd);

#endif  // PLATFORM_PORTABLE_MEDIA_KIND_H_
