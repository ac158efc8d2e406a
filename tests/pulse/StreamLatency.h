#pragma once
// The fragment the server delivers a recording stream in, read from what
// `pactl list source-outputs` prints: PipeWire's node latency, or PulseAudio's buffer latency
// (which follows the fragment asked for). Qt Core only, for the real-server and the
// end-to-end tests alike.
#include <QRegularExpression>
#include <QString>
#include <cmath>

namespace lumi::test {

// Of the recording stream of process `pid` in `sourceOutputs`, in µs; -1 if it has none.
inline long StreamFragmentUs(const QString& sourceOutputs, long long pid) {
  for (const QString& block : sourceOutputs.split(QRegularExpression("\\n(?=Source Output #)"))) {
    if (!block.contains(QString("application.process.id = \"%1\"").arg(pid))) continue;
    const auto node = QRegularExpression("node\\.latency = \"(\\d+)/(\\d+)\"").match(block);
    if (node.hasMatch() && node.captured(2).toLong() > 0)
      return std::lround(1e6 * node.captured(1).toDouble() / node.captured(2).toDouble());
    const auto m = QRegularExpression("Buffer Latency: (\\d+) usec").match(block);
    if (m.hasMatch()) return m.captured(1).toLong();
  }
  return -1;
}

}  // namespace lumi::test
