#include "kestrova/arayuz/rapor_pdf.hpp"

#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/sistem/tsa.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace kestrova::arayuz::rapor_pdf {

namespace {

namespace fs = std::filesystem;
using cekirdek::json::Deger;
using ceviri::D;

constexpr const char* YOK = "\u2014";  // EM DASH: a missing value

constexpr const char* TABLO_AC =
    "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" border=\"0\">";
constexpr const char* TABLO_KAPA = "</table>";
constexpr const char* KOD_AC = "<span style=\"font-family:Consolas\">";
constexpr int KOD_PT = YAZI_PT - 1;  // the monospace spans
// The command that prints the SHA-256 of a file on this system (coreutils).
constexpr const char* OZET_KOMUTU = "sha256sum manifest.json";
// The system's list of trusted root certificates on Debian and Ubuntu, which the stamp check
// trusts (the README and the help give the same command).
constexpr const char* KOK_LISTESI = "/etc/ssl/certs/ca-certificates.crt";

// A command as a paragraph of its own that never breaks: copied out of the PDF, it reads as
// written.
std::string _komut(std::string_view metin) {
  return "<p style=\"white-space:pre\">" + _kod(metin) + "</p>";
}

// A number stored in a JSON map; absent when missing or null.
std::optional<double> _sayi(const Deger* d, const char* ne) {
  if (d == nullptr || d->is_null()) return std::nullopt;
  if (!d->is_number()) throw TurHatasi(std::string("not a number: ") + ne);
  return d->get<double>();
}

const Deger* _bul(const Deger& harita, const char* anahtar) {
  if (!harita.is_object()) return nullptr;
  auto it = harita.find(anahtar);
  return it == harita.end() ? nullptr : &*it;
}

std::string _birlestir(const std::vector<std::string>& parcalar, std::string_view ayirici) {
  std::string s;
  for (std::size_t i = 0; i < parcalar.size(); ++i) {
    if (i > 0) s += ayirici;
    s += parcalar[i];
  }
  return s;
}

QString _q(const std::string& s) { return QString::fromStdString(s); }

// A text from outside (the page, the browser, a certificate) kept to its own writing
// direction, so that an override or a right-to-left script in it never turns the text beside
// it in the same line or cell.
std::string _yalit(std::string_view metin) { return cekirdek::metin::yonu_yalit(metin); }
// The same, escaped.
std::string _dis(std::string_view metin) { return _e(_yalit(metin)); }

// A screenshot of the capture folder opened for reading through the folder's descriptor, never
// through a link and only as a regular file; none when it cannot be.
std::unique_ptr<QFile> _goruntu_ac(const sistem::dosya::Klasor& klasor, const std::string& ad) {
  try {
    sistem::Tanitici f = klasor.okumaya_ac(ad);
    const int kopya = ::fcntl(f.fd(), F_DUPFD_CLOEXEC, 0);
    if (kopya < 0) return nullptr;
    auto dosya = std::make_unique<QFile>();
    if (!dosya->open(kopya, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
      ::close(kopya);
      return nullptr;
    }
    return dosya;
  } catch (const SistemHatasi&) {
    return nullptr;
  }
}

// The font the report asks for by its family name; fontconfig supplies a substitute where the
// family is not installed. No ligatures, here and in every span of the document, which
// inherits the strategy: a digest or an address holding "ff" or "fi" must come out of the
// PDF's text as written, not as one ligature character. Scripts that need shaping keep it.
QFont _yazi(int pt) {
  QFont f(QStringLiteral("Segoe UI"), pt);
  f.setStyleStrategy(QFont::PreferNoShaping);
  return f;
}

// The report body as the text document loads it: the monospace spans (digests, file names,
// commands) a point smaller than the text around them. A 64-digit digest then keeps to one
// line of the value cell of a two-column table (70 % of the text width) in any common
// monospace font, so that it is copied and searched as one word. Every capture value inside
// the body is escaped, so the span's opening tag occurs only where `_kod` wrote it.
QString _belge_html(const RaporModeli& model) {
  QString h = _q(_html(model));
  h.replace(QLatin1String(KOD_AC),
            QStringLiteral("<span style=\"font-family:Consolas; font-size:%1pt\">").arg(KOD_PT));
  return h;
}

// The top of row `satir` of `tablo` as laid out: the top of the highest first block of its cells.
double _satir_ustu(QAbstractTextDocumentLayout* duzen, QTextTable* tablo, int satir) {
  double ust = std::numeric_limits<double>::max();
  for (int c = 0; c < tablo->columns(); ++c) {
    const QTextBlock ilk_blok = tablo->cellAt(satir, c).firstCursorPosition().block();
    ust = std::min(ust, duzen->blockBoundingRect(ilk_blok).top());
  }
  return ust;
}

// Moves row `satir` of `tablo`, whose top lies at `ust`, down to the page border `sinir`.
void _satiri_indir(QTextTable* tablo, int satir, double ust, double sinir) {
  const double pay = sinir - ust + 1;
  for (int c = 0; c < tablo->columns(); ++c) {
    QTextTableCell hucre = tablo->cellAt(satir, c);
    QTextTableCellFormat f = hucre.format().toTableCellFormat();
    f.setTopPadding(f.topPadding() + pay);
    hucre.setFormat(f);
  }
}

// Moves the block `b`, whose top lies at `ust`, down to the page border `sinir`.
void _blogu_indir(const QTextBlock& b, double ust, double sinir) {
  QTextCursor imlec(b);
  QTextBlockFormat f = b.blockFormat();
  f.setTopMargin(f.topMargin() + (sinir - ust) + 1);
  imlec.setBlockFormat(f);
}

// A command line of the verification steps keeps to one line (a break at a hyphen would lose
// the hyphen in the PDF's text, "damga-digicert.tsr" read as "damgadigicert.tsr"): a command
// wider than its line is set in a smaller size that fits.
void _komutlari_sigdir(QTextDocument& belge) {
  QAbstractTextDocumentLayout* duzen = belge.documentLayout();
  (void)duzen->documentSize();
  for (QTextBlock b = belge.begin(); b.isValid(); b = b.next()) {
    if (!b.blockFormat().nonBreakableLines() || b.layout() == nullptr || b.layout()->lineCount() != 1)
      continue;
    const double genislik = duzen->blockBoundingRect(b).width() - b.blockFormat().leftMargin() -
                            b.blockFormat().rightMargin();
    const double metin = b.layout()->lineAt(0).naturalTextWidth();
    if (metin <= genislik || metin <= 0) continue;
    const double pt = b.begin().fragment().charFormat().font().pointSizeF();
    if (pt <= 0) continue;
    QTextCursor imlec(b);
    imlec.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setFontPointSize(std::floor(pt * genislik / metin * 10) / 10);
    imlec.mergeCharFormat(f);
  }
}

// Moves every block of text that runs over a page break, with the whole table row that holds
// it, down to the next page, so that each line lies inside one page's body band. Each page
// paints the blocks that reach into its band whole; a block over the break would put its lines
// of the other page beyond the clip, hidden but still in the text layer. A block taller than
// half a page stays where it is: moving it would gain nothing. A table's head (its first row,
// the column names of the files table) never stands alone at a page's foot, nor does the
// heading that leads into a table: each goes down to the page of the table's first row of
// content, the heading with the text between it and the table.
void _sayfa_sinirindan_kacir(QTextDocument& belge, double govde) {
  QAbstractTextDocumentLayout* duzen = belge.documentLayout();
  auto sayfasi = [govde](double y) { return static_cast<long long>(std::floor(y / govde)); };
  auto baslik_mi = [](const QTextBlock& b) { return b.isValid() && b.blockFormat().headingLevel() > 0; };
  // Every move pushes one block onto a later page; the number of blocks bounds the rounds.
  for (int tur = 0; tur <= belge.blockCount(); ++tur) {
    bool tasindi = false;
    (void)duzen->documentSize();  // the layout is lazy: lay out the whole text first
    for (QTextBlock b = belge.begin(); b.isValid() && !tasindi; b = b.next()) {
      const QTextLayout* dizgi = b.layout();
      if (dizgi == nullptr || dizgi->lineCount() < 2) continue;
      const QRectF r = duzen->blockBoundingRect(b);
      if (r.height() > govde / 2) continue;
      const QTextLine ilk = dizgi->lineAt(0);
      const QTextLine son = dizgi->lineAt(dizgi->lineCount() - 1);
      const double ust = r.top() + ilk.y();
      const long long s1 = sayfasi(ust);
      if (s1 == sayfasi(r.top() + son.y() + son.height() - 0.01)) continue;
      const double sinir = static_cast<double>(s1 + 1) * govde;
      QTextCursor imlec(b);
      if (QTextTable* tablo = imlec.currentTable()) {
        const int satir = tablo->cellAt(imlec).row();
        _satiri_indir(tablo, satir, std::min(ust, _satir_ustu(duzen, tablo, satir)), sinir);
      } else {
        _blogu_indir(b, ust, sinir);
      }
      tasindi = true;
    }
    for (QTextFrame* cerceve : belge.rootFrame()->childFrames()) {
      if (tasindi) break;
      auto* tablo = qobject_cast<QTextTable*>(cerceve);
      if (tablo == nullptr || tablo->rows() < 1) continue;
      // The row the table's content begins with: the one after its head.
      const int ilk = tablo->rows() >= 2 ? 1 : 0;
      const double ust = _satir_ustu(duzen, tablo, 0);
      const long long s0 = sayfasi(ust);
      const long long s1 = sayfasi(_satir_ustu(duzen, tablo, ilk));
      // What leads into the table: its heading, or its heading and the paragraph after it.
      const QTextBlock once = belge.findBlock(tablo->firstPosition() - 1);
      QTextBlock bas;
      if (baslik_mi(once)) {
        bas = once;
      } else if (once.isValid() && baslik_mi(once.previous())) {
        bas = once.previous();
      }
      const double bas_ustu = bas.isValid() ? duzen->blockBoundingRect(bas).top() : 0;
      // Left on the page before: the heading goes down with the table.
      const bool bas_geride = bas.isValid() && sayfasi(bas_ustu) == s1 - 1;
      if (s0 == s1 && !bas_geride) continue;
      const double sinir = static_cast<double>(s1) * govde;
      if (bas_geride) {
        _blogu_indir(bas, bas_ustu, sinir);
      } else {
        _satiri_indir(tablo, 0, ust, sinir);
      }
      tasindi = true;
    }
    if (!tasindi) return;
  }
}

// The rows the picture file `ad` shows as the capture record tells them: the first and the last
// (from 1), how many of them the picture before showed too, whether they are rows of the
// content that scrolls inside the page rather than of the page, and the rows there are in all;
// none where the record does not tell them.
struct ResimSatirlari {
  long long ilk = 0, son = 0, ortusme = 0, toplam = 0;
  bool icerik = false;
};
std::optional<ResimSatirlari> _resim_satirlari(const RaporModeli& model, const std::string& ad) {
  if (!model.goruntu || !model.goruntu->is_object()) return std::nullopt;
  const Deger& g = *model.goruntu;
  const Deger* resimler = _bul(g, "resimler");
  if (resimler == nullptr || !resimler->is_array()) return std::nullopt;
  const Deger* yontem = _bul(g, "yontem");
  ResimSatirlari r;
  r.icerik = yontem != nullptr && *yontem == "oge";
  const std::optional<double> toplam =
      r.icerik ? _sayi(_bul(g, "icerik_px"), "icerik_px")
               : model.sayfa_px.size() == 2 ? std::optional<double>(static_cast<double>(model.sayfa_px[1]))
                                            : std::nullopt;
  if (!toplam) return std::nullopt;
  r.toplam = static_cast<long long>(*toplam);
  for (const Deger& e : *resimler) {
    const Deger* dosya = _bul(e, "dosya");
    if (dosya == nullptr || *dosya != ad) continue;
    const Deger* satirlar = _bul(e, "satirlar");
    if (satirlar == nullptr || !satirlar->is_array() || satirlar->size() != 2) return std::nullopt;
    r.ilk = static_cast<long long>(_sayi(&(*satirlar)[0], "satirlar").value_or(0));
    r.son = static_cast<long long>(_sayi(&(*satirlar)[1], "satirlar").value_or(0));
    r.ortusme = static_cast<long long>(_sayi(_bul(e, "ortusme"), "ortusme").value_or(0));
    if (r.ilk < 1 || r.son < r.ilk) return std::nullopt;
    return r;
  }
  return std::nullopt;
}

void _ciz(const sistem::dosya::Klasor& klasor, const RaporModeli& model, QFile& dosya) {
  // 1. The writer.
  QPdfWriter yazici(&dosya);
  yazici.setResolution(DPI);
  yazici.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
  yazici.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(KENAR_MM, KENAR_MM, KENAR_MM, KENAR_MM),
                                   QPageLayout::Millimeter));
  yazici.setTitle(_q(D("rapor.belge_basligi")));
  yazici.setCreator(_q(std::string(URUN_ADI) + " " + SURUM));

