#pragma once

// The scheduling weight of threads, which each platform sets its own way.
namespace pelko::ThreadPriority {

// Makes the calling thread yield to the others of the process and of the desktop: for
// background reading that must not take its turn from the window's thread.
void lowerCurrentThread();

} // namespace pelko::ThreadPriority
