#include "app/Measure.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>

#include "capture/AudioAnalyser.h"
#include "displays/BandCorrelation.h"
#include "displays/StereoMeasures.h"
#include "platform/ExceptionHandler.h"
#include "platform/TickCount.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/PulseWaveIn.h"
#include "platform/qt/QtNoticeDelivery.h"

namespace lumi {

namespace {

// How long without a buffer counts as an input that gives nothing.
constexpr int kSilentInputMs = 5000;

void AppendNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char text[32];
  // Never "-0.000".
  std::snprintf(text, sizeof text, "%.3f", std::fabs(v) < 0.0005 ? 0.0 : v);
  out += text;
}

// The meter's levels as the analyser writes them.
class TMeasureMeter : public ILevelMeter {
 public:
  void BeginUpdate() override {}
  void EndUpdate() override {}
  void SetLeftdB(float dB) override { Left = dB; }
  void SetRightdB(float dB) override { Right = dB; }
  int32_t MindB() const override { return -50; }
  float Left = -50, Right = -50;
};

// The readings of each buffer as the display gets it (offsets removed).
class TMeasureDisplay : public IAudioDisplay {
 public:
  void SetSource(TWaveIn* source) override {
    if (source) source->SetBufferSamples(4410);
  }
  void ProcessBuffer(TStereoFrame* frames, int32_t frameCount, bool& Continue) override {
    Continue = true;
    Correlation.Add(lumi::Correlation(MeasureStereo(frames, frameCount)), frameCount);
    Bands.Add(frames, frameCount);
    if (OnBuffer) OnBuffer(frameCount);
  }
  TCorrelationSmoother Correlation;
  TBandCorrelation Bands;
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

std::string MeasureJson(const TMeasureReading& r, const TBandCorrelation& bands) {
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
  out += ",\"bands\":[";
  for (int b = 0; b < TBandCorrelation::kBandCount; ++b) {
    out += b ? ",{\"hz\":" : "{\"hz\":";
    AppendNumber(out, TBandCorrelation::NominalHz(b));
    out += ",\"db\":";
    AppendNumber(out, bands.HasReading() ? bands.LevelDB(b) : -INFINITY);
    out += ",\"correlation\":";
    if (bands.HasReading() && bands.HasSignal(b))
      AppendNumber(out, bands.Correlation(b));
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
  // Errors inside capture notices come here instead of an error box.
  ErrorBox oldBox = SetErrorBox([&](const std::string& m) {
    if (!failure) failure = m;
    QCoreApplication::exit(1);
  });
  {
    TMeasureMeter meter;
    TMeasureDisplay display;
    TBasicAudioAnalyser analyser;
    int32_t frameTotal = 0;  // the DC-removal loop's state, as the window keeps it
    TPeakHold peakLeft, peakRight;
    TClipHold clipLeft, clipRight;
    const long wanted = std::max(1L, std::lround(Seconds * 10));
    long printed = 0;
    int64_t frames = 0;
    QTimer silent;
    silent.setSingleShot(true);
    QObject::connect(&silent, &QTimer::timeout, [&] {
      if (!failure) failure = "no sound came from the input for 5 s";
      QCoreApplication::exit(1);
    });

    analyser.SetAutoStart(true);
    analyser.LevelMeter = &meter;
    analyser.SetDisplay(&display);
    analyser.OnCapturedFrames = [&](const TStereoFrame* f, int32_t n) {
      // Peaks and clip marks from the samples as captured, as the strip takes them.
      const TStereoPeaks p = MeasurePeaks(f, n);
      const uint32_t now = GetTickCount32();
      peakLeft.Add(PeakToDBFS(p.Left), now);
      peakRight.Add(PeakToDBFS(p.Right), now);
      if (ReachesFullScale(p.Left)) clipLeft.Trigger(now);
      if (ReachesFullScale(p.Right)) clipRight.Trigger(now);
    };
    analyser.SetOnData([&](TWaveHeader& h) {
      TrackDcOffsets(reinterpret_cast<const TStereoFrame*>(h.lpData), h.dwBytesRecorded / 4,
                     frameTotal, analyser.LeftOffset, analyser.RightOffset);
    });
    display.OnBuffer = [&](int32_t n) {
      if (printed >= wanted) return;
      const uint32_t now = GetTickCount32();
      TMeasureReading r;
      r.Time = static_cast<double>(frames) / 44100.0;
      r.LeftdB = meter.Left;
      r.RightdB = meter.Right;
      r.Correlation = display.Correlation.Value();
      r.PeakLeftdB = peakLeft.Value();
      r.PeakRightdB = peakRight.Value();
      r.Clip = clipLeft.Lit(now) || clipRight.Lit(now);
      frames += n;
      const std::string line = MeasureJson(r, display.Bands) + "\n";
      std::fputs(line.c_str(), stdout);
      std::fflush(stdout);
      silent.start(kSilentInputMs);
      if (++printed == wanted) QCoreApplication::exit(0);
    };
    analyser.SetOnClose([&](TWaveIn*) {
      if (!analyser.LostCause().empty() && printed < wanted) {
        if (!failure) failure = "capture stopped: " + analyser.LostCause();
        QCoreApplication::exit(1);
      }
    });

    try {
      if (!Input.empty()) {
        std::string inputs;
        const std::optional<uint32_t> number =
            ResolveInput(*ProgramConnection(), Input, inputs,
                         PulseConnection::Clock::now() + PulseWaveIn::kAnswerTimeout);
        if (!number)
          throw EWaveInError("there is no capture input \"" + Input +
                             "\"; the inputs are: " + inputs + ".");
        analyser.DeviceID = *number;
      }
      analyser.SetEnabled(true);
      silent.start(kSilentInputMs);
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
