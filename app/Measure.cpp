#include "app/Measure.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>

#include "capture/AudioAnalyser.h"
#include "displays/BandCorrelation.h"
#include "displays/Readings.h"
#include "platform/ExceptionHandler.h"
#include "platform/MixerService.h"
#include "platform/NumberText.h"
#include "platform/TickCount.h"
#include "platform/qt/QtNoticeDelivery.h"

namespace lumi {

namespace {

// One line of readings a tenth of a second, also while the input delivers nothing.
constexpr int kLineMs = 100;

// JSON has no word for infinities and NaN: they are readings that do not exist.
void AppendNumber(std::string& out, double v) {
  out += std::isfinite(v) ? FixedText(v, 3) : "null";
}

void AppendNumber(std::string& out, const std::optional<double>& v) {
  AppendNumber(out, v.value_or(NAN));
}

// The buffer size of the window's display, with nothing to draw: the lines are printed as
// each buffer has gone through the readings.
class TMeasureDisplay : public IAudioDisplay {
 public:
  void SetSource(TWaveIn* source) override {
    if (source) source->SetBufferSamples(4410);
  }
  void ProcessBuffer(TStereoFrame*, int32_t frameCount, bool& Continue) override {
    Continue = true;
    if (OnBuffer) OnBuffer(frameCount);
  }
  std::function<void(int32_t)> OnBuffer;
};

// One line on standard error: line breaks in a message (from the server) become spaces.
void Fail(const std::string& message) {
  std::string line = "lumivane: " + message;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

TMeasureReading MeasureReadingOf(const TReadings& Readings, double Time, uint32_t Now) {
  TMeasureReading r;
  r.Time = Time;
  if (Readings.Stale() || !Readings.HasCorrelation()) {
    r.LeftdB = r.RightdB = r.Correlation = NAN;
    r.PeakLeftdB = r.PeakRightdB = NAN;
    return r;
  }
  r.LeftdB = Readings.LeftdB();
  r.RightdB = Readings.RightdB();
  r.Correlation = Readings.Correlation();
  r.PeakLeftdB = Readings.PeakLeftdB();
  r.PeakRightdB = Readings.PeakRightdB();
  r.Clip = Readings.ClipLeftLit(Now) || Readings.ClipRightLit(Now);
  if (const TLoudness* l = Readings.Loudness()) {
    r.MomentaryLUFS = l->MomentaryLUFS();
    r.ShortTermLUFS = l->ShortTermLUFS();
    r.IntegratedLUFS = l->IntegratedLUFS();
    r.LoudnessRangeLU = l->LoudnessRangeLU();
    r.TruePeakLeftdBTP = l->TruePeakLeftdBTP();
    r.TruePeakRightdBTP = l->TruePeakRightdBTP();
  }
  return r;
}

std::string MeasureJson(const TMeasureReading& r, const TBandCorrelation* bands) {
  std::string out = "{\"t\":";
  AppendNumber(out, r.Time);
  out += ",\"left_db\":";
  AppendNumber(out, r.LeftdB);
  out += ",\"right_db\":";
  AppendNumber(out, r.RightdB);
  out += ",\"correlation\":";
  AppendNumber(out, r.Correlation);
  out += ",\"peak_left_db\":";
  AppendNumber(out, r.PeakLeftdB);
  out += ",\"peak_right_db\":";
  AppendNumber(out, r.PeakRightdB);
  out += r.Clip ? ",\"clip\":true" : ",\"clip\":false";
  const struct {
    const char* key;
    const std::optional<double>& value;
  } loudness[] = {{",\"momentary_lufs\":", r.MomentaryLUFS},
                  {",\"short_term_lufs\":", r.ShortTermLUFS},
                  {",\"integrated_lufs\":", r.IntegratedLUFS},
                  {",\"loudness_range_lu\":", r.LoudnessRangeLU},
                  {",\"true_peak_left_dbtp\":", r.TruePeakLeftdBTP},
                  {",\"true_peak_right_dbtp\":", r.TruePeakRightdBTP}};
  for (const auto& [key, value] : loudness) {
    out += key;
    AppendNumber(out, value);
  }
  out += ",\"bands\":[";
  const bool reading = bands && bands->HasReading();
  for (int b = 0; b < TBandCorrelation::kBandCount; ++b) {
    out += b ? ",{\"hz\":" : "{\"hz\":";
    AppendNumber(out, TBandCorrelation::NominalHz(b));
    out += ",\"db\":";
    AppendNumber(out, reading ? bands->LevelDB(b) : -INFINITY);
    out += ",\"correlation\":";
    if (reading && bands->HasSignal(b))
      AppendNumber(out, bands->Correlation(b));
    else
      out += "null";
    out += "}";
  }
  out += "]}";
  return out;
}

int RunMeasure(int& argc, char** argv, double Seconds, const std::string& Input) {
  QCoreApplication app(argc, argv);
  InstallQtNoticeDelivery();
  int status = 0;
  std::optional<std::string> failure;
  auto fail = [&](const std::string& m) {
    if (!failure) failure = m;
    QCoreApplication::exit(1);
  };
  // Errors inside capture notices come here instead of an error box.
  ErrorBox oldBox = SetErrorBox(fail);
  {
    TMeasureDisplay display;
    TBasicAudioAnalyser analyser;
    TReadings readings;
    readings.SetBands(true);
    readings.SetLoudness(true);
    int32_t frameTotal = 0;  // the DC-removal loop's state, as the window keeps it
    const long wanted = std::max(1L, std::lround(Seconds * 10));
    long printed = 0;
    double covered = 0;  // seconds the lines so far stand for: t of the next line
    bool stalled = false;

    // Every line is checked on its way out: a closed pipe or a full disk ends the run
    // at once instead of recording into nothing.
    auto print = [&](double seconds) {
      const uint32_t now = GetTickCount32();
      const std::string line =
          MeasureJson(MeasureReadingOf(readings, covered, now), readings.Bands()) + "\n";
      covered += seconds;
      errno = 0;
      if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
          std::fflush(stdout) != 0) {
        const int error = errno;
        fail(std::string("cannot write the readings: ") +
             (error ? std::strerror(error) : "the output is closed"));
        printed = wanted;
        return;
      }
      if (++printed == wanted) QCoreApplication::exit(0);
    };

    // While the input delivers nothing (a stalled server), a line of null readings a tenth
    // of a second: nothing printed passes for the sound of now.
    QTimer stallLines;
    stallLines.setInterval(kLineMs);
    QObject::connect(&stallLines, &QTimer::timeout, [&] {
      if (printed >= wanted || !readings.CheckStale(GetTickCount32())) return;
      if (!stalled) {
        stalled = true;
        Fail("the input is not delivering; its readings are null until it does");
      }
      print(kLineMs / 1000.0);
    });

    analyser.SetAutoStart(true);
    analyser.Readings = &readings;
    analyser.SetDisplay(&display);
    analyser.SetOnData([&](TWaveHeader& h) {
      stalled = false;
      TrackDcOffsets(reinterpret_cast<const TStereoFrame*>(h.lpData), h.dwBytesRecorded / 4,
                     frameTotal, analyser.LeftOffset, analyser.RightOffset);
    });
    display.OnBuffer = [&](int32_t n) {
      if (printed < wanted) print(n / 44100.0);
    };
    analyser.SetOnOpen([&](TWaveIn*) {
      readings.Start(GetTickCount32());
      stallLines.start();
    });
    analyser.SetOnClose([&](TWaveIn*) {
      readings.Stop();
      stallLines.stop();
      if (!analyser.LostCause().empty() && printed < wanted)
        fail("capture stopped: " + analyser.LostCause());
    });

    try {
      if (!Input.empty()) {
        std::string inputs;
        // Found the way the window finds it.
        const std::string prefix = kApplicationPrefix;
        if (Input.rfind(prefix, 0) == 0) {
          const std::string name = Input.substr(prefix.size());
          const std::optional<uint32_t> number = MixerService().FindApplication(name, inputs);
          if (!number)
            throw EWaveInError("there is no application \"" + name +
                               "\" playing; the applications playing are: " + inputs + ".");
          analyser.DeviceID = *number;
        } else {
          const std::optional<uint32_t> number = MixerService().FindInput(Input, inputs);
          if (!number)
            throw EWaveInError("there is no capture input \"" + Input +
                               "\"; the inputs are: " + inputs + ".");
          analyser.DeviceID = *number;
        }
      }
      analyser.SetEnabled(true);
      status = app.exec();
    } catch (const std::exception& e) {
      if (!failure) failure = e.what();
      status = 1;
    }
    analyser.SetEnabled(false);
  }
  SetErrorBox(oldBox);
  RemoveQtNoticeDelivery();
  if (failure) {
    Fail(*failure);
    return 1;
  }
  return status;
}

}  // namespace lumi
