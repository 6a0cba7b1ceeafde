#include "live/live_model.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/test_robots.h"
#include "base/exceptions.h"
#include "base/memory_stream.h"
#include "doll/motor_recording.h"
#include "live/figure_start.h"
#include "live/motor_socket.h"
#include "model/actor.h"
#include "model/material_library.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TLiveDoll : ::testing::Test {
  TGLMaterialLibrary Library;
  TGLActor Actor;
  TStartedFigure Figure;
  std::vector<std::pair<std::vector<TMotorMessage>, TLiveModel::TSource>> Applied;
  std::vector<std::string> Notes;
  int Errors = 0;

  TLiveDoll() {
    Actor.SetMaterialLibrary(&Library);
    TFigureStartOptions options;
    options.DollFolder = QUILLO_ASSETS_DIR;
    Figure = StartFigure(Actor, options);
  }
  ~TLiveDoll() override { Actor.SetMaterialLibrary(nullptr); }

  TLiveModel::TSinks Sinks() {
    TLiveModel::TSinks sinks;
    sinks.Error = [this](const std::exception&) { ++Errors; };
    sinks.Note = [this](const std::string& line) { Notes.push_back(line); };
    sinks.Applying = [this](std::span<const TMotorMessage> messages, TLiveModel::TSource source) {
      Applied.emplace_back(std::vector<TMotorMessage>(messages.begin(), messages.end()), source);
    };
    return sinks;
  }
};

// A sender's burst is one pose: the datagrams read a moment apart are applied
// together once the link is quiet, not as each read finds them.
TEST_F(TLiveDoll, ABurstIsAppliedAsOnePose) {
  TLiveModel live(Actor, Figure.Map, Sinks());
  const auto t = TLiveModel::TClock::now();
  const std::vector<TMotorMessage> first{{6, 200}, {12, 255}}, second{{19, 40}};
  const auto due = live.Arrived(first, t);
  EXPECT_GT(due, t);
  live.Arrived(second, t + 200us);
  const std::optional<TLiveModel::TClock::time_point> later = live.Settle(t + 300us);
  ASSERT_TRUE(later.has_value());  // not quiet long enough yet
  EXPECT_TRUE(Applied.empty());
  EXPECT_FALSE(live.Settle(*later).has_value());
  ASSERT_EQ(Applied.size(), 1u);
  EXPECT_EQ(Applied[0].first.size(), 3u);
  EXPECT_EQ(Applied[0].second, TLiveModel::TSource::Link);
  EXPECT_FALSE(live.Settle(*later + 1s).has_value());  // nothing left
  EXPECT_EQ(Applied.size(), 1u);
  EXPECT_EQ(live.Applied(), 3u);
}

// A burst that never falls quiet is applied once it is long enough.
TEST_F(TLiveDoll, ALongBurstIsAppliedAtItsLongest) {
  TLiveModel live(Actor, Figure.Map, Sinks());
  const auto t = TLiveModel::TClock::now();
  for (int i = 0; i < 10; ++i) {
    const TMotorMessage message{6, 100 + i};
    if (live.Arrived(std::span(&message, 1), t + i * 300us) <= t + i * 300us) live.Settle(t + i * 300us);
  }
  ASSERT_FALSE(Applied.empty());
  EXPECT_LT(Applied[0].first.size(), 10u);
}

// Errors go to the owner (or are raised when it takes none); the messages
// applied are recorded from the first, at 0.000.
TEST_F(TLiveDoll, ErrorsAndRecording) {
  const fs::path file = fs::temp_directory_path() / "quillo_live_record.txt";
  fs::remove(file);
  {
    TLiveModel live(Actor, Figure.Map, Sinks());
    live.Record(std::make_unique<TMotorRecorder>(file.string(), false));
    const std::vector<TMotorMessage> moves{{6, 200}, {12, 255}};
    live.Apply(moves, TLiveModel::TSource::Panel, TLiveModel::TClock::now());
    live.Recorder()->Finish();
    ASSERT_EQ(Applied.size(), 1u);
    EXPECT_EQ(Applied[0].second, TLiveModel::TSource::Panel);
  }
  std::ifstream in(file);
  const std::vector<TTimedMotorMessage> recorded = ReadMotorRecording(in, "rec");
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].Seconds, 0);
  EXPECT_EQ(recorded[1].Message.Motor, 12u);
  fs::remove(file);

  // A bone the figure lacks, as a lenient map may name: each message is an error.
  TGLActor small;
  TMemoryStream text(
      std::string_view("version 1\nnodes\n  0 \"root\" -1\nend\nskeleton\ntime 0\n  0 0 0 0 0 0 0\nend\n"
                       "triangles\nx.bmp\n  0 0 0 0 0 0 1 0 0\n  0 1 0 0 0 0 1 1 0\n  0 0 1 0 0 0 1 0 1\nend\n"));
  TModelReadOptions read;
  read.TolerateMissingPictures = true;
  small.LoadModelStream("small.smd", text, read);
  TMotorMap map = ParseMotorMap(R"({"motors": [{"motor": 0, "bone": 25, "component": "x"}]})", "map");
  BindMotorMap(map, small.Skeleton, false);
  const TMotorMessage message{0, 200};
  TLiveModel counted(small, map, Sinks());
  counted.Apply(std::span(&message, 1), TLiveModel::TSource::Link, TLiveModel::TClock::now());
  counted.Apply(std::span(&message, 1), TLiveModel::TSource::Link, TLiveModel::TClock::now());
  EXPECT_EQ(Errors, 2);
  TLiveModel raising(small, map);
  EXPECT_THROW(raising.Apply(std::span(&message, 1), TLiveModel::TSource::Link, TLiveModel::TClock::now()), Exception);
}

