/*
 * Turns errno values and standard error codes into typed exceptions, names exceptions for callers,
 * and converts stack traces into readable frames. The Hata constructor captures the trace, and the
 * frames are worked out from it only when cerceveler is called. The naming functions ask a Hata
 * for its own names and fall back to a fixed table for standard exceptions. The errno and
 * error_code entry points both end in one switch, which throws on every path.
 */
#include "kestrova/hata.hpp"

#include <cerrno>
#include <cstring>
#include <future>
#include <new>
#include <stdexcept>
#include <typeinfo>

namespace kestrova {

namespace {

// "a::b::C::C(...)" names a constructor of C.
bool _kurucu_mu(const std::string& ad) {
  // Cutting at the first parenthesis keeps "::" inside parameter types out of the search. For
  // "a::b::C::C(int)" the last two parts are both "C", so it counts as a constructor;
  // "a::b::f(int)" gives "f" against "b" and does not.
  auto parantez = ad.find('(');
  std::string bas = ad.substr(0, parantez);
  auto son = bas.rfind("::");
  if (son == std::string::npos) return false;
  std::string islev = bas.substr(son + 2);
  auto onceki = bas.rfind("::", son - 1);
  std::string sinif = bas.substr(onceki == std::string::npos ? 0 : onceki + 2,
                                 son - (onceki == std::string::npos ? 0 : onceki + 2));
  return !islev.empty() && islev == sinif;
}

// Compares only the end, so the directory prefix the build puts before a source path does not
// matter. The size check keeps the subtraction from wrapping on a shorter string.
bool _bitiyor(const std::string& s, const char* son) {
  std::size_t n = std::strlen(son);
  return s.size() >= n && s.compare(s.size() - n, n, son) == 0;
}

}  // namespace

// The _iz member is not listed because its default construction captures the current stack, which
// is why the trace begins with frames that cerceveler has to drop.
Hata::Hata(std::string mesaj, const char* tur_adi, const char* tam_ad)
    : _mesaj(std::move(mesaj)), _tur_adi(tur_adi), _tam_ad(tam_ad) {}

std::vector<Cerceve> cerceveler(const boost::stacktrace::stacktrace& iz) {
  std::vector<Cerceve> sonuc;
  for (const auto& f : iz) {
    Cerceve c;
    c.dosya = f.source_file();
    c.satir = static_cast<unsigned>(f.source_line());
    c.islev = f.name();
    sonuc.push_back(std::move(c));
  }
  // Drop the capture itself: frames of this file, of boost, and the error's constructors.
  std::size_t bas = 0;
  // Only the leading run is dropped: the first frame that matches nothing ends the loop, so a
  // constructor further out in the call chain stays. If every frame matches, the result is empty.
  while (bas < sonuc.size()) {
    const auto& c = sonuc[bas];
    if (_bitiyor(c.dosya, "kestrova/hata.hpp") || _bitiyor(c.dosya, "kestrova/hata.cpp") ||
        c.dosya.find("boost/stacktrace") != std::string::npos ||
        c.islev.find("boost::stacktrace") != std::string::npos || _kurucu_mu(c.islev)) {
      ++bas;
      continue;
    }
    break;
  }
  std::vector<Cerceve> dis;
  // The trace lists the innermost call first, so it is walked backwards. With frames constructor,
  // f, main, bas is 1 and the result is main, f.
  for (std::size_t i = sonuc.size(); i > bas; --i) dis.push_back(std::move(sonuc[i - 1]));
  return dis;
}

std::vector<Cerceve> Hata::cerceveler() const { return kestrova::cerceveler(_iz); }

namespace {

struct _StdAd {
  const char* tur;
  const char* tam;
};

// The order matters: a derived type must be tested before its base. filesystem_error is a
// system_error, which is a runtime_error, so testing runtime_error earlier would hide both. A new
// type goes above its base.
_StdAd _std_ad(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return {"bad_alloc", "std.bad_alloc"};
  if (dynamic_cast<const std::filesystem::filesystem_error*>(&e))
    return {"filesystem_error", "std.filesystem_error"};
  if (dynamic_cast<const std::future_error*>(&e)) return {"future_error", "std.future_error"};
  if (dynamic_cast<const std::system_error*>(&e)) return {"system_error", "std.system_error"};
  if (dynamic_cast<const std::range_error*>(&e)) return {"range_error", "std.range_error"};
  if (dynamic_cast<const std::overflow_error*>(&e)) return {"overflow_error", "std.overflow_error"};
  if (dynamic_cast<const std::underflow_error*>(&e))
    return {"underflow_error", "std.underflow_error"};
  if (dynamic_cast<const std::runtime_error*>(&e)) return {"runtime_error", "std.runtime_error"};
  if (dynamic_cast<const std::out_of_range*>(&e)) return {"out_of_range", "std.out_of_range"};
  if (dynamic_cast<const std::length_error*>(&e)) return {"length_error", "std.length_error"};
  if (dynamic_cast<const std::invalid_argument*>(&e))
    return {"invalid_argument", "std.invalid_argument"};
  if (dynamic_cast<const std::domain_error*>(&e)) return {"domain_error", "std.domain_error"};
  if (dynamic_cast<const std::logic_error*>(&e)) return {"logic_error", "std.logic_error"};
  if (dynamic_cast<const std::bad_cast*>(&e)) return {"bad_cast", "std.bad_cast"};
  if (dynamic_cast<const std::bad_typeid*>(&e)) return {"bad_typeid", "std.bad_typeid"};
  return {"exception", "std.exception"};
}

}  // namespace

std::string tur_adi(const std::exception& e) {
  if (auto h = dynamic_cast<const Hata*>(&e)) return h->tur_adi();
  return _std_ad(e).tur;
}

std::string tam_ad(const std::exception& e) {
  if (auto h = dynamic_cast<const Hata*>(&e)) return h->tam_ad();
  return _std_ad(e).tam;
}

std::string tur_adi(const std::exception_ptr& p) {
  if (!p) return "?";
  // The type behind an exception_ptr can be examined only by rethrowing it. Anything not derived
  // from std::exception, such as a thrown int, gives "?", as a null pointer does.
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    return tur_adi(e);
  } catch (...) {
    return "?";
  }
}

