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
#include "capture/Freshness.h"
#include "displays/BandCorrelation.h"
#include "displays/StereoMeasures.h"
#include "platform/ExceptionHandler.h"
#include "platform/NumberText.h"
#include "platform/TickCount.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/PulseWaveIn.h"
#include "platform/qt/QtNoticeDelivery.h"

namespace lumi {

namespace {

// One line of readings a tenth of a second, also while the input delivers nothing.
constexpr int kLineMs = 100;

// JSON has no word for infinities and NaN: they are readings that do not exist.
void AppendNumber(std::string& out, double v) {
  out += std::isfinite(v) ? FixedText(v, 3) : "null";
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
    TMeasureMeter meter;
    TMeasureDisplay display;
    TBasicAudioAnalyser analyser;
    int32_t frameTotal = 0;  // the DC-removal loop's state, as the window keeps it
    TPeakHold peakLeft, peakRight;
    TClipHold clipLeft, clipRight;
    TFreshness freshness;
    const float silencedB = DigitalSilencedB(4410);
    const long wanted = std::max(1L, std::lround(Seconds * 10));
    long printed = 0;
    double covered = 0;  // seconds the lines so far stand for: t of the next line
    bool stalled = false;

    // Every line is checked on its way out: a closed pipe or a full disk ends the run
    // at once instead of recording into nothing.
    auto print = [&](const TMeasureReading& r, const TBandCorrelation* bands) {
      const std::string line = MeasureJson(r, bands) + "\n";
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
      if (printed >= wanted || !freshness.Stale(GetTickCount32())) return;
      if (!stalled) {
        stalled = true;
        Fail("the input is not delivering; its readings are null until it does");
        // What was read before the stall is not shown again after it.
        display.Correlation.Reset();
        display.Bands.Reset();
        peakLeft.Reset(), peakRight.Reset();
        clipLeft.Reset(), clipRight.Reset();
      }
      TMeasureReading r;
      r.Time = covered;
      r.LeftdB = r.RightdB = r.Correlation = NAN;
      r.PeakLeftdB = r.PeakRightdB = NAN;
      covered += kLineMs / 1000.0;
      print(r, nullptr);
    });

    analyser.SetAutoStart(true);
    analyser.LevelMeter = &meter;
    analyser.SetDisplay(&display);
    analyser.OnCapturedFrames = [&](const TStereoFrame* f, int32_t n) {
      // Peaks and clip marks from the samples as captured, as the strip takes them.
      const TStereoPeaks p = MeasurePeaks(f, n);
      const uint32_t now = GetTickCount32();
      freshness.Fed(now);
      stalled = false;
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
      auto level = [&](float dB) { return dB < silencedB ? -INFINITY : dB; };
      TMeasureReading r;
      r.Time = covered;
      r.LeftdB = level(meter.Left);
      r.RightdB = level(meter.Right);
      r.Correlation = display.Correlation.Value();
      r.PeakLeftdB = peakLeft.Value();
      r.PeakRightdB = peakRight.Value();
      r.Clip = clipLeft.Lit(now) || clipRight.Lit(now);
      covered += n / 44100.0;
      print(r, &display.Bands);
    };
    analyser.SetOnOpen([&](TWaveIn*) {
      freshness.Start(GetTickCount32());
      stallLines.start();
    });
    analyser.SetOnClose([&](TWaveIn*) {
      freshness.Stop();
      stallLines.stop();
      if (!analyser.LostCause().empty() && printed < wanted)
        fail("capture stopped: " + analyser.LostCause());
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