  // 2. Geometry, in device pixels at DPI.
  const QRect alan = yazici.pageLayout().paintRectPixels(DPI);
  const int W = alan.width();
  const int H = alan.height();
  const int alt_bilgi = static_cast<int>(DPI * ALT_BILGI_PT / 72.0 * 2.5);
  const int govde = H - alt_bilgi;

  // 3. The text, laid out once at the writer's resolution.
  QTextDocument belge;
  belge.documentLayout()->setPaintDevice(&yazici);
  belge.setDefaultFont(_yazi(YAZI_PT));
  belge.setPageSize(QSizeF(W, govde));
  belge.setHtml(_belge_html(model));
  _komutlari_sigdir(belge);
  _sayfa_sinirindan_kacir(belge, govde);
  const int metin_sayfa = belge.pageCount();

  // 4. to 6. The screenshots whose header reads, and the page count.
  const int baslik_payi = static_cast<int>(DPI * YAZI_PT / 72.0 * 2);
  auto dilim_boyu = [&](const QSize& boyut) {
    const double olcek = static_cast<double>(W) / static_cast<double>(boyut.width());
    return std::max(1, static_cast<int>(static_cast<double>(govde - baslik_payi) / olcek));
  };
  std::vector<std::pair<std::string, QSize>> boyutlar;
  for (const auto& [ad, ozet] : _goruntuler(model)) {
    const std::unique_ptr<QFile> f = _goruntu_ac(klasor, ad);
    const QSize boyut = f ? QImageReader(f.get()).size() : QSize();
    if (boyut.isValid() && boyut.width() > 0) boyutlar.emplace_back(ad, boyut);
  }
  long long gorsel_sayfa = 0;
  for (const auto& [ad, boyut] : boyutlar) {
    const int d = dilim_boyu(boyut);
    gorsel_sayfa += (boyut.height() + d - 1) / d;
  }
  const long long toplam = metin_sayfa + gorsel_sayfa;

