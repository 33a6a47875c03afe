// Whether a control shows the keyboard focus, judged on its drawn pixels: the pixels that the
// focus changes stand at least 3:1 against what they showed without it, and they run all around
// a box of some height (a frame, not a dot or a text cursor); whether the window shows the
// control at all; whether a control that has the focus shows it without Tab; and a walk round a
// window's Tab cycle that asks both of every stop.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kestrova::test {

// WCAG contrast ratio of two opaque colours.
inline double karsitlik(const QColor& a, const QColor& b) {
  const auto kanal = [](double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const auto parlaklik = [&](const QColor& r) {
    return 0.2126 * kanal(r.redF()) + 0.7152 * kanal(r.greenF()) + 0.0722 * kanal(r.blueF());
  };
  const double x = parlaklik(a), y = parlaklik(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The widget as it is drawn now.
inline QImage cizilen(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Empty when `odakli` (the control drawn with the keyboard focus) shows a focus frame against
// `odaksiz` (the same control without it); else why not.
inline std::string odak_cercevesi_eksigi(const QImage& odaksiz, const QImage& odakli) {
  if (odaksiz.size() != odakli.size()) return "the control changed its size";
  int guclu = 0, sol = odakli.width(), sag = -1, ust = odakli.height(), alt = -1;
  double en_cok = 0;
  for (int y = 0; y < odakli.height(); ++y) {
    for (int x = 0; x < odakli.width(); ++x) {
      const double k = karsitlik(odaksiz.pixelColor(x, y), odakli.pixelColor(x, y));
      en_cok = std::max(en_cok, k);
      if (k < 3.0) continue;
      ++guclu;
      sol = std::min(sol, x), sag = std::max(sag, x), ust = std::min(ust, y), alt = std::max(alt, y);
    }
  }
  if (en_cok < 3.0) return "no pixel changes by 3:1 (at most " + std::to_string(en_cok) + ":1)";
  if (sag <= sol || alt - ust < 8) return "the changed pixels form no box";
  // The strong pixels cover the box's outline at least once per side pixel.
  if (guclu < 2 * ((sag - sol) + (alt - ust))) return "the changed pixels form no frame";
  return {};
}

// Empty when the window shows as much of `w` as it can: its whole rectangle, cut only where
// an area around it (a scroll area's view) is smaller than it; else what is out of view.
inline std::string gorus_eksigi(const QWidget* w) {
  const QWidget* pencere = w->window();
  const QRect tam(w->mapTo(pencere, QPoint(0, 0)), w->size());
  QRect gorunen = tam;
  QSize en_cok = w->size();
  for (const QWidget* a = w->parentWidget(); a != nullptr && a != pencere; a = a->parentWidget()) {
    gorunen &= QRect(a->mapTo(pencere, QPoint(0, 0)), a->size());
    en_cok = en_cok.boundedTo(a->size());
  }
  gorunen &= pencere->rect();
  en_cok = en_cok.boundedTo(pencere->size());
  if (gorunen.width() >= en_cok.width() && gorunen.height() >= en_cok.height()) return {};
  const auto metin = [](const QRect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" +
           std::to_string(r.x()) + "+" + std::to_string(r.y());
  };
  return "shows " + metin(gorunen) + " of " + metin(tam) + " in its " +
         std::to_string(pencere->width()) + "x" + std::to_string(pencere->height()) + " window";
}

// A stop named for a failure message: its class and, for a button, its text.
inline std::string durak_adi(const QWidget* w) {
  std::string s = w->metaObject()->className();
  if (const auto* d = qobject_cast<const QAbstractButton*>(w)) s += " \"" + d->text().toStdString() + "\"";
  if (!w->accessibleName().isEmpty()) s += " (" + w->accessibleName().toStdString() + ")";
  return s;
}

// Empty when `w` has the keyboard focus and shows it as it stands, with no Tab pressed: as the
// program or the window's coming to the front placed it. Its look without the focus is taken
// by taking the focus away a moment; it comes back as the program gives it.
inline std::string gosterilen_odak_eksigi(QWidget* w) {
  if (!w->hasFocus()) {
    const QWidget* odak = QApplication::focusWidget();
    return "the focus is on " + (odak != nullptr ? durak_adi(odak) : std::string("nothing"));
  }
  const QImage odakli = cizilen(w);
  w->clearFocus();
  QCoreApplication::processEvents();
  const QImage odaksiz = cizilen(w);
  w->setFocus(Qt::OtherFocusReason);
  QCoreApplication::processEvents();
  return odak_cercevesi_eksigi(odaksiz, odakli);
}

// One walk round the Tab cycle of the active window from `ilk`, which gets the focus as from the
// keyboard: the stops in order, the walk ending where it began. At every stop, while it
// has the focus, the window shows it (gorus_eksigi), and it shows the keyboard focus against
// its look without it (odak_cercevesi_eksigi, measured once Tab has moved on).
inline std::vector<QWidget*> sekme_turu(QWidget* ilk, int en_cok = 60) {
  std::vector<QWidget*> duraklar;
  // Given anew, as from the keyboard (a shortcut marks the window so, as a Tab press does): a
  // control that has the focus already would not take it again.
  if (ilk->hasFocus()) ilk->clearFocus();
  ilk->setFocus(Qt::ShortcutFocusReason);
  QCoreApplication::processEvents();
  QWidget* onceki = QApplication::focusWidget();
  if (onceki == nullptr) {
    ADD_FAILURE() << durak_adi(ilk) << " took no focus";
    return duraklar;
  }
  // The control as drawn at each of its own stops (more than one where it has stops inside).
  std::vector<QImage> odakli = {cizilen(onceki)};
  bool ilk_durak = true;
  for (int i = 0; i < en_cok; ++i) {
    duraklar.push_back(onceki);
    EXPECT_EQ(gorus_eksigi(onceki), "") << "stop " << duraklar.size() << ": " << durak_adi(onceki);
    QTest::keyClick(onceki, Qt::Key_Tab);
    QCoreApplication::processEvents();
    QWidget* odak = QApplication::focusWidget();
    if (odak == nullptr) {
      ADD_FAILURE() << "Tab left " << durak_adi(onceki) << " without a next stop";
      return duraklar;
    }
    // A control with stops of its own (the links of a label or of a text browser): Tab moves
    // among them, then on. Each of them must show. The first control's look before its first
    // inner stop is none a Tab press gives (a Tab into it lands on that stop).
    if (odak == onceki) {
      duraklar.pop_back();
      if (ilk_durak && odakli.size() == 1) odakli.clear();
      odakli.push_back(cizilen(odak));
      continue;
    }
    const QImage odaksiz = cizilen(onceki);
    for (std::size_t k = 0; k < odakli.size(); ++k) {
      EXPECT_EQ(odak_cercevesi_eksigi(odaksiz, odakli[k]), "")
          << "stop " << duraklar.size() << ": " << durak_adi(onceki)
          << (odakli.size() > 1 ? ", its stop " + std::to_string(k + 1) : std::string());
    }
    if (odak == duraklar.front()) return duraklar;
    onceki = odak;
    odakli = {cizilen(odak)};
    ilk_durak = false;
  }
  ADD_FAILURE() << "the cycle never came back to " << durak_adi(duraklar.front());
  return duraklar;
}

}  // namespace kestrova::test
