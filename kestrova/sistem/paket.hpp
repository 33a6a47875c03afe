// The package layer: what touches a capture folder on disk for its evidence manifest. It digests
// files, walks a capture folder into the map of what it holds, writes the folder's manifest
// exactly once, and verifies a folder against its stored manifest. The manifest's format, its
// canonical bytes and the comparison are the pure functions of cekirdek/manifest.
//
// Files are opened without following a link and without blocking (O_NOFOLLOW | O_NONBLOCK) and
// read only when fstat calls them regular files, so a link, a FIFO or a device placed in a
// hostile folder can neither redirect nor hang a verification. Links are never followed or read
// through; a link found in the folder is listed under its own path with size -1 and an empty
// digest, which no manifest entry can equal. Sockets, FIFOs and devices are listed the same way.
//
// Stamping sends the manifest digest to time-stamp authorities one after the other and stores
// each accepted reply beside the manifest as "damga-<code>.tsr", whole or not at all, never
// replacing a file and never rewritten; the check of stored stamps examines every such reply offline: the reply against the
// manifest digest, its signature and signer, and the signer's chain at the stamped time.
//
// The capture's own calls (writing the manifest, storing stamps, the self-check's verification)
// take the capture folder as the descriptor it was opened and checked by (sistem/dosya Klasor),
// so that nothing of them reaches another folder once its path leads elsewhere; each has a form
// that takes a path as well, which opens the folder as it is named (a link to it followed).
//
// All functions block the calling thread and keep no state. A walk digests the files it lists on
// a few threads of its own, which end with the call.
#pragma once

#include "kestrova/cekirdek/damga_sonucu.hpp"
#include "kestrova/cekirdek/json.hpp"
#include "kestrova/cekirdek/manifest.hpp"
#include "kestrova/cekirdek/rfc3161.hpp"
#include "kestrova/sistem/tsa.hpp"
#include "kestrova/sistem/zincir.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::sistem::paket {

using cekirdek::DamgaSonucu;
using cekirdek::manifest::Bulunan;
using cekirdek::manifest::Fark;
using cekirdek::manifest::Manifest;
using cekirdek::manifest::ManifestHatasi;
using cekirdek::rfc3161::DamgaHatasi;

// Bytes read at a time when a file is digested.
inline constexpr std::size_t PARCA = 1048576;
// The largest stored manifest read (one of 100,000 entries takes about 15 MB).
inline constexpr std::size_t MANIFEST_SINIRI = std::size_t{64} << 20;
// The largest stored stamp read: what the time-stamp client accepts from an authority.
inline constexpr std::size_t DAMGA_SINIRI = tsa::YANIT_SINIRI;

// (size in bytes, SHA-256 as 64 lower-case hexadecimal characters).
using DosyaOzeti = std::pair<std::int64_t, std::string>;

// Digests one file, reading it in pieces of PARCA bytes; the size is the number of bytes read.
// A link as the last component (ELOOP), a folder (KlasorOlan) or anything else that is not a
// regular file (SistemHatasi, EINVAL) is refused without being read; other failures of opening
// or reading raise their SistemHatasi kind.
DosyaOzeti ozet(const std::filesystem::path& yol);

// Walks `klasor` top-down without following links: relative "/" path -> file digest. Links
// (to a file, to a folder, or dangling), FIFOs, sockets and devices get (-1, ""); nothing under
// a linked folder is listed. The type a folder listing gives decides (a name is examined only
// where the file system gives none); a regular file is then opened without following a link
// or blocking and digested from that descriptor once fstat on it says it is still a regular
// file: one that has become a link, a folder or anything else since it was listed gets (-1, "")
// as well, and so does one that grows while it is read (reading stops one byte past the size
// fstat gave). The files are digested on a few threads, balanced over files; where few
// descriptors are free the walking thread digests each folder as it lists it. At the top level
// the files the capture adds after its manifest (manifest.sonradan_eklenen) are left out, and so
// is the temporary file of such a write (dosya::gecici_ad of such a name) that was cut short.
// The walk holds a few descriptors whatever the depth.
// A name piece that is not valid UTF-8 or holds a backslash is keyed with every backslash
// doubled and every byte outside a valid UTF-8 sequence written "\xHH" (lower-case hex): no
// manifest path can equal it. A `klasor` that does not exist or is no folder gives an empty
// map; one that cannot be listed raises its SistemHatasi kind. A sub-folder that cannot be
// opened or listed whole (or that was moved during the walk, ESTALE) is keyed under its own
// path with (-1, "") and its errno goes into `okunamayan`, what it did list staying in the map;
// without `okunamayan` such a folder ends the walk with its SistemHatasi kind. A digest error
// ends the walk.
Bulunan tara(const std::filesystem::path& klasor,
             std::map<std::string, int>* okunamayan = nullptr);

// What manifest_yaz wrote.
struct YazilanManifest {
  std::string bayt;  // the canonical manifest bytes, exactly as stored
  std::string ozet;  // their SHA-256, lower-case hex
};

