// Any bytes as info.txt give the manifest or a clear ManifestError.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "manifest/manifest.h"
#include "tests/fuzz/memory_text_stream.h"

// Reads the input through ReadManifest and aborts on an error text without its line prefix or on
// course lists of unequal length.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ManifestReading state;
  state.ManifestStream = std::make_unique<MemoryTextStream>(
      std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    // Only ManifestError is caught below; another exception type escapes and ends the run as a
    // crash.
    ReadManifest(state);
  } catch (const ManifestError& e) {
    if (std::string_view(e.what()).substr(0, 5) != "line ") std::abort();
    return 0;
  }
  const std::size_t courses = state.ModuleNames.size();
  // Two names with one RepNums entry abort here, as does a manifest without content folders.
  if (state.ContentFolders.empty() || state.ModuleStrings.size() != courses ||
      state.RepNums.size() != courses || courses > kMaxCourseRecords) {
    std::abort();
  }
  return 0;
}
