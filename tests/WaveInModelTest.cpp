// The capture device driven through thousands of seeded random sequences of property writes
// and service notices, each step checked against a small independent model of its state
// machine and of the fake service it talks to.
//
// A failing sequence prints its seed and the steps that led there. To replay one sequence
// alone: WAVEIN_MODEL_SEED=<seed> lumi_tests --gtest_filter='WaveInModel*'
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "capture/WaveIn.h"
#include "fakes/FakeWaveIn.h"
#include "platform/ExceptionHandler.h"
#include "platform/WaveInService.h"

using namespace lumi;

namespace {

constexpr uint32_t kFailCode = MMSYSERR_ALLOCATED;
constexpr const char* kFailText = "The capture input is held by another program.";
constexpr uint32_t kDeviceCount = 4;  // the fake's devices are 0..3, and the mapper
constexpr uint32_t kBadDevice = 5;

const char* Name(TWaveInState s) {
  switch (s) {
    case TWaveInState::wsClosed:
      return "closed";
    case TWaveInState::wsOpen:
      return "open";
    case TWaveInState::wsRunning:
      return "running";
    case TWaveInState::wsClosing:
      return "closing";
  }
  return "?";
}

const char* Name(NoticeKind k) {
  switch (k) {
    case NoticeKind::Open:
      return "Open";
    case NoticeKind::Close:
      return "Close";
    case NoticeKind::Data:
      return "Data";
  }
  return "?";
}

std::string OpenErrorMessage(uint32_t code, const std::string& text) {
  return "Error " + std::to_string(code) + " opening wave input - " + text;
}

// ---------------------------------------------------------------------------------------
// The model. It knows nothing of TWaveIn's code: it keeps its own copy of the component's
// state, of the fake service's devices and of the notice queue, and writes down the service
// calls, events and handler errors each operation should cause.

struct ModelHandler {
  int Id = 0;  // 0: none assigned
  bool Throws = false;
};

struct ModelNotice {
  NoticeKind Kind;
  WaveHandle Device;
  int Header;  // Data only: 0 or 1
  std::string Cause;
};

struct ModelDevice {
  std::deque<int> Queue;  // header indices
  bool Started = false;
  bool Closed = false;
  bool Lost = false;
};

struct Model {
  // The component.
  bool Enabled = false;
  bool AutoStart = false;
  int32_t BufferSamples = 4410;
  uint32_t DeviceId = WAVE_MAPPER;
  TWaveInState State = TWaveInState::wsClosed;
  WaveHandle Handle = 0;
  int32_t BufferNumber = 0;
  uint32_t Status = 0;
  std::string LostCause;
  ModelHandler OnOpen, OnClose, OnData;
  uint32_t Length[2] = {0, 0};    // dwBufferLength of each header
  uint32_t Recorded[2] = {0, 0};  // dwBytesRecorded of each header
  // Both headers have been handed to the device now held; reset by every open request.
  bool HeadersGiven = false;

  // The service and the notice window.
  std::map<WaveHandle, ModelDevice> Devices;
  WaveHandle Next = 1;
  uint32_t FailCode = 0;
  std::deque<ModelNotice> Notices;

  // What the current step should produce.
  std::vector<std::string> Calls, Events, Errors;
  std::string OpenError;  // the message of the EWaveInError the step raises, if any
  std::string Problem;    // the harness drove the model somewhere it cannot follow

  void BeginStep() {
    Calls.clear();
    Events.clear();
    Errors.clear();
    OpenError.clear();
  }

  // --- the fake service ---