// Walks the open folder `klasor` (its descriptor, which stays the caller's), builds the manifest
// of every entry with a size of 0 or more and stores "manifest.json" with its canonical bytes
// through dosya::yeni_dosya_yaz into that same descriptor: whole or not at all, mode 0600, never
// replacing a file. An existing "manifest.json" raises DosyaVar and stays untouched; a
// ManifestHatasi of the builder leaves the folder unchanged; walk and write errors pass up (a
// full disk as DiskDolu), and after a failed write no manifest and no temporary file stay.
YazilanManifest manifest_yaz(int klasor, const std::string& olusturma_utc,
                             const std::string& urun, const std::string& surum,
                             const std::optional<cekirdek::json::Deger>& meta = std::nullopt);
YazilanManifest manifest_yaz(const std::filesystem::path& klasor, const std::string& olusturma_utc,
                             const std::string& urun, const std::string& surum,
                             const std::optional<cekirdek::json::Deger>& meta = std::nullopt);

// The folder holds no "manifest.json", or the folder itself is gone: a not-found error of its
// own kind, so that it is told apart from a file that went missing later in the walk.
class ManifestYok : public DosyaYok {
 public:
  ManifestYok(int hata_no, std::string mesaj)
      : DosyaYok(hata_no, std::move(mesaj), "ManifestYok", "kestrova.sistem.paket.ManifestYok") {}
};

// A file of the folder that a verification could not read or examine, which ends it: its path
// as the walk keys it (the manifest path of a file of a sub-folder, with the spelling of
// `tara` for a name that is not valid UTF-8), and `tur`, the type name of the error's own kind
// ("IzinYok", "SistemHatasi", ...), whose errno it carries.
class OkunamayanDosya : public SistemHatasi {
 public:
  OkunamayanDosya(int hata_no, std::string yol, std::string tur)
      : SistemHatasi(hata_no, "a file of the folder could not be read", "OkunamayanDosya",
                     "kestrova.sistem.paket.OkunamayanDosya"),
        _yol(std::move(yol)),
        _tur(std::move(tur)) {}
  const std::string& yol() const noexcept { return _yol; }
  const std::string& tur() const noexcept { return _tur; }

 private:
  std::string _yol;
  std::string _tur;
};

// The result of a verification.
struct Dogrulama {
  // The stored manifest bytes as read and checked. They are kept rather than their JSON tree,
  // which takes several times their size for a manifest of many entries; `manifest()` reads
  // them into the tree where one is wanted.
  std::string manifest_bayt;
  // One per listed and per extra entry, sorted by path. A folder that could not be listed is
  // an extra entry (or a changed one, where the manifest lists its path) whose `sebep` is the
  // type name of the error ("IzinYok", "SistemHatasi", ...); the files the manifest lists
  // under it are missing.
  std::vector<Fark> farklar;
  std::string ozet;          // SHA-256 hex of the stored manifest bytes as read
  // The temporary files of the program's own writes after the manifest (a stamp, the manifest
  // itself) that were cut short, by name, sorted: outside the evidence like what they stand
  // for, and no extra files of it. A later stamp written into the folder removes them.
  std::vector<std::string> gecici_dosyalar = {};
  // The stored manifest as manifest.oku reads it (the bytes were checked by the verification).
  Manifest manifest() const;
};

// The stored bytes of "manifest.json" of `klasor`, read whole without following a link and
// only from a regular file: ManifestYok when it is missing (or the folder is gone),
// ManifestHatasi "manifest too large" beyond MANIFEST_SINIRI before anything is read, other
// failures their SistemHatasi kind. Every reader of a stored manifest goes through here.
std::string manifest_baytlari(int klasor);
std::string manifest_baytlari(const std::filesystem::path& klasor);

// SHA-256 of `bayt`, 64 lower-case hexadecimal characters.
std::string ozet_hex(std::string_view bayt);

// Reads "manifest.json" of `klasor` with manifest_baytlari (ManifestYok, ManifestHatasi "manifest
// too large", both before anything is digested), checks it with manifest.oku (ManifestHatasi),
// walks the folder anew and compares. The check runs while the folder is walked; a refusal
// stops the walk and is what the call raises, whatever the walk met. Only the files the
// manifest lists are read and digested: any other is extra whatever it holds, and is never read.
// A file that is to be read and cannot be (opening, examining or reading it fails) ends the
// verification with OkunamayanDosya naming it. The stored manifest is only read. `klasor` is the open folder (it stays the caller's), or its
// path (a folder that is gone: ManifestYok).
Dogrulama dogrula(int klasor);
Dogrulama dogrula(const std::filesystem::path& klasor);

// ---------------------------------------------------------------------------------------------
// Stamps

// The chain status set when the chain check cannot be carried out.
inline constexpr const char* DENETLENEMEDI = "denetlenemedi";

// "damga-<kod>.tsr".
std::string _damga_dosyasi(std::string_view kod);

// A top-level name that a check of stored stamps takes: "damga-*.tsr" without regard to case.
bool damga_adi_mi(std::string_view ad) noexcept;