  // 7. The painter.
  QPainter ressam;
  if (!ressam.begin(&yazici)) throw SistemHatasi(EIO, "PDF painter could not start");
  ressam.setPen(Qt::black);
  long long sayfa = 0;
  auto alt_yazi = [&] {
    ressam.setFont(_yazi(ALT_BILGI_PT));
    const std::string metin = D("rapor.altbilgi", {{"ozet", model.manifest_ozeti},
                                                   {"sayfa", sayfa},
                                                   {"toplam", toplam}});
    ressam.drawText(QRect(0, govde, W, alt_bilgi), Qt::AlignBottom | Qt::AlignHCenter, _q(metin));
  };
  // Ends the painter when painting fails, so that the writer lets go of the file.
  struct Bitir {
    QPainter& r;
    ~Bitir() {
      if (r.isActive()) r.end();
    }
  } bitir{ressam};

  // 8. The text pages: page i of the one layout, moved into the body band and clipped to it.
  const QPalette kagit = _kagit_paleti();
  for (int i = 0; i < metin_sayfa; ++i) {
    if (i > 0) yazici.newPage();
    ++sayfa;
    ressam.save();
    ressam.translate(0, -static_cast<double>(i) * govde);
    QAbstractTextDocumentLayout::PaintContext baglam;
    baglam.palette = kagit;
    baglam.clip = QRectF(0, static_cast<double>(i) * govde, W, govde);
    ressam.setClipRect(baglam.clip);
    belge.documentLayout()->draw(&ressam, baglam);
    ressam.restore();
    alt_yazi();
  }

  // 9. The screenshot pages, each image decoded once and drawn slice by slice, each headed by
  // the page rows it shows where the record tells them.
  const _Bicim bicim;
  for (const auto& [ad, boyut] : boyutlar) {
    // A piece wider than the page is read scaled down to the page's width, within the
    // reader's allocation limit that start-up set (resim_siniri_kur).
    const std::unique_ptr<QFile> f = _goruntu_ac(klasor, ad);
    if (!f) throw SistemHatasi(EIO, "screenshot could not be opened again");
    QImageReader okuyucu(f.get());
    if (boyut.width() > W) {
      const double k = static_cast<double>(W) / boyut.width();
      okuyucu.setScaledSize(QSize(W, std::max(1, static_cast<int>(std::lround(boyut.height() * k)))));
    }
    QImage okunan = okuyucu.read();
    const QImage resim = std::move(okunan);
    if (resim.width() <= 0 || resim.height() <= 0)
      throw GecersizDeger("screenshot could not be decoded");
    // Slices count in the picture's own pixels; `k_y` carries them into the image as read.
    const double k_y = static_cast<double>(resim.height()) / boyut.height();
    const double olcek = static_cast<double>(W) / boyut.width();
    const int dilim = dilim_boyu(boyut);
    const std::optional<ResimSatirlari> satirlar = _resim_satirlari(model, ad);
    for (int bas = 0; bas < boyut.height(); bas += dilim) {
      yazici.newPage();
      ++sayfa;
      const int son = std::min(boyut.height(), bas + dilim);
      ressam.setFont(_yazi(YAZI_PT));
      std::string baslik;
      if (satirlar) {
        // The page rows of this slice of the picture, in proportion to its pixels.
        const long long n = satirlar->son - satirlar->ilk + 1, h = boyut.height();
        const long long ilk = satirlar->ilk + static_cast<long long>(bas) * n / h;
        const long long son_satir = satirlar->ilk + (static_cast<long long>(son) * n + h - 1) / h - 1;
        baslik = D(satirlar->icerik ? "rapor.gorsel.icerik_satirlari" : "rapor.gorsel.sayfa_satirlari",
                   {{"dosya", ad},
                    {"ilk", bicim.tam(static_cast<double>(ilk))},
                    {"son", bicim.tam(static_cast<double>(std::max(son_satir, ilk)))},
                    {"toplam", bicim.tam(static_cast<double>(satirlar->toplam))}});
        if (bas == 0 && satirlar->ortusme > 0)
          baslik += D("rapor.gorsel.ortusme",
                      {{"ortusme", bicim.tam(static_cast<double>(satirlar->ortusme))}});
      } else {
        baslik = boyutlar.size() == 1
                     ? D("rapor.gorsel.dilim", {{"bas", bas + 1}, {"son", son}, {"toplam", boyut.height()}})
                     : D("rapor.gorsel.dilim_dosya",
                         {{"dosya", ad}, {"bas", bas + 1}, {"son", son}, {"toplam", boyut.height()}});
      }
      ressam.drawText(QRect(0, 0, W, baslik_payi), Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap,
                      _q(baslik));
      ressam.drawImage(QRectF(0, baslik_payi, W, (son - bas) * olcek), resim,
                       QRectF(0, bas * k_y, resim.width(), (son - bas) * k_y));
      alt_yazi();
    }
  }

