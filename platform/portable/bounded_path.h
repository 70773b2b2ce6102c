// The one place where the portable layer opens what the installer reads and
// writes: folders below a root without following links, and delivery files
// only where they resolve inside the delivery.
//
// Security: the installer runs as root, while the product folder and the
// delivery may be writable by others. A link planted below the product
// folder would turn a copy into a write anywhere; a link in the delivery
// would copy a private file into a folder everyone can read. So every
// destination folder is opened name by name with O_NOFOLLOW from the root's
// descriptor, and every source is checked where it really lies, on the open
// descriptor, which leaves no gap for a link swapped in after the check.
#ifndef PLATFORM_PORTABLE_BOUNDED_PATH_H_
#define PLATFORM_PORTABLE_BOUNDED_PATH_H_

#include <string>

#include "platform/file_system.h"
#include "platform/portable/scoped_fd.h"

// Opens |folder|, which must be |root| or lie below it. |root| is opened as
// named (it may be or lie below a link); each name below it without following
// a link. Returns an invalid descriptor, with |err| set, when a name is a
// link ("<path> is a link; not followed"), |folder| is not below |root|, or
// the folder cannot be opened.
ScopedFd OpenFolderBelow(const std::string& root, const std::string& folder,
                         std::string* err);

// Opens the folder |name| in the open folder |dir|, making it when missing,
// without following a link. |path| names it in messages; |created| (may be
// null) tells whether it was made.
ScopedFd MakeFolderAt(int dir, const std::string& name, const std::string& path,
                      std::string* err, bool* created = nullptr);

// Whether |name| in the open folder |dir|, links resolved, lies inside
// |real_root| (a path without links).
bool ResolvesInside(int dir, const std::string& name, const std::string& real_root);

// Opens |name| in the open folder |dir| (AT_FDCWD: |name| is a path) for
// reading, following links, but only when it is a regular file or a folder
// and, with |real_root| given (a path without links), lies inside it. A
// FIFO, socket or device is never opened for reading. |path| names it in
// messages. Sets |is_folder|; on failure, |kind| (when given) to what was
// found instead: a link to nothing or outside, or no regular file.
ScopedFd OpenSourceAt(int dir, const std::string& name, const std::string& path,
                      const std::string& real_root, bool* is_folder, std::string* err,
                      CopyFailure* kind = nullptr);

// |path| with every link resolved; empty text when it cannot be resolved.
std::string RealPath(const std::string& path);

#endif  // PLATFORM_PORTABLE_BOUNDED_PATH_H_
