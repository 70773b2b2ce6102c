// An install record is input an uninstall acts on: any text is read within
// bounds, a record that reads back writes out as the same record, and one
// the trust check passes names nothing outside its product folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "manifest/install_paths.h"
#include "record/install_record.h"
#include "record/record_trust.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  InstallRecord record;
  std::string err;
  if (!ParseRecord(text, &record, &err)) {
    if (err.empty()) std::abort();
    return 0;
  }
  const std::string written = FormatRecord(record);
  InstallRecord again;
  if (!ParseRecord(written, &again, &err) || FormatRecord(again) != written) std::abort();
  std::string why;
  if (RecordStaysInItsPlace(record, record.id, &why)) {
    for (const RecordedFile& f : record.files) {
      if (!StaysInsideFolder(f.path)) std::abort();
    }
    for (const std::string& folder : record.folders) {
      if (!StaysInsideFolder(folder)) std::abort();
    }
  } else if (why.empty()) {
    std::abort();
  }
  return 0;
}