  // 10. Ending the painter completes the PDF.
  if (!ressam.end()) throw SistemHatasi(EIO, "PDF could not be completed");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Text building blocks.

std::string _e(std::string_view deger) {
  std::string s;
  s.reserve(deger.size() + deger.size() / 8);
  for (char c : deger) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      case '\'': s += "&#x27;"; break;
      default: s.push_back(c);
    }
  }
  return s;
}

std::string _e(long long deger) { return std::to_string(deger); }

std::optional<std::string> _unicode_adres(std::string_view adres) {
  const QString metin = QString::fromUtf8(adres.data(), static_cast<qsizetype>(adres.size()));
  const QUrl url(metin, QUrl::TolerantMode);
  if (!url.isValid()) return std::nullopt;
  const QString ace = url.host(QUrl::FullyEncoded);
  if (!ace.contains(QStringLiteral("xn--"), Qt::CaseInsensitive)) return std::nullopt;
  // Every label in Unicode, whatever the top-level domain: the reader sees both forms and
  // judges a look-alike name for themselves.
  const QString unicode = QUrl::fromAce(ace.toLatin1(), QUrl::IgnoreIDNWhitelist);
  if (unicode.isEmpty() || unicode.compare(ace, Qt::CaseInsensitive) == 0) return std::nullopt;
  const qsizetype bas = metin.indexOf(QStringLiteral("://"));
  if (bas < 0) return std::nullopt;
  const qsizetype yer = metin.indexOf(ace, bas + 3, Qt::CaseInsensitive);
  if (yer < 0) return std::nullopt;
  return QString(metin).replace(yer, ace.size(), unicode).toStdString();
}

std::string _adres(std::string_view adres) {
  std::string h = _dis(adres);
  if (const auto unicode = _unicode_adres(adres)) {
    h += "<br>" + _e(D("rapor.adres_unicode", {{"adres", _yalit(*unicode)}}));
  }
  return h;
}

_Bicim::_Bicim() : yerel(QLocale(_q(ceviri::etkin_dil()))) {}

std::string _Bicim::ondalik(std::optional<double> sayi) const {
  if (!sayi) return YOK;
  // The tenth nearest to the exact binary value, an exact half going to the even tenth (the C
  // library's rounding; QLocale alone rounds halves away from zero); the locale then writes it.
  char metin[64];
  std::snprintf(metin, sizeof metin, "%.1f", *sayi);
  return yerel.toString(std::strtod(metin, nullptr), 'f', 1).toStdString();
}

std::string _Bicim::tam(std::optional<double> sayi) const {
  if (!sayi) return YOK;
  return yerel.toString(static_cast<qlonglong>(std::trunc(*sayi))).toStdString();
}

std::string _Bicim::zaman(const std::optional<Zaman>& z) {
  if (!z) return YOK;
  return z->utc + "<br>" + _e(z->yerel);
}

std::string _h2(std::string_view anahtar) { return "<h2>" + _e(D(anahtar)) + "</h2>"; }

std::string _p(std::string_view anahtar, std::initializer_list<ceviri::Alan> yer) {
  return "<p>" + _e(D(anahtar, yer)) + "</p>";
}

std::string _tablo(const std::vector<std::pair<std::string, std::string>>& satirlar) {
  std::string s = TABLO_AC;
  for (const auto& [etiket, deger] : satirlar) {
    s += "<tr><td width=\"30%\"><b>" + _e(etiket) + "</b></td><td>" + deger + "</td></tr>";
  }
  return s + TABLO_KAPA;
}

std::string _kod(std::string_view metin) {
  return KOD_AC + _e(metin) + "</span>";
}

std::string _video_metni(const Deger& video, const _Bicim& b) {
  std::string metin = D("rapor.video", {{"sure", b.ondalik(_sayi(_bul(video, "sure_s"), "sure_s"))},
                                        {"kare", b.tam(_sayi(_bul(video, "kare"), "kare"))}});
  const Deger* kesintiler = _bul(video, "kesintiler");
  std::vector<std::string> araliklar;
  if (kesintiler != nullptr && !kesintiler->is_null()) {
    if (!kesintiler->is_array()) throw GecersizDeger("video intervals are not a list");
    for (const Deger& a : *kesintiler) {
      if (!a.is_array() || a.size() != 2) throw GecersizDeger("video interval is not a pair");
      araliklar.push_back(D("rapor.video_aralik", {{"bas", b.ondalik(_sayi(&a[0], "kesinti"))},
                                                   {"son", b.ondalik(_sayi(&a[1], "kesinti"))}}));
    }
  }
  if (araliklar.empty()) return metin;
  return metin + " " + D("rapor.video_kesinti", {{"araliklar", _birlestir(araliklar, ", ")}});
}

std::string _belge_metni(const Deger& belge, const _Bicim& b) {
  const auto metin = [&belge](const char* ad) {
    const Deger* d = _bul(belge, ad);
    return d != nullptr && d->is_string() ? d->get<std::string>() : std::string();
  };
  std::string h = _e(D("rapor.belge.gosterim",
                       {{"tur", D("rapor.belge.tur." + metin("goruntuleyici"))},
                        {"mime", _yalit(metin("tur"))}}));
  const Deger* arsivde = _bul(belge, "arsivlendi");
  if (arsivde != nullptr && arsivde->is_boolean() && arsivde->get<bool>()) {
    h += "<br>" + _e(D("rapor.belge.arsivde", {{"boyut", b.tam(_sayi(_bul(belge, "boyut"), "boyut"))}}));
    h += "<br>" + _kod(metin("sha256"));
  } else {
    h += "<br>" + _e(D("rapor.belge.arsivsiz", {{"neden", D("rapor.belge.neden." + metin("neden"))}}));
  }
  h += "<br>" + _e(D("rapor.belge.goruntu." + metin("goruntu")));
  h += "<br>" + _e(D("rapor.belge.mhtml"));
  return h;
}

