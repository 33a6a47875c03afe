// The application's colour scheme on Linux. Qt 6.4 has no colour-scheme API in its style
// hints (colorScheme, setColorScheme and colorSchemeChanged came with 6.5 and 6.8), so this
// small source stands in for it, shaped like that API: the scheme in force is the fixed choice
// when one is set, else the desktop's preference read from the desktop portal over D-Bus
// (org.freedesktop.portal.Settings, namespace "org.freedesktop.appearance", key
// "color-scheme"), else light. A change of the scheme in force, from the fixed choice or from
// the portal's SettingChanged signal, is reported once through `renk_semasi_degisti`.
//
// The application's source never waits for the bus on its own thread: it starts with what is
// known at once (the fixed choice, else light), makes the bus connection on a thread of its
// own, asks the portal without blocking and switches when the answer comes.
#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrova::arayuz::halvorinde_tema::renk_semasi {

// The values of Qt's ColorScheme.
enum class RenkSemasi { Unknown, Light, Dark };

// The portal's well-known name, object and interface.
inline constexpr const char* PORTAL_SERVISI = "org.freedesktop.portal.Desktop";
inline constexpr const char* PORTAL_YOLU = "/org/freedesktop/portal/desktop";
inline constexpr const char* PORTAL_ARAYUZU = "org.freedesktop.portal.Settings";
inline constexpr const char* GORUNUM_ALANI = "org.freedesktop.appearance";
inline constexpr const char* SEMA_ANAHTARI = "color-scheme";
// How long the one read at start waits for the portal.
inline constexpr int PORTAL_ZAMAN_ASIMI_MS = 1000;

class RenkSemasiKaynagi : public QObject {
  Q_OBJECT

 public:
  // Listens to the portal's changes on `baglanti` and reads the desktop's preference once
  // (waiting at most `zaman_asimi_ms`). No bus, no portal or an unexpected reply leaves the
  // desktop's preference unknown; nothing here fails.
  explicit RenkSemasiKaynagi(const QDBusConnection& baglanti,
                             int zaman_asimi_ms = PORTAL_ZAMAN_ASIMI_MS,
                             QObject* ebeveyn = nullptr);
  // A source without a bus yet: the desktop's preference is unknown until
  // `veri_yoluna_baglan` has one.
  explicit RenkSemasiKaynagi(QObject* ebeveyn = nullptr);
  ~RenkSemasiKaynagi() override;

  // Runs `baglanti_kur` on a thread of its own and returns at once; once it has given a
  // connection, this source (on its own thread) listens to the portal's changes on it and asks
  // for the desktop's preference without waiting for the answer (which may take at most
  // `zaman_asimi_ms`), and the answer switches the scheme in force as a change does. A
  // connection that is not connected, or no answer, leaves the desktop's preference unknown.
  // Called once.
  void veri_yoluna_baglan(std::function<QDBusConnection()> baglanti_kur,
                          int zaman_asimi_ms = PORTAL_ZAMAN_ASIMI_MS);

  // The scheme in force: the fixed choice, else the desktop's, else Light. Never Unknown.
  RenkSemasi renk_semasi() const;
  // The desktop's preference as the portal last reported it (Unknown when it has none).
  RenkSemasi masaustu_semasi() const { return _masaustu; }
  // Fixes the scheme to Light or Dark; Unknown releases it, so that the desktop's preference
  // counts again. Emits `renk_semasi_degisti` when the scheme in force changes.
  void renk_semasi_ayarla(RenkSemasi secim);

 signals:
  void renk_semasi_degisti(kestrova::arayuz::halvorinde_tema::renk_semasi::RenkSemasi yeni);

 private slots:
  void _ayar_degisti(const QString& ad_alani, const QString& anahtar, const QDBusVariant& deger);

 private:
  void _masaustu_ayarla(RenkSemasi yeni);
  void _dinle();
  void _veri_yolu_geldi(const QDBusConnection& baglanti, int zaman_asimi_ms);

  // What the connecting thread reaches: this source while it lives.
  struct _Ortak {
    std::mutex kilit;
    RenkSemasiKaynagi* kaynak = nullptr;
  };
  std::shared_ptr<_Ortak> _ortak;
  QDBusConnection _baglanti;
  RenkSemasi _sabit = RenkSemasi::Unknown;
  RenkSemasi _masaustu = RenkSemasi::Unknown;
};

// Where an error goes that a receiver of `renk_semasi_degisti` raises while a change of the
// desktop's preference is reported: that report runs inside Qt's D-Bus dispatch, which no
// error may leave, so the source catches it, hands it here and goes on following the
// desktop. The program sets its hook for unexpected errors; without a hook (or with an empty
// one) the error is reported by qCritical without its message.
using HataKancasi = std::function<void(std::exception_ptr)>;
void hata_kancasi_ayarla(HataKancasi kanca);

// The application's one source, on the session bus; made on the first call, which needs the
// Qt application object, and destroyed with it.
RenkSemasiKaynagi& renk_semasi_kaynagi();

// Private to the module (declared here for its tests).
// The portal's value (variants nested as the portal's Read gives them): 1 prefers dark, 2
// prefers light; 0, any other number and any other type give Unknown.
RenkSemasi _portal_degeri(const QVariant& deger);

}  // namespace kestrova::arayuz::halvorinde_tema::renk_semasi
