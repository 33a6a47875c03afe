// The PDF capture report: the report model written as one rich-text document in the active
// language, laid out by QTextDocument and painted page by page onto a QPdfWriter, followed by
// the screenshots at full page width, one slice per page, every page with the manifest digest
// in its footer. The file is written without a name in the capture folder and named only once
// it is whole ("rapor.pdf", then "rapor-2.pdf" up to "rapor-99.pdf"), as the stamps are, so
// that a process killed while it paints leaves no report standing; it never replaces an
// earlier report.
//
// Runs on the calling thread (the capture task's worker thread): it needs a QGuiApplication
// to exist but uses no widget.
#pragma once

#include "kestrova/ceviri.hpp"
#include "kestrova/cekirdek/json.hpp"
#include "kestrova/cekirdek/rapor.hpp"
#include "kestrova/sistem/dosya.hpp"

#include <QFile>
#include <QLocale>
#include <QPalette>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::arayuz::rapor_pdf {

using cekirdek::rapor::RaporModeli;
using cekirdek::rapor::Zaman;

inline constexpr int DPI = 300;          // writer resolution; the unit of every page length
inline constexpr int KENAR_MM = 15;      // margin on each side
inline constexpr int YAZI_PT = 9;        // body text and screenshot captions
inline constexpr int ALT_BILGI_PT = 7;   // page footer
inline constexpr const char* ADI = "rapor";

// Writes the report of `model` into a new file of the capture folder `klasor` and returns its
// path (the folder's path joined with the name, to be shown). The file is made through the
// folder's descriptor without a name (sistem::dosya::YeniDosya) and handed to the PDF writer
// open; once the writer is done and every write went through, it gets the first free report
// name, never replacing anything. The screenshots are read through the folder's descriptor as
// well, never through a link. No free name (before painting, or taken by the end): DosyaVar
// ("no free report file name"), nothing left. Any failure while painting (a language text
// naming a field it is not given, a screenshot whose pixels cannot be decoded, ...) leaves no
// file and passes on unchanged; a write that failed (a full disk) leaves none either and
// raises its SistemHatasi kind (DiskDolu).
std::filesystem::path yaz(const sistem::dosya::Klasor& klasor, const RaporModeli& model);
// The same into the folder `klasor`, opened and checked for it (sistem::dosya::Klasor::ac; a
// folder that cannot be opened has no free name either).
std::filesystem::path yaz(const std::filesystem::path& klasor, const RaporModeli& model);

// Why a stamp was not obtained, in words of the active language, from the `sorun` of its
// result (an error's type name, or the reason a stamp was refused for): "could not connect",
// "no answer in time", ... The report and the capture's result card say it so; an internal
// type name never reaches the user.
std::string damga_nedeni(std::string_view sorun);

// The image reader's process-wide allocation limit in MB, set once at start-up by
// resim_siniri_kur: room for the largest screenshot piece the engine takes (16384 CSS px tall
// at a device pixel ratio of 2, 4 bytes a pixel) while it is decoded. Writing a report never
// changes it, so reports written at once on different threads cannot leave it raised.
inline constexpr int RESIM_SINIRI_MB = 1024;
void resim_siniri_kur();

// ---------------------------------------------------------------------------------------------
// The module's private building blocks, declared here so that their tests can reach them.

// Text that is safe inside rich text: & < > " ' become entities, each character once.
std::string _e(std::string_view deger);
std::string _e(long long deger);
template <class T>
std::string _e(const std::optional<T>& deger) {
  return deger ? _e(*deger) : std::string();
}

// An address whose host is written in ACE form ("xn--" labels): the same address with that
// host in Unicode; none for any other address (or one Qt cannot parse).
std::optional<std::string> _unicode_adres(std::string_view adres);
// An address as ready markup: escaped, and with its Unicode form on the next line where
// `_unicode_adres` gives one.
std::string _adres(std::string_view adres);

// Numbers and times in the conventions of the language active when the formatter is made.
class _Bicim {
 public:
  _Bicim();
  // One decimal, the locale's separators; "—" when absent.
  std::string ondalik(std::optional<double> sayi) const;
  // The integer part (toward zero), the locale's group separators; "—" when absent.
  std::string tam(std::optional<double> sayi) const;
  // UTC form, "<br>", escaped local form; "—" when absent.
  static std::string zaman(const std::optional<Zaman>& z);

  QLocale yerel;
};

std::string _h2(std::string_view anahtar);
std::string _p(std::string_view anahtar, std::initializer_list<ceviri::Alan> yer = {});
// Rows of (plain label, ready markup value).
std::string _tablo(const std::vector<std::pair<std::string, std::string>>& satirlar);
std::string _kod(std::string_view metin);
// The video line of a video details record; plain text, not yet escaped. A `kesintiler`
// element that is not a pair of numbers raises GecersizDeger.
std::string _video_metni(const cekirdek::json::Deger& video, const _Bicim& b);
// What the document row says of a document the browser showed in a viewer of its own (the
// record's "belge"): what it is, whether the archive holds the server's file (its size and
// digest) or why not, what the screenshot shows, and that no MHTML snapshot stands for it.
// Markup, every text escaped.
std::string _belge_metni(const cekirdek::json::Deger& belge, const _Bicim& b);

// The report body of a model as HTML.
std::string _html(const RaporModeli& m);
// The screenshot files of the capture with their digests ("ekran.png" or "ekran-*.png" at the
// top level), sorted by name.
std::vector<std::pair<std::string, std::string>> _goruntuler(const RaporModeli& m);

// The report file. It remembers every write that failed, however later writes went: QFile's
// own error state tells only of the last operation, and the PDF writer ignores write results.
class _RaporDosyasi : public QFile {
 public:
  using QFile::QFile;
  // Some write failed, or the closing flush did.
  bool yazilamadi() const { return _yazilamadi || error() != QFileDevice::NoError; }
  // The errno of the first failed write (ENOSPC, EDQUOT for a full disk), EIO when unknown.
  int hata_no() const;

 protected:
  qint64 writeData(const char* veri, qint64 uzunluk) override;

 private:
  bool _yazilamadi = false;
  int _hata_no = 0;
};

// The report names in the order they are taken: "rapor.pdf", "rapor-2.pdf" ... "rapor-99.pdf".
std::vector<std::string> _rapor_adlari();
// The report file being written: a new file of the capture folder without a name yet, and the
// device over it that the PDF writer writes into.
struct _YeniRapor {
  std::unique_ptr<sistem::dosya::YeniDosya> dosya;
  std::unique_ptr<_RaporDosyasi> cihaz;
};
// The new report file of `klasor`, open for writing, while a report name is free there
// (DosyaVar "no free report file name" otherwise, and when the file cannot be made).
_YeniRapor _yeni_dosya(const sistem::dosya::Klasor& klasor);
// The application palette with black text on a white base, for the printed page.
QPalette _kagit_paleti();

}  // namespace kestrova::arayuz::rapor_pdf
