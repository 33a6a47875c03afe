// Two facts about the running program: whether it is the shipped build, and where its
// executable lies.
#pragma once

#include <string>

namespace kestrova::sistem::derleme {

// True in the shipped build (configured with -DKESTROVA_DERLENMIS=ON), false in a
// development build.
bool derlenmis() noexcept;

// The full path of the running executable, from the kernel (never from the command line).
// Raises a SistemHatasi kind carrying the errno when it cannot be read.
std::string exe_yolu();

}  // namespace kestrova::sistem::derleme
