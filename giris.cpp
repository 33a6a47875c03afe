// The entry point. It stands apart from the package: a root file named like the package
// would collide with the package's folder on a case-insensitive file system.
#include "kestrova/gunluk.hpp"
#include "kestrova/main.hpp"

#include <cxxabi.h>

#include <exception>

int main(int argc, char** argv) {
  try {
    return kestrova::main::main(argc, argv);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    // The hook for an error that reached the top of the main thread logs it (type and
    // frames, never the message); the process then ends with code 1.
    kestrova::gunluk::ana_hata(std::current_exception());
    return 1;
  }
}
