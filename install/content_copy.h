// Copying the delivery's content folders into the product folder.
#ifndef INSTALL_CONTENT_COPY_H_
#define INSTALL_CONTENT_COPY_H_

#include <string>
#include <string_view>
#include <unordered_map>

#include "install/install_state.h"
#include "manifest/delivery.h"
#include "platform/platform.h"

// Copies content folder |index| of state.ContentFolders from |delivery| into
// the product folder. A folder the delivery does not hold, an empty name and
// an index out of range copy nothing; a name that reaches outside its folder
// or a copy that fails is added to state.FailedItems.
void CopyContentFolder(InstallState& state, Platform& platform, const Delivery& delivery,
                       int index);

// How a content folder's spelling stands against those listed before it, in
// |seen| (folded name to first spelling, which this adds to): Windows takes
// names that differ only in case for one folder.
struct ContentSpelling {
  enum Kind {
    kFirst,      // no earlier spelling of it
    kSame,       // listed before in these very bytes
    kAsEarlier,  // another case of an earlier one, which it is copied as
    kOwnFolder,  // another case of an earlier one, and a folder of its own here
  } kind = kFirst;
  std::string earlier;  // the earlier spelling, for kAsEarlier and kOwnFolder
};
ContentSpelling SpellingOf(std::unordered_map<std::string, std::string>& seen,
                           FileSystem& files, std::string_view delivery_folder,
                           const std::string& folder);

#endif  // INSTALL_CONTENT_COPY_H_