std::string tam_ad(const std::exception_ptr& p) {
  if (!p) return "?";
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    return tam_ad(e);
  } catch (...) {
    return "?";
  }
}

void sistem_hatasi_at(int n, std::string m) {
  switch (n) {
    case EEXIST: throw DosyaVar(n, std::move(m));
    case ENOENT: throw DosyaYok(n, std::move(m));
    case EACCES:
    case EPERM: throw IzinYok(n, std::move(m));
    case EISDIR: throw KlasorOlan(n, std::move(m));
    case ENOTDIR: throw KlasorDegil(n, std::move(m));
    case ETIMEDOUT: throw ZamanAsimi(n, std::move(m));
    case ESRCH: throw SurecYok(n, std::move(m));
    case ENOSPC:
    case EDQUOT: throw DiskDolu(n, std::move(m));
    case ECONNREFUSED: throw BaglantiReddedildi(n, std::move(m));
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE: throw BaglantiKoptu(n, std::move(m));
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN: throw BaglantiHatasi(n, std::move(m));
    // The default must throw as well, because the function is declared noreturn.
    default: throw SistemHatasi(n, std::move(m));
  }
}

// errno is read after the caller has built the message, so building it must not change errno.
void errno_hatasi_at(std::string m) { sistem_hatasi_at(errno, std::move(m)); }

void sistem_hatasi_at(const std::error_code& kod, std::string m) {
  // The call under this test does not return, so the EIO line is reached only for other
  // categories, whose numbers are not errno values.
  if (kod.category() == std::system_category() || kod.category() == std::generic_category())
    sistem_hatasi_at(kod.value(), std::move(m));
  sistem_hatasi_at(EIO, std::move(m));
}

}  // namespace kestrova