// ---------------------------------------------------------------------------------------------
// The report body.

std::vector<std::pair<std::string, std::string>> _goruntuler(const RaporModeli& m) {
  std::vector<std::pair<std::string, std::string>> sonuc;
  for (const auto& g : m.dosyalar) {
    const std::string_view y = g.yol;
    // Top-level files only: a slice name never holds a folder separator.
    const bool dilim = y.starts_with("ekran-") && y.ends_with(".png") &&
                       y.find('/') == std::string_view::npos;
    if (y == "ekran.png" || dilim) sonuc.emplace_back(g.yol, g.sha256);
  }
  std::sort(sonuc.begin(), sonuc.end());
  return sonuc;
}

std::string _html(const RaporModeli& m) {
  const _Bicim b;
  std::string h;

  // 1. Head.
  h += "<h1>" + _e(D("rapor.belge_basligi")) + "</h1>";
  h += _p("rapor.alt_baslik", {{"urun", m.urun}, {"surum", m.surum}});
  h += "<p><i>" + _e(D("rapor.vaat")) + "</i></p>";
  const long long gecerli = std::count_if(m.damgalar.begin(), m.damgalar.end(),
                                          [](const auto& d) { return d.gecerli; });
  const long long damga_sayisi = static_cast<long long>(m.damgalar.size());

  // 2. Summary.
  h += _h2("rapor.bolum.ozet");
  h += _tablo({
      {D("rapor.alan.adres_istenen"), _adres(m.adres_istenen)},
      {D("rapor.alan.baslangic"), b.zaman(m.baslangic)},
      {D("rapor.alan.manifest_ozeti"), _kod(m.manifest_ozeti)},
      {D("rapor.alan.damgalar"),
       damga_sayisi > 0
           ? _e(D("rapor.damga_sayisi", {{"gecerli", gecerli}, {"toplam", damga_sayisi}}))
           : _e(D("rapor.damga.yok"))},
  });

  // 3. Capture.
  const std::string yukleme =
      m.yukleme_bitisi == "ust_sinir"
          ? D("rapor.yukleme.ust_sinir",
              {{"ust", b.ondalik(m.ust_sinir_s)}, {"saniye", b.ondalik(m.yukleme_s)}})
      : m.yukleme_bitisi == "belge_kesildi"
          ? D("rapor.yukleme.belge_kesildi",
              {{"saniye", b.ondalik(m.yukleme_s)}, {"hata", m.yukleme_kesintisi}})
          : D("rapor.yukleme.sessiz", {{"saniye", b.ondalik(m.yukleme_s)}});
  const Deger goruntu = m.goruntu && m.goruntu->is_object() ? *m.goruntu : Deger::object();
  const std::optional<double> adet = _sayi(_bul(goruntu, "adet"), "adet");
  const std::string ekran = b.tam(adet.value_or(0));
  double ekran_boy = 0, ekran_en = 0;
  if (const Deger* px = _bul(goruntu, "ekran_px"); px != nullptr && px->is_array() && px->size() > 1) {
    ekran_en = _sayi(&(*px)[0], "ekran_px").value_or(0);
    ekran_boy = _sayi(&(*px)[1], "ekran_px").value_or(0);
  }
  const std::string px = b.tam(ekran_boy);
  const std::string en = b.tam(ekran_en);
  // The places where screens did not meet.
  const Deger* bosluklar = _bul(goruntu, "bosluklar");
  const std::string bosluk =
      b.tam(bosluklar && bosluklar->is_array() ? static_cast<double>(bosluklar->size()) : 0);
  // How far down the pictures reach, against the whole page's height.
  const std::string kapsanan = b.tam(_sayi(_bul(goruntu, "kapsanan_px"), "kapsanan_px"));
  // Against the page's height, or, for a page that scrolls inside an element, against the
  // height of that element's content, down which the pictures went.
  const Deger* yontem = _bul(goruntu, "yontem");
  const std::optional<double> oge_boyu = yontem && *yontem == "oge"
                                             ? _sayi(_bul(goruntu, "icerik_px"), "icerik_px")
                                             : std::nullopt;
  const std::string sayfa_boyu =
      oge_boyu ? b.tam(*oge_boyu)
               : m.sayfa_px.size() == 2 ? b.tam(static_cast<double>(m.sayfa_px[1])) : std::string(YOK);
  // Where the pictures begin below the top (around the part the address names), and the
  // panes and frames they did not scroll.
  const std::optional<double> ilk_satir = _sayi(_bul(goruntu, "ilk_satir"), "ilk_satir");
  const std::string bas = b.tam(ilk_satir.value_or(0) + 1);
  const Deger* bolmeler = _bul(goruntu, "kaydirilmayan_bolmeler");
  const std::string bolme =
      b.tam(bolmeler ? _sayi(_bul(*bolmeler, "adet"), "adet").value_or(0) : 0);
  const std::string cerceve =
      b.tam(_sayi(_bul(goruntu, "erisilemeyen_cerceve"), "erisilemeyen_cerceve").value_or(0));
  const std::string diyalog = b.tam(static_cast<double>(m.diyalog_sayisi));
  const std::string indirme = b.tam(static_cast<double>(m.indirme_sayisi));
  const std::string acilir = b.tam(static_cast<double>(m.acilir_sayisi));
  // Which limit stopped deep scrolling: the screens, when as many were scrolled as it allows
  // (the loop asks that limit first), else the time.
  std::string kaydirma_siniri;
  std::string en_cok_ekran = YOK, en_cok_dk = YOK;
  if (m.kaydirma) {
    const Deger& k = *m.kaydirma;
    const std::optional<double> kayan = _sayi(_bul(k, "ekran"), "ekran");
    const std::optional<double> ekran_siniri = _sayi(_bul(k, "en_cok_ekran"), "en_cok_ekran");
    const std::optional<double> sure_siniri = _sayi(_bul(k, "en_cok_s"), "en_cok_s");
    if (kayan && ekran_siniri && *kayan >= *ekran_siniri) {
      kaydirma_siniri = "_ekran";
    } else if (sure_siniri) {
      kaydirma_siniri = "_sure";
    }
    en_cok_ekran = b.tam(ekran_siniri);
    if (sure_siniri) {
      const double dk = *sure_siniri / 60;
      en_cok_dk = std::fmod(*sure_siniri, 60) == 0 ? b.tam(dk) : b.ondalik(dk);
    }
  }
  // The screenshots that repeat the one before, and the height a page grew to while pictured.
  const Deger* ayni_resimler = _bul(goruntu, "ayni");
  const std::string ayni = b.tam(ayni_resimler != nullptr && ayni_resimler->is_array()
                                     ? static_cast<double>(ayni_resimler->size())
                                     : 0.0);
  const std::string buyuyen = b.tam(_sayi(_bul(goruntu, "buyuyen_px"), "buyuyen_px"));
  // How far across the pictures reach, against the page's width, where they stop short of it:
  // the note on how much was pictured then names the width too.
  const std::optional<double> kapsanan_en_px =
      _sayi(_bul(goruntu, "kapsanan_en_px"), "kapsanan_en_px");
  const bool enine_eksik = kapsanan_en_px && m.sayfa_px.size() == 2 &&
                           *kapsanan_en_px < static_cast<double>(m.sayfa_px[0]);
  const std::string kapsanan_en = b.tam(kapsanan_en_px);
  const std::string sayfa_en =
      m.sayfa_px.size() == 2 ? b.tam(static_cast<double>(m.sayfa_px[0])) : std::string(YOK);
  std::vector<std::string> notlar;
  // Fixed parts say one thing of a full-page picture and another of screens (of the window,
  // or of a pane whose screens recorded what such parts hid at its edges).
  const bool ekranlar =
      yontem && (*yontem == "ekran" || (*yontem == "oge" && _bul(goruntu, "sabit_px") != nullptr));
  for (const std::string& kod : m.notlar) {
    const std::string ek = kod == "kaydirma_sinir"                ? kaydirma_siniri
                           : kod == "sabit_ogeler" && ekranlar ? std::string("_ekran")
                           : (kod == "goruntu_sinir" || kod == "goruntu_sinir_hedef") && enine_eksik
                               ? std::string("_en")
                               : std::string();
    notlar.push_back(_e(D("rapor.not." + kod + ek, {{"ekran", ekran},
                                               {"en", en},
                                               {"bosluk", bosluk},
                                               {"en_cok_ekran", en_cok_ekran},
                                               {"en_cok_dk", en_cok_dk},
                                               {"px", px},
                                               {"kapsanan", kapsanan},
                                               {"kapsanan_en", kapsanan_en},
                                               {"sayfa_en", sayfa_en},
                                               {"boy", sayfa_boyu},
                                               {"bas", bas},
                                               {"son", kapsanan},
                                               {"bolme", bolme},
                                               {"cerceve", cerceve},
                                               {"diyalog", diyalog},
                                               {"indirme", indirme},
                                               {"acilir", acilir},
                                               {"ayni", ayni},
                                               {"buyuyen", buyuyen}})));
  }
  const std::string notlar_metni = notlar.empty() ? YOK : _birlestir(notlar, "<br>");
  // A document in a viewer of the browser's own is no page: the viewer has no title of the
  // page's, and what was measured is the viewer's window, not the document's pages.
  const bool belge = m.belge && m.belge->is_object();
  const std::string boyut =
      m.sayfa_px.size() == 2
          ? D(belge ? "rapor.belge.boyut" : "rapor.px",
              {{"en", b.tam(static_cast<double>(m.sayfa_px[0]))},
               {"boy", b.tam(static_cast<double>(m.sayfa_px[1]))}})
          : YOK;
  std::vector<std::pair<std::string, std::string>> yakalama = {
      {D("rapor.alan.adres_istenen"), _adres(m.adres_istenen)},
      {D("rapor.alan.adres_son"), _adres(m.adres_son)},
      {D("rapor.alan.baslik"),
       belge && m.baslik.empty() ? _e(D("rapor.belge.baslik_yok")) : _dis(m.baslik)},
      {D("rapor.alan.baslangic"), b.zaman(m.baslangic)},
      {D("rapor.alan.yukleme"), _e(yukleme)},
      {D("rapor.alan.on_yukleme"), _e(D("rapor.saniye", {{"saniye", b.ondalik(m.on_yukleme_s)}}))},
      {D("rapor.alan.sayfa_boyutu"), _e(boyut)},
      {D("rapor.alan.eksik_gorsel"),
       _e(b.tam(m.eksik_gorsel ? std::optional<double>(static_cast<double>(*m.eksik_gorsel))
                               : std::nullopt))},
      {D("rapor.alan.notlar"), notlar_metni},
  };
  // A document in a viewer of the browser's own is named right after the page's title.
  if (belge)
    yakalama.insert(yakalama.begin() + 3, {D("rapor.alan.belge"), _belge_metni(*m.belge, b)});
  if (m.diyalog_sayisi > 0) {
    std::vector<std::string> satirlar;
    for (const auto& d : m.diyaloglar) {
      std::string mesaj;
      // Line breaks and other control characters of the page's text show as spaces.
      for (char c : d.mesaj) mesaj.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
      if (d.kesik) mesaj += "\u2026";
      satirlar.push_back(_e(D("rapor.diyalog", {{"tur", _yalit(d.tur)}, {"mesaj", _yalit(mesaj)}})));
    }
    const auto kalan = m.diyalog_sayisi - static_cast<std::int64_t>(m.diyaloglar.size());
    if (kalan > 0) {
      const std::string sayi = b.tam(static_cast<double>(kalan));
      satirlar.push_back(_e(D("rapor.diyalog_fazla", {{"sayi", sayi}})));
    }
    yakalama.emplace_back(D("rapor.alan.diyaloglar"), _birlestir(satirlar, "<br>"));
  }
  if (m.video && !m.video->empty()) {
    yakalama.emplace_back(D("rapor.alan.video"), _e(_video_metni(*m.video, b)));
  } else if (m.video_hatali) {
    yakalama.emplace_back(D("rapor.alan.video"), _e(D("rapor.video_hatasi")));
  }
  h += _h2("rapor.bolum.yakalama");
  h += _tablo(yakalama);

  // 4. Browser.
  const std::string gorunum =
      m.gorunum.size() == 3 ? D("rapor.gorunum", {{"en", b.tam(m.gorunum[0])},
                                                  {"boy", b.tam(m.gorunum[1])},
                                                  {"olcek", b.ondalik(m.gorunum[2])}})
                            : YOK;
  h += _h2("rapor.bolum.tarayici");
  h += _tablo({
      {D("rapor.alan.tarayici"), _dis(m.tarayici)},
      {D("rapor.alan.kullanici_araci"), _dis(m.kullanici_araci)},
      {D("rapor.alan.pencere"),
       _e(D(m.gorunur_pencere ? "rapor.pencere.gorunur" : "rapor.pencere.bassiz"))},
      {D("rapor.alan.gorunum"), _e(gorunum)},
      {D("rapor.alan.profil"), _e(D("rapor.profil", {{"urun", m.urun}}))},
  });

  // 5. Server: the address the network log recorded whenever the browser reported one. With
  // the system proxy in use that may be the proxy's (the browser passes some addresses by it,
  // the loopback ones for one), which the text then says; without any address it can only say
  // that the proxy hid it. A page no server answered (no response at all) had no connection
  // for a proxy to stand in, and one the browser said went straight to its server (the note
  // "dogrudan_baglanti") passed it by: nothing is said of one then.
  const auto notta = [&m](const char* n) {
    return std::find(m.notlar.begin(), m.notlar.end(), n) != m.notlar.end();
  };
  const bool vekil = m.http_durumu && notta("sistem_proxy") && !notta("dogrudan_baglanti");
  std::string adres_metni;
  std::string port_metni;
  if (!m.ip.empty()) {
    adres_metni = vekil ? D("rapor.proxy_baglanti", {{"adres", _yalit(m.ip)}}) : _yalit(m.ip);
    port_metni = m.port ? std::to_string(*m.port) : std::string(YOK);
  } else if (vekil) {
    adres_metni = D("rapor.proxy_adresi");
    port_metni = YOK;
  } else {
    adres_metni = YOK;
    port_metni = m.port ? std::to_string(*m.port) : std::string(YOK);
  }
  std::vector<std::pair<std::string, std::string>> sunucu = {
      {D("rapor.alan.ip"), _e(adres_metni)},
      {D("rapor.alan.port"), _e(port_metni)},
      {D("rapor.alan.http"), _e(m.http_durumu ? std::to_string(*m.http_durumu) : YOK)},
  };
  if (m.sertifika) {
    const auto& s = *m.sertifika;
    std::vector<std::string> adlar;
    for (const std::string& ad : s.san) adlar.push_back(_yalit(ad));
    const std::string san = _e(_birlestir(adlar, ", "));
    sunucu.emplace_back(D("rapor.alan.tls"), _dis(s.protokol));
    sunucu.emplace_back(D("rapor.alan.sertifika_konu"), _dis(s.konu));
    sunucu.emplace_back(D("rapor.alan.sertifika_yayinci"), _dis(s.yayinci));
    sunucu.emplace_back(D("rapor.alan.sertifika_gecerlilik"),
                        b.zaman(s.baslangic) + "<br>\u2013<br>" + b.zaman(s.bitis));
    sunucu.emplace_back(D("rapor.alan.san"), san.empty() ? std::string(YOK) : san);
  } else {
    // Only a plain "http:" page was unencrypted; without TLS details for any other, what
    // they were is not known.
    sunucu.emplace_back(D("rapor.alan.tls"),
                        _e(D(m.sifresiz ? "rapor.tls_yok" : "rapor.tls_bilinmiyor")));
  }
  h += _h2("rapor.bolum.sunucu");
  h += _tablo(sunucu);

  // 6. Files.
  std::string satirlar;
  bool arsiv = false;
  for (const auto& g : m.dosyalar) {
    satirlar += "<tr><td>" + _kod(g.yol) + "</td><td align=right>" +
                _e(b.tam(static_cast<double>(g.boyut))) + "</td><td>" + _kod(g.sha256) +
                "</td></tr>";
    if (g.yol == "sayfa.warc.gz") arsiv = true;
  }
  h += _h2("rapor.bolum.dosyalar");
  h += _p("rapor.dosyalar_aciklama");
  h += std::string(TABLO_AC) + "<tr><td><b>" + _e(D("rapor.tablo.yol")) +
       "</b></td><td align=right><b>" + _e(D("rapor.tablo.boyut")) + "</b></td><td><b>" +
       _e(D("rapor.tablo.sha256")) + "</b></td></tr>" + satirlar + TABLO_KAPA;
  if (arsiv) h += _p("rapor.warc_notu");
  h += _tablo({
      {D("rapor.alan.manifest_ozeti"), _kod(m.manifest_ozeti)},
      {D("rapor.alan.manifest_zamani"), b.zaman(m.manifest_zamani)},
  });

  // 7. Time stamps.
  h += _h2("rapor.bolum.damgalar");
  if (m.damgalar.empty()) h += _p("rapor.damga.yok");
  for (const auto& d : m.damgalar) {
    h += "<h3>" + _e(sistem::tsa::ad(d.tsa)) + "</h3>";
    if (!d.gecerli) {
      h += _tablo({{D("rapor.alan.durum"),
                    _e(D("rapor.damga.alinamadi", {{"sorun", damga_nedeni(d.sorun)}}))}});
      continue;
    }
    const double fark = d.fark_s.value_or(0);
    const std::string isaret = fark >= 0 ? "+" : "\u2212";  // MINUS SIGN
    h += _tablo({
        {D("rapor.alan.durum"), _e(D("damga.durum." + d.zincir))},
        {D("rapor.alan.tsa_zamani"), b.zaman(d.zaman)},
        {D("rapor.alan.fark"), _e(D("rapor.fark", {{"fark", isaret + b.ondalik(std::fabs(fark))}}))},
        {D("rapor.alan.imzaci"), _dis(d.imzaci)},
        {D("rapor.alan.kok"), d.kok.empty() ? std::string(YOK) : _dis(d.kok)},
    });
  }
  // The note on the offline check speaks of certificates that were checked: only with a stamp.
  const bool damgali = std::any_of(m.damgalar.begin(), m.damgalar.end(),
                                   [](const auto& d) { return d.gecerli; });
  if (damgali) {
    h += "<p>" + _e(D("damga.iptal_notu")) + " " + _e(D("rapor.eidas")) + "</p>";
  }

  // 8. Verification. The stamp step names the replies that are in the folder, one command
  // each: only a valid stamp's reply was stored. Without one there is no stamp to check.
  h += _h2("rapor.bolum.dogrulama");
  // The Verify page checks the stamps beside the files: a capture without one says so.
  h += "<p>1. " +
       _e(D(damgali ? "rapor.dogrulama.uygulama" : "rapor.dogrulama.uygulama_damgasiz",
            {{"urun", m.urun}})) +
       "</p>";
  h += "<p>2. " + _e(D("rapor.dogrulama.ozet")) + "</p>" + _komut(OZET_KOMUTU);
  if (damgali) {
    h += "<p>3. " + _e(D("rapor.dogrulama.damga", {{"kokler", KOK_LISTESI}})) + "</p>";
    for (const auto& d : m.damgalar) {
      if (!d.gecerli) continue;
      h += _komut("openssl ts -verify -data manifest.json -in damga-" + d.tsa + ".tsr -CAfile " +
                  KOK_LISTESI);
    }
  }

  // 9. Screenshots.
  const auto goruntuler = _goruntuler(m);
  h += _h2("rapor.bolum.gorsel");
  if (goruntuler.size() == 1) {
    h += _p("rapor.gorsel_kopya", {{"ozet", goruntuler.front().second}});
  } else {
    h += _p("rapor.gorsel_kopya_dilimli",
            {{"sayi", static_cast<long long>(goruntuler.size())}});
  }
  // The colour scheme the page was pictured in, where the record tells it.
  if (m.goruntu && m.goruntu->is_object()) {
    const Deger* renk = _bul(*m.goruntu, "renk_duzeni");
    if (renk != nullptr && (*renk == "dark" || *renk == "light"))
      h += _p(std::string("rapor.gorsel_renk.") + renk->get<std::string>(), {});
  }
  return h;
}

