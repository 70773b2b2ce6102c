#include "platform/portable/disk_copier.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>

#include "platform/portable/atomic_file.h"
#include "platform/portable/file_copy.h"
#include "platform/portable/file_stamps.h"
#include "platform/portable/scoped_fd.h"
#include "platform/portable/system_error.h"
#include "platform/scratch_names.h"
#include "platform/sha256.h"

bool DiskCopier::Copy(int in, int from_dir, const std::string& name,
                      const std::string& from, int dir, const std::string& to,
                      const std::string& relative, bool stamping,
                      const KnownContent* known, std::string* err, bool fresh_target) {
  ScopedFd opened;
  const auto open = [&] {
    if (in >= 0) return true;
    // Never blocks on a FIFO swapped in since the listing; fstat then
    // refuses it.
    opened = ScopedFd(
        ::openat(from_dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!opened.valid()) {
      *err = SystemError("cannot open", from, errno);
      return false;
    }
    in = opened.get();
    return true;
  };
  const std::string keep_as =
      keep_tag_.empty() ? std::string() : KeptName(keep_tag_, NameOf(to));
  if (!reports_.listening())
    return open() && CopyOpenFile(in, from, dir, to, err, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, keep_as);
  const auto report = [&](std::uint64_t size, std::string_view sha256,
                          CopyOutcome outcome, std::string_view stamps) {
    reports_.FileCopied(relative, size, sha256, outcome, stamps);
    return true;
  };
  if (stamping && known && !known->stamps.empty() && !known->source_must_match &&
      LooksAsStamped(in, from_dir, name, dir, NameOf(to), known->stamps)) {
    return report(known->size, known->sha256, CopyOutcome::kUnchanged, known->stamps);
  }
  if (!open()) return false;
  if (known && !(fresh_target && known->read_once)) {
    if (known->source_must_match && !known->read_once && !Holds(in, *known, from)) {
      *err = from + " is not the file that was installed";
      return false;
    }
    // A target that holds the source's bytes, which are what was installed,
    // is left as it is: the common case of a reinstall, where a copy would
    // write what is there already. Both are read once; only the source is
    // hashed, unless that was done above.
    const ScopedFd target(::openat(dir, NameOf(to).c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    Sha256 hash;
    struct stat source_st {
    }, target_st{};
    const bool checked = known->source_must_match && !known->read_once;
    if (target.valid() && RegularOfSize(target.get(), known->size, &target_st) &&
        RegularOfSize(in, known->size, &source_st) &&
        SameBytes(in, target.get(), known->size, checked ? nullptr : &hash) &&
        (checked || hash.HexDigest() == known->sha256)) {
      return report(known->size, known->sha256, CopyOutcome::kUnchanged,
                    stamping ? StampsOf(source_st, target_st) : std::string());
    }
  }
  std::string sha256, stamps;
  std::uint64_t size = 0;
  bool replaced = false;
  if (!CopyOpenFile(in, from, dir, to, err, &sha256, &size, &replaced,
                    known && known->source_must_match ? known : nullptr,
                    stamping ? &stamps : nullptr, keep_as)) {
    return false;
  }
  return report(size, sha256, replaced ? CopyOutcome::kReplaced : CopyOutcome::kCreated,
                stamps);
}
