// The capture engine's inside, whole, for its tests: every room's header. Nothing of the
// program includes it; a room includes the headers of the rooms it uses.
#pragma once

#include "kestrova/sistem/yakalayici.hpp"
#include "kestrova/sistem/yakalayici/baglanti.hpp"
#include "kestrova/sistem/yakalayici/belge.hpp"
#include "kestrova/sistem/yakalayici/betikler.hpp"
#include "kestrova/sistem/yakalayici/diyaloglar.hpp"
#include "kestrova/sistem/yakalayici/goruntu.hpp"
#include "kestrova/sistem/yakalayici/hedefler.hpp"
#include "kestrova/sistem/yakalayici/isciler.hpp"
#include "kestrova/sistem/yakalayici/kayit.hpp"
#include "kestrova/sistem/yakalayici/kaydirma.hpp"
#include "kestrova/sistem/yakalayici/kimlik.hpp"
#include "kestrova/sistem/yakalayici/klasor.hpp"
#include "kestrova/sistem/yakalayici/komut.hpp"
#include "kestrova/sistem/yakalayici/mhtml.hpp"
#include "kestrova/sistem/yakalayici/olaylar.hpp"
#include "kestrova/sistem/yakalayici/resim_kaydi.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"
#include "kestrova/sistem/yakalayici/sayfa_durumu.hpp"
#include "kestrova/sistem/yakalayici/site_verisi.hpp"
#include "kestrova/sistem/yakalayici/video.hpp"
