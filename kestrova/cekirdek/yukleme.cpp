/*
 * Keeps the state of one load wait: `olay` records readiness and network times, which `bitti_mi`
 * tests without changing them.
 */
#include "kestrova/cekirdek/yukleme.hpp"

namespace kestrova::cekirdek::yukleme {

void Yukleme::olay(std::string_view yontem, double simdi) {
  if (yontem == "Page.domContentEventFired") dom_hazir = true;
  if (yontem.starts_with("Network.")) son_ag = simdi;
}

std::optional<std::string> Yukleme::bitti_mi(double simdi) const {
  // A last network event at 10.0 and a spell of 1.5 end the wait from 11.5 on.
  if (dom_hazir && simdi - son_ag >= sessizlik) return std::string(SESSIZ);
  if (simdi - baslangic >= ust_sinir) return std::string(UST_SINIRA_TAKILDI);
  return std::nullopt;
}

}  // namespace kestrova::cekirdek::yukleme
