// The strict DER reader and writer, the request, the token structure and the reply check.
#include "kestrova/cekirdek/rfc3161.hpp"

#include "kestrova/cekirdek/rfc3161_ic.hpp"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <limits>
#include <new>

namespace kestrova::cekirdek::rfc3161 {

namespace {

// Frees the BIGNUM on each way out of `_ondalik`, the throwing ones included.
struct _BnSil {
  void operator()(BIGNUM* b) const noexcept { BN_free(b); }
};
using BnIsaretci = std::unique_ptr<BIGNUM, _BnSil>;

// Decimal text of a big-endian magnitude of any length.
std::string _ondalik(std::string_view buyukluk, unsigned long eksilt = 0) {
  BnIsaretci bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(buyukluk.data()),
                          static_cast<int>(buyukluk.size()), nullptr));
  // `eksilt` must not exceed the value, or the result turns negative; the one caller that passes
  // 80 does so for values of at least 2^64. A failure here is reported as `std::bad_alloc`, which
  // `_guvenli` lets through, so a lack of memory is not blamed on the reply.
  if (!bn || (eksilt && !BN_sub_word(bn.get(), eksilt))) throw std::bad_alloc();
  char* metin = BN_bn2dec(bn.get());
  if (!metin) throw std::bad_alloc();
  std::string s(metin);
  // The text comes from OpenSSL's allocator, so it has to go back through `OPENSSL_free`, not
  // `free` or `delete`.
  OPENSSL_free(metin);
  return s;
}

// Takes digits from the low end and puts each in front: 48 gives "0", then "30". The do-while
// makes 0 come out as "0x0"; there is no padding, so tag 2 reads "0x2".
std::string _onaltilik_kucuk(unsigned n) {
  static const char* RAKAM = "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), RAKAM[n % 16]);
    n /= 16;
  } while (n);
  return "0x" + s;
}