std::string damga_nedeni(std::string_view sorun) {
  // The type names the stamping gives for an authority that could not be asked or did not
  // answer; any other text is the reason a reply was refused as a stamp.
  static constexpr std::pair<std::string_view, std::string_view> TURLER[] = {
      {"BaglantiHatasi", "damga.neden.baglanti"},  {"BaglantiReddedildi", "damga.neden.baglanti"},
      {"BaglantiKoptu", "damga.neden.koptu"},      {"TlsHatasi", "damga.neden.tls"},
      {"ZamanAsimi", "damga.neden.zaman_asimi"},   {"HttpDurumHatasi", "damga.neden.http"},
      {"HttpHatasi", "damga.neden.yanit"},         {"DamgaIptal", "damga.neden.durduruldu"},
  };
  for (const auto& [tur, anahtar] : TURLER)
    if (sorun == tur) return D(anahtar);
  if (sorun.empty() || sorun.find(' ') == std::string_view::npos) return D("damga.neden.diger");
  return D("damga.neden.gecersiz");
}

// ---------------------------------------------------------------------------------------------
// The file.

QPalette _kagit_paleti() {
  QPalette p;
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(g, QPalette::Text, Qt::black);
    p.setColor(g, QPalette::WindowText, Qt::black);
    p.setColor(g, QPalette::Base, Qt::white);
  }
  return p;
}

