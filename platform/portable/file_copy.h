// One file copied between open folders, so that the target is only ever
// its old or its complete new content, and the looks at open files a copy
// takes before it writes.
#ifndef PLATFORM_PORTABLE_FILE_COPY_H_
#define PLATFORM_PORTABLE_FILE_COPY_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "platform/sha256.h"

// Copies the regular file open as |in| (named |from| in messages) to |to| in
// the open folder |dir|, so that |to| is only ever its old or its complete
// new content (see AtomicFile). The copy keeps the times and the permission
// bits less the umask; never a set-id bit. Returns false, with |err| set, on
// failure; |to| is then unchanged. With |sha256|, gives the digest of what
// was written and |size| its length; |replaced| tells whether a file stood
// at |to| before. With |must_hold| (and |sha256|), what was written must
// have that size and SHA-256, or the copy fails. |stamps| gets the stamps of
// the source as it was before it was read and of the copy once in place.
// With |keep_as|, a file it replaces is kept under that name (see
// AtomicFile::KeepReplacedAs).
bool CopyOpenFile(int in, const std::string& from, int dir, const std::string& to,
                  std::string* err, std::string* sha256 = nullptr,
                  std::uint64_t* size = nullptr, bool* replaced = nullptr,
                  const KnownContent* must_hold = nullptr, std::string* stamps = nullptr,
                  const std::string& keep_as = std::string());
// The same between two paths, following links.
bool AtomicCopyFile(const std::string& from, const std::string& to, std::string* err);

// Hashes |fd| from its start: |sha256| gets the hex digest, |size| the bytes
// read. Returns false, with |err| naming |path|, when it cannot be read.
bool HashOpenFile(int fd, std::string* sha256, std::uint64_t* size, std::string* err,
                  const std::string& path);
// Whether the open |fd| is a regular file of |size| bytes; |st| (may be
// null) gets what it looked like.
bool RegularOfSize(int fd, std::uint64_t size, struct stat* st = nullptr);
// Whether the open files |a| and |b|, each |size| bytes long when looked at,
// hold the same bytes, read from their starts; with |hash|, the bytes are
// added to it.
bool SameBytes(int a, int b, std::uint64_t size, Sha256* hash);

#endif  // PLATFORM_PORTABLE_FILE_COPY_H_
