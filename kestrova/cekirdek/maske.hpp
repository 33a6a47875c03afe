// The mask that keeps addresses and the user's paths out of the log: pure text work, so the
// log (and anyone else) hands it the safe roots it may leave readable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrova::cekirdek::maske {

// Replaces every URL by "<url>" and every path outside the safe roots by "<yol>": drive
// paths ("C:\", "C:/") and drive-relative ones ("C:Users\"), UNC paths, POSIX absolute paths,
// home-relative paths ("~/", "~user/", "$HOME/"), paths that begin with an environment
// variable ("%APPDATA%\") and percent-encoded ones. `guvenli` holds roots already in
// normalised form (normal_bicim). Invalid UTF-8 comes back as U+FFFD. Never fails.
std::string maskele(std::string_view metin, const std::vector<std::string>& guvenli);
// The same on decoded text, with the roots decoded (utf8_coz_yedekli of each): what the log
// calls for each record, since its roll-over counts the masked text's characters. Raises
// nothing but std::bad_alloc.
std::u32string maskele_u32(const std::u32string& metin, const std::vector<std::u32string>& guvenli);

// The safe roots for installation folder `kurulum`: its normalised form, or none when it is,
// lies inside or holds one of the folders `kullanici` (home, data, documents, temporary
// folders): a folder that also holds the user's data makes no path safe.
std::vector<std::string> guvenli_kokler_bul(const std::string& kurulum,
                                            const std::vector<std::string>& kullanici);
// A path text in the form the mask compares: every "/" made "\", then every code point
// lower-cased by its simple mapping.
std::string normal_bicim(std::string_view yol);

}  // namespace kestrova::cekirdek::maske