bool _rakam(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// ---- Tamsayi ------------------------------------------------------------------------------

void Tamsayi::_mutlak_kur(std::uint64_t n) {
  // 300 becomes the bytes 01 2C; zero leaves the magnitude empty, which is the form the rest of
  // the class expects for zero.
  _buyukluk.clear();
  while (n) {
    _buyukluk.insert(_buyukluk.begin(), static_cast<char>(n & 0xFF));
    n >>= 8;
  }
}

// Brings each value to one form, without leading zero bytes and without a negative zero. The
// defaulted `operator==` compares sign and bytes, so 00 05 and 05 would differ without this.
Tamsayi Tamsayi::buyukluktan(bool negatif, std::string_view buyukluk) {
  std::size_t bas = 0;
  while (bas < buyukluk.size() && buyukluk[bas] == 0) ++bas;
  Tamsayi t;
  t._buyukluk.assign(buyukluk.substr(bas));
  t._negatif = negatif && !t._buyukluk.empty();
  return t;
}

Tamsayi Tamsayi::ikiye_tumleyenden(std::string_view bayt) {
  if (bayt.empty() || !(static_cast<unsigned char>(bayt[0]) & 0x80))
    return buyukluktan(false, bayt);
  // Negative: the magnitude is the two's complement of the bytes (invert, add one).
  std::string m(bayt);
  for (auto& c : m) c = static_cast<char>(~static_cast<unsigned char>(c));
  // Adds one from the last byte, carrying on while a byte was FF. FF 00 inverts to 00 FF, then
  // becomes 01 00, so the value is -256. The carry cannot leave the front: the first byte had its
  // top bit set, so inverted it is at most 7F.
  for (std::size_t i = m.size(); i-- > 0;) {
    unsigned char b = static_cast<unsigned char>(m[i]);
    m[i] = static_cast<char>(b + 1);
    if (b != 0xFF) break;
  }
  return buyukluktan(true, m);
}

std::string Tamsayi::ondalik() const {
  std::string s;
  if (_buyukluk.size() > GENIS_SINIR) {
    // No real field is this wide, and the decimal form of a megabyte-long number costs time
    // that grows with the square of its length: its first hexadecimal digits and its size.
    static const char* RAKAM = "0123456789abcdef";
    s = "0x";
    for (std::size_t i = 0; i < 8; ++i) {
      auto b = static_cast<unsigned char>(_buyukluk[i]);
      s += RAKAM[b >> 4];
      s += RAKAM[b & 15];
    }
    s += "... (" + std::to_string(_buyukluk.size()) + " bytes)";
  } else if (_buyukluk.size() <= 8) {
    // Up to eight bytes fit in 64 bits, so common values need no BIGNUM; zero has no bytes and
    // gives "0".
    std::uint64_t n = 0;
    for (unsigned char c : _buyukluk) n = (n << 8) | c;
    s = std::to_string(n);
  } else {
    s = _ondalik(_buyukluk);
  }
  return _negatif ? "-" + s : s;
}

// ---- DER reading --------------------------------------------------------------------------

std::pair<Oge, std::size_t> _oku(std::string_view veri, std::size_t i) {
  // `i` is compared with the size first, because the unsigned subtraction would wrap for an offset
  // past the end.
  if (i > veri.size() || veri.size() - i < 2) throw DamgaHatasi("truncated");
  const auto bayt = [&](std::size_t k) { return static_cast<unsigned char>(veri[k]); };
  std::uint8_t etiket = bayt(i);
  // Five set low bits mean that the tag number goes on in further bytes, which this reader does
  // not support.
  if ((etiket & 0x1F) == 0x1F) throw DamgaHatasi("multi-byte tag");
  std::size_t ilk = bayt(i + 1);
  std::size_t j = i + 2;
  std::size_t uzunluk = ilk;
  // Long form: the low seven bits count the length bytes that follow, so 82 01 2C means 300. A
  // count of 0 is the indefinite form, which DER forbids; the limit of 4 keeps the value within 32
  // bits.
  if (ilk & 0x80) {
    std::size_t k = ilk & 0x7F;
    if (k == 0 || k > 4 || k > veri.size() - j) throw DamgaHatasi("bad length");
    uzunluk = 0;
    for (std::size_t n = 0; n < k; ++n) uzunluk = (uzunluk << 8) | bayt(j + n);
    // DER allows one encoding per length: 81 05 is refused because 5 fits the short form, 82 00 C8
    // because of its leading zero byte.
    if (uzunluk < 128 || bayt(j) == 0) throw DamgaHatasi("non-minimal length");
    j += k;
  }
  // Compared with the bytes left rather than by adding to `j`, so that a huge length cannot wrap
  // the sum.
  if (uzunluk > veri.size() - j) throw DamgaHatasi("length past end");
  Oge oge;
  oge.etiket = etiket;
  oge.icerik.assign(veri.substr(j, uzunluk));
  oge.ham.assign(veri.substr(i, j + uzunluk - i));
  return {std::move(oge), j + uzunluk};
}

Oge tek(std::string_view veri, std::optional<std::uint8_t> etiket) {
  auto [oge, sonraki] = _oku(veri, 0);
  if (sonraki != veri.size()) throw DamgaHatasi("trailing data");
  if (etiket && *etiket != oge.etiket)
    throw DamgaHatasi("expected tag " + _onaltilik_kucuk(*etiket) + ", got " +
                      _onaltilik_kucuk(oge.etiket));
  // `oge` is a structured binding, which a plain return would copy; the move avoids copying both
  // of its strings.
  return std::move(oge);
}

// Empty content gives an empty list, so callers check the count or go through `_al`. The loop ends
// because each element takes at least its two header bytes.
std::vector<Oge> cocuklar(std::string_view icerik) {
  std::vector<Oge> liste;
  std::size_t i = 0;
  while (i < icerik.size()) {
    auto [oge, sonraki] = _oku(icerik, i);
    liste.push_back(std::move(oge));
    i = sonraki;
  }
  return liste;
}

Tamsayi _tamsayi_oku(const Oge& oge) {
  if (oge.etiket != 0x02 || oge.icerik.empty()) throw DamgaHatasi("bad integer");
  return Tamsayi::ikiye_tumleyenden(oge.icerik);
}

std::string _oid_icerikten(std::string_view icerik) {
  // The scan for the end of a subidentifier has no bounds check of its own; it relies on the last
  // byte having bit 0x80 clear.
  if (icerik.empty() || (static_cast<unsigned char>(icerik.back()) & 0x80))
    throw DamgaHatasi("bad OID");
  std::string sonuc;
  std::size_t i = 0;
  bool ilk = true;
  while (i < icerik.size()) {
    // One subidentifier: bytes with bit 0x80 set, then one without.
    std::size_t bas = i;
    while (static_cast<unsigned char>(icerik[i]) & 0x80) ++i;
    std::size_t son = ++i;
    std::uint64_t v = 0;
    bool sigdi = true;
    for (std::size_t k = bas; k < son; ++k) {
      // Tested before the shift: above this limit, seven more bits would push set bits out of the
      // 64.
      if (v > (std::numeric_limits<std::uint64_t>::max() >> 7)) {
        sigdi = false;
        break;
      }
      v = (v << 7) | (static_cast<unsigned char>(icerik[k]) & 0x7F);
    }
    std::string yay;  // the arc, or the second arc for the first subidentifier
    std::string on;   // "0." / "1." / "2." before the first
    if (sigdi) {
      // The first subidentifier packs two arcs as 40 * first + second: 42 is "1.2" and 96 is
      // "2.16". Under arc 2 the second arc may be 40 or more, so everything from 80 up belongs
      // there.
      if (ilk) {
        if (v < 40) {
          on = "0.";
        } else if (v < 80) {
          on = "1.";
          v -= 40;
        } else {
          on = "2.";
          v -= 80;
        }
      }
      yay = std::to_string(v);
    } else {
      // Wider than 64 bits: pack the 7-bit groups into a big-endian magnitude.
      std::string buyukluk;
      unsigned birikim = 0, bit = 0;
      std::size_t grup = son - bas;
      std::size_t toplam_bit = grup * 7;
      // Padding in front makes the last bit end a byte. Ten groups are 70 bits, so two zero bits
      // make 72, or nine bytes; starting `bit` at 2 has the same effect as writing those zeros.
      std::size_t bas_bit = (8 - toplam_bit % 8) % 8;  // zero bits in front
      bit = static_cast<unsigned>(bas_bit);
      for (std::size_t k = bas; k < son; ++k) {
        unsigned g = static_cast<unsigned char>(icerik[k]) & 0x7F;
        for (int b = 6; b >= 0; --b) {
          birikim = (birikim << 1) | ((g >> b) & 1);
          if (++bit == 8) {
            buyukluk.push_back(static_cast<char>(birikim));
            birikim = 0;
            bit = 0;
          }
        }
      }
      // Real arcs fit in a few bytes; the decimal form of a wider one costs time that grows
      // with the square of its length.
      std::size_t bas_sifir = 0;
      while (bas_sifir < buyukluk.size() && buyukluk[bas_sifir] == 0) ++bas_sifir;
      // Leading zero bytes are left out of the width, since they add nothing to the cost of the
      // decimal form.
      if (buyukluk.size() - bas_sifir > Tamsayi::GENIS_SINIR) throw DamgaHatasi("OID arc too wide");
      // A value this wide is at least 2^64, so the first subidentifier is always in arc 2.
      if (ilk) on = "2.";
      yay = _ondalik(buyukluk, ilk ? 80 : 0);
    }
    if (!ilk) sonuc.push_back('.');
    sonuc += on;
    sonuc += yay;
    ilk = false;
  }
  return sonuc;
}

std::string _oid(const Oge& oge) {
  if (oge.etiket != 0x06 || oge.icerik.empty()) throw DamgaHatasi("bad OID");
  return _oid_icerikten(oge.icerik);
}

std::string _disaridan(std::string_view metin) {
  if (metin.size() <= DISARIDAN_SINIR) return std::string(metin);
  std::size_t n = DISARIDAN_SINIR;
  // Not inside a UTF-8 sequence.
  while (n > 0 && (static_cast<unsigned char>(metin[n]) & 0xC0) == 0x80) --n;
  return std::string(metin.substr(0, n)) + "... (" + std::to_string(metin.size()) + " bytes)";
}

// The reference points into `liste`, so the list has to outlive its use.
const Oge& _al(const std::vector<Oge>& liste, std::size_t i) {
  if (i >= liste.size()) throw SiraHatasi("element index out of range");
  return liste[i];
}

// ---- DER writing --------------------------------------------------------------------------

std::string _uzunluk(std::size_t n) {
  // Writes the minimal form that `_oku` demands: 127 is 7F, 200 is 81 C8, 300 is 82 01 2C.
  if (n < 128) return std::string(1, static_cast<char>(n));
  std::string b;
  while (n) {
    b.insert(b.begin(), static_cast<char>(n & 0xFF));
    n >>= 8;
  }
  return static_cast<char>(0x80 | b.size()) + b;
}

std::string _tlv(std::uint8_t etiket, std::string_view icerik) {
  std::string s(1, static_cast<char>(etiket));
  s += _uzunluk(icerik.size());
  s += icerik;
  return s;
}

std::string _tamsayi(const Tamsayi& n) {
  if (n.negatif()) throw GecersizDeger("negative integer");
  std::string b = n.buyukluk();
  // An INTEGER needs at least one content byte, and a set top bit would make it negative. Zero is
  // thus written 02 01 00, and 200 as 02 02 00 C8.
  if (b.empty() || (static_cast<unsigned char>(b[0]) & 0x80)) b.insert(b.begin(), '\0');
  return _tlv(0x02, b);
}

// The explicit lengths matter: the NULL element 05 00 contains a zero byte, at which a plain C
// string would end.
const std::string _SHA256_ALGORITMA =
    _tlv(0x30, std::string("\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01", 11) +
                   std::string("\x05\x00", 2));

// ---- Request and token structure ----------------------------------------------------------

std::string istek(std::string_view ozet, std::uint64_t nonce) {
  if (ozet.size() != 32) throw GecersizDeger("SHA-256 digest expected");
  std::string imza_ozeti = _tlv(0x30, _SHA256_ALGORITMA + _tlv(0x04, ozet));
  // The closing 01 01 FF is the BOOLEAN true that asks for the signer certificate.
  return _tlv(0x30, _tamsayi(1) + imza_ozeti + _tamsayi(nonce) + std::string("\x01\x01\xFF", 3));
}

std::vector<Oge> _signed_data(std::string_view token) {
  Oge bilgi = tek(token, 0x30);
  auto parcalar = cocuklar(bilgi.icerik);
  if (parcalar.size() != 2) throw DamgaHatasi("not SignedData");
  if (_oid(parcalar[0]) != SIGNED_DATA) throw DamgaHatasi("not SignedData");
  if (parcalar[1].etiket != 0xA0) throw DamgaHatasi("not SignedData");
  // The [0] wrapper must hold exactly one SEQUENCE. Its fields are returned unchecked; `_tstinfo`
  // looks at the one it needs.
  Oge sd = tek(parcalar[1].icerik, 0x30);
  return cocuklar(sd.icerik);
}

std::string _tstinfo(const std::vector<Oge>& sd) {
  std::vector<Oge> parcalar;
  // The encapsulated content is the third field, after the version and the digest algorithms. If
  // it is absent or has another tag, `parcalar` stays empty and the count check below reports it.
  if (sd.size() > 2 && sd[2].etiket == 0x30) parcalar = cocuklar(sd[2].icerik);
  if (parcalar.size() != 2) throw DamgaHatasi("not a TSTInfo");
  if (_oid(parcalar[0]) != TSTINFO) throw DamgaHatasi("not a TSTInfo");
  if (parcalar[1].etiket != 0xA0) throw DamgaHatasi("not a TSTInfo");
  // Returns the octet string's content without its own tag and length, so the result starts with
  // the TSTInfo's own tag.
  return tek(parcalar[1].icerik, 0x04).icerik;
}

namespace {

// Expects digits that the caller has checked; the longest input here is the six digits of a
// fraction.
unsigned _sayi(std::string_view s) {
  unsigned n = 0;
  for (char c : s) n = n * 10 + static_cast<unsigned>(c - '0');
  return n;
}

// YYYYMMDDhhmmss of a real date and time, read as UTC.
Zaman _tarih_oku(std::string_view s) {
  // The fixed-position `substr` calls below depend on this length.
  if (s.size() != 14) throw GecersizDeger("date and time must be 14 digits");
  for (char c : s)
    if (!_rakam(c)) throw GecersizDeger("date and time must be 14 digits");
  using namespace std::chrono;
  unsigned yil = _sayi(s.substr(0, 4)), ay = _sayi(s.substr(4, 2)), gun = _sayi(s.substr(6, 2));
  unsigned sa = _sayi(s.substr(8, 2)), dk = _sayi(s.substr(10, 2)), sn = _sayi(s.substr(12, 2));
  year_month_day tarih{year(static_cast<int>(yil)), month(ay), day(gun)};
  // `ok()` refuses dates such as 20230229; year 0 is valid for chrono and needs its own test.
  if (yil < 1 || !tarih.ok()) throw GecersizDeger("no such date");
  // A second of 60 is refused, so a leap second cannot be expressed.
  if (sa > 23 || dk > 59 || sn > 59) throw GecersizDeger("no such time of day");
  return Zaman(sys_days(tarih)) + hours(sa) + minutes(dk) + seconds(sn);
}

}  // namespace

Zaman _zaman(const Oge& oge) {
  if (oge.etiket != 0x18) throw DamgaHatasi("genTime missing");
  for (char c : oge.icerik)
    if (static_cast<unsigned char>(c) > 0x7F) throw CozmeHatasi("genTime is not ASCII");
  std::string_view metin = oge.icerik;
  if (metin.empty() || metin.back() != 'Z') throw DamgaHatasi("genTime not UTC");
  metin.remove_suffix(1);
  std::string_view ana = metin, kesir;
  if (auto nokta = metin.find('.'); nokta != std::string_view::npos) {
    ana = metin.substr(0, nokta);
    kesir = metin.substr(nokta + 1);
  }
  Zaman t;
  try {
    // The date error is turned into a DamgaHatasi here so that `_guvenli` keeps the message "bad
    // genTime"; the first error stays attached as the cause.
    t = _tarih_oku(ana);
  } catch (const GecersizDeger&) {
    throw DamgaHatasi("bad genTime", std::current_exception());
  }
  if (!kesir.empty()) {
    // Brings the fraction to microseconds by padding or cutting, without rounding: ".5" becomes
    // 500000 and ".1234567" becomes 123456.
    std::string alti(kesir.substr(0, 6));
    alti.resize(6, '0');
    for (char c : alti)
      if (!_rakam(c)) throw GecersizDeger("genTime fraction must be digits");
    t += std::chrono::microseconds(_sayi(alti));
  }
  return t;
}

// ---- Reply check --------------------------------------------------------------------------

Damga _yanit_coz(std::string_view ham, std::string_view ozet, const std::optional<Tamsayi>& nonce) {
  auto elemanlar = cocuklar(tek(ham, 0x30).icerik);
  if (elemanlar.empty()) throw DamgaHatasi("empty reply");

  // Reads the element again from `ham`, since `cocuklar` accepts any tag and this one must be a
  // SEQUENCE.
  auto durum_bilgisi = cocuklar(tek(elemanlar[0].ham, 0x30).icerik);
  Tamsayi durum = _tamsayi_oku(_al(durum_bilgisi, 0));
  // 0 is granted and 1 granted with modifications. This comes before the token count, so a refusal
  // without a token reports its status instead of "no token".
  if (durum != 0 && durum != 1) throw DamgaHatasi("refused, status " + durum.ondalik());
  if (elemanlar.size() != 2) throw DamgaHatasi("no token");

  const std::string& token = elemanlar[1].ham;
  std::string tstinfo = _tstinfo(_signed_data(token));

  auto alanlar = cocuklar(tek(tstinfo, 0x30).icerik);
  // The five mandatory fields are version, policy, message imprint, serial number and genTime;
  // later code indexes them without further checks.
  if (alanlar.size() < 5 || _tamsayi_oku(alanlar[0]) != 1) throw DamgaHatasi("bad TSTInfo");

  auto imza_ozeti = cocuklar(alanlar[2].icerik);
  // The temporary list from `cocuklar` lives until the end of this statement, long enough for
  // `_oid` to read the element inside it.
  std::string algoritma = _oid(_al(cocuklar(_al(imza_ozeti, 0).icerik), 0));
  if (algoritma != SHA256_OID) throw DamgaHatasi("digest does not match the request");
  if (tek(_al(imza_ozeti, 1).ham, 0x04).icerik != ozet)
    throw DamgaHatasi("digest does not match the request");

  std::optional<Tamsayi> yanit_nonce;
  // Of the optional fields after the fifth, the nonce is the one tagged as a plain INTEGER.
  // Integers inside the accuracy SEQUENCE do not get in the way, because `cocuklar` reads one
  // level.
  for (std::size_t i = 5; i < alanlar.size(); ++i) {
    if (alanlar[i].etiket == 0x02) {
      yanit_nonce = _tamsayi_oku(alanlar[i]);
      break;
    }
  }
  // An empty `yanit_nonce` differs from any given nonce, so a reply that leaves the nonce out is
  // refused too.
  if (nonce && yanit_nonce != nonce) throw DamgaHatasi("nonce does not match the request");

  Damga d;
  d.politika = _oid(alanlar[1]);
  d.seri = _tamsayi_oku(alanlar[3]);
  d.zaman = _zaman(alanlar[4]);
  d.token = token;
  d.tstinfo = std::move(tstinfo);
  d.ozet_algoritmasi = std::move(algoritma);
  // Taken from the argument, which the check above found equal to the digest in the reply.
  d.ozet.assign(ozet);
  d.nonce = std::move(yanit_nonce);
  return d;
}

Damga yanit_coz(std::string_view ham, std::string_view ozet, std::optional<Tamsayi> nonce) {
  // The wrapper turns the index errors of `_al` and the invalid-value errors of `_zaman` into
  // DamgaHatasi, so callers have one error type to catch for a faulty reply.
  return _guvenli(_yanit_coz, ham, ozet, nonce);
}

}  // namespace kestrova::cekirdek::rfc3161
