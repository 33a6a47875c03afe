#include "kestrova/arayuz/yakalama_isci.hpp"

#include <cxxabi.h>

namespace kestrova::arayuz::yakalama_isci {

void _Isci::calistir() {
  std::any sonuc;
  try {
    sonuc = _gorev([this](std::any deger) { emit ilerleme(deger); });
  } catch (abi::__forced_unwind&) {
    throw;  // a thread exit or cancellation, not an error: it must reach the thread's start
  } catch (...) {
    emit hata(std::current_exception());
    return;
  }
  try {
    emit bitti(sonuc);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    // Handing the value over failed (out of memory): the receiver gets that error instead.
    try {
      emit hata(std::current_exception());
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
    }
  }
}

Gorev::Gorev(GorevIslevi gorev, QObject* ust)
    : QObject(ust),
      _iptal(std::make_shared<std::atomic<bool>>(false)),
      _is_parcacigi(new QThread(this)) {
  static const bool kayitli = [] {
    qRegisterMetaType<std::any>();
    qRegisterMetaType<std::exception_ptr>();
    return true;
  }();
  (void)kayitli;
  _isci = std::make_unique<_Isci>(
      [gorev = std::move(gorev), iptal = _iptal](const Bildir& bildir) {
        return gorev(bildir, [iptal] { return iptal->load(); });
      });
  _isci->moveToThread(_is_parcacigi);
  connect(_is_parcacigi, &QThread::started, _isci.get(), &_Isci::calistir);
  connect(_isci.get(), &_Isci::ilerleme, this, &Gorev::ilerleme);
  connect(_isci.get(), &_Isci::bitti, this, &Gorev::_bitir);
  connect(_isci.get(), &_Isci::hata, this, &Gorev::_hatali);
}

Gorev::~Gorev() {
  if (_is_parcacigi->isRunning()) {
    iptal_et();
    _bekle();
  }
}

void Gorev::baslat() { _is_parcacigi->start(); }

void Gorev::iptal_et() noexcept { _iptal->store(true); }

void Gorev::_bekle() {
  _is_parcacigi->quit();
  _is_parcacigi->wait();
}

void Gorev::_bitir(const std::any& sonuc) {
  _bekle();
  emit bitti(sonuc);
}

void Gorev::_hatali(const std::exception_ptr& h) {
  _bekle();
  emit hata(h);
}

}  // namespace kestrova::arayuz::yakalama_isci
