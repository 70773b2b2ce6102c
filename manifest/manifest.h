// The installation manifest info.txt: line 1 lists the content folders
// (comma separated), line 2 the lowest product version needed, then one
// three-line record per course (name, module string, rep number).
#ifndef MANIFEST_MANIFEST_H_
#define MANIFEST_MANIFEST_H_

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

// The manifest ends early or overflows a limit. what() names the line and the
// fault, for example "line 7: the course record that starts on line 6 has no
// rep number"; line() and fault() give the two apart.
class ManifestError : public std::runtime_error {
 public:
  // |line| 0: a fault of no line (SplitList's), and what() is the fault alone.
  ManifestError(long line, std::string fault);

  long line() const { return line_; }
  const std::string& fault() const { return fault_; }

 private:
  long line_;
  std::string fault_;
};

// The most entries a list of the install state holds, and the longest name
// that a comma may follow.
inline constexpr int kMaxCourseRecords = 32767;
inline constexpr int kMaxCommas = 32767;
inline constexpr int kMaxCommaPosition = 32767;
// The longest line after the first.
inline constexpr std::size_t kMaxLineLength = 32767;

// What the manifest says.
struct Manifest {
  // Content folder names from the first line; at least one entry once the
  // manifest is read.
  std::vector<std::string> ContentFolders;
  // The second line, as read.
  std::string RequiredVersion;
  // Parallel course lists: entry k of each comes from course record k. Empty
  // when the manifest has no course records.
  std::vector<std::string> ModuleNames;
  std::vector<std::string> ModuleStrings;
  std::vector<std::string> RepNums;

  bool operator==(const Manifest&) const = default;
};

// The manifest while it is read: what it says so far, and the stream.
struct ManifestReading : Manifest {
  // Open from OpenManifest to CloseManifest.
  std::unique_ptr<TextStream> ManifestStream;
};

// Opens info.txt in |delivery_folder| into state.ManifestStream. Returns
// false when it is missing or cannot be opened; throws ManifestError when it
// is no regular file (a FIFO or a device).
bool OpenManifest(ManifestReading& state, FileSystem& files,
                  std::string_view delivery_folder);

// Reads the open manifest into |state|. Returns true; throws ManifestError
// when the file ends early, overflows a limit or cannot be read.
bool ReadManifest(ManifestReading& state);

// Cuts |text| at every comma into |list|, replacing what it held: one entry
// more than there are commas, empty pieces kept, nothing trimmed. Throws
// ManifestError (without a line number) past the comma limits.
void SplitList(std::string_view text, std::vector<std::string>& list);

// Closes state.ManifestStream. The stream was only read, so a failing close
// loses nothing and is not reported.
void CloseManifest(ManifestReading& state);

// How far LoadManifest came.
enum class ManifestLoad {
  kRead,        // the whole manifest was read
  kMissing,     // the delivery holds no readable info.txt
  kUnreadable,  // info.txt ends early, overflows a limit or is no regular file
};

struct LoadedManifest {
  ManifestLoad outcome = ManifestLoad::kMissing;
  // What was read; on kUnreadable, see LoadManifest and ManifestOfBytes.
  Manifest manifest;
  // kUnreadable: the line of the fault, and the fault without its line.
  long line = 0;
  std::string fault;
  // kUnreadable: the two as one text, as ManifestError names them
  // ("line 7: ..."), for the runs that show it whole.
  std::string error;
};

// Opens, reads and closes info.txt in |delivery_folder| with the reader
// start-up uses, for the runs that only need what it says (start-up itself
// keeps the manifest open longer). On kUnreadable, the manifest holds the
// course records read whole before the fault, and no half of one.
LoadedManifest LoadManifest(FileSystem& files, std::string_view delivery_folder);

// What the manifest |bytes| says, read as start-up reads info.txt: of a file
// already read whole, so that what is read is what was checked. On
// kUnreadable, exactly what was read, half a record too, so that a manifest
// cut short never compares equal to one read whole.
LoadedManifest ManifestOfBytes(std::string bytes);

#endif  // MANIFEST_MANIFEST_H_
