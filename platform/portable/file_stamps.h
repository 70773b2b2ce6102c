// The stamps of a source and a target (CopyObserver::FileCopied): how both
// looked when they were known to hold one content, so that a later copy can
// take both as unchanged without reading them.
#ifndef PLATFORM_PORTABLE_FILE_STAMPS_H_
#define PLATFORM_PORTABLE_FILE_STAMPS_H_

#include <sys/stat.h>

#include <string>
#include <string_view>

// The stamps of a source and a target as they look now: empty unless both
// are regular files.
std::string StampsOf(const struct stat& source, const struct stat& target);

// Whether the source (open as |in|, or when -1 the file |name| in the
// folder |from_dir|) and the target |to_name| in the folder |dir| look as
// |stamps| says.
bool LooksAsStamped(int in, int from_dir, const std::string& name, int dir,
                    const std::string& to_name, std::string_view stamps);

// Whether the file system of the open |fd| keeps change times that stamps
// can trust.
bool KeepsChangeTimes(int fd);

#endif  // PLATFORM_PORTABLE_FILE_STAMPS_H_
