#include "kestrova/cekirdek/maske.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

namespace kestrova::cekirdek::maske {
namespace {

struct MaskeDurumu {
  const char* girdi;
  const char* beklenen;
};

TEST(Maskele, Table) {
  const std::vector<std::string> kokler = {"c:\\program files\\tessavane", "\\opt\\tessavane",
                                           "\\srv\\çalişma"};
  const MaskeDurumu durumlar[] = {
      {"", ""},
      {"nothing to hide here", "nothing to hide here"},
      {"read 1/2 of a/b and/or 3 / 4", "read 1/2 of a/b and/or 3 / 4"},
      // URLs: up to white space, quotes and angle brackets, punctuation included.
      {"see https://gizli.example/a?b=1 then more", "see <url> then more"},
      {"(https://gizli.example/a).", "(<url>"},
      {"'https://a.example/x' and <http://b.example>", "'<url>' and <<url>>"},
      {"\"wss://c.example/ws\"", "\"<url>\""},
      {"https://a.example\xc2\xa0next", "<url>\xc2\xa0next"},            // U+00A0 is white space
      {"https://a.example\xe3\x80\x80next", "<url>\xe3\x80\x80next"},    // U+3000 too
      {"https://a.example\xe2\x80\x8bnext", "<url>"},                    // U+200B is not
      // Scheme lengths: 2 to 16 characters; ASCII letters, digits, "+", "." and "-".
      {"ab://x.example", "<url>"},
      {"abcdefghijklmnop://x.example", "<url>"},
      {"svn+ssh://h.example/r", "<url>"},
      {"x1.y-z://h.example", "<url>"},
      // One or seventeen letters are no URL; the address is still masked as a path.
      {"abcdefghijklmnopq://x.example/a", "abcdefghijklmnopq:<yol>"},
      {"a://x.example", "<yol>"},
      // Word boundary: letters and digits in the Unicode sense, and "_".
      {"-https://x.example", "-<url>"},
      {"_https://x.example/a", "_https:<yol>"},
      {"\xc3\xa9https://x.example/a", "\xc3\xa9https:<yol>"},
      {"9https://x.example/a", "9https:<yol>"},
      // Drive and UNC paths run through blanks to the end of the line.
      {"failed C:\\Users\\Ayse\\Dava 1\\x.pdf because", "failed <yol>"},
      {"C:\\a b\r\nline two", "<yol>\r\nline two"},
      {"C:\\a|rest", "<yol>|rest"},
      {"at \\\\server\\share\\Dava\\x", "at <yol>"},
      {"copy(C:\\a)", "copy(<yol>"},
      // Forward-slash drives and POSIX paths.
      {"cannot open C:/Users/Ayse/Dava/x.pdf", "cannot open <yol>"},
      {"d:/x", "<yol>"},
      {"failed:/home/ayse/x", "failed:<yol>"},
      {"/home/ayse/Dava Yilmaz/x", "<yol>"},
      {"cd /home/ayse", "cd <yol>"},
      {"path=/srv/x", "path=<yol>"},
      {"(/srv/x) done", "(<yol>"},
      {"'/srv/x' and \"/srv/y\"", "'<yol>' and \"<yol>\""},
      {"a\n/etc/x\nb", "a\n<yol>\nb"},
      {"https:// x", "https:<yol>"},
      // Safe roots: any letter case, forward slashes, doubled backslashes.
      {"C:\\Program Files\\Tessavane\\kestrova\\gunluk.py",
       "C:\\Program Files\\Tessavane\\kestrova\\gunluk.py"},
      {"c:\\PROGRAM FILES\\TESSAVANE", "c:\\PROGRAM FILES\\TESSAVANE"},
      {"C:\\Program Files\\Tessavane/kestrova/x.py", "C:\\Program Files\\Tessavane/kestrova/x.py"},
      {"C:/Program Files/Tessavane/kestrova/x.py", "C:/Program Files/Tessavane/kestrova/x.py"},
      {"C:\\\\Program Files\\\\Tessavane\\\\x.py", "C:\\\\Program Files\\\\Tessavane\\\\x.py"},
      {"/OPT/Tessavane/kestrova/diller/tr.json", "/OPT/Tessavane/kestrova/diller/tr.json"},
      {"/SRV/\xc3\x87" "ALI\xc5\x9e" "MA/x", "/SRV/\xc3\x87" "ALI\xc5\x9e" "MA/x"},
      // A root is a whole folder, not a prefix of a longer name.
      {"C:\\Program Files\\TessavaneData\\client", "<yol>"},
      {"/opt/tessavane-data/x", "<yol>"},
      {"/opt/tessavane2", "<yol>"},
      // A readable path does not carry a later path on its line along with it.
      {"copied /opt/tessavane/a.json to /home/ayse/x", "copied /opt/tessavane/a.json to <yol>"},
      {"C:\\Program Files\\Tessavane\\a to C:\\Users\\b", "C:\\Program Files\\Tessavane\\a to <yol>"},
      {"/opt/tessavane/x --out=/home/a", "/opt/tessavane/x --out=<yol>"},
      {"C:\\Program Files\\Tessavane\\a,D:\\b", "C:\\Program Files\\Tessavane\\a,<yol>"},
      {"C:\\Program Files\\Tessavane\\a \\\\srv\\s", "C:\\Program Files\\Tessavane\\a <yol>"},
      // Stack frame lines.
      {"  File \"/usr/include/c++/12/bits/x.h\", line 5, in f",
       "  File \"<yol>\", line 5, in f"},
      {"  File \"kestrova/gunluk.cpp\", line 5, in f", "  File \"kestrova/gunluk.cpp\", line 5, in f"},
      {"  File \"/opt/tessavane/kestrova/a.cpp\", line 5, in f",
       "  File \"/opt/tessavane/kestrova/a.cpp\", line 5, in f"},
      // URLs and paths next to each other.
      {"https://a.example/C:\\x\\y", "<url>"},
      {"C:\\x https://a.example/c", "<yol><url>"},
      {"https://a.example C:\\x", "<url> <yol>"},
      {"https://a.example /home/x", "<url> <yol>"},
      {"x <url>/home/y", "x <url><yol>"},
      // Windows-style paths that begin with a variable, another user's home or a drive
      // without its root folder.
      {"%USERPROFILE%\\Documents\\Dava Yilmaz\\x.pdf", "<yol>"},
      {"from %APPDATA%\\Tessavane\\ayarlar.json", "from <yol>"},
      {"%HOMEDRIVE%%HOMEPATH%\\Dava", "<yol>"},
      {"(%ProgramFiles(x86)%/Tessavane/x)", "(<yol>"},
      {"~ayse/Dava Yilmaz/x", "<yol>"},
      {"cd ~ayse.yilmaz\\Dava", "cd <yol>"},
      {"~\\Dava\\x", "<yol>"},
      {"C:Users\\Ayse\\Dava", "<yol>"},
      {"copy d:Dava Yilmaz/x.pdf", "copy <yol>"},
      {"/opt/tessavane/a to ~ayse/b", "/opt/tessavane/a to <yol>"},
      {"C:Program Files\\Tessavane\\x", "<yol>"},  // relative to drive C's folder: no root
      // Shell and PowerShell variables with either separator, and a path rooted on the
      // current drive.
      {"$HOME\\Dava Yilmaz\\x.pdf", "<yol>"},
      {"to ${HOME}\\Dava", "to <yol>"},
      {"$env:USERPROFILE\\Documents\\Dava", "<yol>"},
      {"from ${env:APPDATA}\\Tessavane\\ayarlar.json", "from <yol>"},
      {"($ENV:LocalAppData/Tessavane/x)", "(<yol>"},
      {"$XDG_DATA_HOME/Tessavane", "<yol>"},
      {"\\Users\\ayse\\Dava Yilmaz\\x.pdf", "<yol>"},
      {"copy \\Users\\ayse", "copy <yol>"},
      {"'\\Dava\\x' done", "'<yol>' done"},
      // Still no path: no separator after the opening, or no boundary before it.
      {"~5/10 done, %%\\x, % a%\\b, %APPDATA% and ~ayse", "~5/10 done, %%\\x, % a%\\b, %APPDATA% and ~ayse"},
      {"a:b, n:5 of 9, x: y/z and a::b/c", "a:b, n:5 of 9, x: y/z and a::b/c"},
      {"x~ayse/y, a%APPDATA%\\b, ab:c\\d", "x~ayse/y, a%APPDATA%\\b, ab:c\\d"},
      {"$5/10, $ 5\\x, ${HOME/x, a$env:X\\y, $HOME and $env:APPDATA",
       "$5/10, $ 5\\x, ${HOME/x, a$env:X\\y, $HOME and $env:APPDATA"},
      {"a\\b\\c, \\x, \\ y\\z, line\\n", "a\\b\\c, \\x, \\ y\\z, line\\n"},
      // Invalid UTF-8 is replaced, never passed on.
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
  };
  for (const auto& d : durumlar) EXPECT_EQ(maskele(d.girdi, kokler), d.beklenen) << d.girdi;
}

// Paths and addresses that a narrower mask would leave readable: POSIX paths after any
// character that is not part of a word, home-relative and percent-encoded paths, addresses
// without "//", paths with apostrophes and angle brackets inside, and ".." leaving a root.
TEST(Maskele, NothingOfAUsersPathOrAddressStaysReadable) {
  const std::vector<std::string> kokler = {"c:\\program files\\tessavane", "\\opt\\tessavane"};
  const MaskeDurumu durumlar[] = {
      // Openings of a POSIX path.
      {"[/home/ayse/Dava]", "[<yol>"},
      {"{/home/ayse/Dava}", "{<yol>"},
      {"a,/home/ayse", "a,<yol>"},
      {"a;/home/ayse", "a;<yol>"},
      {"{\"p\":\"\\/home\\/ayse\\/Dava\"}", "{\"p\":\"\\<yol>\"}"},
      {"x>/home/ayse", "x><yol>"},
      {"x|/home/ayse", "x|<yol>"},
      {"`/home/ayse` failed", "`<yol>"},
      {"\xe2\x80\x8b/home/ayse", "\xe2\x80\x8b<yol>"},
      {"</home/ayse>", "<<yol>"},
      {"x <yol>/home/ayse", "x <yol><yol>"},
      // Home-relative and percent-encoded paths.
      {"~/Dava Yilmaz/x", "<yol>"},
      {"open ~/Dava", "open <yol>"},
      {"$HOME/Dava/x", "<yol>"},
      {"in ${HOME}/Dava", "in <yol>"},
      {"file=%2Fhome%2Fayse%2FDava", "file=<yol>"},
      {"%2fhome%2fayse", "<yol>"},
      {"C%3A%5CUsers%5Cayse", "<yol>"},
      {"%5C%5Cserver%5Cshare", "<yol>"},
      // Still no path: inside words and sums.
      {"50%2Fx, a$HOME/b, x/y, a%2Fb", "50%2Fx, a$HOME/b, x/y, a%2Fb"},
      {"read 1/2 of a/b and/or 3 / 4", "read 1/2 of a/b and/or 3 / 4"},
      // Addresses without "//".
      {"mailto:ayse@example.com?subject=Dava", "<url>"},
      {"go data:text/html,<p>Ayse Yilmaz</p> now\nnext", "go <url>\nnext"},
      {"\"data:text/html,<p>Ayse</p>\" then", "\"<url>\" then"},
      {"DATA:text/plain;base64,QXlzZQ==", "<url>"},
      {"javascript:alert('Ayse Yilmaz')", "<url>"},
      {"no data: here, metadata:x", "no data: here, metadata:x"},
      // Apostrophes and angle brackets inside a path do not end it.
      {"/home/ayse/O'Brien Dava/x", "<yol>"},
      {"'/home/ayse/O'Brien/x' done", "'<yol>' done"},
      {"'/home/ayse/Ayse' s Dava/x' done", "'<yol>' done"},
      {"'/home/a' and '/home/b' end", "'<yol>' end"},
      {"'/opt/tessavane/a' to '/home/b'", "'/opt/tessavane/a' to '<yol>'"},
      {"/home/ayse/<Yilmaz> Dava/x", "<yol>"},
      {"/home/ayse/a>Yilmaz", "<yol>"},
      {"C:\\Users\\<Yilmaz>\\x", "<yol>"},
      {"C:\\Users\\O'Brien\\x", "<yol>"},
      // A path is judged after "." and ".." are resolved.
      {"/opt/tessavane/../../home/ayse/x", "<yol>"},
      {"/opt/tessavane/..", "<yol>"},
      {"/opt/tessavane/kestrova/../diller/tr.json", "/opt/tessavane/kestrova/../diller/tr.json"},
      {"/opt/tessavane/./a", "/opt/tessavane/./a"},
      {"/opt/x/../tessavane/a", "/opt/x/../tessavane/a"},
      {"C:\\Program Files\\Tessavane\\..\\..\\Users\\ayse", "<yol>"},
      {"C:\\\\Program Files\\\\Tessavane\\\\..\\\\x", "<yol>"},
      {"/opt/tessavane/a to /opt/tessavane/../home", "/opt/tessavane/a to <yol>"},
  };
  for (const auto& d : durumlar) EXPECT_EQ(maskele(d.girdi, kokler), d.beklenen) << d.girdi;
}

// The installation folder is a safe root only while it holds nothing of the user's.
TEST(Maskele, InstallationFolderThatHoldsUserDataIsNoSafeRoot) {
  const std::vector<std::string> kullanici = {"/home/ayse", "/home/ayse/Documents/Tessavane",
                                              "/tmp"};
  struct Durum {
    const char* kurulum;
    std::vector<std::string> beklenen;
  } durumlar[] = {
      {"/opt/tessavane", {"\\opt\\tessavane"}},
      {"/opt/tessavane/", {"\\opt\\tessavane"}},
      {"/home/ayse", {}},                       // the executable straight in the home folder
      {"/home/ayse/bin", {}},                   // or anywhere under it
      {"/home/ayse/Documents/Tessavane", {}},   // in the case root
      {"/home", {}},                            // a folder that holds the home folder
      {"/", {}},
      {"/tmp/x", {}},
      {"/home/ayse/../../opt/t", {"\\opt\\t"}},
      {"/home/ayse2", {"\\home\\ayse2"}},
      {"", {}},
  };
  for (const auto& d : durumlar)
    EXPECT_EQ(guvenli_kokler_bul(d.kurulum, kullanici), d.beklenen) << d.kurulum;
  EXPECT_TRUE(guvenli_kokler_bul("/opt/tessavane", {"/opt/tessavane/vakalar"}).empty());
  // With no root, a case path is masked whatever it looks like.
  EXPECT_EQ(maskele("/home/ayse/Documents/Tessavane/Dava/x", guvenli_kokler_bul("/home/ayse", kullanici)),
            "<yol>");
}

// Masking takes time in proportion to the line: 544 KB of paths, readable or not, cost about
// what as much plain text costs.
TEST(Maskele, LongLinesOfPathsTakeLinearTime) {
  const std::vector<std::string> kokler = {"\\opt\\tessavane"};
  const std::vector<std::string> parcalar = {
      "/opt/tessavane/kestrova/a.cpp ", "/opt/tessavane/a,/home/b ", "'/home/ayse/x'|",
      // Openings that look ahead: variables, users and drives, most of them no path at all.
      "%a%%b%%c% ~home x:y:z:a:/home/b| ${env:Aa $Bb_c (\\Users \\"};
  const auto satir_yap = [](const std::string& parca, std::size_t boy) {
    std::string s;
    while (s.size() < boy) s += parca;
    return s;
  };
  // The processor time this thread spends, the best of three: other work on the machine
  // neither adds to it nor makes one line look slower than the other.
  const auto sure = [&](const std::string& satir) {
    double en_iyi = 1e9;
    for (int i = 0; i < 3; ++i) {
      timespec bas{}, son{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &bas);
      const std::string m = maskele(satir, kokler);
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &son);
      EXPECT_EQ(m.find("/home"), std::string::npos);
      en_iyi = std::min(en_iyi, (son.tv_sec - bas.tv_sec) + (son.tv_nsec - bas.tv_nsec) / 1e9);
    }
    return en_iyi;
  };
  // The reference is a line of the same length with words and punctuation but no opening of
  // any path, variable or drive: both are one pass over the text, so the lines full of
  // openings cost a few times as much at most, where looking back over the line would cost
  // thousands of times as much.
  const double duz = sure(satir_yap("abcdefgh ij, klm; nop qrs tuvwxyz. ", 544 * 1024));
  for (const std::string& parca : parcalar) {
    const double yollu = sure(satir_yap(parca, 544 * 1024));
    EXPECT_LT(yollu, 20 * duz + 0.05) << parca << ": " << yollu << " s against " << duz << " s";
  }
  const std::string guvenli = satir_yap(parcalar[0], 544 * 1024);
  EXPECT_EQ(maskele(guvenli, kokler), guvenli);
}

TEST(Maskele, NormalFormTurnsSeparatorsAndLowersEveryCodePoint) {
  EXPECT_EQ(normal_bicim("/A/B\\\xc3\x87/\xc4\xb0"), "\\a\\b\\\xc3\xa7\\i");
}

TEST(Maskele, LongTextsAreScannedWithoutRecursion) {
  std::string uzun(2000000, '/');
  uzun = "x " + uzun;
  EXPECT_EQ(maskele(uzun, {}), "x <yol>");
  std::string adres = "https://" + std::string(2000000, 'a');
  EXPECT_EQ(maskele(adres, {}), "<url>");
}

}  // namespace
}  // namespace kestrova::cekirdek::maske