qint64 _RaporDosyasi::writeData(const char* veri, qint64 uzunluk) {
  errno = 0;
  const qint64 n = QFile::writeData(veri, uzunluk);
  if (n != uzunluk) {
    if (!_yazilamadi && errno != 0) _hata_no = errno;
    _yazilamadi = true;
  }
  return n;
}

int _RaporDosyasi::hata_no() const {
  if (_hata_no != 0) return _hata_no;
  // Qt names a write that found no room a resource error.
  return error() == QFileDevice::ResourceError ? ENOSPC : EIO;
}

std::vector<std::string> _rapor_adlari() {
  std::vector<std::string> adlar;
  for (int n = 1; n <= 99; ++n)
    adlar.push_back(n == 1 ? std::string(ADI) + ".pdf"
                           : std::string(ADI) + "-" + std::to_string(n) + ".pdf");
  return adlar;
}

_YeniRapor _yeni_dosya(const sistem::dosya::Klasor& klasor) {
  // A report with no name to take is not painted at all.
  const std::vector<std::string> adlar = _rapor_adlari();
  const bool bos_ad = std::any_of(adlar.begin(), adlar.end(), [&](const std::string& ad) {
    try {
      return !klasor.var_mi(ad);
    } catch (const SistemHatasi&) {
      return false;
    }
  });
  if (!bos_ad) throw DosyaVar(EEXIST, "no free report file name");
  // Made through the folder's descriptor without a name; the PDF writer gets the open file.
  _YeniRapor r;
  try {
    r.dosya = std::make_unique<sistem::dosya::YeniDosya>(klasor.fd(), adlar.front());
  } catch (const SistemHatasi&) {
    throw DosyaVar(EEXIST, "no free report file name");
  }
  const int fd = ::fcntl(r.dosya->fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) throw DosyaVar(EEXIST, "no free report file name");
  r.cihaz = std::make_unique<_RaporDosyasi>();
  if (!r.cihaz->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    throw DosyaVar(EEXIST, "no free report file name");
  }
  return r;
}

