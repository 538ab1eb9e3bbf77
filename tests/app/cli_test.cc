// The command line as a user meets it: the built program run with argument lists, its exit
// code, what it prints, and what it leaves on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/capture/video.h"
#include "program.h"
#include "run_program.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

class CommandLine : public ::testing::Test {
 protected:
  // Runs the program with `args`, no standard input, and no usable video driver: an argument
  // list that wrongly falls through to the window fails at once instead of showing one.
  // `path_first` goes in front of PATH when given.
  Outcome Start(const std::vector<std::string>& args, const std::string& path_first = "") {
    std::vector<std::string> env = osb::Environment(
        {"SDL_VIDEODRIVER=no-such-driver"},
        [](std::string_view entry) { return entry.rfind("SDL_VIDEODRIVER=", 0) != 0; });
    if (!path_first.empty()) {
      for (std::string& entry : env) {
        if (entry.rfind("PATH=", 0) == 0) entry = "PATH=" + path_first + ":" + entry.substr(5);
      }
    }
    const std::string out = (root_ / "stdout").string(), err = (root_ / "stderr").string();
    osb::ChildStreams streams;
    streams.Open(0, "/dev/null", O_RDONLY).Open(1, out).Open(2, err);
    Outcome run;
    const pid_t pid = osb::SpawnProgram(args, streams, env);
    if (pid < 0) return run;
    run.code = osb::WaitForExit(pid);
    run.out = osb::ReadText(out);
    run.err = osb::ReadText(err);
    fs::remove(out);
    fs::remove(err);
    return run;
  }

  std::string Path(const std::string& name) const { return (root_ / name).string(); }

  osb::TempDir temp_{"osb_cli_test"};
  fs::path root_ = temp_.path();
};

