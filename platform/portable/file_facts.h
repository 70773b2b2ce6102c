// What stands under one name in an open folder, looked at without
// following a link or opening it for reading (FileSystem::Inspect).
#ifndef PLATFORM_PORTABLE_FILE_FACTS_H_
#define PLATFORM_PORTABLE_FILE_FACTS_H_

#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "platform/portable/scoped_fd.h"

// Inspect on |name| in the open folder |dir|, |native| naming it in
// messages; |held| (may be null) keeps the file looked at open, by its
// O_PATH descriptor.
bool InspectAt(int dir, const std::string& name, const std::string& native,
               std::uint64_t expected_size, FileFacts* facts, std::string* err,
               ScopedFd* held);

#endif  // PLATFORM_PORTABLE_FILE_FACTS_H_
