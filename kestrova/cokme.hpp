// The crash capture: the hook for an error that reaches std::terminate and the fatal-fault
// handler that writes "cokme.log": the fault, then every thread's stack.
#pragma once

#include <string>

namespace kestrova::cokme {

// Installs the hook for errors that reach std::terminate (it logs the error through the log's
// hooks, then aborts), opens "cokme.log" in `dizin` (which must exist and be the user's own, as
// ozel_dosya::klasor_ac takes one; else KlasorReddi) and arms the fatal-fault handler (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT): the report names the fault and lists every thread's stack.
// Returns the crash file's path. An empty `dizin` arms the same hooks without a crash file (the
// data folder was refused) and gives an empty path.
std::string kancalari_kur(const std::string& dizin);
// The same with the crash file opened in the folder open on `klasor` (which stays the caller's):
// the data folder as the start-up check opened and judged it (ozel_dosya::VeriKlasorleri), so
// that the file goes there even when the folder's path leads elsewhere by now. `dizin` is its
// path, only for the path given back. A `klasor` of -1 arms the hooks without a crash file.
std::string kancalari_kur(int klasor, const std::string& dizin);
// Gives the calling thread its own alternate signal stack, so that a stack overflow on it
// still reaches the crash file. kancalari_kur does it for its own thread; other long-lived
// threads call it when they start. The stack is released when the thread ends.
void sinyal_yigini_kur() noexcept;

}  // namespace kestrova::cokme