TEST_F(CommandLine, BadArgumentsAreUsageErrorsInTheProgramsVoice) {
  const std::string dir = Path("render");
  struct Case {
    std::vector<std::string> args;
    const char* says;  // a part of the one-line message
  };
  const Case cases[] = {
      {{"--seconds", "5"}, "--seconds requires --render"},
      {{"--keys", "1:a"}, "--keys requires --render"},
      {{"--baud", "2400"}, "--baud requires --door"},
      {{"--door", "door32.sys", "--render", "x"}, "excludes"},
      // A caller's line is ANSI at 80x25 without sound: the terminal's choices are refused,
      // but for a character set a caller's terminal can show.
      {{"--door", "door32.sys", "--terminal"}, "excludes"},
      {{"--door", "door32.sys", "--size", "80x25"}, "excludes"},
      {{"--door", "door32.sys", "--charset", "ascii"}, "choose auto, cp437 or utf-8"},
      {{"--door", "door32.sys", "--opl", "off"}, "excludes"},
      {{"--telnet", "--colours", "16"}, "excludes"},
      {{"--telnet", "--door", "door32.sys"}, "excludes"},
      {{"--minutes", "5"}, "--minutes requires --door or --telnet"},
      {{"--log", "calls.log"}, "--log requires --door or --telnet"},
      {{"--telnet", "--minutes", "-1"}, "not -1"},
      {{"--telnet", "--minutes", "1441"}, "not 1441"},
      {{"--telnet", "--minutes", "half"}, "--minutes wants a number from 0 to 1440, not \"half\""},
      {{"--door", "door32.sys", "--baud", "-1"}, "--baud must be from 0 to"},
      {{"--door", "door32.sys", "--baud", "2e9"}, "not 2e9"},
      {{"--render", dir, "--seconds", "abc"}, "\"abc\""},
      {{"--render", dir, "--seconds", "1e9"}, "not 1e9"},
      {{"--render", dir, "--seconds", "0"}, "from 0.000001 to 86400, not 0"},
      {{"--render", dir, "--seconds", "0.0000001"}, "not 0.0000001"},
      {{"--render", dir, "--seconds", "-3"}, "-3"},
      {{"--render", dir, "--seconds", "nan"}, "\"nan\""},
      {{"--render", dir, "--seconds", "86400.5"}, "86400.5"},
      {{"--render", dir, "--seconds"}, "--seconds"},
      {{"--render"}, "--render"},
      {{"--opl", "sb16"}, "nuked, mame, ken, woody or off"},
      {{"--bogus"}, "--bogus"},
      {{"extra"}, "extra"},
      {{"--render", dir, "--keys", "1:nokey"}, "\"nokey\""},
      {{"--render", dir, "--start", "25:00:00"}, "\"25:00:00\""},
      {{"--size", "0x25"},
       "--size wants COLSxROWS, each from 1 to 999, such as 80x25, not \"0x25\""},
      {{"--colours", "8"}, "16, 256 or truecolor"},
      {{"--pixels", "iterm"}, "auto, kitty, sixel or off"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Outcome run = Start(c.args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("osb-advert: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir));
  }
}

// The ends of --baud's range as they are usually written (0: not paced) and a fraction of a
// minute reach the door, which then finds no drop file, and without a socket --telnet refuses
// to start.
TEST_F(CommandLine, ADoorsOptionsReachTheDoor) {
  for (const std::vector<std::string>& option :
       {std::vector<std::string>{"--baud", "1e9"}, {"--baud", "0"}, {"--minutes", "0.5"}}) {
    SCOPED_TRACE(option[0] + " " + option[1]);
    std::vector<std::string> args = {"--door", Path("none.sys")};
    args.insert(args.end(), option.begin(), option.end());
    Outcome run = Start(args);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("cannot read the drop file"), std::string::npos) << run.err;
    args = {"--telnet"};
    args.insert(args.end(), option.begin(), option.end());
    run = Start(args);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("--telnet needs standard input to be a caller's connection"),
              std::string::npos)
        << run.err;
  }
}

TEST_F(CommandLine, VideoProblemsAreRefusedBeforeTheRenderWritesAnything) {
  const std::string dir = Path("render");
  std::ofstream(Path("taken.mp4")) << "mine";
  struct Case {
    std::vector<std::string> video;
    const char* says;
  };
  const Case cases[] = {
      {{"--video", dir + "/audio.wav"}, "one of the render's own files"},
      {{"--video", dir + "/frames/x.mp4"}, "one of the render's own files"},
      {{"--video", Path("show")}, "no extension"},
      {{"--video", Path("show.ogg")}, ".ogg is not a container"},
      {{"--video", Path("taken.mp4")}, "already exists"},
      {{"--video", Path(std::string(300, 'v') + ".mp4")}, "longer than"},
      {{"--video", Path("new/show.mp4"), "--video-size", "1441x1080"}, "\"1441x1080\""},
      {{"--video", Path("new/show.mp4"), "--video-size", "big"}, "\"big\""},
      {{"--video-size", "640x480"}, "--video-size requires --video"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--render", dir, "--seconds", "0.2"};
    args.insert(args.end(), c.video.begin(), c.video.end());
    SCOPED_TRACE(c.video.back());
    const Outcome run = Start(args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err.rfind("osb-advert: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_FALSE(fs::exists(Path("new")));
  }
  EXPECT_EQ(osb::ReadText(Path("taken.mp4")), "mine");
}

TEST_F(CommandLine, TheVideosMissingFoldersAreMadeAsTheRendersAre) {
  const Outcome run = Start({"--render", Path("a/render"), "--seconds", "0.2", "--video",
                             Path("b/c/show.mkv"), "--video-size", "320x240"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_GT(fs::file_size(Path("b/c/show.mkv")), 0u);
  EXPECT_TRUE(fs::exists(Path("a/render/audio.wav")));
}

TEST_F(CommandLine, TimeoutWhileTheVideoIsMadeLeavesAWholeVideoOrNone) {
  const std::string timeout = osb::FindOnPath("timeout"), ffprobe = osb::FindOnPath("ffprobe");
  if (timeout.empty() || ffprobe.empty()) GTEST_SKIP() << "no timeout or ffprobe on PATH";
  // timeout(1) signals the program and then its whole process group: the same request twice,
  // which must not cut the video's end off. Where the signal falls depends on the
  // machine's speed; wherever it falls, the video named is whole, and one not made is not there.
  std::vector<std::string> all = {
      timeout,     "-s", "INT",      "2",    OSB_ADVERT_BINARY, "--render",       Path("render"),
      "--seconds", "20", "--frames", "none", "--video",         Path("show.mp4"), "--video-size",
      "320x240"};
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  osb::ChildStreams streams;
  streams.Open(0, "/dev/null", O_RDONLY).Open(1, Path("stdout")).Open(2, Path("stderr"));
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], streams.actions(), nullptr, argv.data(), environ), 0);
  const int code = osb::WaitForExit(pid);
  const std::string out = osb::ReadText(Path("stdout")), err = osb::ReadText(Path("stderr"));
  SCOPED_TRACE(out + err);
  EXPECT_TRUE(code == 0 || code == 124) << code;  // 124: timeout's own, once it signalled
  if (out.find("and the video " + Path("show.mp4")) != std::string::npos) {
    std::string duration, error;
    ASSERT_TRUE(osb::RunProgram({ffprobe, "-v", "error", "-show_entries", "format=duration", "-of",
                                 "default=nw=1:nk=1", Path("show.mp4")},
                                error, &duration))
        << error;
    EXPECT_GT(std::atof(duration.c_str()), 0);
  } else {
    EXPECT_NE(out.find("but not the video"), std::string::npos);
    EXPECT_FALSE(fs::exists(Path("show.mp4")));
  }
  for (const auto& e : fs::directory_iterator(root_)) {
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
  }
}

TEST_F(CommandLine, HelpAndVersionExitZeroOnStandardOutput) {
  const Outcome version = Start({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("osb-advert ", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");

  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    const Outcome help = Start({flag});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("OSB Advert", 0), 0u) << help.out;
  }
}

TEST_F(CommandLine, HelpFitsEightyColumnsAndSaysEachThingOnce) {
  const std::string help = Start({"--help"}).out;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(line.find_last_not_of(' ') + 1, line.size()) << "trailing blanks: " << line;
  }
  // The words as read, line breaks and indents taken out.
  std::string flat;
  for (char ch : help) {
    if ((ch == ' ' || ch == '\n') && !flat.empty() && flat.back() == ' ') continue;
    flat += ch == '\n' ? ' ' : ch;
  }
  const auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = flat.find(what); at != std::string::npos; at = flat.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("woody"), 1u);  // the emulators are listed once
  EXPECT_EQ(count("Needs:"), 0u);
  EXPECT_EQ(count("[default"), 0u);
  EXPECT_EQ(count("by default"), 0u);  // every default said as "Default: X."
  EXPECT_EQ(count("Default: 60."), 1u);
  EXPECT_EQ(count("Default: nuked."), 1u);
  for (const char* said : {"Esc", "Enter", "space bar", "Alt+Enter", "numlock", "f1 to f12",
                           "H.264", "AAC", "missing parent folders"}) {
    EXPECT_GE(count(said), 1u) << said;
  }
}

TEST_F(CommandLine, RenderOptionsReachTheCapture) {
  const fs::path dir = root_ / "a" / "b";  // parents made as needed
  const Outcome run = Start({"--render", dir.string(), "--seconds", "0.5", "--opl", "off", "--keys",
                             "0.2:x 9:esc", "--start", "23:59:59"});
  ASSERT_EQ(run.code, 0) << run.err;
  // The key after the end is not pressed, and the user is told so.
  EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--seconds 0.5 ends the render before --keys presses 9:esc"),
            std::string::npos)
      << run.err;
  SF_INFO info{};
  SNDFILE* wav = sf_open((dir / "audio.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(wav, nullptr);
  std::vector<short> samples(static_cast<size_t>(info.frames));
  sf_read_short(wav, samples.data(), info.frames);
  sf_close(wav);
  EXPECT_EQ(info.frames, 24'000);  // --seconds
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](short s) { return s == 0; }))
      << "--opl off gives silence";
}

// A render's files, each as one string (the frames one after another).
struct Files {
  std::string frames, wav, vgm;
};

Files Read(const fs::path& dir) {
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(dir / "frames")) names.push_back(e.path());
  std::sort(names.begin(), names.end());
  Files files;
  for (const fs::path& name : names) files.frames += osb::ReadText(name);
  files.wav = osb::ReadText(dir / "audio.wav");
  files.vgm = osb::ReadText(dir / "opl.vgm");
  return files;
}

