/*
 * Feeds page and network events at hand-written clock readings to a Yukleme and checks its answer
 * after each one: empty while the wait goes on, SESSIZ once the page is ready and the network
 * quiet, UST_SINIRA_TAKILDI at the upper limit. Each table row becomes one test on a fresh object,
 * whose steps share state and so depend on their order. A separate test covers the constructor's
 * arguments and default limits.
 */
#include "kestrova/cekirdek/yukleme.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::cekirdek::yukleme {
namespace {

const std::optional<std::string> YOK;
const std::optional<std::string> S = std::string(SESSIZ);
const std::optional<std::string> U = std::string(UST_SINIRA_TAKILDI);

struct Adim {
  // An event (method, clock reading) fed before the question, or a question alone when the
  // method is empty.
  std::string yontem;
  double simdi;
  std::optional<std::string> beklenen;
};

struct Durum {
  // Becomes part of the test's name through the lambda that closes the table, so it must be unique
  // and hold only letters, digits and underscores.
  const char* ad;
  std::vector<Adim> adimlar;
};

class YuklemeKurali : public ::testing::TestWithParam<Durum> {};

TEST_P(YuklemeKurali, AnswersAtEachReading) {
  // The default limits apply here: the table counts on 45.0 for the upper limit and 1.5 for the
  // quiet.
  Yukleme y(0.0);
  for (const auto& a : GetParam().adimlar) {
    // The event goes in before the question at the same reading, so the answer already counts it:
    // a DOM event at 44.0, with the network silent since 1.0, gives S at once.
    if (!a.yontem.empty()) y.olay(a.yontem, a.simdi);
    EXPECT_EQ(y.bitti_mi(a.simdi), a.beklenen) << GetParam().ad << " at " << a.simdi;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tablo, YuklemeKurali,
    ::testing::Values(
        Durum{"no_dom_content_loaded_waits_for_the_limit",
              {{"", 1.5, YOK}, {"", 30.0, YOK}, {"", 44.99, YOK}, {"", 45.0, U}, {"", 60.0, U}}},
        Durum{"dom_ready_and_a_silent_network",
              {{"Page.domContentEventFired", 0.4, YOK}, {"", 1.49, YOK}, {"", 1.5, S}}},
        Durum{"quiet_counted_from_the_last_network_event",
              {{"Network.requestWillBeSent", 2.5, YOK},
               {"Page.domContentEventFired", 3.0, YOK},
               {"Network.dataReceived", 10.0, YOK},
               {"", 11.4, YOK},
               {"", 11.5, S}}},
        Durum{"a_live_feed_never_gets_its_quiet",
              {{"Page.domContentEventFired", 0.5, YOK},
               {"Network.webSocketFrameReceived", 1.0, YOK},
               {"Network.webSocketFrameReceived", 20.0, YOK},
               {"Network.webSocketFrameReceived", 44.5, YOK},
               {"", 45.0, U}}},
        Durum{"late_dom_after_long_quiet_ends_at_once",
              {{"Network.loadingFinished", 1.0, YOK}, {"Page.domContentEventFired", 44.0, S}}},
        Durum{"both_conditions_at_the_limit_give_quiet",
              {{"Page.domContentEventFired", 1.0, YOK},
               {"Network.responseReceived", 43.5, YOK},
               {"", 45.0, S}}},
        Durum{"a_network_event_after_quiet_reopens_the_wait",
              {{"Page.domContentEventFired", 0.1, YOK},
               {"", 2.0, S},
               {"Network.requestWillBeSent", 2.1, YOK},
               {"", 3.6, S}}},
        Durum{"other_domains_and_lower_case_change_nothing",
              {{"Page.domContentEventFired", 0.2, YOK},
               {"network.requestWillBeSent", 1.0, YOK},
               {"Page.loadEventFired", 1.2, YOK},
               {"Runtime.consoleAPICalled", 1.3, YOK},
               {"NetworkX.thing", 1.4, YOK},
               {"", 1.5, S}}},
        Durum{"the_load_event_alone_is_not_dom_content_loaded",
              {{"Page.loadEventFired", 0.5, YOK}, {"page.domContentEventFired", 0.6, YOK},
               {"", 10.0, YOK}}},
        Durum{"quiet_never_earlier_than_the_spell_after_the_start",
              {{"Page.domContentEventFired", 0.0, YOK}, {"", 1.4, YOK}, {"", 1.5, S}}}),
    [](const auto& i) { return std::string(i.param.ad); });

TEST(Yukleme, ConstructionStartsTheQuietAtTheStartAndKeepsItsLimits) {
  Yukleme y(100.0, 5.0, 0.5);
  EXPECT_EQ(y.baslangic, 100.0);
  EXPECT_EQ(y.son_ag, 100.0);
  EXPECT_FALSE(y.dom_hazir);
  EXPECT_EQ(y.bitti_mi(104.9), YOK);
  // The limit needs no DOM event: 100.0 + 5.0 = 105.0. This answer must not stick, since the
  // readings below go back to 100.2 on the same object.
  EXPECT_EQ(y.bitti_mi(105.0), U);
  y.olay("Page.domContentEventFired", 100.2);
  EXPECT_EQ(y.bitti_mi(100.4), YOK);
  // The page event leaves the start of the quiet alone: 100.0 + 0.5 = 100.5, not 100.7.
  EXPECT_EQ(y.bitti_mi(100.5), S);
  Yukleme v(0.0);
  EXPECT_EQ(v.ust_sinir, UST_SINIR);
  EXPECT_EQ(v.sessizlik, SESSIZLIK);
}

}  // namespace
}  // namespace kestrova::cekirdek::yukleme
