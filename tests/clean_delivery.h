// A delivery without a mistake, for the delivery check's tests.
#ifndef TESTS_CLEAN_DELIVERY_H_
#define TESTS_CLEAN_DELIVERY_H_

#include <string>

#include "tests/test_support.h"

// Its manifest: two content folders, two courses.
extern const std::string kCleanManifest;

// A small clip that plays.
std::string SmallClip();

// A delivery without a mistake: two content folders (one nested), two
// courses with every document, a playable clip.
void WriteCleanDelivery(const InstallFixture& f);

#endif  // TESTS_CLEAN_DELIVERY_H_
