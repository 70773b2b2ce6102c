// Copying the delivery's content folders into the product folder.
#ifndef INSTALL_CONTENT_COPY_H_
#define INSTALL_CONTENT_COPY_H_

#include "install/install_state.h"
#include "manifest/delivery.h"
#include "platform/platform.h"

// Copies content folder |index| of state.ContentFolders from |delivery| into
// the product folder. A folder the delivery does not hold, an empty name and
// an index out of range copy nothing; a name that reaches outside its folder
// or a copy that fails is added to state.FailedItems.
void CopyContentFolder(InstallState& state, Platform& platform, const Delivery& delivery,
                       int index);

#endif  // INSTALL_CONTENT_COPY_H_
