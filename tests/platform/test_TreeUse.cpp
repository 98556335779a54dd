// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uTreeUse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

using namespace rw;
using ::testing::ElementsAre;

// Inside a sandbox: the host's mounts seen read-only or hidden by later
// ones, bubblewrap's own private tmpfs mounts, and host tmpfs folders bound
// in.
TEST(TreeUseTest, FindsTheSandboxsOwnTmpfsMountsOnly) {
  const char *MountInfo =
      "300 299 0:31 / / ro,relatime - ext4 /dev/sda1 rw\n"
      "301 300 0:25 / /run ro,nosuid,nodev - tmpfs tmpfs rw,size=1617756k\n"
      "299 300 0:24 / /dev/shm rw,relatime - tmpfs tmpfs rw,size=24683536k\n"
      "302 300 0:70 / /dev rw,nosuid,nodev - tmpfs tmpfs rw,mode=755\n"
      "303 302 0:71 / /dev/shm rw,nosuid,nodev - tmpfs tmpfs rw,size=263168k\n"
      "304 300 0:72 / /tmp rw,nosuid,nodev shared:5 - tmpfs tmpfs rw,size=263168k\n"
      "305 300 0:72 / /tmp rw,nosuid,nodev - tmpfs tmpfs rw,size=263168k\n"
      "306 304 0:40 /rookwell-1/engines /tmp/rookwell-1/engines ro,relatime - tmpfs tmpfs rw\n"
      "307 300 0:41 /rookwell-2/engines /tmp/rookwell-2/engines rw,relatime - tmpfs tmpfs rw\n"
      "308 300 0:73 / /root rw,nosuid,nodev - tmpfs tmpfs rw,size=263168k\n"
      "309 300 0:74 / /proc rw,nosuid,nodev - proc proc rw";
  EXPECT_THAT(ParsePrivateTmpfs(MountInfo), ElementsAre("/dev", "/dev/shm", "/tmp", "/root"));
  EXPECT_THAT(ParsePrivateTmpfs(""), ElementsAre());
}

TEST(TreeUseTest, ReadsProportionalSetAndParent) {
  EXPECT_EQ(ParseProportionalSet("55d0-7ffd ---p 00000000 00:00 0 [rollup]\n"
                                 "Rss:                3712 kB\nPss:                 913 kB\n"),
            913u * 1024);
  EXPECT_FALSE(ParseProportionalSet("Rss: 3712 kB\n"));
  EXPECT_EQ(ParseParentPid("42 (my ) eng) S 17 42 42 0"), 17);
  EXPECT_FALSE(ParseParentPid("42 (engine)"));
}

// Children that share their parent's pages: the tree counts every process
// and thread, and the shared pages about once.
TEST(TreeUseTest, CountsTheTreesTasksAndSharedPagesOnce) {
  constexpr size_t Size = size_t(32) << 20;
  int Ready[2];
  ASSERT_EQ(pipe(Ready), 0);
  const pid_t Parent = fork();
  ASSERT_GE(Parent, 0);
  if (Parent == 0) {
    char *Block = new char[Size];
    for (size_t At = 0; At < Size; At += 4096)
      Block[At] = 1;
    for (int Child = 0; Child < 7; ++Child)
      if (fork() == 0) {
        pause();
        _exit(0);
      }
    (void)!write(Ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char Byte;
  ASSERT_EQ(read(Ready[0], &Byte, 1), 1);
  // The children may not yet show in their parent's list of them.
  TTreeUse Use;
  for (int Look = 0; Look < 500 && Use.Tasks < 8; ++Look) {
    Use = MeasureTree(Parent, {}, 0);
    usleep(10000);
  }
  EXPECT_EQ(Use.Tasks, 8u);
  EXPECT_GE(Use.Proportional, Size);
  EXPECT_LT(Use.Proportional, 2 * Size);
  // The walk stops soon after its limit.
  EXPECT_LE(MeasureTree(Parent, {}, 3).Tasks, 4u);
  // A process walked through but not counted: its children still are.
  EXPECT_EQ(MeasureTree(Parent, {Parent}, 0).Tasks, 7u);
  kill(Parent, SIGKILL);
  for (const int Pid : Use.Pids)
    kill(Pid, SIGKILL);
  waitpid(Parent, nullptr, 0);
  close(Ready[0]);
  close(Ready[1]);
}