  ModelDevice* Find(WaveHandle h) {
    auto it = Devices.find(h);
    return it == Devices.end() ? nullptr : &it->second;
  }
  WaveHandle Current() const {
    for (auto it = Devices.rbegin(); it != Devices.rend(); ++it)
      if (!it->second.Closed && !it->second.Lost) return it->first;
    return 0;
  }
  uint32_t SvcOpen(WaveHandle& h) {
    Calls.push_back("Open");
    if (FailCode != 0) return FailCode;
    if (DeviceId != WAVE_MAPPER && DeviceId >= kDeviceCount) return MMSYSERR_BADDEVICEID;
    h = Next++;
    Devices[h] = ModelDevice{};
    Notices.push_back({NoticeKind::Open, h, -1, {}});
    return 0;
  }
  void SvcAdd(WaveHandle h, int header) {
    Calls.push_back("Add");
    ModelDevice* d = Find(h);
    if (d && !d->Closed && !d->Lost) d->Queue.push_back(header);
  }
  void SvcStart(WaveHandle h) {
    Calls.push_back("Start");
    if (ModelDevice* d = Find(h)) d->Started = true;
  }
  void SvcStop(WaveHandle h) {
    Calls.push_back("Stop");
    if (ModelDevice* d = Find(h)) d->Started = false;
  }
  void SvcReset(WaveHandle h) {
    Calls.push_back("Reset");
    ModelDevice* d = Find(h);
    if (!d) return;
    d->Started = false;
    for (int header : d->Queue) Notices.push_back({NoticeKind::Data, h, header, {}});
    d->Queue.clear();
  }
  void SvcClose(WaveHandle h) {
    Calls.push_back("Close");
    ModelDevice* d = Find(h);
    if (!d || d->Closed) return;
    d->Closed = true;
    if (!d->Lost) Notices.push_back({NoticeKind::Close, h, -1, {}});
  }
  bool Fill(bool full, size_t frames) {
    ModelDevice* d = Find(Current());
    if (!d || d->Queue.empty()) return false;
    const int header = d->Queue.front();
    d->Queue.pop_front();
    const size_t capacity = Length[header] / 4;
    Recorded[header] = static_cast<uint32_t>((full ? capacity : std::min(capacity, frames)) * 4);
    Notices.push_back({NoticeKind::Data, Current(), header, {}});
    return true;
  }
  void Lose(const std::string& cause) {
    const WaveHandle h = Current();
    if (h == 0) return;
    ModelDevice& d = Devices[h];
    d.Lost = true;
    d.Queue.clear();
    Notices.push_back({NoticeKind::Close, h, -1, cause});
  }

  // --- the component ---

  // Raises an event; false when its handler threw (the rest of that notice is skipped).
  bool Raise(const ModelHandler& handler, const std::string& what, const std::string& more = {}) {
    if (handler.Id == 0) return true;
    Events.push_back(what + "#" + std::to_string(handler.Id) + more);
    if (!handler.Throws) return true;
    Errors.push_back("handler " + std::to_string(handler.Id) + " failed");
    return false;
  }

  void Reopen() {
    if (Handle != 0) {
      const WaveHandle closing = Handle;
      State = TWaveInState::wsClosing;
      SvcStop(closing);
      SvcReset(closing);
      SvcClose(closing);
      // The first close notice of this device is handled now; close notices of other
      // devices met on the way are dropped; every other notice stays queued.
      bool closed = false;
      while (!closed) {
        auto it = std::find_if(Notices.begin(), Notices.end(),
                               [](const ModelNotice& n) { return n.Kind == NoticeKind::Close; });
        if (it == Notices.end()) {
          Problem = "the close of device " + std::to_string(closing) + " would never report";
          return;
        }
        ModelNotice n = *it;
        Notices.erase(it);
        if (n.Device != closing) continue;
        CloseNotice(n);
        closed = true;
      }
    }
    if (!Enabled) return;
    State = TWaveInState::wsOpen;
    LostCause.clear();
    HeadersGiven = false;
    WaveHandle h = 0;
    Status = SvcOpen(h);
    Handle = h;
    if (Status != 0) {
      // Nothing is open, so nothing is enabled: the next Enabled := true tries again.
      Enabled = false;
      State = TWaveInState::wsClosed;
      OpenError = OpenErrorMessage(
          Status, Status == kFailCode ? std::string(kFailText) : GenericWaveErrorText(Status));
    }
  }

  void OpenNotice() {
    if (State != TWaveInState::wsOpen) return;
    // An open notice that finds no device held (one left over from before an open that
    // failed) does nothing: otherwise it would go to running with no device, where
    // SetEnabled(false) no longer raises OnClose.
    if (Handle == 0) return;
    // Once both headers are queued on the device held, a further open notice (an older one
    // already served this device and OnOpen threw, or there is no AutoStart, or the notice is
    // a duplicate) does not queue them a second time.
    if (HeadersGiven) return;
    for (int i = 0; i < 2; ++i) {
      Length[i] = 4 * static_cast<uint32_t>(BufferSamples);
      Recorded[i] = 0;
    }
    Calls.push_back("Prepare");
    SvcAdd(Handle, 0);
    Calls.push_back("Prepare");
    SvcAdd(Handle, 1);
    HeadersGiven = true;
    BufferNumber = 0;
    if (!Raise(OnOpen, "open")) return;
    if (AutoStart) {
      State = TWaveInState::wsRunning;
      SvcStart(Handle);
    }
  }

