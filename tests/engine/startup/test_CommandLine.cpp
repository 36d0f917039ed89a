#include "startup/CommandLine.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
  const wchar_t* line;
  CommandLineSwitches expected;
};

TEST(CommandLine, LinesReadLikeTheWindowsCommandLine) {
  const LineCase cases[] = {
      {L"", {}},
      {L"-plgpath=\"C:\\Extra Plugins\"", {{L"plgpath", L"C:\\Extra Plugins"}}},
      // Unquoted, the value stops at the colon and the rest is ignored.
      {L"-plgpath=C:\\Extra Plugins -a=b", {{L"plgpath", L"C"}}},
      {L"/plgpath=abc -plgpath=def", {{L"plgpath", L"abc"}}},
      {L"-PLGPATH=x", {{L"PLGPATH", L"x"}}},
      // \" does not close the value, so the switch never ends.
      {L"-a=1 -b=\"abc\\\" -c=2", {{L"a", L"1"}}},
      {L"-a=\"x\\\"y\" -b=2", {{L"a", L"x\\\"y"}, {L"b", L"2"}}},
      // Blanks at the ends of a quoted value go, blanks inside stay; escapes
      // are kept as written.
      {L"  -a=\"  one two\\t \"   /b=3", {{L"a", L"one two\\t"}, {L"b", L"3"}}},
      {L"-a=\"\\x41\\101\"", {{L"a", L"\\x41\\101"}}},
      // Not a switch first: nothing is read.
      {L"plgpath=x -a=b", {}},
      // Blanks are skipped between the characters of a plain value too.
      {L"-a=1 junk -b=2", {{L"a", L"1 junk"}, {L"b", L"2"}}},
      {L"-a=1 ; -b=2", {{L"a", L"1"}}},
      {L"-a= -b=2", {}},
      {L"-=x", {}},
      {L"-a=\"\"", {}},
      {L"-a=1 -b", {{L"a", L"1"}}},
  };
  for (const LineCase& c : cases) {
    CommandLineSwitches switches;
    CommandLine::ParseLine(c.line, switches);
    EXPECT_EQ(switches, c.expected) << "line: " << testing::PrintToString(std::wstring(c.line));
  }
}

struct ArgumentsCase {
  std::vector<std::wstring> arguments;
  CommandLineSwitches expected;
};

TEST(CommandLine, ArgumentsAreOneSwitchEachWithOrWithoutQuotes) {
  const ArgumentsCase cases[] = {
      {{}, {}},
      // The shell took the quotes away.
      {{L"-plgpath=/home/me/Extra Plugins"}, {{L"plgpath", L"/home/me/Extra Plugins"}}},
      {{L"-plgpath=  /opt/rv plugins/ "}, {{L"plgpath", L"/opt/rv plugins/"}}},
      // ... or they were passed on.
      {{L"-plgpath=\"/home/me/Extra Plugins\""}, {{L"plgpath", L"/home/me/Extra Plugins"}}},
      {{L"/plgpath=abc", L"-plgpath=def"}, {{L"plgpath", L"abc"}}},
      {{L"-PLGPATH=x", L"-b=2"}, {{L"PLGPATH", L"x"}, {L"b", L"2"}}},
      // The first argument that is not a switch ends the reading.
      {{L"-a=1", L"file", L"-b=2"}, {{L"a", L"1"}}},
      {{L"-a", L"-b=2"}, {}},
      {{L"-a="}, {}},
      {{L"--a=1"}, {}},
  };
  for (const ArgumentsCase& c : cases) {
    CommandLineSwitches switches;
    CommandLine::ParseArguments(c.arguments, switches);
    EXPECT_EQ(switches, c.expected) << testing::PrintToString(c.arguments);
  }
}

TEST(CommandLine, RegistrationSwitches) {
  for (const wchar_t* yes : {L"-RegServer", L"/regserver", L"-UNREGSERVER", L"/UnregServer"})
    EXPECT_TRUE(CommandLine::IsServerRegistrationSwitch(yes)) << yes;
  for (const wchar_t* no : {L"RegServer", L"-RegServer2", L"--RegServer", L"-Reg", L"", L"-"})
    EXPECT_FALSE(CommandLine::IsServerRegistrationSwitch(no)) << no;
}

}  // namespace
