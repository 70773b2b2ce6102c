// The three ports through which the installer reaches the world.
#ifndef PLATFORM_PLATFORM_H_
#define PLATFORM_PLATFORM_H_

#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/window.h"

struct Platform {
  FileSystem& files;
  Registry& registry;
  WindowFramework& window;
};

#endif  // PLATFORM_PLATFORM_H_