TEST_F(CommandLine, EachRenderOptionChangesTheFilesItShouldAndNoOthers) {
  const std::vector<std::string> plain = {"--seconds", "2"};
  struct Case {
    std::vector<std::string> a, b;  // after `plain`; a repeated option takes its last value
    bool frames, wav, vgm;          // whether that file differs between the two
  };
  const Case cases[] = {
      {{}, {"--start", "12:00:00", "--opl", "nuked"}, false, false, false},  // the defaults
      {{}, {"--start", "12:00:00", "--start", "23:59:59"}, true, true, true},
      {{}, {"--opl", "mame"}, false, true, false},
      {{}, {"--keys", "0.5:x"}, true, true, true},  // the tune is cut short
      {{"--keys", "0.5:enter"}, {"--keys", "0.5:return"}, false, false, false},
      {{}, {"--seconds", "3", "--seconds", "2"}, false, false, false},
      {{}, {"--gain", "-6"}, false, true, false},
      {{}, {"--loudness", "-16"}, false, true, false},
      // The show ends at 7 s after Esc: its final screen is held for 3 s, or for a frame.
      {{"--seconds", "30", "--keys", "0.3:x 1:esc"},
       {"--seconds", "30", "--keys", "0.3:x 1:esc", "--hold", "0"},
       true,
       true,
       true},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.b) line += a + " ";
    SCOPED_TRACE(line);
    Files files[2];
    for (int i = 0; i < 2; ++i) {
      // Appended, not "r" + ...: GCC 12's Release build takes the inlined concatenation for an
      // overlapping copy (-Wrestrict).
      std::string name = "r";
      name += std::to_string(n++);
      std::vector<std::string> args = {"--render", Path(name)};
      args.insert(args.end(), plain.begin(), plain.end());
      const std::vector<std::string>& more = i == 0 ? c.a : c.b;
      args.insert(args.end(), more.begin(), more.end());
      const Outcome run = Start(args);
      ASSERT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(run.err, "");  // no warning when every key falls within the render
      files[i] = Read(args[1]);
    }
    EXPECT_EQ(files[0].frames != files[1].frames, c.frames);
    EXPECT_EQ(files[0].wav != files[1].wav, c.wav);
    EXPECT_EQ(files[0].vgm != files[1].vgm, c.vgm);
  }
}