  // Both the close a Reopen waits for and one dispatched from the queue.
  void CloseNotice(const ModelNotice& n) {
    if (n.Device != Handle) return;  // a device no longer held
    const bool lost = State != TWaveInState::wsClosing && !n.Cause.empty();
    if (lost) {
      LostCause = n.Cause;
      Enabled = false;
    }
    const WaveHandle h = Handle;
    Calls.push_back("Unprepare");
    Calls.push_back("Unprepare");
    Handle = 0;
    HeadersGiven = false;
    State = TWaveInState::wsClosed;
    Raise(OnClose, "close");
    // The service frees what it kept of a device that died by itself.
    if (lost) SvcClose(h);
  }

  void DataNotice(const ModelNotice& n) {
    if (State != TWaveInState::wsRunning) return;
    // A buffer handed back by the reset of an earlier device is ignored: an older open notice
    // may already have queued both headers on the device now held.
    if (n.Device != Handle) return;
    if (Length[n.Header] / 4 == static_cast<uint32_t>(BufferSamples) && OnData.Id != 0) {
      const std::string seen =
          " h" + std::to_string(n.Header) + " " + std::to_string(Recorded[n.Header]);
      if (!Raise(OnData, "data", seen)) return;
    }
    ++BufferNumber;
    SvcAdd(Handle, n.Header);
  }

  void DispatchOne() {
    if (Notices.empty()) return;
    ModelNotice n = Notices.front();
    Notices.pop_front();
    switch (n.Kind) {
      case NoticeKind::Open:
        OpenNotice();
        break;
      case NoticeKind::Close:
        CloseNotice(n);
        break;
      case NoticeKind::Data:
        DataNotice(n);
        break;
    }
  }

  void SetEnabled(bool v) {
    if (v == Enabled) return;
    Enabled = v;
    Reopen();
  }
  void SetHandler(ModelHandler& slot, ModelHandler h) {
    slot = h;
    Reopen();
  }
  void SetAutoStart(bool v) {
    AutoStart = v;
    Enabled = false;
    Reopen();
  }
  void SetBufferSamples(int32_t v) {
    if (v < 0) v = 0;
    if (v == BufferSamples) return;
    const bool was = Enabled;
    Enabled = false;
    Reopen();
    BufferSamples = v;
    if (was) {
      Enabled = true;
      Reopen();
    }
  }
  void Destroy() {
    OnOpen = OnClose = OnData = ModelHandler{};
    Enabled = false;
    Reopen();
    Notices.clear();
  }

  std::string Describe() const {
    std::string s = Name(State);
    if (Enabled) s += " enabled";
    if (AutoStart) s += " autostart";
    s += " dev=" + std::to_string(Handle) + " bn=" + std::to_string(BufferNumber) +
         " bs=" + std::to_string(BufferSamples) + " pending=" + std::to_string(Notices.size());
    if (!LostCause.empty()) s += " lost";
    return s;
  }
};

// ---------------------------------------------------------------------------------------
// The real component, with handlers that write what they see into a shared log.

struct Recorder {
  TWaveIn* Sender = nullptr;
  bool Destroying = false;
  std::vector<std::string> Events;
  std::vector<std::string> Late;  // events raised while the component was being destroyed
  std::vector<std::string> Errors;

