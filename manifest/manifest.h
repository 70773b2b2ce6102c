// The installation manifest info.txt: line 1 lists the content folders
// (comma separated), line 2 the lowest product version needed, then one
// three-line record per course (name, module string, rep number).
#ifndef MANIFEST_MANIFEST_H_
#define MANIFEST_MANIFEST_H_

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "install/install_state.h"
#include "platform/platform.h"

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

// Opens info.txt in the program's folder into state.ManifestStream. Returns
// false when it is missing or cannot be opened; throws ManifestError when it
// is no regular file (a FIFO or a device).
bool OpenManifest(InstallState& state, Platform& platform);

// Reads the open manifest into the install state. Returns true; throws
// ManifestError when the file ends early, overflows a limit or cannot be read.
bool ReadManifest(InstallState& state);

// Cuts |text| at every comma into |list|, replacing what it held: one entry
// more than there are commas, empty pieces kept, nothing trimmed. Throws
// ManifestError (without a line number) past the comma limits.
void SplitList(std::string_view text, std::vector<std::string>& list);

// Closes state.ManifestStream. The stream was only read, so a failing close
// loses nothing and is not reported.
void CloseManifest(InstallState& state);

#endif  // MANIFEST_MANIFEST_H_
