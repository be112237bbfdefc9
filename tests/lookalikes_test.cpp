// Flow files placed in upper case by other programs: found by look-ups, and
// in a long run through the directory's watched names.
#include "poll/flownames.h"
#include "poll/lookalikes.h"
#include "poll/outbound.h"
#include "tests/poll_fixture.h"
#include "tests/zone_directory.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using LookAlikes = PollFixture;

TEST_F(LookAlikes, LookAlikesPlacedDuringALongRunAreStillFound) {
  // Enough polls that the directory's names are read and watched, not
  // looked up one by one.
  fs::create_directories(out);
  WriteFile(out + "/00020001.CLO", "before");
  for (int node = 1; node <= 100; ++node) CreatePoll(run, "7:1/" + std::to_string(node));
  // Looked up one by one only until the watch started: the 68 polls after
  // it ask the watched names.
  EXPECT_EQ(run.zones.lookUpsDue, kPollsBeforeWatch);
  Logged();
  CreatePoll(run, "7:2/1");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 7:2/1.0", ": Flowfile " + out + "/00020001.CLO created"}));

  // Placed by another program meanwhile, created or renamed into place.
  WriteFile(out + "/00020002.CLO", "");
  WriteFile(dir / "moved.tmp", "mail");
  fs::rename(dir / "moved.tmp", out + "/00020003.CLO");
  CreatePoll(run, "7:2/2");
  CreatePoll(run, "7:2/3");
  CreatePoll(run, "7:2/4");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 7:2/2.0", ": Flowfile " + out + "/00020002.CLO created",
                             ": Processing poll for 7:2/3.0", ": Flowfile " + out + "/00020003.CLO created",
                             ": Processing poll for 7:2/4.0", ": Flowfile " + out + "/00020004.clo created"}));
  EXPECT_FALSE(fs::exists(out + "/00020002.clo"));
  EXPECT_EQ(ReadFile(out + "/00020003.CLO"), "mail");

  // The directory replaced by another program's: its names count, not the
  // old directory's.
  fs::rename(out, dir / "old");
  fs::create_directories(out);
  WriteFile(out + "/00020005.CLO", "");
  CreatePoll(run, "7:2/5");
  CreatePoll(run, "7:2/1");
  EXPECT_EQ(Logged(), (Lines{": Processing poll for 7:2/5.0", ": Flowfile " + out + "/00020005.CLO created",
                             ": Processing poll for 7:2/1.0", ": Flowfile " + out + "/00020001.clo created"}));
  EXPECT_FALSE(fs::exists(out + "/00020005.clo"));
}

TEST_F(LookAlikes, DirectoriesBeyondTheWatchLimitAreLookedUpNameByName) {
  // Polls enough in each of more zones than may be watched: the zones after
  // the limit keep looking up every name, and still find the look-alikes.
  constexpr int kZones = kMaxWatches + 2;
  constexpr int kPolls = kPollsBeforeWatch + 10;
  for (int zone = 8; zone < 8 + kZones; ++zone) {
    fs::create_directories(ZoneDirectory(run.config, static_cast<std::uint16_t>(zone)));
    WriteFile(ZoneDirectory(run.config, static_cast<std::uint16_t>(zone)) + "/00010001.CLO", "");
    for (int node = 2; node < 2 + kPolls; ++node) CreatePoll(run, std::to_string(zone) + ":1/" + std::to_string(node));
  }
  const int watched = kMaxWatches * kPollsBeforeWatch;
  const int unwatched = (kZones - kMaxWatches) * kPolls;
  EXPECT_EQ(run.zones.lookUpsDue, watched + unwatched);
  Logged();
  CreatePoll(run, std::to_string(8 + kZones - 1) + ":1/1");
  EXPECT_EQ(Logged().back(), ": Flowfile " + ZoneDirectory(run.config, 8 + kZones - 1) + "/00010001.CLO created");
}
