#include "live/command_line.h"

#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace quillo {
namespace {

struct TParsed {
  TModelOptions Model;
  std::optional<int> Status;
  std::string Err;
};

TParsed Parse(std::vector<const char*> args, unsigned which = moAll) {
  TParsed parsed;
  const std::unique_ptr<CLI::App> app = MakeCommandLine("prog", "usage: prog [options]", "", "");
  AddModelOptions(*app, parsed.Model, which);
  args.insert(args.begin(), "prog");
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  parsed.Status = ParseCommandLine(*app, static_cast<int>(args.size()), args.data());
  ::testing::internal::GetCapturedStdout();
  parsed.Err = ::testing::internal::GetCapturedStderr();
  return parsed;
}

TEST(CommandLine, TheSharedModelOptions) {
  const TParsed p = Parse({"--model", "m.gltf", "--add", "a.smd", "--add=b.smd", "--motor", "3=200", "--motor", "-1=7",
                           "--motor-map", "map.json", "--strict"});
  ASSERT_FALSE(p.Status) << p.Err;
  EXPECT_EQ(p.Model.Model, "m.gltf");
  EXPECT_EQ(p.Model.Adds, (std::vector<std::string>{"a.smd", "b.smd"}));
  ASSERT_EQ(p.Model.Motors.size(), 2u);
  EXPECT_EQ(p.Model.Motors[0].Motor, 3u);
  EXPECT_EQ(p.Model.Motors[0].Position, 200);
  EXPECT_EQ(p.Model.Motors[1].Motor, 4294967295u);  // a negative motor keeps its bit pattern
  EXPECT_EQ(p.Model.MotorMap, "map.json");
  const TModelReadOptions read = p.Model.ReadOptions(true);
  EXPECT_FALSE(read.Compatible);
  EXPECT_FALSE(read.TolerateMissingPictures);  // --strict wins over the program's default
  const TModelReadOptions users = Parse({}).Model.ReadOptions(true);
  EXPECT_TRUE(users.Compatible);
  EXPECT_TRUE(users.TolerateMissingPictures);
  EXPECT_FALSE(Parse({}).Model.ReadOptions(false).TolerateMissingPictures);
}

// The contract: help 0, usage errors 2 with their message and the help.
TEST(CommandLine, UsageErrorsSayWhatToDo) {
  struct Case {
    std::vector<const char*> Args;
    int Status;
    const char* Message;
  };
  const Case cases[] = {
      {{"--help"}, 0, ""},
      {{"--motor", "12=x"}, 2, "prog: --motor takes M=P with two integers, not '12=x'"},
      {{"--modle", "x"}, 2, "prog: unknown option '--modle' (did you mean --model?)"},
      {{"--tolerate-missing-texture"}, 2, "(did you mean --tolerate-missing-textures?)"},
      {{"--colour"}, 2, "prog: unknown option '--colour'\n"},
      {{"stray"}, 2, "prog: unexpected argument 'stray'"},
      {{"--model"}, 2, "prog: --model needs a value: --model FILE\n"},
  };
  for (const Case& c : cases) {
    const TParsed p = Parse(c.Args);
    ASSERT_TRUE(p.Status) << c.Args[0];
    EXPECT_EQ(*p.Status, c.Status) << c.Args[0];
    EXPECT_NE(p.Err.find(c.Message), std::string::npos) << c.Args[0] << ": " << p.Err;
    if (c.Status == 2) {
      EXPECT_NE(p.Err.find("usage: prog"), std::string::npos);
    }
  }
  // The help names each option's value, not what it needs besides.
  TModelOptions options;
  const std::unique_ptr<CLI::App> app = MakeCommandLine("prog", "usage: prog [options]", "", "");
  AddModelOptions(*app, options, moAll);
  bool overwrite = false;
  app->add_flag("--overwrite", overwrite, "replace it")->needs(app->get_option("--model"));
  const std::string help = HelpText(*app);
  EXPECT_EQ(help.find("Needs"), std::string::npos) << help;
  EXPECT_NE(help.find("--model FILE"), std::string::npos) << help;
  // An option a program does not take is unknown there.
  const TParsed viewer = Parse({"--motor", "1=2"}, moModel | moAdd);
  EXPECT_EQ(viewer.Status.value_or(-1), 2);
}

}  // namespace
}  // namespace quillo
