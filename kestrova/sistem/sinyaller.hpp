// The ending signals (SIGINT, SIGTERM, SIGHUP) as ordinary events of the program.
//
// Their handlers do no work: each writes the signal's number into a pipe of the process's own
// and notes the first one. A watcher thread reads the pipe, logs the signal and runs the hook
// that the running path set. Work that a signal must end polls `iptal` as its cancel query
// (the self-check's capture does); the window path sets a hook that carries the signal to its
// main thread and closes the main window through its normal close flow. The process then
// ends as usual, with the exit code 128 + the signal's number (`cikis_kodu`).
#pragma once

#include <array>
#include <csignal>
#include <functional>

namespace kestrova::sistem::sinyaller {

// The signals that end the program.
inline constexpr std::array<int, 3> SINYALLER = {SIGINT, SIGTERM, SIGHUP};

// Installs the handlers and starts the watcher thread. A second call does nothing. Raises a
// SistemHatasi kind when the pipe or the thread cannot be made; the handlers are then not
// installed, so the signals keep their default action.
void kur();

// The first ending signal this process received, 0 while none came.
int alinan() noexcept;
// True once an ending signal came: the cancel query of the work it ends.
bool iptal() noexcept;
// 128 + the first ending signal's number once one came, else `kod`.
int cikis_kodu(int kod) noexcept;

// Runs on the watcher thread for every ending signal that comes from now on, with its number;
// when one came already, it runs once at once, on the calling thread. A later call replaces
// it; an empty one removes it. A call returns only when no earlier hook is still running, so
// whatever the removed hook used may go afterwards. An error that leaves the hook goes to the
// thread error hook of the log.
using Kanca = std::function<void(int sinyal)>;
void kanca_kur(Kanca kanca);

// Private to the module (declared here for its tests).
// Forgets the signals received so far.
void _sifirla() noexcept;

}  // namespace kestrova::sistem::sinyaller
