// Product constants: the one place where the name and the version are written.
#pragma once

namespace kestrova {

inline constexpr const char* URUN_ADI = "Tessavane";
inline constexpr const char* SURUM = "1.0.1";

}  // namespace kestrova
