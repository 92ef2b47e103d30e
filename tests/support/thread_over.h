// Runs test code on a thread of its own over a chosen file system, for the
// tests that reach the engine's files through a fault-injecting one.
#pragma once

#include <thread>
#include <utility>

#include "platform/os/file_system.h"
#include "tps/page/file_registry.h"

namespace testing_support {

// Runs `body` on a thread of its own whose file registry works over `fs`,
// and waits for it. A thread's registry is made at its first use, over the
// file system chosen then, so tables declared THREAD that `body` opens
// reach `fs`.
template <class Body>
void run_on_thread_over(os::FileSystem& fs, Body&& body) {
  tps::FileRegistry::use_file_system(&fs);
  std::thread(std::forward<Body>(body)).join();
  tps::FileRegistry::use_file_system(nullptr);
}

}  // namespace testing_support