// Examines one reply (stored or just received) without a nonce: the reply must grant a stamp
// over `manifest_ozeti` (32 bytes) and its signature and signer must hold (DamgaHatasi
// otherwise, not caught here). The signer's chain is then checked at genTime against the roots
// of `kokler`; when that check fails with a SistemHatasi kind the result stays valid with the
// status DENETLENEMEDI, an empty root and the WARNING "chain check unavailable: <type>".
// `kokler` is the system's trust store unless a caller (a test) names other roots.
DamgaSonucu _degerlendir(const std::string& kod, std::string_view ham,
                         std::string_view manifest_ozeti,
                         const std::filesystem::path& kokler = zincir::SISTEM_KOKLERI);

// Asks every authority of `tsalar`, in order and one at a time, for a stamp over the manifest
// digest (64 hexadecimal characters) and gives one result per authority in that order. A refused
// or untrustworthy reply (DamgaHatasi) becomes a failed result with its reason; an unreachable
// authority (a SistemHatasi kind, the total time `toplam_sure` of one exchange passing
// included) and a reply that is not HTTP (tsa::HttpHatasi) a failed result with the error's
// type name; each with a WARNING line and nothing stored. An accepted reply is stored byte for
// byte in its stamp file, created exclusively, and then examined with `_degerlendir`. `iptal`
// is asked before each authority and about every 0.1 s while one is asked: once it answers
// true, that authority and the later ones get failed results "DamgaIptal" and the call
// returns. The stamp file is stored through dosya::yeni_dosya_yaz: a write that fails (a full
// disk: DiskDolu) leaves neither it nor its temporary file, so the authority can stamp the
// folder again later. Every other error ends the call at once, the stamp files written so far
// staying: a digest that is not hexadecimal (GecersizDeger) or not 32 bytes long, both before
// anything is sent; an existing stamp file (DosyaVar), found when the accepted reply is to be
// stored (the later authorities are then not asked); a write error; an error of the chain check.
// `klasor` is the open capture folder (it stays the caller's), or its path.
std::vector<DamgaSonucu> damgala(int klasor, std::string_view manifest_ozeti_hex,
                                 const std::vector<tsa::Yetkili>& tsalar,
                                 const std::filesystem::path& kokler = zincir::SISTEM_KOKLERI,
                                 const tsa::Iptal& iptal = {},
                                 double toplam_sure = tsa::TOPLAM_SURE);
std::vector<DamgaSonucu> damgala(const std::filesystem::path& klasor,
                                 std::string_view manifest_ozeti_hex,
                                 const std::vector<tsa::Yetkili>& tsalar,
                                 const std::filesystem::path& kokler = zincir::SISTEM_KOKLERI,
                                 const tsa::Iptal& iptal = {},
                                 double toplam_sure = tsa::TOPLAM_SURE);

// Examines every stored stamp of `klasor` offline: the top-level entries whose name matches
// "damga-*.tsr" without regard to letter case, in the order of their names, the authority code
// being the name without ".tsr" and without a leading "damga-" (compared with case). A reply
// that fails (DamgaHatasi) gives a failed result with the error's message, and so does a stamp
// file larger than DAMGA_SINIRI ("stamp file too large"), refused before it is read. A stamp
// entry that cannot be read (a link, a FIFO, a folder among them) or a folder that cannot be
// listed ends the call with its SistemHatasi kind; a digest that is not hexadecimal raises
// GecersizDeger. No stamp file: an empty list. `klasor` is the open folder (it stays the
// caller's: a verification reads its files, stamps and reports through one descriptor), or its
// path.
std::vector<DamgaSonucu> damgalari_dogrula(int klasor, std::string_view manifest_ozeti_hex,
                                           const std::filesystem::path& kokler = zincir::SISTEM_KOKLERI);
std::vector<DamgaSonucu> damgalari_dogrula(const std::filesystem::path& klasor,
                                           std::string_view manifest_ozeti_hex,
                                           const std::filesystem::path& kokler = zincir::SISTEM_KOKLERI);

// ---------------------------------------------------------------------------------------------
// The verdict

// What a verification proves, joining the files and the stamps. The files alone prove nothing
// of the past, since anyone can rewrite a manifest together with a file: only a stamp over this
// very manifest, valid and signed by an authority whose chain is trusted here, shows that the
// manifest existed at the stamped time.
enum class Karar {
  BUTUN_DAMGALI,  // every file matches and at least one stamp proves the manifest
  KANITSIZ,       // every file matches, but no stamp proves the manifest
  FARKLI,         // at least one file differs, is missing or is extra
};

// A stamp that proves the manifest it was checked against: valid, with a trusted chain.
bool kanitlar(const DamgaSonucu& damga) noexcept;

// The verdict of `farklar` (of dogrula) and `damgalar` (of damgalari_dogrula over the same
// manifest digest).
Karar karar(const std::vector<Fark>& farklar, const std::vector<DamgaSonucu>& damgalar) noexcept;

// "butun_damgali", "kanitsiz", "farkli": the code of the verdict in logs and language keys.
const char* karar_kodu(Karar k) noexcept;

}  // namespace kestrova::sistem::paket
