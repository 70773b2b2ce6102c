// Long work of the processor's alone, done while the window keeps answering.
#ifndef RECORD_WHILE_ANSWERING_H_
#define RECORD_WHILE_ANSWERING_H_

#include <functional>

#include "platform/window.h"

// Runs |work| on a thread of its own while this thread, the window's, lets
// |window| answer every few milliseconds; returns once |work| is done, with
// what it threw thrown here. |work| must not use the window or any port.
// Where no thread can be started, it runs here.
void WhileAnswering(WindowFramework& window, const std::function<void()>& work);

#endif  // RECORD_WHILE_ANSWERING_H_