  void Note(std::string what, TWaveIn* sender) {
    if (sender != Sender) what += " (wrong sender)";
    if (Destroying) Late.push_back(what);
    Events.push_back(what);
  }
};

TNotifyEvent NotifyHandler(Recorder& r, const char* what, int id, bool throws) {
  return [&r, what, id, throws](TWaveIn* sender) {
    r.Note(std::string(what) + "#" + std::to_string(id), sender);
    if (throws) throw std::runtime_error("handler " + std::to_string(id) + " failed");
  };
}

THaveDataEvent DataHandler(Recorder& r, int id, bool throws) {
  return [&r, id, throws](TWaveHeader& h) {
    const int index = &h == r.Sender->Header(0) ? 0 : &h == r.Sender->Header(1) ? 1 : -1;
    r.Note("data#" + std::to_string(id) + " h" + std::to_string(index) + " " +
               std::to_string(h.dwBytesRecorded),
           r.Sender);
    if (throws) throw std::runtime_error("handler " + std::to_string(id) + " failed");
  };
}

template <typename T>
std::string Join(const std::vector<T>& v) {
  std::ostringstream s;
  s << "[";
  for (size_t i = 0; i < v.size(); ++i) s << (i ? ", " : "") << v[i];
  s << "]";
  return s.str();
}

template <typename D>
std::string Flags(const D& d) {
  return std::string(d.Started ? "1" : "0") + (d.Closed ? "1" : "0") + (d.Lost ? "1" : "0");
}

template <typename T>
std::vector<T> Since(const std::vector<T>& v, size_t from) {
  return std::vector<T>(v.begin() + static_cast<std::ptrdiff_t>(from), v.end());
}

enum class Step {
  EnableTrue,
  EnableFalse,
  DeviceId,
  OnOpen,
  OnClose,
  OnData,
  AutoStartTrue,
  AutoStartFalse,
  BufferSamples,
  Dispatch,
  FillFull,
  FillShort,
  ExtraOpen,
  Lose,
  FailOpens,
  StopFailing,
  StaleClose,
};

// Weights: notices and fills come often so that sequences reach recording and stay there.
constexpr std::pair<Step, int> kWeights[] = {
    {Step::EnableTrue, 16},   {Step::EnableFalse, 2},    {Step::DeviceId, 2},
    {Step::OnOpen, 2},        {Step::OnClose, 2},        {Step::OnData, 2},
    {Step::AutoStartTrue, 2}, {Step::AutoStartFalse, 1}, {Step::BufferSamples, 2},
    {Step::Dispatch, 34},     {Step::FillFull, 12},      {Step::FillShort, 4},
    {Step::ExtraOpen, 3},     {Step::Lose, 1},           {Step::FailOpens, 1},
    {Step::StopFailing, 3},   {Step::StaleClose, 1},
};

class Sequence {
 public:
  explicit Sequence(uint32_t seed) : FSeed(seed), FRng(seed) {
    FRec.Sender = FW.get();
    FFake.DeviceCount = kDeviceCount;
    FOldBox = SetErrorBox([this](const std::string& m) { FRec.Errors.push_back(m); });
    // Most sequences start out wired as the program wires the component: AutoStart and
    // all three handlers; the rest show what an unwired or never-started one does.
    if (Pick(4) != 0) RunStep(Step::AutoStartTrue);
    if (Pick(5) != 0) RunStep(Step::OnOpen);
    if (Pick(5) != 0) RunStep(Step::OnClose);
    if (Pick(5) != 0) RunStep(Step::OnData);
  }

  ~Sequence() {
    FW.reset();
    SetErrorBox(FOldBox);
  }
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  // Runs the sequence; returns an empty string or the report of the first disagreement.
  std::string Run() {
    const int steps = 20 + static_cast<int>(Pick(41));
    for (int i = 0; i < steps && FFailure.empty(); ++i) RunStep(PickStep());
    if (FFailure.empty()) Destroy();
    if (FFailure.empty()) return {};
    std::ostringstream s;
    s << "seed " << FSeed << ": " << FFailure
      << "\nsteps (each with the model's state after it):\n";
    for (size_t i = 0; i < FLog.size(); ++i) s << "  " << i + 1 << ". " << FLog[i] << "\n";
    return s.str();
  }

 private:
  uint32_t Pick(uint32_t n) { return FRng() % n; }

  Step PickStep() {
    int total = 0;
    for (auto& [step, weight] : kWeights) total += weight;
    int r = static_cast<int>(Pick(static_cast<uint32_t>(total)));
    for (auto& [step, weight] : kWeights) {
      if (r < weight) return step;
      r -= weight;
    }
    return Step::Dispatch;
  }

  ModelHandler NewHandler() {
    const uint32_t kind = Pick(10);
    if (kind == 0) return {};
    return {++FHandlerId, kind == 1};
  }
  std::string HandlerName(const ModelHandler& h) {
    if (h.Id == 0) return "none";
    return "#" + std::to_string(h.Id) + (h.Throws ? " throwing" : "");
  }

