// Rules on the web addresses a user hands the program (the capture page, the batch list and
// the capture engine all ask the same question here, so that they cannot disagree).
#pragma once

#include <string_view>

namespace kestrova::cekirdek::adres {

// True when an http or https address carries a user name or a password in its authority
// ("http://user:secret@host/", "https://@host", "http:user@host"). The address is read the
// way a browser reads it: ASCII tab, line feed and carriage return anywhere are ignored, C0
// controls and spaces at the ends are ignored, the scheme's letters may be in any case, any
// run of "/" and "\" may follow the scheme, and the authority ends at the first "/", "\",
// "?" or "#". An "@" inside the authority is a user part even when the name is empty. Any
// other text (another scheme, no scheme) gives false: it is not an address with a login.
bool kimlik_bilgisi_var(std::string_view adres) noexcept;

}  // namespace kestrova::cekirdek::adres
