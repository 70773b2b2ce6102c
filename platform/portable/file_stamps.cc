#include "platform/portable/file_stamps.h"

#include <fcntl.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/sha256.h"

namespace {

// How a file looks: its device, inode and size, when its content was last
// set, and when anything of it last changed, which no process can set back.
// Added to |hash| for a regular file; false for anything else, and for a
// change time in whole seconds, which a file system that keeps no finer
// gives: a second is too long a tick to trust.
bool AddLook(const struct stat& st, Sha256* hash) {
  if (!S_ISREG(st.st_mode) || st.st_ctim.tv_nsec == 0) return false;
  const std::uint64_t parts[] = {static_cast<std::uint64_t>(st.st_dev),
                                 static_cast<std::uint64_t>(st.st_ino),
                                 static_cast<std::uint64_t>(st.st_size),
                                 static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                                 static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
                                 static_cast<std::uint64_t>(st.st_ctim.tv_sec),
                                 static_cast<std::uint64_t>(st.st_ctim.tv_nsec)};
  hash->Update(parts, sizeof parts);
  return true;
}

// The stamps of a source and a target that are regular files: 60 bits of
// the SHA-256 of how both look. Short enough that a string holds them in
// its own room, with no allocation per file; long enough that no change
// goes unseen by chance. (Matching them on purpose means finding, among
// the looks the clock lets a file take, one of 2^60 that hashes alike.)
bool PutStamps(const struct stat& source, const struct stat& target,
               std::string* stamps) {
  Sha256 hash;
  if (!AddLook(source, &hash) || !AddLook(target, &hash)) return false;
  *stamps = hash.HexDigest().substr(0, 15);
  return true;
}

// Whether |stamps| are StampsOf(source, target).
bool StampsMatch(const struct stat& source, const struct stat& target,
                 std::string_view stamps) {
  std::string now;
  return PutStamps(source, target, &now) && now == stamps;
}

}  // namespace

std::string StampsOf(const struct stat& source, const struct stat& target) {
  std::string stamps;
  PutStamps(source, target, &stamps);
  return stamps;
}

// Security: a source and a target that both look exactly as when they were
// last seen holding the known content are taken to hold it still, unread.
// The same inode, size, and content and change times: every write,
// truncation, rename over, chmod or chown moves the change time, which no
// process can set back, so anything done to either file since shows. Not
// caught: a write within the clock tick that stamped the file, or a fault
// of the disk itself; a verify or a repair reads every byte. Both are
// looked at without following a link: a link is no regular file and never
// matches.
bool LooksAsStamped(int in, int from_dir, const std::string& name, int dir,
                    const std::string& to_name, std::string_view stamps) {
  struct stat source {
  }, target{};
  return (in >= 0
              ? ::fstat(in, &source)
              : ::fstatat(from_dir, name.c_str(), &source, AT_SYMLINK_NOFOLLOW)) == 0 &&
         ::fstatat(dir, to_name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
         StampsMatch(source, target, stamps);
}

// Whether the file system of the open |fd| keeps, in the kernel, inode
// numbers and change times that tell every change to a file. Not a disc
// image, whose build may give a new edition the very numbers and times of
// the old, nor a network share, whose times are cached by the client, nor a
// file system of some other process (FUSE).
bool KeepsChangeTimes(int fd) {
  constexpr long kTrusted[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // XFS
      0x9123683E,  // Btrfs
      0x01021994,  // tmpfs
      0xF2F52010,  // F2FS
      0x2FC12FC1,  // ZFS
      0x794C7630,  // overlayfs, which gives the times of the layer's own file
  };
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  const auto type = static_cast<long>(fs.f_type) & 0xFFFFFFFFL;
  return std::find(std::begin(kTrusted), std::end(kTrusted), type) != std::end(kTrusted);
}
