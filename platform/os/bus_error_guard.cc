#include "platform/os/bus_error_guard.h"

#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace os {
namespace {

// The copy in progress on this thread, if any.
struct Guard {
  sigjmp_buf back;
  const char* begin;
  const char* end;
};
thread_local Guard* active_guard = nullptr;

struct sigaction handler_before;

void pass_on(int signal_number, siginfo_t* info, void* context) {
  if (handler_before.sa_flags & SA_SIGINFO) {
    if (handler_before.sa_sigaction) handler_before.sa_sigaction(signal_number, info, context);
    return;
  }
  if (handler_before.sa_handler == SIG_DFL || handler_before.sa_handler == SIG_IGN) {
    // A fault cannot be ignored: the instruction would fault again at once.
    // With the default action back in place, returning re-runs the faulting
    // access, and the signal ends the process as it would have.
    signal(signal_number, SIG_DFL);
    return;
  }
  handler_before.sa_handler(signal_number);
}

void on_bus_error(int signal_number, siginfo_t* info, void* context) {
  Guard* guard = active_guard;
  const char* address = static_cast<const char*>(info->si_addr);
  if (guard && address >= guard->begin && address < guard->end) siglongjmp(guard->back, 1);
  pass_on(signal_number, info, context);
}

void install_handler() {
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  // SA_NODEFER leaves SIGBUS unblocked while the handler runs, so jumping
  // out of it needs no saved signal mask, and the guarded copy no system
  // call to save one.
  action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &handler_before);
}

}  // namespace

bool copy_guarded(void* to, const void* from, size_t length) {
  static std::once_flag installed;
  std::call_once(installed, install_handler);
  Guard guard;
  guard.begin = static_cast<const char*>(from);
  guard.end = guard.begin + length;
  if (sigsetjmp(guard.back, 0) != 0) {
    active_guard = nullptr;
    return false;
  }
  // The fences keep the copy between the two stores: the compiler knows
  // memcpy does not look at active_guard and would otherwise drop the first.
  active_guard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, length);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  active_guard = nullptr;
  return true;
}

}  // namespace os
