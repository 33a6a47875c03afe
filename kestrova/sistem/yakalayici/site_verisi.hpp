// Stored site data: what the kept profile held of the captured site as the capture began
// (cookies, storage of its origin, the local storage its first document found), which the page
// may read, noted as "profil_site_verisi". It reads only; it clears and changes nothing.
#pragma once

#include "kestrova/cekirdek/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::sistem::yakalayici {

class SayfaBaglantisi;

// What the kept profile held of the captured site as the capture began, which the page may
// read (an earlier capture's search, highlighted anew): the note "profil_site_verisi".
struct SiteVerisi {
  bool cerez = false;  // cookies that go to the address
  // Storage of the address's origin that the browser counts: service workers, IndexedDB, Cache
  // Storage, file systems.
  bool depo = false;
  // Its local storage as the page's first document found it before any of its scripts ran;
  // none while not known (the main frame had committed another document by the time it was
  // read, or the page gave no count).
  std::optional<bool> yerel;
  bool var() const { return cerez || depo || yerel.value_or(false); }
};
// Asks the browser, before the navigation, for the cookies that go to `adres`
// ("Network.getCookies") and the storage of its origin ("Storage.getUsageAndQuota"); a kind the
// browser does not tell (an error reply) stays false, with an INFO line naming the error's type.
// Connection errors pass up.
SiteVerisi _site_verisi(SayfaBaglantisi& sayfa, const std::string& adres);
// What the run keeps of it between its steps: the site's data as the browser told it before the
// navigation, and the name the page's first document counts its local storage under (empty
// where the page took no script for it).
struct SiteGozlemi {
  SiteVerisi veri;
  std::string yerel_depo;
};
// Before the navigation: the site's data (_site_verisi), and the script by which the page's
// first document counts its local storage, in the engine's own world, before any script of the
// page runs, under a name new for each capture. A refusal of the script is an INFO line; no reply passes up.
SiteGozlemi _site_verisini_izle(SayfaBaglantisi& sayfa, const std::string& adres);
// Once the page has answered: the local storage the first document found, while it is still
// the main frame's document (`belgeler`, the documents it committed, is 1), and the note
// "profil_site_verisi" in `notlar` where the profile held anything of the site.
void _site_verisini_yaz(SayfaBaglantisi& sayfa, SiteGozlemi& site, std::int64_t belgeler,
                        std::vector<std::string>& notlar);

}  // namespace kestrova::sistem::yakalayici
