// Standard Base64 (RFC 4648, with padding), in both directions.
#pragma once

#include <string>
#include <string_view>

namespace kestrova::cekirdek::base64 {

std::string kodla(std::string_view baytlar);
// Strict: a length that is no multiple of four, a character outside the alphabet or padding
// anywhere but at the end raises CozmeHatasi.
std::string coz(std::string_view metin);
// The same decoding inside `metin`'s own buffer, which then holds the bytes: a large text is
// never held twice. On an error `metin` holds no meaningful value.
void coz_yerinde(std::string& metin);

}  // namespace kestrova::cekirdek::base64
