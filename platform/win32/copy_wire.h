// The messages between the program and its copy helper, over anonymous pipes:
// copy jobs and folder releases to the helper, results back. Fields are
// little-endian and of fixed width; paths are UTF-16. A reader takes only
// whole messages and refuses any that breaks these bounds.
#ifndef PLATFORM_WIN32_COPY_WIRE_H_
#define PLATFORM_WIN32_COPY_WIRE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One file to copy, or (|release|) a folder handle the helper may close.
struct HelperJob {
  bool release = false;
  std::uint32_t id = 0;
  std::uint64_t folder = 0;      // the helper's own handle of the target folder
  std::uint32_t attributes = 0;  // as the source's listing showed them
  std::int64_t created = 0, accessed = 0, written = 0;  // FILETIME values
  std::wstring from;                                    // the source's full path
  std::wstring to;  // the target's full path; its last name is made in |folder|
};

// What came of one job.
struct HelperResult {
  std::uint32_t id = 0;
  bool ok = false;
  std::uint64_t size = 0;  // of what was written
  std::string sha256;      // hex, of what was written, when ok
  std::string err;         // why not, when not ok
  bool replaced = false;   // a file was at the target and the copy took its place
};

// Paths and texts longer than these are refused.
constexpr std::size_t kWireMaxPath = 32767;
constexpr std::size_t kWireMaxText = 65536;

void AppendJob(const HelperJob& job, std::string* out);
void AppendResult(const HelperResult& result, std::string* out);

// Takes the whole messages at the start of |bytes| into |out| and returns how
// many bytes they took; the rest awaits more. Returns false when |bytes|
// holds a message that breaks the bounds.
bool TakeJobs(std::string_view bytes, std::vector<HelperJob>* out, std::size_t* used);
bool TakeResults(std::string_view bytes, std::vector<HelperResult>* out,
                 std::size_t* used);

#endif  // PLATFORM_WIN32_COPY_WIRE_H_