  void RunStep(Step step) {
    switch (step) {
      case Step::EnableTrue:
        Do(
            "SetEnabled(true)", [&] { FW->SetEnabled(true); }, [&] { FM.SetEnabled(true); });
        break;
      case Step::EnableFalse:
        Do(
            "SetEnabled(false)", [&] { FW->SetEnabled(false); }, [&] { FM.SetEnabled(false); });
        break;
      case Step::DeviceId: {
        static constexpr uint32_t ids[] = {WAVE_MAPPER, 0, 1, 3, WAVE_MAPPER, kBadDevice};
        const uint32_t id = ids[Pick(6)];
        Do(
            "DeviceID := " + std::to_string(id), [&] { FW->DeviceID = id; },
            [&] { FM.DeviceId = id; });
        break;
      }
      case Step::OnOpen: {
        const ModelHandler h = NewHandler();
        Do(
            "SetOnOpen(" + HandlerName(h) + ")",
            [&] { FW->SetOnOpen(h.Id ? NotifyHandler(FRec, "open", h.Id, h.Throws) : nullptr); },
            [&] { FM.SetHandler(FM.OnOpen, h); });
        break;
      }
      case Step::OnClose: {
        const ModelHandler h = NewHandler();
        Do(
            "SetOnClose(" + HandlerName(h) + ")",
            [&] { FW->SetOnClose(h.Id ? NotifyHandler(FRec, "close", h.Id, h.Throws) : nullptr); },
            [&] { FM.SetHandler(FM.OnClose, h); });
        break;
      }
      case Step::OnData: {
        const ModelHandler h = NewHandler();
        Do(
            "SetOnData(" + HandlerName(h) + ")",
            [&] { FW->SetOnData(h.Id ? DataHandler(FRec, h.Id, h.Throws) : nullptr); },
            [&] { FM.SetHandler(FM.OnData, h); });
        break;
      }
      case Step::AutoStartTrue:
        Do(
            "SetAutoStart(true)", [&] { FW->SetAutoStart(true); }, [&] { FM.SetAutoStart(true); });
        break;
      case Step::AutoStartFalse:
        Do(
            "SetAutoStart(false)", [&] { FW->SetAutoStart(false); },
            [&] { FM.SetAutoStart(false); });
        break;
      case Step::BufferSamples: {
        const int32_t values[] = {FW->BufferSamples(), 4410, 100, 3, 0, -2};
        const int32_t v = values[Pick(6)];
        Do(
            "SetBufferSamples(" + std::to_string(v) + ")", [&] { FW->SetBufferSamples(v); },
            [&] { FM.SetBufferSamples(v); });
        break;
      }
      case Step::Dispatch: {
        std::string what = "dispatch (queue empty)";
        if (!FM.Notices.empty()) {
          const ModelNotice& n = FM.Notices.front();
          what = std::string("dispatch ") + Name(n.Kind) + " of device " + std::to_string(n.Device);
          if (n.Kind == NoticeKind::Data) what += " h" + std::to_string(n.Header);
          if (!n.Cause.empty()) what += " (lost)";
        }
        Do(
            what, [&] { FDispatched = FW->NoticeWindow().DispatchOne(); },
            [&] { FM.DispatchOne(); }, true);
        break;
      }
      case Step::FillFull:
        Do(
            "fill full", [&] { FFilled = FFake.FillConstant(1200, -300); },
            [&] { FExpectFilled = FM.Fill(true, 0); });
        break;
      case Step::FillShort: {
        const size_t frames = 1 + Pick(8);
        const std::vector<TStereoFrame> data(frames, TStereoFrame{-5, 5});
        Do(
            "fill short " + std::to_string(frames), [&] { FFilled = FFake.Fill(data, false); },
            [&] { FExpectFilled = FM.Fill(false, frames); });
        break;
      }
      case Step::ExtraOpen: {
        // Mostly for the device held; now and then for any device opened so far.
        if (FM.Next == 1) return;
        WaveHandle h = FM.Handle;
        if (h == 0 || Pick(3) == 0) h = 1 + Pick(static_cast<uint32_t>(FM.Next - 1));
        Do(
            "extra open notice of device " + std::to_string(h), [&] { FFake.PostOpen(h); },
            [&] {
              if (FM.Find(h)) FM.Notices.push_back({NoticeKind::Open, h, -1, {}});
            });
        break;
      }
      case Step::Lose:
        Do(
            "device lost", [&] { FFake.Lose("The capture input was unplugged."); },
            [&] { FM.Lose("The capture input was unplugged."); });
        break;
      case Step::FailOpens:
        Do(
            "opens fail from now",
            [&] {
              FFake.FailOpenCode = kFailCode;
              FFake.FailOpenText = kFailText;
            },
            [&] { FM.FailCode = kFailCode; });
        break;
      case Step::StopFailing:
        Do(
            "opens succeed from now", [&] { FFake.FailOpenCode = 0; }, [&] { FM.FailCode = 0; });
        break;
      case Step::StaleClose: {
        // A close notice for a device no longer held, with or without a cause.
        if (FM.Next == 1) return;
        const WaveHandle h = 1 + Pick(static_cast<uint32_t>(FM.Next - 1));
        if (h == FM.Handle) return;
        const std::string cause = Pick(2) ? "" : "Gone.";
        Do(
            "stale close notice of device " + std::to_string(h) + (cause.empty() ? "" : " (lost)"),
            [&] {
              FW->NoticeWindow().Post({NoticeKind::Close, h, nullptr, cause});
            },
            [&] {
              FM.Notices.push_back({NoticeKind::Close, h, -1, cause});
            });
        break;
      }
    }
  }

