// The settings window: the sections on the left, the page of the selected section on the
// right, each page a column of group cards (title, one-line description, the control at the
// right-hand end).
//
// The window applies, checks and saves nothing: after every change of the colour scheme, the
// automatic report, either deep-scrolling limit and the case root it reports the whole
// settings through `degisti`, with the language as it was when the window opened; the opener
// takes `sonuc` (language included) once the window has closed. A new window is built for
// every opening; it works on a copy of the settings it was given.
#pragma once

#include "kestrova/sistem/ayarlar.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

Q_DECLARE_METATYPE(kestrova::sistem::ayarlar::Ayarlar)

namespace kestrova::arayuz::ayarlar_penceresi {

using sistem::ayarlar::Ayarlar;

// The sections in list order: code (text key "ayarlar.bolum." + code, also the page's
// heading) and icon name. The row of a section is the index of its page.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> BOLUMLER = {{
    {"genel", "settings"},
    {"vakalar", "folder_open"},
}};
// The codes of the two choice boxes (text keys "ayarlar.dil." / "ayarlar.tema." + code).
inline constexpr std::array<std::string_view, 3> DILLER = {"sistem", "tr", "en"};
inline constexpr std::array<std::string_view, 3> TEMALAR = {"sistem", "acik", "koyu"};

// The settings value under `anahtar` as an integer held to [en_az, en_cok]: true and false
// count as 1 and 0, a missing key or a value of another type as the lower limit.
long long sinirli_tam_sayi(const Ayarlar& ayar, const char* anahtar, long long en_az,
                           long long en_cok);

class AyarlarPenceresi : public QDialog {
  Q_OBJECT

 public:
  // Builds the whole window over a copy of `ayar` (which must hold the six keys the window
  // shows) and shows nothing; construction reports nothing.
  explicit AyarlarPenceresi(const Ayarlar& ayar, QWidget* ust = nullptr);

  // A new dictionary: every entry of the copy, then the six the window shows as it shows
  // them. With `dil_dahil` false "dil" is the one of the opening.
  Ayarlar sonuc(bool dil_dahil = true) const;

  // Members, set by the constructor and never replaced.
  QShortcut* f1 = nullptr;
  const Ayarlar _ayar;
  QListWidget* bolumler = nullptr;
  QStackedWidget* sayfalar = nullptr;
  QComboBox* dil = nullptr;
  QComboBox* tema = nullptr;
  QLineEdit* kok = nullptr;
  // Under the case root: that no new case can be made there, and why (hidden otherwise).
  QLabel* kok_notu = nullptr;
  QCheckBox* rapor_otomatik = nullptr;
  QSpinBox* kaydirma_ekran = nullptr;
  QSpinBox* kaydirma_dk = nullptr;

  // The folder picker: (caption, start folder) -> the chosen folder, empty when cancelled.
  // The platform's picker unless replaced (tests).
  std::function<QString(const QString& baslik, const QString& baslangic)> _klasor_secici;

  // One group card around `kontrol`; `odak` (else `kontrol`) is the buddy of the title.
  QWidget* _grup(std::string_view baslik_anahtari, std::string_view aciklama_anahtari,
                 QWidget* kontrol, std::optional<std::string_view> not_anahtari = std::nullopt,
                 QWidget* odak = nullptr);
  // An empty page headed by the text of `baslik_anahtari`, and its layout.
  static std::pair<QWidget*, QVBoxLayout*> _sayfa(std::string_view baslik_anahtari);
  QWidget* _genel();
  QWidget* _vakalar();
  // (control, focus widget) of the two groups built from several widgets.
  std::pair<QWidget*, QWidget*> _rapor_secenegi();
  std::pair<QWidget*, QWidget*> _kaydirma_secenegi();
  // A combo box of `kodlar`, texts from `onek` + code, the item of `secili` current (else
  // the first).
  static QComboBox* _secim_kutusu(std::string_view onek,
                                  std::initializer_list<std::string_view> kodlar,
                                  std::string_view secili);
  void _kok_sec();
  // Shows under the case root field whether a new case can be made in the root it names.
  void _kok_notunu_tazele();
  void _bildir();

 signals:
  void degisti(const kestrova::sistem::ayarlar::Ayarlar& ayar);
};

}  // namespace kestrova::arayuz::ayarlar_penceresi

namespace kestrova::arayuz {
using ayarlar_penceresi::AyarlarPenceresi;
}
