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
// rep number".
class ManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
  // What was read: on kUnreadable, what came before the fault.
  Manifest manifest;
  // kUnreadable: the fault as ManifestError names it ("line 7: ...").
  std::string error;
};

// Opens, reads and closes info.txt in |delivery_folder| as start-up does, for
// the runs that only need what it says.
LoadedManifest LoadManifest(FileSystem& files, std::string_view delivery_folder);

// What the manifest |bytes| says, read as start-up reads info.txt: of a file
// already read whole, so that what is read is what was checked.
LoadedManifest ManifestOfBytes(std::string bytes);

#endif  // MANIFEST_MANIFEST_H_