  // Runs one step on the component and on the model and compares everything observable.
  template <typename Real, typename Predicted>
  void Do(const std::string& what, Real real, Predicted predicted, bool dispatch = false) {
    const size_t calls0 = FFake.Calls.size(), events0 = FRec.Events.size(),
                 errors0 = FRec.Errors.size();
    const TWaveInState before = FW->State();
    const bool hasNotice = !FM.Notices.empty();
    const ModelNotice next =
        hasNotice ? FM.Notices.front() : ModelNotice{NoticeKind::Open, 0, -1, {}};
    FFilled = FExpectFilled = FDispatched = false;

    std::string raised;
    try {
      real();
    } catch (const EWaveInError& e) {
      raised = e.what();
    } catch (const std::exception& e) {
      raised = std::string("unexpected exception: ") + e.what();
    }
    FM.BeginStep();
    predicted();
    FLog.push_back(what + "  -> " + FM.Describe());

    std::vector<std::string> diffs;
    auto same = [&](const auto& actual, const auto& expected, const std::string& name) {
      if (actual == expected) return;
      std::ostringstream s;
      s << name << ": component " << actual << ", model " << expected;
      diffs.push_back(s.str());
    };
    auto sameList = [&](const auto& actual, const auto& expected, const std::string& name) {
      if (actual == expected) return;
      diffs.push_back(name + ": component " + Join(actual) + ", model " + Join(expected));
    };
    if (!FM.Problem.empty()) diffs.push_back("harness: " + FM.Problem);

    same(raised, FM.OpenError, "exception");
    sameList(Since(FFake.Calls, calls0), FM.Calls, "service calls");
    sameList(Since(FRec.Events, events0), FM.Events, "events");
    sameList(Since(FRec.Errors, errors0), FM.Errors, "handler errors");
    if (FFilled != FExpectFilled) same(FFilled, FExpectFilled, "fill accepted");
    if (dispatch && FDispatched != hasNotice) same(FDispatched, hasNotice, "notice dispatched");
    if (FW) {
      if (FW->State() != FM.State)
        same(std::string(Name(FW->State())), std::string(Name(FM.State)), "state");
      same(FW->Enabled(), FM.Enabled, "Enabled");
      same(FW->AutoStart(), FM.AutoStart, "AutoStart");
      same(FW->BufferSamples(), FM.BufferSamples, "BufferSamples");
      same(FW->BufferNumber(), FM.BufferNumber, "BufferNumber");
      same(FW->DeviceHandle(), FM.Handle, "device handle");
      same(FW->Status(), FM.Status, "Status");
      same(FW->LostCause(), FM.LostCause, "LostCause");
      same(FW->NoticeWindow().Pending(), FM.Notices.size(), "pending notices");
      same(FW->Header(0)->dwBufferLength, FM.Length[0], "header 0 length");
      same(FW->Header(1)->dwBufferLength, FM.Length[1], "header 1 length");
    }

    // The service's devices: what each holds queued, and which are started, closed, lost.
    for (WaveHandle h = 1; h < FM.Next || FFake.Find(h); ++h) {
      const FakeWaveIn::Device* real = FFake.Find(h);
      const ModelDevice* model = FM.Find(h);
      const std::string dev = "device " + std::to_string(h);
      if (!real || !model) {
        diffs.push_back(dev + (real ? " not expected" : " missing"));
        continue;
      }
      std::vector<int> queue, expected(model->Queue.begin(), model->Queue.end());
      for (const TWaveHeader* p : real->Queue) queue.push_back(HeaderIndex(p));
      sameList(queue, expected, dev + " queue");
      if (real->Started != model->Started || real->Closed != model->Closed ||
          real->Lost != model->Lost)
        diffs.push_back(dev + " started/closed/lost: component " + Flags(*real) + ", model " +
                        Flags(*model));
    }

    // Invariants, on the component and the service alone.
    const WaveHandle held = FW ? FW->DeviceHandle() : 0;
    int queued[3] = {0, 0, 0};
    for (WaveHandle h = 1; const FakeWaveIn::Device* d = FFake.Find(h); ++h) {
      for (const TWaveHeader* p : d->Queue) ++queued[HeaderIndex(p) + 1];
      if (h != held && !d->Closed && !d->Lost)
        diffs.push_back("invariant: device " + std::to_string(h) + " is open but not held");
    }
    for (int i = 0; i < 2; ++i)
      if (queued[i + 1] > 1)
        diffs.push_back("invariant: header " + std::to_string(i) + " is queued " +
                        std::to_string(queued[i + 1]) + " times");
    if (queued[0] > 0) diffs.push_back("invariant: a header not the component's is queued");
    if (!FRec.Late.empty())
      diffs.push_back("invariant: events during destruction " + Join(FRec.Late));
    if (dispatch && hasNotice) {
      // A data notice outside running, or an open notice outside open, must leave no trace.
      const bool ignoring = (next.Kind == NoticeKind::Data && before != TWaveInState::wsRunning) ||
                            (next.Kind == NoticeKind::Open && before != TWaveInState::wsOpen);
      if (ignoring && (FRec.Events.size() != events0 || FFake.Calls.size() != calls0))
        diffs.push_back(std::string("invariant: a ") + Name(next.Kind) +
                        " notice was acted on in state " + Name(before));
    }

    if (!diffs.empty()) {
      std::ostringstream s;
      s << "step " << FLog.size() << " (" << what << ") disagrees:";
      for (auto& d : diffs) s << "\n    " << d;
      FFailure = s.str();
    }
  }

