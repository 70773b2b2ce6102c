// Copying each course's documents: its About document and numbered Trademark
// series into the product's About folder, its Glossary document into the
// Glossary folder.
#ifndef INSTALL_DOCUMENT_COPY_H_
#define INSTALL_DOCUMENT_COPY_H_

#include "install/install_state.h"
#include "manifest/delivery.h"
#include "platform/platform.h"

// Creates the About folder when missing, then copies "About <course>.txt" and
// "Trademark <course>_<n>.txm" for n = 1, 2, ... up to the first missing one.
// Every failed step is added to state.FailedItems and the next step runs.
void CopyAboutDocuments(InstallState& state, Platform& platform, const Delivery& delivery,
                        int index);

// Creates the Glossary folder when missing, then copies "Glossary <course>.txt".
void CopyGlossaryDocument(InstallState& state, Platform& platform,
                          const Delivery& delivery, int index);

#endif  // INSTALL_DOCUMENT_COPY_H_
