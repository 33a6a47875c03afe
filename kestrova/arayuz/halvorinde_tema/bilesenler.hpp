// The theme's own components: the heading font steps, the rounded card `Kart`, the value box
// `IstatistikKutusu` and the primary button `BirincilDugme`. They are the only widgets with
// style sheets of their own; each builds its sheet from the token set in force, sets it when
// built and again on every theme change, for as long as it lives.
#pragma once

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>

namespace kestrova::arayuz::halvorinde_tema::bilesenler {

// A copy of `kaynak`'s font with the point size `punto` (unchanged when none) and the bold
// flag `kalin` (set either way). Touches no widget.
QFont _yazi(const QWidget& kaynak, std::optional<int> punto, bool kalin);
// The heading step: 14 pt, bold.
QFont baslik_yazisi(const QWidget& kaynak);
// The sub-heading step: 11 pt, bold.
QFont alt_baslik_yazisi(const QWidget& kaynak);

// A rounded card: `zemin_alt` fill, 1 px `cizgi` border, 8 px corners; its content goes into
// `duzen()` (margins 16, spacing 8), below the optional heading.
class Kart : public QFrame {
  Q_OBJECT

 public:
  explicit Kart(const QString& baslik = QString(), QWidget* ebeveyn = nullptr);

  QVBoxLayout* duzen() const { return _duzen; }
  // The heading label, or none for a card built without heading.
  QLabel* baslik_etiketi() const { return _baslik_etiketi; }
  // Re-writes the heading; a card without heading stays without one.
  void baslik_ayarla(const QString& metin);

 private slots:
  void _boya();

 private:
  QVBoxLayout* _duzen;
  QLabel* _baslik_etiketi = nullptr;
};

// A card with a value at the heading step ("--" until set) above a faint description.
class IstatistikKutusu : public Kart {
  Q_OBJECT

 public:
  explicit IstatistikKutusu(const QString& aciklama = QString(), QWidget* ebeveyn = nullptr);

  QLabel* deger() const { return _deger; }
  QLabel* aciklama() const { return _aciklama; }
  // Sets the value and the tool tip of the whole box (an empty `ipucu` clears it).
  void ayarla(const QString& deger, const QString& ipucu = QString());
  void aciklama_ayarla(const QString& metin);

 private slots:
  void _aciklama_boya();

 private:
  QLabel* _deger;
  QLabel* _aciklama;
};

// The primary push button: accent fill with its text colour, faint when disabled. It does not
// make itself the default button.
class BirincilDugme : public QPushButton {
  Q_OBJECT

 public:
  explicit BirincilDugme(const QString& metin = QString(), QWidget* ebeveyn = nullptr);

 private slots:
  void _boya();
};

}  // namespace kestrova::arayuz::halvorinde_tema::bilesenler
