#include "kestrova/arayuz/halvorinde_tema/renk_semasi.hpp"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QMetaType>
#include <QPointer>
#include <QtGlobal>

#include <cxxabi.h>

#include <exception>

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

RenkSemasiKaynagi::RenkSemasiKaynagi(const QDBusConnection& baglanti, int zaman_asimi_ms,
                                     QObject* ebeveyn)
    : QObject(ebeveyn), _baglanti(baglanti) {
  if (!_baglanti.isConnected()) return;
  // The slot is matched by the names of its argument types: QDBusVariant must be a known
  // meta type before the connection is made, or the signal never reaches the slot.
  qRegisterMetaType<QDBusVariant>();
  // Listen first, so that a change between the read and the subscription is not lost.
  _baglanti.connect(QString::fromLatin1(PORTAL_SERVISI), QString::fromLatin1(PORTAL_YOLU),
                    QString::fromLatin1(PORTAL_ARAYUZU), QStringLiteral("SettingChanged"), this,
                    SLOT(_ayar_degisti(QString, QString, QDBusVariant)));
  QDBusMessage istek = QDBusMessage::createMethodCall(
      QString::fromLatin1(PORTAL_SERVISI), QString::fromLatin1(PORTAL_YOLU),
      QString::fromLatin1(PORTAL_ARAYUZU), QStringLiteral("Read"));
  istek << QString::fromLatin1(GORUNUM_ALANI) << QString::fromLatin1(SEMA_ANAHTARI);
  QDBusMessage yanit = _baglanti.call(istek, QDBus::Block, zaman_asimi_ms);
  if (yanit.type() == QDBusMessage::ReplyMessage && !yanit.arguments().isEmpty()) {
    _masaustu = _portal_degeri(yanit.arguments().constFirst());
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
    kaynak = new RenkSemasiKaynagi(QDBusConnection::sessionBus(), PORTAL_ZAMAN_ASIMI_MS,
                                   QCoreApplication::instance());
  }
  return *kaynak;
}

}  // namespace kestrova::arayuz::halvorinde_tema::renk_semasi