// A robot joint held at its limit is noted once, however often it is asked
// beyond it.
// The test robot (one elbow, limits -1..1) started from a folder of its
// own, with a motor map when one is given; removed at the end.
struct TLiveArm {
  fs::path Folder;
  TGLMaterialLibrary Library;
  TGLActor Actor;
  TStartedFigure Figure;
  explicit TLiveArm(const std::string& name, const std::string& map = "")
      : Folder(fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    fs::create_directories(Folder);
    std::ofstream(Folder / "arm.urdf") << testing::BoxArm();
    Actor.SetMaterialLibrary(&Library);
    TFigureStartOptions options;
    options.Model.Model = (Folder / "arm.urdf").string();
    if (!map.empty()) {
      std::ofstream(Folder / "map.json") << map;
      options.Model.MotorMap = (Folder / "map.json").string();
    }
    Figure = StartFigure(Actor, options);
  }
  ~TLiveArm() {
    Actor.SetMaterialLibrary(nullptr);
    fs::remove_all(Folder);
  }
};

TEST(LiveModel, AJointHeldAtItsLimitIsNotedOnce) {
  TLiveArm arm("quillo_live_robot", R"({"motors": [{"motor": 0, "joint": "elbow", "step": 0.1}]})");
  std::vector<std::string> notes;
  TLiveModel::TSinks sinks;
  sinks.Note = [&notes](const std::string& line) { notes.push_back(line); };
  TLiveModel live(arm.Actor, arm.Figure.Map, sinks);
  for (const std::int32_t position : {255, 250, 0, 255}) {
    const TMotorMessage message{0, position};
    live.Apply(std::span(&message, 1), TLiveModel::TSource::Link, TLiveModel::TClock::now());
  }
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("held at the limit"), std::string::npos) << notes[0];
}

// Joint values by name come through the link as a joint-state datagram and
// set the robot's joints in their units, held at their limits (said once);
// a name the robot lacks is an error, the others still apply.
TEST(LiveModel, AJointStateDatagramSetsJointsByName) {
  TLiveArm arm("quillo_live_joints");
  TGLActor& actor = arm.Actor;
  const TStartedFigure& figure = arm.Figure;
  std::vector<std::string> notes, errors;
  TLiveModel::TSinks sinks;
  sinks.Note = [&notes](const std::string& line) { notes.push_back(line); };
  sinks.Error = [&errors](const std::exception& e) { errors.push_back(e.what()); };
  TLiveModel live(actor, figure.Map, sinks);

  // Through the socket, as a sender's datagram comes.
  int port = 0;
  std::unique_ptr<TMotorSocket> link;
  for (int tries = 0; tries < 20 && !link; ++tries) {
    port = 20000 + static_cast<int>((::getpid() * 7 + tries * 131) % 30000);
    try {
      link = std::make_unique<TMotorSocket>(port);
    } catch (const Exception&) {
    }
  }
  ASSERT_TRUE(link);
  const int sender = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto sendText = [&](const std::string& text) {
    ASSERT_EQ(sendto(sender, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(text.size()));
  };
  const auto frameAt = [&](float q) {
    TAffineVector translation, angles;
    const std::int32_t elbow = actor.Skeleton.Joints.Find("elbow");
    actor.Skeleton.Joints.EntryAt(elbow, q, translation, angles);
    const TAffineVector& now = actor.Skeleton.ActiveFrame().EulerAngles[actor.Skeleton.Joints.Items(elbow).Bone];
    return std::fabs(now.x - angles.x) + std::fabs(now.y - angles.y) + std::fabs(now.z - angles.z) < 1e-6f;
  };
  const auto receive = [&] {
    std::vector<TMotorMessage> motors;
    std::vector<TJointValue> joints;
    for (int i = 0; i < 100 && joints.empty(); ++i) {
      for (const int fd : link->Descriptors()) link->Drain(fd, motors, joints);
      if (joints.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(motors.empty());
    live.ApplyJoints(joints, TLiveModel::TSource::Link, TLiveModel::TClock::now());
  };
  sendText(R"({"name": ["elbow"], "position": [0.5]})");
  receive();
  EXPECT_TRUE(frameAt(0.5f));
  EXPECT_FALSE(frameAt(0));
  sendText(R"({"name": ["knee", "elbow"], "position": [1, 3]})");
  receive();
  EXPECT_TRUE(frameAt(1));  // held at its upper limit
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "joint \"knee\" is not in the model (it has elbow)");
  sendText(R"({"name": ["elbow"], "position": [-4]})");
  receive();
  EXPECT_TRUE(frameAt(-1));
  ASSERT_EQ(notes.size(), 1u);  // said once
  EXPECT_EQ(notes[0], "joint \"elbow\": 3 asked, beyond its limits -1 to 1: held at the limit");
  close(sender);
}

}  // namespace
}  // namespace quillo
