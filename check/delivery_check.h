// The delivery check: runs the install of a delivery against a platform that
// writes nothing (check/install_plan.h), and reports the delivery's mistakes
// and what that install does.
#ifndef CHECK_DELIVERY_CHECK_H_
#define CHECK_DELIVERY_CHECK_H_

#include <string>

#include "check/finding.h"
#include "manifest/delivery.h"
#include "platform/platform.h"

// What the caller knows of the registry the check reads.
struct CheckSettings {
  // The user named the registry to check against: a product missing there is
  // an error, as an install there refuses. Otherwise it is a warning, and the
  // plan is shown as on a machine with the product.
  bool registry_named = false;
  // Why that registry could not be read; empty when it could.
  std::string registry_problem;
};

// Checks |delivery|. Reads the product key, when
// there is one, to show destinations under the installed product and to say
// whether this machine would accept the delivery. Bounds |platform|'s file
// system to reading the delivery and writing nowhere.
CheckReport CheckDelivery(Platform& platform, const Delivery& delivery,
                          const CheckSettings& settings = {});

#endif  // CHECK_DELIVERY_CHECK_H_
