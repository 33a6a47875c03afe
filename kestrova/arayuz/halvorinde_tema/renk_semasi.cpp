#include "kestrova/arayuz/halvorinde_tema/renk_semasi.hpp"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaType>
#include <QPointer>
#include <QtGlobal>

#include <cxxabi.h>

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kestrova::arayuz::halvorinde_tema::renk_semasi {

namespace {

// Set and read on the application's thread only.
HataKancasi& _hata_kancasi() {
  static HataKancasi kanca;
  return kanca;
}

void _hata_bildir(std::exception_ptr e) {
  try {
    if (const HataKancasi& kanca = _hata_kancasi()) {
      kanca(e);
      return;
    }
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    // The hook failed too: the plain report below stands for both.
  }
  qCritical("colour scheme: a receiver of the change failed");
}

// The threads that ask for the session bus. They are joined as the application object goes,
// before the program's globals are destroyed: a thread still inside the bus library at exit
// would find its connection manager torn down under it (a crash at the end of a run).
struct _VeriYoluIsleri {
  std::mutex kilit;
  std::vector<std::thread> isler;
};

_VeriYoluIsleri& _veri_yolu_isleri() {
  static auto* isler = new _VeriYoluIsleri;  // never destroyed: joined by the post routine
  return *isler;
}

void _veri_yolu_islerini_bitir() {
  std::vector<std::thread> bitecek;
  {
    std::lock_guard kilit(_veri_yolu_isleri().kilit);
    bitecek.swap(_veri_yolu_isleri().isler);
  }
  for (std::thread& t : bitecek)
    if (t.joinable()) t.join();
}

}  // namespace

RenkSemasi _portal_degeri(const QVariant& deger) {
  QVariant v = deger;
  // Read wraps the value in one variant more than ReadOne does; unwrap any depth.
  for (int derinlik = 0; derinlik < 8 && v.metaType() == QMetaType::fromType<QDBusVariant>();
       ++derinlik) {
    v = v.value<QDBusVariant>().variant();
  }
  if (v.metaType() != QMetaType::fromType<uint>()) return RenkSemasi::Unknown;
  switch (v.toUInt()) {
    case 1:
      return RenkSemasi::Dark;
    case 2:
      return RenkSemasi::Light;
    default:
      return RenkSemasi::Unknown;
  }
}

namespace {

QDBusMessage _okuma_istegi() {
  QDBusMessage istek = QDBusMessage::createMethodCall(
      QString::fromLatin1(PORTAL_SERVISI), QString::fromLatin1(PORTAL_YOLU),
      QString::fromLatin1(PORTAL_ARAYUZU), QStringLiteral("Read"));
  istek << QString::fromLatin1(GORUNUM_ALANI) << QString::fromLatin1(SEMA_ANAHTARI);
  return istek;
}

}  // namespace

RenkSemasiKaynagi::RenkSemasiKaynagi(QObject* ebeveyn)
    : QObject(ebeveyn),
      _ortak(std::make_shared<_Ortak>()),
      _baglanti(QStringLiteral("kestrova-renk-semasi-yok")) {
  _ortak->kaynak = this;
}

RenkSemasiKaynagi::RenkSemasiKaynagi(const QDBusConnection& baglanti, int zaman_asimi_ms,
                                     QObject* ebeveyn)
    : QObject(ebeveyn), _ortak(std::make_shared<_Ortak>()), _baglanti(baglanti) {
  _ortak->kaynak = this;
  if (!_baglanti.isConnected()) return;
  _dinle();
  QDBusMessage yanit = _baglanti.call(_okuma_istegi(), QDBus::Block, zaman_asimi_ms);
  if (yanit.type() == QDBusMessage::ReplyMessage && !yanit.arguments().isEmpty()) {
    _masaustu = _portal_degeri(yanit.arguments().constFirst());
  }
}

RenkSemasiKaynagi::~RenkSemasiKaynagi() {
  std::lock_guard kilit(_ortak->kilit);
  _ortak->kaynak = nullptr;
}

void RenkSemasiKaynagi::_dinle() {
  // The slot is matched by the names of its argument types: QDBusVariant must be a known
  // meta type before the connection is made, or the signal never reaches the slot.
  qRegisterMetaType<QDBusVariant>();
  // Listen first, so that a change between the read and the subscription is not lost.
  _baglanti.connect(QString::fromLatin1(PORTAL_SERVISI), QString::fromLatin1(PORTAL_YOLU),
                    QString::fromLatin1(PORTAL_ARAYUZU), QStringLiteral("SettingChanged"), this,
                    SLOT(_ayar_degisti(QString, QString, QDBusVariant)));
}

void RenkSemasiKaynagi::veri_yoluna_baglan(std::function<QDBusConnection()> baglanti_kur,
                                           int zaman_asimi_ms) {
  std::shared_ptr<_Ortak> ortak = _ortak;
  auto is = [ortak, kur = std::move(baglanti_kur), zaman_asimi_ms] {
    // No error may leave the thread: a failed connection counts as none.
    try {
      QDBusConnection baglanti = kur();
      std::lock_guard kilit(ortak->kilit);
      if (RenkSemasiKaynagi* k = ortak->kaynak) {
        // Posted to the source's thread; dropped if the source is gone before it runs.
        QMetaObject::invokeMethod(
            k, [k, baglanti, zaman_asimi_ms] { k->_veri_yolu_geldi(baglanti, zaman_asimi_ms); },
            Qt::QueuedConnection);
      }
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      qWarning("colour scheme: the session bus could not be reached");
    }
  };
  try {
    // The source never waits for it; what it reaches is guarded by `_Ortak`. Only the end of
    // the application waits, for a thread that is still asking.
    static std::once_flag kayit;
    std::call_once(kayit, [] { qAddPostRoutine(&_veri_yolu_islerini_bitir); });
    std::lock_guard kilit(_veri_yolu_isleri().kilit);
    auto& isler = _veri_yolu_isleri().isler;
    isler.reserve(isler.size() + 1);  // the thread, once made, is kept without a throw
    isler.emplace_back(std::move(is));
  } catch (const std::system_error&) {
    qWarning("colour scheme: no thread for the session bus; the desktop's preference stays unknown");
  }
}

void RenkSemasiKaynagi::_veri_yolu_geldi(const QDBusConnection& baglanti, int zaman_asimi_ms) {
  try {
    _baglanti = baglanti;
    if (!_baglanti.isConnected()) return;
    _dinle();
    auto* izleyici = new QDBusPendingCallWatcher(
        _baglanti.asyncCall(_okuma_istegi(), zaman_asimi_ms), this);
    connect(izleyici, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* w) {
              w->deleteLater();
              try {
                const QDBusMessage yanit = w->reply();
                if (yanit.type() == QDBusMessage::ReplyMessage && !yanit.arguments().isEmpty())
                  _masaustu_ayarla(_portal_degeri(yanit.arguments().constFirst()));
              } catch (abi::__forced_unwind&) {
                throw;
              } catch (...) {
                _hata_bildir(std::current_exception());
              }
            });
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    _hata_bildir(std::current_exception());
  }
}

