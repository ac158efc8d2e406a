// Which stream of an application is recorded as its streams start, move, pause and end.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/AppStreams.h"

namespace lumi {
namespace {

TAppStream Player(uint32_t index, uint32_t sink, bool corked = false) {
  return {index, "Music Player", "musicplayer", "Track", sink, corked};
}
TAppStream Other(uint32_t index, uint32_t sink) {
  return {index, "Editor", "editor", "Mix", sink, false};
}

struct Event {
  enum Kind { Put, Remove } Kind;
  TAppStream Stream;  // for Put; Remove takes Stream.Index
};

struct Case {
  const char* Name;
  std::vector<Event> Events;
  std::optional<TAppTarget> Expected;
  bool LastChanges;  // the last event changes the target
};

class Following : public ::testing::TestWithParam<Case> {};

TEST_P(Following, TheStreamToRecord) {
  const Case& c = GetParam();
  TAppFollower f({"Music Player", "musicplayer"});
  bool changed = false;
  for (const Event& e : c.Events)
    changed = e.Kind == Event::Put ? f.Put(e.Stream) : f.Remove(e.Stream.Index);
  EXPECT_EQ(f.Target(), c.Expected);
  EXPECT_EQ(changed, c.LastChanges);
}

const Case kCases[] = {
    {"Nothing plays", {}, std::nullopt, false},
    {"Its first stream", {{Event::Put, Player(3, 1)}}, TAppTarget{3, 1}, true},
    {"Another application's stream is not it", {{Event::Put, Other(4, 1)}}, std::nullopt, false},
    {"Another application starting changes nothing",
     {{Event::Put, Player(3, 1)}, {Event::Put, Other(4, 1)}},
     TAppTarget{3, 1},
     false},
    {"A new stream of the same application is followed",
     {{Event::Put, Player(3, 1)}, {Event::Put, Player(5, 1)}},
     TAppTarget{5, 1},
     true},
    {"The old stream ending after the new one started changes nothing",
     {{Event::Put, Player(3, 1)}, {Event::Put, Player(5, 1)}, {Event::Remove, Player(3, 1)}},
     TAppTarget{5, 1},
     false},
    {"A move to another output is followed",
     {{Event::Put, Player(3, 1)}, {Event::Put, Player(3, 2)}},
     TAppTarget{3, 2},
     true},
    {"A pause that keeps the stream changes nothing",
     {{Event::Put, Player(3, 1)}, {Event::Put, Player(3, 1, true)}},
     TAppTarget{3, 1},
     false},
    {"A stream that plays wins over a newer paused one",
     {{Event::Put, Player(3, 1)}, {Event::Put, Player(5, 1, true)}},
     TAppTarget{3, 1},
     false},
    {"The newer one once it plays",
     {{Event::Put, Player(3, 1)}, {Event::Put, Player(5, 1, true)}, {Event::Put, Player(5, 1)}},
     TAppTarget{5, 1},
     true},
    {"Its stream ending leaves nothing to record",
     {{Event::Put, Player(3, 1)}, {Event::Remove, Player(3, 1)}},
     std::nullopt,
     true},
    {"Its newest stream ending falls back to the one left",
     {{Event::Put, Player(3, 1)}, {Event::Put, Player(5, 2)}, {Event::Remove, Player(5, 2)}},
     TAppTarget{3, 1},
     true},
    {"The next track after a gap",
     {{Event::Put, Player(3, 1)}, {Event::Remove, Player(3, 1)}, {Event::Put, Player(7, 1)}},
     TAppTarget{7, 1},
     true},
    {"A quit ends every stream",
     {{Event::Put, Player(3, 1)},
      {Event::Put, Player(5, 1)},
      {Event::Put, Other(6, 1)},
      {Event::Remove, Player(5, 1)},
      {Event::Remove, Player(3, 1)}},
     std::nullopt,
     true},
    {"Started again after a quit",
     {{Event::Put, Player(3, 1)}, {Event::Remove, Player(3, 1)}, {Event::Put, Player(9, 2)}},
     TAppTarget{9, 2},
     true},
    {"A stream that renames itself is no longer it",
     {{Event::Put, Player(3, 1)}, {Event::Put, {3, "Music Player", "otherprogram", "", 1, false}}},
     std::nullopt,
     true},
    {"The same name from another program is another application",
     {{Event::Put, {3, "Music Player", "otherprogram", "", 1, false}}},
     std::nullopt,
     false},
};

INSTANTIATE_TEST_SUITE_P(Streams, Following, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.Name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(Following, AListReplacesWhatWasKnown) {
  TAppFollower f({"Music Player", "musicplayer"});
  EXPECT_TRUE(f.Replace({Player(3, 1), Other(4, 1)}));
  EXPECT_EQ(f.Target(), (TAppTarget{3, 1}));
  EXPECT_TRUE(f.Replace({Other(4, 1), Player(8, 2)}));
  EXPECT_EQ(f.Target(), (TAppTarget{8, 2}));
  EXPECT_FALSE(f.Replace({Player(8, 2)}));
  EXPECT_TRUE(f.Replace({}));
  EXPECT_EQ(f.Target(), std::nullopt);
}

TEST(AppNames, NameOrProgramInAnyCase) {
  const TAppIdentity app{"Music Player", "musicplayer"};
  EXPECT_TRUE(NamesApp(app, "music player"));
  EXPECT_TRUE(NamesApp(app, "MUSICPLAYER"));
  EXPECT_FALSE(NamesApp(app, "music"));
  EXPECT_FALSE(NamesApp(app, ""));
  EXPECT_FALSE(NamesApp({"", ""}, ""));
}

TEST(AppNames, CaptionAsTheDesktopShowsIt) {
  EXPECT_EQ(AppCaption(Player(3, 1)), "Music Player \u2014 Track");
  EXPECT_EQ(AppCaption({3, "Music Player", "mp", "Music Player", 1, false}), "Music Player");
  EXPECT_EQ(AppCaption({3, "", "mp", "", 1, false}), "mp");
  EXPECT_EQ(AppCaption({3, "", "", "", 1, false}), "Stream 3");
}

}  // namespace
}  // namespace lumi
