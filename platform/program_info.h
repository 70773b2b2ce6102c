// The program's own title and version, shared by both layers' entry points
// and the Windows resources.
#ifndef PLATFORM_PROGRAM_INFO_H_
#define PLATFORM_PROGRAM_INFO_H_

#define MODULE_SETUP_TITLE "Velmoric Module Setup"
#define MODULE_SETUP_VERSION_TEXT "1.0.0"
#define MODULE_SETUP_VERSION_PARTS 1, 0, 0, 0

#endif  // PLATFORM_PROGRAM_INFO_H_
