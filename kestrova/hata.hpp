// The program's own errors. Every error the program raises derives from Hata, which keeps a
// short English reason (never shown or logged as it is, since it may carry an address or a
// path), the stable type name, the dotted full name and the stack frames of the place where it
// was made.
#pragma once

#include <boost/stacktrace/stacktrace.hpp>

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace kestrova {

// One resolved stack frame: source file (as the build names it), line and function.
struct Cerceve {
  std::string dosya;
  unsigned satir = 0;
  std::string islev;
};

class Hata : public std::exception {
 public:
  explicit Hata(std::string mesaj)
      : Hata(std::move(mesaj), "Hata", "kestrova.Hata") {}

  const char* what() const noexcept override { return _mesaj.c_str(); }
  const std::string& mesaj() const noexcept { return _mesaj; }
  // "ManifestHatasi"
  const std::string& tur_adi() const noexcept { return _tur_adi; }
  // "kestrova.cekirdek.manifest.ManifestHatasi"
  const std::string& tam_ad() const noexcept { return _tam_ad; }
  const boost::stacktrace::stacktrace& iz() const noexcept { return _iz; }
  // The frames from the outermost call to the place where the error was made (the error's
  // own constructors left out).
  std::vector<Cerceve> cerceveler() const;

  // Set on an error that leaves a capture run after its capture folder existed: true when
  // the unfinished folder was removed, false when it stayed. Absent on every other error;
  // readers take false where it is absent.
  const std::optional<bool>& yarim_silindi() const noexcept { return _yarim_silindi; }
  void yarim_silindi_ata(bool silindi) noexcept { _yarim_silindi = silindi; }
  // Set on an error that leaves a capture run: the progress step code ("tarayici",
  // "yukleniyor", ...) that the run had reached. Empty on every other error.
  const std::string& adim() const noexcept { return _adim; }
  void adim_ata(std::string adim) noexcept { _adim = std::move(adim); }

 protected:
  Hata(std::string mesaj, const char* tur_adi, const char* tam_ad);

 private:
  std::string _mesaj;
  std::string _tur_adi;
  std::string _tam_ad;
  boost::stacktrace::stacktrace _iz;
  std::optional<bool> _yarim_silindi;
  std::string _adim;
};

// Frames of any stack trace, outermost call first.
std::vector<Cerceve> cerceveler(const boost::stacktrace::stacktrace& iz);

// The stable type name and dotted full name of any exception: the program's own errors give
// theirs; standard library exceptions give a fixed name of their kind ("std.bad_alloc", ...).
std::string tur_adi(const std::exception& e);
std::string tam_ad(const std::exception& e);
std::string tur_adi(const std::exception_ptr& e);
std::string tam_ad(const std::exception_ptr& e);

}  // namespace kestrova

// Declares an error class `Ad` derived from `Ust`, whose full name is `modul` + "." + `Ad`.
// The class can itself be derived from with the same macro.
#define KESTROVA_HATA(Ad, Ust, modul)                                          \
  class Ad : public Ust {                                                      \
   public:                                                                     \
    explicit Ad(std::string mesaj) : Ust(std::move(mesaj), #Ad, modul "." #Ad) {} \
                                                                               \
   protected:                                                                  \
    Ad(std::string mesaj, const char* tur, const char* tam)                    \
        : Ust(std::move(mesaj), tur, tam) {}                                   \
  }

namespace kestrova {

// Invalid value, with its kinds.
KESTROVA_HATA(GecersizDeger, Hata, "kestrova");
KESTROVA_HATA(CozmeHatasi, GecersizDeger, "kestrova");    // text decoding (invalid UTF-8)
KESTROVA_HATA(KodlamaHatasi, GecersizDeger, "kestrova");  // text encoding
KESTROVA_HATA(JsonHatasi, GecersizDeger, "kestrova");     // JSON parse
// A wait that the user's cancel ended; carries no text. Each task names its own kind (a
// capture's is YakalamaIptal), which derives from this one.
KESTROVA_HATA(IptalEdildi, Hata, "kestrova");
// How often a wait that a cancel must end asks its cancel query.
inline constexpr std::chrono::milliseconds IPTAL_ARALIGI{250};
// Lookup, with its index kind; type.
KESTROVA_HATA(AnahtarHatasi, Hata, "kestrova");
KESTROVA_HATA(SiraHatasi, AnahtarHatasi, "kestrova");
KESTROVA_HATA(TurHatasi, Hata, "kestrova");

// Operating-system error: carries the errno it came from.
class SistemHatasi : public Hata {
 public:
  SistemHatasi(int hata_no, std::string mesaj)
      : SistemHatasi(hata_no, std::move(mesaj), "SistemHatasi", "kestrova.SistemHatasi") {}
  int hata_no() const noexcept { return _hata_no; }

 protected:
  SistemHatasi(int hata_no, std::string mesaj, const char* tur, const char* tam)
      : Hata(std::move(mesaj), tur, tam), _hata_no(hata_no) {}

 private:
  int _hata_no;
};

#define KESTROVA_SISTEM_HATASI(Ad, Ust)                                        \
  class Ad : public Ust {                                                      \
   public:                                                                     \
    Ad(int hata_no, std::string mesaj)                                         \
        : Ust(hata_no, std::move(mesaj), #Ad, "kestrova." #Ad) {}              \
                                                                               \
   protected:                                                                  \
    Ad(int hata_no, std::string mesaj, const char* tur, const char* tam)       \
        : Ust(hata_no, std::move(mesaj), tur, tam) {}                          \
  }

KESTROVA_SISTEM_HATASI(DosyaVar, SistemHatasi);       // EEXIST
KESTROVA_SISTEM_HATASI(DosyaYok, SistemHatasi);       // ENOENT
KESTROVA_SISTEM_HATASI(IzinYok, SistemHatasi);        // EACCES, EPERM
KESTROVA_SISTEM_HATASI(KlasorOlan, SistemHatasi);     // EISDIR: a folder where a file was meant
KESTROVA_SISTEM_HATASI(KlasorDegil, SistemHatasi);    // ENOTDIR
KESTROVA_SISTEM_HATASI(ZamanAsimi, SistemHatasi);     // ETIMEDOUT
KESTROVA_SISTEM_HATASI(SurecYok, SistemHatasi);       // ESRCH
KESTROVA_SISTEM_HATASI(DiskDolu, SistemHatasi);       // ENOSPC, EDQUOT: no room left to write
KESTROVA_SISTEM_HATASI(BaglantiHatasi, SistemHatasi); // connection kinds below
KESTROVA_SISTEM_HATASI(BaglantiReddedildi, BaglantiHatasi);  // ECONNREFUSED
KESTROVA_SISTEM_HATASI(BaglantiKoptu, BaglantiHatasi);       // ECONNRESET, ECONNABORTED, EPIPE

// Throws the SistemHatasi kind that matches `hata_no`.
[[noreturn]] void sistem_hatasi_at(int hata_no, std::string mesaj);
// The same for the errno left by a failed C library call.
[[noreturn]] void errno_hatasi_at(std::string mesaj);
// The same for a std::error_code (std::filesystem); a code of another category than the
// system's becomes a SistemHatasi with errno EIO.
[[noreturn]] void sistem_hatasi_at(const std::error_code& kod, std::string mesaj);

// Runs `f` and turns a std::filesystem_error or std::system_error it throws into our kind.
template <class F>
decltype(auto) fs_cagir(F&& f, const char* mesaj) {
  try {
    return f();
  } catch (const std::system_error& e) {
    sistem_hatasi_at(e.code(), mesaj);
  }
}

}  // namespace kestrova
