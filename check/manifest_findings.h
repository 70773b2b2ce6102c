// Findings on the manifest itself: its encoding and its fields.
#ifndef CHECK_MANIFEST_FINDINGS_H_
#define CHECK_MANIFEST_FINDINGS_H_

#include <string_view>

#include "check/finding.h"
#include "install/install_state.h"

// Looks at the first bytes of info.txt. Returns false when the file is
// UTF-16, which the installer reads as other characters on every line: its
// fields are then not worth checking.
bool CheckEncodingStart(std::string_view start, CheckReport* report);

// The line of the manifest where course record |k| holds field |field| (0:
// name, 1: module string, 2: rep number).
long CourseLine(std::size_t k, int field);

// Checks the fields read into |state|: UTF-8 text, blanks around names and
// the version, the version's form, empty entries and fields, and courses
// that share a key.
void CheckManifestFields(const InstallState& state, CheckReport* report);

#endif  // CHECK_MANIFEST_FINDINGS_H_