TEST_F(CommandLine, FramesCanBeLeftOutAndTheLevelIsSetOneWay) {
  const fs::path dir = root_ / "run";
  const Outcome run = Start({"--render", dir.string(), "--seconds", "30", "--keys", "0.3:x 1:esc",
                             "--hold", "0", "--frames", "none", "--gain", "-6"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("(-6 dB)"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(dir / "frames"));
  EXPECT_EQ(Start({"--render", (root_ / "x").string(), "--gain", "3", "--loudness", "-16"}).code,
            2);
}

// What a render says before and after: a key the render ends before is named, with the limit,
// before the render starts (a stars+ key too, where the star field decides when it falls);
// a level is echoed as it was typed; a loudness the true peak keeps out of reach is said.
TEST_F(CommandLine, ARenderSaysWhatItWillNotDoInTheUsersOwnTerms) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const Case cases[] = {
      {{"--keys", "stars+60:esc"},
       "osb-advert: warning: --seconds 60 ends the render before --keys presses stars+60:esc (at "},
      // Pressed after 14.5 s of stars: after the limit only because the stars come at 0.67 s.
      {{"--seconds", "15", "--keys", "0.5:x stars+14.5:esc"},
       "osb-advert: warning: --seconds 15 ends the render before --keys presses stars+14.5:esc (at "
       "15.166667 s)"},
      {{"--seconds", "3", "--gain", "59.999999"}, "osb-advert: warning: with --gain 59.999999, "},
      {{"--seconds", "20", "--loudness", "0"},
       "osb-advert: warning: --loudness 0 is out of reach: the true peak would pass -1 dBTP, so "
       "the audio is at -1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> args = {
        "--render",
        Path("r" + std::to_string(n++)),
        "--frames",
        "none",
        "--opl",
        c.said.find("--gain") != std::string::npos || c.said.find("--loudness") != std::string::npos
            ? "nuked"
            : "off"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = Start(args);
    EXPECT_EQ(run.code, 0) << run.err;
    const std::vector<std::string> lines = [&] {
      std::vector<std::string> l;
      std::istringstream in(run.err);
      for (std::string line; std::getline(in, line);) l.push_back(line);
      return l;
    }();
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind(c.said, 0), 0u) << lines[0];
  }
  // The key falls before the limit: nothing to say.
  const Outcome in_time = Start(
      {"--render", Path("in-time"), "--frames", "none", "--opl", "off", "--keys", "stars+3:esc"});
  EXPECT_EQ(in_time.code, 0);
  EXPECT_EQ(in_time.err, "");
}

}  // namespace