RenkSemasi RenkSemasiKaynagi::renk_semasi() const {
  if (_sabit != RenkSemasi::Unknown) return _sabit;
  if (_masaustu != RenkSemasi::Unknown) return _masaustu;
  return RenkSemasi::Light;
}

void RenkSemasiKaynagi::renk_semasi_ayarla(RenkSemasi secim) {
  const RenkSemasi onceki = renk_semasi();
  _sabit = secim;
  const RenkSemasi simdi = renk_semasi();
  if (simdi != onceki) emit renk_semasi_degisti(simdi);
}

void RenkSemasiKaynagi::_masaustu_ayarla(RenkSemasi yeni) {
  const RenkSemasi onceki = renk_semasi();
  _masaustu = yeni;
  const RenkSemasi simdi = renk_semasi();
  if (simdi != onceki) emit renk_semasi_degisti(simdi);
}

void RenkSemasiKaynagi::_ayar_degisti(const QString& ad_alani, const QString& anahtar,
                                      const QDBusVariant& deger) {
  if (ad_alani != QLatin1String(GORUNUM_ALANI) || anahtar != QLatin1String(SEMA_ANAHTARI)) return;
  // An error of a receiver must not unwind into the D-Bus dispatch: it goes to the hook, and
  // the next change is followed as usual.
  try {
    _masaustu_ayarla(_portal_degeri(QVariant::fromValue(deger)));
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    _hata_bildir(std::current_exception());
  }
}

void hata_kancasi_ayarla(HataKancasi kanca) { _hata_kancasi() = std::move(kanca); }

RenkSemasiKaynagi& renk_semasi_kaynagi() {
  static QPointer<RenkSemasiKaynagi> kaynak;
  if (!kaynak) {
    // The connection to the session bus (which may start a bus or time out) and the portal's
    // answer never hold up the first frame: it is drawn in the scheme known at once.
    kaynak = new RenkSemasiKaynagi(QCoreApplication::instance());
    kaynak->veri_yoluna_baglan([] { return QDBusConnection::sessionBus(); });
  }
  return *kaynak;
}

}  // namespace kestrova::arayuz::halvorinde_tema::renk_semasi