  // Headers are told apart by address; the component's two stay put for its whole life.
  int HeaderIndex(const TWaveHeader* p) const {
    if (p == FHeaders[0]) return 0;
    if (p == FHeaders[1]) return 1;
    return -1;
  }

  void Destroy() {
    Do(
        "destroy the component",
        [&] {
          FRec.Destroying = true;
          FW.reset();
        },
        [&] { FM.Destroy(); });
  }

  uint32_t FSeed;
  std::mt19937 FRng;
  ScopedFakeWaveIn FFake;  // outlives the component
  Recorder FRec;
  std::unique_ptr<TWaveIn> FW = std::make_unique<TWaveIn>();
  const TWaveHeader* FHeaders[2] = {FW->Header(0), FW->Header(1)};
  Model FM;
  int FHandlerId = 0;
  bool FFilled = false, FExpectFilled = false, FDispatched = false;
  std::vector<std::string> FLog;
  std::string FFailure;
  ErrorBox FOldBox;
};

}  // namespace

TEST(WaveInModel, RandomSequencesAgreeWithTheModel) {
  uint32_t first = 1, count = 3000;
  if (const char* one = std::getenv("WAVEIN_MODEL_SEED")) {
    first = static_cast<uint32_t>(std::strtoul(one, nullptr, 10));
    count = 1;
  }
  int failures = 0;
  for (uint32_t seed = first; seed < first + count && failures < 3; ++seed) {
    Sequence sequence(seed);
    const std::string report = sequence.Run();
    if (!report.empty()) {
      ++failures;
      ADD_FAILURE() << report;
    }
  }
}
