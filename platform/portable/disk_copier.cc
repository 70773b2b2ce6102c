/*
 * Puts one source file at its target, or leaves a target that already holds it alone.
 * DiskCopier::Copy bundles the source, the target and the options into a DiskSteps and hands it to
 * CopyUnlessInPlace together with the reports and the known content. DiskSteps does the work on
 * open descriptors: it compares stamps, opens the source, compares the two files and copies.
 * Comparing and copying both read in_, so OpenSource must have succeeded before either when no
 * open source was given.
 */
#include "platform/portable/disk_copier.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>

#include "platform/in_place_copy.h"
#include "platform/portable/atomic_file.h"
#include "platform/portable/file_copy.h"
#include "platform/portable/file_stamps.h"
#include "platform/portable/scoped_fd.h"
#include "platform/portable/system_error.h"
#include "platform/scratch_names.h"
#include "platform/sha256.h"

namespace {

// One source and its target as open descriptors: the source open as |in|,
// or, when -1, the regular file |name| in the open folder |from_dir|, opened
// only when it must be read.
class DiskSteps : public InPlaceSteps {
 public:
  DiskSteps(int in, int from_dir, const std::string& name, const std::string& from,
            int dir, const std::string& to, bool stamping, bool hashing,
            const std::string& keep_as)
      : in_(in),
        from_dir_(from_dir),
        name_(name),
        from_(from),
        dir_(dir),
        to_(to),
        to_name_(NameOf(to)),
        stamping_(stamping),
        hashing_(hashing),
        keep_as_(keep_as) {}

  bool LookAsStamped(const KnownContent& known) override {
    return stamping_ &&
           LooksAsStamped(in_, from_dir_, name_, dir_, to_name_, known.stamps);
  }
  bool OpenSource(std::string* err) override {
    // An open source, whether handed in by the caller or opened by an earlier call, is used as it
    // is.
    if (in_ >= 0) return true;
    // Never blocks on a FIFO swapped in since the listing; fstat then
    // refuses it.
    opened_ = ScopedFd(::openat(from_dir_, name_.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!opened_.valid()) {
      *err = SystemError("cannot open", from_, errno);
      return false;
    }
    // in_ only borrows the descriptor and opened_ closes it with this object; one passed to the
    // constructor stays the caller's to close.
    in_ = opened_.get();
    return true;
  }
  bool TargetHoldsSource(const KnownContent& known, std::string* stamps) override {
    const ScopedFd target(
        ::openat(dir_, to_name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    Sha256 hashed;
    struct stat source_st {
    }, target_st{};
    // The order matters: the digest means something only after SameBytes has run over the content.
    // Equal files are not enough, since the source may differ from what was recorded; its digest
    // must match known.sha256 too.
    if (!target.valid() || !RegularOfSize(target.get(), known.size, &target_st) ||
        !RegularOfSize(in_, known.size, &source_st) ||
        !SameBytes(in_, target.get(), known.size, &hashed) ||
        hashed.HexDigest() != known.sha256) {
      return false;
    }
    if (stamping_) *stamps = StampsOf(source_st, target_st);
    return true;
  }
  bool Copy(const KnownContent* must_hold, LandedFile* landed,
            std::string* err) override {
    // With nobody listening there is no use for a hash, a size or stamps, so *landed stays
    // untouched and must_hold is not passed on.
    if (!hashing_) {
      return CopyOpenFile(in_, from_, dir_, to_, err, nullptr, nullptr, nullptr, nullptr,
                          nullptr, keep_as_);
    }
    return CopyOpenFile(in_, from_, dir_, to_, err, &landed->sha256, &landed->size,
                        &landed->replaced, must_hold,
                        stamping_ ? &landed->stamps : nullptr, keep_as_);
  }
  std::string SourceShown() override { return from_; }

 private:
  int in_;
  ScopedFd opened_;
  const int from_dir_;
  // Kept by reference, as are from_, to_ and keep_as_, so the strings must outlive this object;
  // Copy below needs it only for one call.
  const std::string& name_;
  const std::string& from_;
  const int dir_;
  const std::string& to_;
  const std::string to_name_;
  const bool stamping_, hashing_;
  const std::string& keep_as_;
};

}  // namespace

bool DiskCopier::Copy(int in, int from_dir, const std::string& name,
                      const std::string& from, int dir, const std::string& to,
                      const std::string& relative, bool stamping,
                      const KnownContent* known, std::string* err, bool fresh_target) {
  // A named local because steps keeps a reference to it until the copy is done.
  const std::string keep_as =
      keep_tag_.empty() ? std::string() : KeptName(keep_tag_, NameOf(to));
  DiskSteps steps(in, from_dir, name, from, dir, to, stamping, reports_.listening(),
                  keep_as);
  return CopyUnlessInPlace(steps, reports_, relative, known, fresh_target, err);
}
