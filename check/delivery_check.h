// The delivery check: reads a delivery exactly as an install would, through
// the same reader and name rules, and reports its mistakes and what an
// install would do. Writes nothing anywhere.
#ifndef CHECK_DELIVERY_CHECK_H_
#define CHECK_DELIVERY_CHECK_H_

#include "check/finding.h"
#include "platform/platform.h"

// Checks the delivery in the program's folder. Reads the product key, when
// there is one, to show destinations under the installed product and to say
// whether this machine would accept the delivery. Bounds |platform|'s file
// system to reading the delivery and writing nowhere.
CheckReport CheckDelivery(Platform& platform);

#endif  // CHECK_DELIVERY_CHECK_H_
