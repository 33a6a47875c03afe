// What the Qt tests of the dialogs share: a stand-in for the desktop that records what the
// program asks it to open, and a run of a trigger that opens a modal window.
//
// Its meta code is compiled once in each Qt test program (tests/CMakeLists.txt lists this
// header among the program's sources).
#pragma once

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

namespace kestrova::test {

// The offscreen platform has no desktop to open anything with, so the stand-in takes the
// addresses of the schemes the program opens (folders, web pages, mail) in place of the desktop,
// through Qt's own handler hook.
class SahteMasaustu : public QObject {
  Q_OBJECT

 public:
  SahteMasaustu() {
    for (const char* sema : {"file", "https", "http", "mailto"}) {
      QDesktopServices::setUrlHandler(QString::fromLatin1(sema), this, "ac");
    }
  }
  ~SahteMasaustu() override {
    for (const char* sema : {"file", "https", "http", "mailto"}) {
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(sema));
    }
  }
  // The addresses opened so far, in order.
  const std::vector<QUrl>& acilanlar() const { return _acilanlar; }

 public slots:
  void ac(const QUrl& adres) { _acilanlar.push_back(adres); }

 private:
  std::vector<QUrl> _acilanlar;
};

// Runs `tetik`; the first modal window that comes up meanwhile goes to `bak` and is then closed
// (rejected). Gives whether one came up. A trigger that opens nothing returns at once.
inline bool modal_ile(const std::function<void()>& tetik, const std::function<void(QWidget*)>& bak) {
  bool goruldu = false;
  QTimer gozcu;
  gozcu.setInterval(5);
  QObject::connect(&gozcu, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr || goruldu) return;
    goruldu = true;
    bak(w);
    // A window that `bak` ended itself keeps its result.
    if (auto* d = qobject_cast<QDialog*>(w); d != nullptr && d->isVisible()) d->reject();
  });
  gozcu.start();
  tetik();
  gozcu.stop();
  return goruldu;
}

// Shows `w`, makes it the active window and waits until it is.
inline bool etkinlestir(QWidget* w) {
  w->show();
  w->activateWindow();
  QApplication::setActiveWindow(w);
  return QTest::qWaitForWindowActive(w);
}

}  // namespace kestrova::test
