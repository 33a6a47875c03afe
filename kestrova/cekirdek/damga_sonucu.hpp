// The result of one stamp or stamp check. Made by the package layer, shown by the main window
// and printed by the capture report, so it lives in the pure layer that all of them reach.
#pragma once

#include "kestrova/cekirdek/zaman.hpp"

#include <optional>
#include <string>

namespace kestrova::cekirdek {

struct DamgaSonucu {
  std::string tsa;                   // authority code, as in "damga-<code>.tsr"
  bool gecerli = false;
  std::optional<zaman::An> zaman;    // genTime in UTC, with its fraction when given
  std::string imzaci;                // the signer certificate's subject (RFC 4514)
  std::string zincir;                // chain status code, empty for a failed result
  std::string kok;                   // subject of the chain's root
  std::string sorun;                 // reason of a failed result

  bool operator==(const DamgaSonucu&) const = default;
};

}  // namespace kestrova::cekirdek