void resim_siniri_kur() { QImageReader::setAllocationLimit(RESIM_SINIRI_MB); }

fs::path yaz(const sistem::dosya::Klasor& klasor, const RaporModeli& model) {
  _YeniRapor r = _yeni_dosya(klasor);
  // Whatever ends the painting, the file has no name yet: it goes with `r`.
  _ciz(klasor, model, *r.cihaz);
  // A report cut short (a full disk) never gets a name.
  r.cihaz->close();
  if (r.cihaz->yazilamadi()) sistem_hatasi_at(r.cihaz->hata_no(), "report file could not be written");
  std::string ad;
  try {
    ad = r.dosya->adlandir(_rapor_adlari());
  } catch (const DosyaVar&) {
    // Every name was taken while it was painted.
    throw DosyaVar(EEXIST, "no free report file name");
  }
  return klasor.yol() / ad;
}

fs::path yaz(const fs::path& klasor, const RaporModeli& model) {
  std::optional<sistem::dosya::Klasor> k;
  try {
    k.emplace(sistem::dosya::Klasor::ac(klasor));
  } catch (const ozel_dosya::KlasorReddi&) {
    throw;
  } catch (const SistemHatasi&) {
    // A folder that is missing or cannot be opened has no name free either.
    throw DosyaVar(EEXIST, "no free report file name");
  }
  return yaz(*k, model);
}

}  // namespace kestrova::arayuz::rapor_pdf
