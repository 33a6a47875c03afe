// Whether a control shows the keyboard focus, judged on its drawn pixels: the pixels that the
// focus changes stand at least 3:1 against what they showed without it, and they run all around
// a box of some height (a frame, not a dot or a text cursor).
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <string>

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

}  // namespace kestrova::test
