#include "doll/motor_recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/exceptions.h"
#include "doll/motor_recording.h"

namespace quillo {
namespace {

// What is recorded reads back as the replay reads it; an existing file is
// kept unless overwriting is asked for.
TEST(MotorRecorder, WritesWhatTheReplayReadsAndKeepsExistingFiles) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "quillo_recorder_test.txt";
  std::filesystem::remove(file);
  const auto start = TMotorRecorder::TClock::now();
  {
    TMotorRecorder recorder(file.string(), false);
    recorder.Append({12, 255}, start + std::chrono::milliseconds(1500));
    recorder.Append({4294967295u, -3}, start + std::chrono::milliseconds(2250));
    recorder.Flush();
    std::ifstream in(file);
    const std::vector<TTimedMotorMessage> read = ReadMotorRecording(in, "rec");
    ASSERT_EQ(read.size(), 2u);  // written out by Flush, before the recorder closes
    EXPECT_DOUBLE_EQ(read[0].Seconds, 0);  // the recording starts with its first message

    EXPECT_EQ(read[0].Message.Motor, 12u);
    EXPECT_EQ(read[0].Message.Position, 255);
    EXPECT_DOUBLE_EQ(read[1].Seconds, 0.75);
    EXPECT_EQ(read[1].Message.Motor, 4294967295u);
    EXPECT_EQ(read[1].Message.Position, -3);
  }
  try {
    TMotorRecorder again(file.string(), false);
    FAIL() << "an existing recording was overwritten";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), file.string() + ": exists (--record-overwrite replaces it)");
  }
  { TMotorRecorder(file.string(), true).Finish(); }
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  EXPECT_THROW(TMotorRecorder((file / "no" / "folder").string(), true), Exception);
  std::filesystem::remove(file);
}

// A recording that replaces a file takes its place only when finished: until
// then (and after a crash) the old recording is whole, the new lines beside it.
TEST(MotorRecorder, AReplacingRecordingKeepsTheOldFileUntilItIsFinished) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "quillo_recorder_replace.txt";
  std::ofstream(file) << "1.000 3 100\n";
  const auto start = TMotorRecorder::TClock::now();
  std::string temporary;
  {
    TMotorRecorder recorder(file.string(), true);
    recorder.Append({5, 20}, start);
    recorder.Flush();
    temporary = recorder.Temporary();
    ASSERT_FALSE(temporary.empty());
    std::ifstream old(file);
    EXPECT_EQ(ReadMotorRecording(old, "old").size(), 1u);
  }
  std::ifstream kept(temporary);
  EXPECT_EQ(ReadMotorRecording(kept, "kept").at(0).Message.Motor, 5u);  // not finished: kept beside
  std::filesystem::remove(temporary);
  {
    TMotorRecorder recorder(file.string(), true);
    recorder.Append({7, 30}, start);
    recorder.Finish();
  }
  std::ifstream in(file);
  const std::vector<TTimedMotorMessage> read = ReadMotorRecording(in, "new");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].Message.Motor, 7u);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace quillo
