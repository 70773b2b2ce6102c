// The delivery a run works on: the folder that holds info.txt and what it
// lists. The programs know it (their own folder, or the one a check names)
// and hand it to the run; no run asks the window for it.
#ifndef MANIFEST_DELIVERY_H_
#define MANIFEST_DELIVERY_H_

#include <string>

struct Delivery {
  // Without a final separator.
  std::string folder;
};

#endif  // MANIFEST_DELIVERY_H_
