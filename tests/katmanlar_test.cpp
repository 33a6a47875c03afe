// The floors of the source tree: every include points down or across, never up. From the top:
// the entry point, start-up, the windows, the system layer (with the translations and the
// self-check), the log (with the crash capture, the paths and the private files), the pure
// core. The theme is its own target on Qt alone, and nothing below the windows includes Qt.
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::katmanlar {
namespace {

namespace fs = std::filesystem;

constexpr int BILINMIYOR = -1, CEKIRDEK = 1, GUNLUK = 2, SISTEM = 3, ARAYUZ = 4, BASLANGIC = 5,
              GIRIS = 6;

constexpr std::string_view TEMA = "kestrova/arayuz/halvorinde_tema/";

// The floor of a file by its path inside the repository.
int _kat(std::string_view yol) {
  auto modul = [&](std::string_view ad) {
    return yol.starts_with(ad) && yol.size() > ad.size() && yol[ad.size()] == '.';
  };
  if (yol == "giris.cpp") return GIRIS;
  if (modul("kestrova/main")) return BASLANGIC;
  if (yol.starts_with("kestrova/arayuz/")) return ARAYUZ;
  if (yol.starts_with("kestrova/sistem/") || modul("kestrova/ceviri") || modul("kestrova/oz_denetim"))
    return SISTEM;
  if (modul("kestrova/gunluk") || modul("kestrova/cokme") || modul("kestrova/yollar") ||
      modul("kestrova/ozel_dosya"))
    return GUNLUK;
  if (yol.starts_with("kestrova/cekirdek/") || modul("kestrova/hata") || modul("kestrova/kestrova"))
    return CEKIRDEK;
  return BILINMIYOR;
}

// Every include of the program's sources under `kok` (giris.cpp and kestrova/) that breaks the
// staircase, as "file: include", sorted. A file or a header of no known floor breaks it too,
// so a new module has to be given its floor here.
std::vector<std::string> _ihlaller(const fs::path& kok) {
  std::vector<std::string> d;
  std::vector<fs::path> dosyalar;
  if (fs::exists(kok / "giris.cpp")) dosyalar.push_back(kok / "giris.cpp");
  for (const auto& g : fs::recursive_directory_iterator(kok / "kestrova")) {
    const auto uzanti = g.path().extension();
    if (g.is_regular_file() && (uzanti == ".cpp" || uzanti == ".hpp")) dosyalar.push_back(g.path());
  }
  for (const auto& p : dosyalar) {
    const std::string dosya = p.lexically_relative(kok).generic_string();
    const int kat = _kat(dosya);
    if (kat == BILINMIYOR) d.push_back(dosya + ": (no floor)");
    std::ifstream f(p);
    std::string satir;
    while (std::getline(f, satir)) {
      std::string_view s(satir);
      s.remove_prefix(std::min(s.find_first_not_of(" \t"), s.size()));
      if (!s.starts_with("#")) continue;
      s.remove_prefix(1);
      s.remove_prefix(std::min(s.find_first_not_of(" \t"), s.size()));
      if (!s.starts_with("include")) continue;
      s.remove_prefix(7);
      s.remove_prefix(std::min(s.find_first_not_of(" \t"), s.size()));
      if (s.size() < 2 || (s[0] != '"' && s[0] != '<')) continue;
      const std::size_t son = s.find(s[0] == '"' ? '"' : '>', 1);
      if (son == std::string_view::npos) continue;
      const std::string baslik(s.substr(1, son - 1));
      const bool qt = s[0] == '<' && (baslik.starts_with("Q") || baslik.starts_with("qt"));
      if (qt && kat != BILINMIYOR && kat < ARAYUZ) d.push_back(dosya + ": " + baslik);
      if (s[0] != '"' || !baslik.starts_with("kestrova/")) continue;
      const int hedef = _kat(baslik);
      const bool temadan = dosya.starts_with(TEMA), temaya = baslik.starts_with(TEMA);
      if (hedef == BILINMIYOR || (kat != BILINMIYOR && hedef > kat) || (temadan && !temaya))
        d.push_back(dosya + ": " + baslik);
    }
  }
  std::sort(d.begin(), d.end());
  return d;
}

TEST(Katmanlar, NoIncludeRunsUpAFloor) {
  EXPECT_EQ(_ihlaller(test::kaynak_kok()), std::vector<std::string>{});
}

// The check itself, on a small tree with one fault of each kind beside includes that are fine.
TEST(Katmanlar, EachKindOfUpwardIncludeIsFound) {
  test::GeciciKlasor k;
  auto yaz = [&](const std::string& ad, const std::string& icerik) {
    fs::create_directories((k.yol() / ad).parent_path());
    test::dosya_yaz(k.yol() / ad, icerik);
  };
  yaz("giris.cpp", "#include \"kestrova/main.hpp\"\n");
  yaz("kestrova/cekirdek/a.cpp",
      "#include \"kestrova/cekirdek/a.hpp\"\n#include \"kestrova/hata.hpp\"\n"
      "  #  include \"kestrova/gunluk.hpp\"  // the log, from the core\n");
  yaz("kestrova/gunluk.cpp",
      "#include \"kestrova/yollar.hpp\"\n#include \"kestrova/cekirdek/metin.hpp\"\n"
      "#include \"kestrova/sistem/dosya.hpp\"\n// #include \"kestrova/arayuz/x.hpp\"\n");
  yaz("kestrova/sistem/x.cpp",
      "#include \"kestrova/gunluk.hpp\"\n#include \"kestrova/ceviri.hpp\"\n#include <QString>\n"
      "#include <string>\n#include \"kestrova/main.hpp\"\n");
  yaz("kestrova/arayuz/p.cpp",
      "#include <QWidget>\n#include \"kestrova/arayuz/halvorinde_tema/t.hpp\"\n"
      "#include \"kestrova/yeni.hpp\"\n");
  yaz("kestrova/arayuz/halvorinde_tema/t.cpp", "#include <QWidget>\n#include \"kestrova/hata.hpp\"\n");
  yaz("kestrova/yeni.cpp", "#include \"kestrova/hata.hpp\"\n");
  EXPECT_EQ(_ihlaller(k.yol()), (std::vector<std::string>{
                                   "kestrova/arayuz/halvorinde_tema/t.cpp: kestrova/hata.hpp",
                                   "kestrova/arayuz/p.cpp: kestrova/yeni.hpp",
                                   "kestrova/cekirdek/a.cpp: kestrova/gunluk.hpp",
                                   "kestrova/gunluk.cpp: kestrova/sistem/dosya.hpp",
                                   "kestrova/sistem/x.cpp: QString",
                                   "kestrova/sistem/x.cpp: kestrova/main.hpp",
                                   "kestrova/yeni.cpp: (no floor)",
                               }));
}

}  // namespace
}  // namespace kestrova::katmanlar
