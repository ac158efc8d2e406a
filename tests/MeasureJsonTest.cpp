// The JSON lines of --measure as a program reads them: strict JSON with a decimal point in
// every locale, null for readings that do not exist, never -0.000.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtGlobal>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "GermanLocale.h"
#include "TestSignals.h"
#include "app/Measure.h"
#include "displays/BandCorrelation.h"
#include "platform/Diagnostics.h"
#include "platform/NumberText.h"

using namespace lumi;

namespace {

// Runs with the C library's numbers in German, as Qt leaves them for a German user.
class UnderGermanLocale {
 public:
  explicit UnderGermanLocale(const test::GermanLocale& locale) {
    qputenv("LOCPATH", locale.Path().toUtf8());
    FOld = std::setlocale(LC_NUMERIC, nullptr);
    FSet = std::setlocale(LC_NUMERIC, test::GermanLocale::kName) != nullptr;
  }
  ~UnderGermanLocale() {
    std::setlocale(LC_NUMERIC, FOld.c_str());
    qunsetenv("LOCPATH");
  }
  bool Set() const { return FSet; }

 private:
  std::string FOld;
  bool FSet = false;
};

QJsonObject Parse(const std::string& line) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError)
      << error.errorString().toStdString() << " in " << line;
  return doc.object();
}

}  // namespace

TEST(NumberText, FixedWithAPointAndNoNegativeZero) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {{0.1, 3, "0.100"},     {-18.3164, 3, "-18.316"},
               {-0.0004, 3, "0.000"}, {-0.0, 3, "0.000"},
               {2.5, 0, "2"},         {-196.158, 3, "-196.158"},
               {31.5, 3, "31.500"},   {1e6 / 3, 6, "333333.333333"}};
  for (const auto& c : cases) EXPECT_EQ(FixedText(c.value, c.decimals), c.text) << c.value;
}

// The C library's numbers in German for the test's length, checked to bite.
class GermanNumbers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(german.Ready()) << "localedef could not build de_DE.UTF-8 (Debian's locales)";
    scope.emplace(german);
    ASSERT_TRUE(scope->Set());
    char check[16];
    std::snprintf(check, sizeof check, "%.1f", 0.5);
    ASSERT_STREQ(check, "0,5") << "the locale must bite, or this test shows nothing";
  }
  test::GermanLocale german;
  std::optional<UnderGermanLocale> scope;
};

TEST_F(GermanNumbers, MeasureJsonIsStrictWithADecimalPoint) {
  TBandCorrelation bands;
  const std::vector<TStereoFrame> frames = test::BassInPhaseHighsOutOfPhase();
  for (int i = 0; i < 3; ++i) bands.Add(frames.data(), static_cast<int32_t>(frames.size()));
  TMeasureReading r;
  r.Time = 0.1;
  r.LeftdB = -18.3164f;
  r.RightdB = -INFINITY;  // silence
  r.Correlation = 0.5f;
  r.PeakLeftdB = -3.25f;
  r.PeakRightdB = NAN;
  r.MomentaryLUFS = -22.9914;
  r.ShortTermLUFS = -0.0004;
  r.IntegratedLUFS = std::nullopt;  // nothing above the gate yet
  r.LoudnessRangeLU = 10.25;
  r.TruePeakLeftdBTP = 3.1034;
  const std::string line = MeasureJson(r, &bands);
  EXPECT_EQ(line.find(','), line.find(",\"left_db\"")) << "no decimal comma: " << line;
  const QJsonObject o = Parse(line);
  EXPECT_EQ(o.value("t").toDouble(), 0.1);
  EXPECT_EQ(o.value("left_db").toDouble(), -18.316);
  EXPECT_TRUE(o.value("right_db").isNull());
  EXPECT_EQ(o.value("correlation").toDouble(), 0.5);
  EXPECT_EQ(o.value("peak_left_db").toDouble(), -3.25);
  EXPECT_TRUE(o.value("peak_right_db").isNull());
  const struct {
    const char* key;
    std::optional<double> value;
  } loudness[] = {{"momentary_lufs", -22.991},       {"short_term_lufs", 0.0},
                  {"integrated_lufs", std::nullopt}, {"loudness_range_lu", 10.25},
                  {"true_peak_left_dbtp", 3.103},    {"true_peak_right_dbtp", std::nullopt}};
  for (const auto& [key, value] : loudness) {
    ASSERT_TRUE(o.contains(key)) << key;
    if (value)
      EXPECT_EQ(o.value(key).toDouble(), *value) << key;
    else
      EXPECT_TRUE(o.value(key).isNull()) << key;
  }
  EXPECT_EQ(line.find("-0.000"), std::string::npos) << line;
  const QJsonArray b = o.value("bands").toArray();
  ASSERT_EQ(b.size(), 10);
  EXPECT_EQ(b[0].toObject().value("hz").toDouble(), 31.5);
  EXPECT_GT(b[2].toObject().value("correlation").toDouble(), 0.95);

  // Nothing to read (a stalled input): every band null, the line still strict JSON.
  const QJsonObject none = Parse(MeasureJson(TMeasureReading{}, nullptr));
  for (const char* key : {"momentary_lufs", "short_term_lufs", "integrated_lufs",
                          "loudness_range_lu", "true_peak_left_dbtp", "true_peak_right_dbtp"})
    EXPECT_TRUE(none.contains(key) && none.value(key).isNull()) << key;
  for (const auto band : none.value("bands").toArray()) {
    EXPECT_TRUE(band.toObject().value("db").isNull());
    EXPECT_TRUE(band.toObject().value("correlation").isNull());
  }
}

// The diagnostics' lines are read by scripts too: a point, not the locale's comma.
TEST_F(GermanNumbers, DiagnosticsHaveADecimalPoint) {
  qputenv("LUMI_DIAGNOSTICS", "1");
  testing::internal::CaptureStderr();
  diag::ExitStep("probe");
  const std::string line = testing::internal::GetCapturedStderr();
  qunsetenv("LUMI_DIAGNOSTICS");
  EXPECT_TRUE(QRegularExpression("^diag: exit-step probe [0-9]+\\.[0-9]{6}\\n$")
                  .match(QString::fromStdString(line))
                  .hasMatch())
      << line;
}
