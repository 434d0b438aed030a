#include "shell/child_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shell/line_cutter.h"
#include "test_support.h"

namespace orvyn::shell {
namespace {

using orvyn::testing::TempDir;
using orvyn::testing::write_file;

std::filesystem::path script(const TempDir& dir, const std::string& name, const std::string& body) {
  auto p = dir / name;
  write_file(p, "#!/bin/sh\n" + body);
  chmod(p.c_str(), 0755);
  return p;
}

std::vector<ChildEvent> drain(ChildEvents& events) {
  std::vector<ChildEvent> out;
  while (auto e = events.next()) {
    out.push_back(std::move(*e));
  }
  return out;
}

TEST(ChildProcess, LinesOfBothStreamsThenTermination) {
  TempDir dir;
  PosixChildProcesses facility(dir.path());
  script(dir, "engine", "echo one; echo two >&2; printf 'three\\r\\nlast'; exit 3\n");
  auto path = facility.resolve_sidecar("engine");
  ASSERT_TRUE(path.ok()) << path.error();
  auto child = facility.spawn(*path, {});
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_GT(child->handle->pid(), 0U);
  auto events = drain(*child->events);
  std::vector<std::string> out;
  std::vector<std::string> err;
  for (const auto& e : events) {
    if (e.kind == ChildEvent::Kind::Stdout) {
      out.push_back(e.data);
    } else if (e.kind == ChildEvent::Kind::Stderr) {
      err.push_back(e.data);
    }
  }
  EXPECT_EQ(out, (std::vector<std::string>{"one", "three\r", "last"}));
  EXPECT_EQ(err, (std::vector<std::string>{"two"}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, ChildEvent::Kind::Terminated);
  EXPECT_EQ(events.back().code, 3);
  EXPECT_FALSE(events.back().signal.has_value());
}

TEST(ChildProcess, KillReportsSignalEvenWhenADescendantKeepsThePipes) {
  TempDir dir;
  PosixChildProcesses facility(dir.path());
  // The shell starts a sleeper that inherits the output pipes and outlives it.
  auto p = script(dir, "engine", "sleep 30 & echo started; wait\n");
  auto child = facility.spawn(p, {});
  ASSERT_TRUE(child.ok());
  auto first = child->events->next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->data, "started");
  ASSERT_TRUE(child->handle->kill().ok());
  auto events = drain(*child->events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, ChildEvent::Kind::Terminated);
  EXPECT_FALSE(events.back().code.has_value());
  EXPECT_EQ(events.back().signal, SIGKILL);
  EXPECT_FALSE(child->handle->kill().ok());  // reaped: never signals a reused pid
  std::system("pkill -f '^sleep 30$'");      // NOLINT(cert-env33-c,concurrency-mt-unsafe)
}

TEST(ChildProcess, MissingSidecarAndSpawnFailureGiveSystemTexts) {
  TempDir dir;
  PosixChildProcesses facility(dir.path());
  auto missing = facility.resolve_sidecar("sing-box");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto spawned = facility.spawn(dir / "nothing-here", {});
  ASSERT_FALSE(spawned.ok());
  EXPECT_EQ(spawned.error(), "No such file or directory");
}

TEST(ChildProcess, ArgumentsArePassedSeparately) {
  TempDir dir;
  PosixChildProcesses facility(dir.path());
  auto p = script(dir, "engine", "for a in \"$@\"; do echo \"[$a]\"; done\n");
  auto child = facility.spawn(p, {"run", "-c", "/a b/config.json", "-D", "$(x)"});
  ASSERT_TRUE(child.ok());
  std::vector<std::string> out;
  for (const auto& e : drain(*child->events)) {
    if (e.kind == ChildEvent::Kind::Stdout) {
      out.push_back(e.data);
    }
  }
  EXPECT_EQ(out,
            (std::vector<std::string>{"[run]", "[-c]", "[/a b/config.json]", "[-D]", "[$(x)]"}));
}

TEST(LineCutter, LinesAreCutAtTheLimitAndTheRestOfALongLineIsDropped) {
  struct Case {
    std::vector<std::string> feeds;
    std::vector<std::string> lines;
  };
  for (const auto& c : std::vector<Case>{
           {{"ab\ncd\n"}, {"ab", "cd"}},
           {{"abcd\n"}, {"abcd"}},                            // exactly the limit
           {{"abcdef\ngh\n"}, {"abcd", "gh"}},                // longer: cut, the rest dropped
           {{"ab", "cdef", "gh", "\n", "x"}, {"abcd", "x"}},  // across reads, last line at the end
           {{"abcd", "\n", "e"}, {"abcd", "e"}},
           {{"abcde"}, {"abcd"}},
           {{"\n\n"}, {"", ""}},
           {{"abcdefgh", "ijkl\nm\n"}, {"abcd", "m"}},
       }) {
    LineCutter cutter(4);
    std::vector<std::string> got;
    auto emit = [&](std::string line) { got.push_back(std::move(line)); };
    for (const auto& f : c.feeds) {
      cutter.feed(f, emit);
    }
    cutter.finish(emit);
    EXPECT_EQ(got, c.lines) << ::testing::PrintToString(c.feeds);
  }
}

TEST(ChildProcess, OutputWithoutLineFeedsIsDeliveredInLinesOfBoundedLength) {
  TempDir dir;
  PosixChildProcesses facility(dir.path());
  auto p = script(dir, "engine", "head -c 1000000 /dev/zero | tr '\\0' 'a'; printf '\\nok\\n'\n");
  auto child = facility.spawn(p, {});
  ASSERT_TRUE(child.ok()) << child.error();
  std::vector<std::string> out;
  for (const auto& e : drain(*child->events)) {
    if (e.kind == ChildEvent::Kind::Stdout) {
      out.push_back(e.data);
    }
  }
  ASSERT_EQ(out.size(), 2U);
  EXPECT_EQ(out[0], std::string(kMaxLineBytes, 'a'));
  EXPECT_EQ(out[1], "ok");
}

}  // namespace
}  // namespace orvyn::shell
