// SPDX-License-Identifier: GPL-3.0-or-later
// A private message bus with a stand-in for logind that refuses every
// keep-awake request, as logind does for callers outside a local session
// (over SSH, from cron, in a service). While the object lives, the system bus
// address of this process points at it. Needs dbus-daemon (scripts/setup.sh).
#pragma once

#include "support/uTempDir.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>

// The constructor starts a dbus-daemon on a socket in a temporary folder, connects to it as a
// client, claims logind's name there and answers Inhibit with an access error. A server thread
// handles the calls and counts them in an atomic that the test's thread can read. The environment
// variable changes only after all this has worked, and the destructor restores it before the
// server and the daemon stop.
extern char **environ;

namespace rw::test {

class TRefusingLogind {
public:
  TRefusingLogind() {
    StartDaemon();
    try {
      ServeInhibit();
    } catch (...) {
      // The destructor does not run for an object whose constructor throws, so the daemon already
      // started has to be ended here.
      Stop();
      throw;
    }
    if (const char *Old = std::getenv(AddressVariable))
      FOldAddress = Old;
    setenv(AddressVariable, FAddress.c_str(), 1);
  }
  ~TRefusingLogind() {
    if (FOldAddress)
      setenv(AddressVariable, FOldAddress->c_str(), 1);
    else
      unsetenv(AddressVariable);
    Stop();
  }
  TRefusingLogind(const TRefusingLogind &) = delete;
  TRefusingLogind &operator=(const TRefusingLogind &) = delete;

  // The Inhibit calls refused so far.
  int Refusals() const { return FRefusals.load(); }

private:
  static constexpr const char *AddressVariable = "DBUS_SYSTEM_BUS_ADDRESS";

  void Stop() {
    FStop.store(true);
    // The thread must have ended before the connection is released below, since it uses FBus
    // without a lock. After a failed ServeInhibit there may be no thread to join.
    if (FServer.joinable())
      FServer.join();
    sd_bus_flush_close_unref(FBus);
    if (FDaemon > 0) {
      kill(FDaemon, SIGTERM);
      waitpid(FDaemon, nullptr, 0);
    }
  }

  void StartDaemon() {
    int Pipe[2];
    if (pipe2(Pipe, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    const std::string Listen = "--address=unix:path=" + FFolder / "bus";
    const char *Arguments[] = {"dbus-daemon",       "--session",    "--nofork", "--nopidfile",
                               "--print-address=1", Listen.c_str(), nullptr};
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    // Descriptor 1 of the daemon becomes the pipe, where --print-address=1 writes. The copy made
    // by dup2 lacks the close-on-exec flag, so it survives the exec while both original ends
    // close.
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
    // It complains that it may not raise its descriptor limit; no matter here.
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    const int Spawned = posix_spawnp(&FDaemon, "dbus-daemon", &Actions, nullptr,
                                     const_cast<char *const *>(Arguments), environ);
    posix_spawn_file_actions_destroy(&Actions);
    // With the parent's write end closed, a daemon that exits early gives end of file at once
    // instead of a wait for the timeout.
    close(Pipe[1]);
    if (Spawned != 0) {
      close(Pipe[0]);
      FDaemon = -1;
      throw std::runtime_error("dbus-daemon can not be started (scripts/setup.sh installs it)");
    }
    FAddress = ReadLine(Pipe[0]);
    close(Pipe[0]);
    if (FAddress.empty())
      throw std::runtime_error("dbus-daemon printed no address");
  }

  // The daemon prints its address once it listens.
  static std::string ReadLine(int AFd) {
    std::string Result;
    for (;;) {
      // The 30 seconds apply to each byte, not to the whole line. A timeout, an error or end of
      // file returns what has arrived so far, which is empty if the daemon printed nothing.
      pollfd Poll{AFd, POLLIN, 0};
      char Byte = 0;
      if (poll(&Poll, 1, 30000) <= 0 || read(AFd, &Byte, 1) != 1 || Byte == '\n')
        return Result;
      Result += Byte;
    }
  }

  static int Refuse(sd_bus_message *, void *AUserData, sd_bus_error *AError) {
    static_cast<TRefusingLogind *>(AUserData)->FRefusals.fetch_add(1);
    // The negative value returned here makes sd-bus send the error as the reply.
    return sd_bus_error_set(AError, SD_BUS_ERROR_ACCESS_DENIED,
                            "Permission denied (not in a local session)");
  }

  void ServeInhibit() {
    static const sd_bus_vtable Manager[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", Refuse, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    if (sd_bus_new(&FBus) < 0 || sd_bus_set_address(FBus, FAddress.c_str()) < 0 ||
        sd_bus_set_bus_client(FBus, 1) < 0 || sd_bus_start(FBus) < 0 ||
        sd_bus_add_object_vtable(FBus, nullptr, "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", Manager, this) < 0 ||
        sd_bus_request_name(FBus, "org.freedesktop.login1", 0) < 0)
      throw std::runtime_error("the stand-in for logind can not serve on " + FAddress);
    // The name is already owned when the thread starts, so callers find the service as soon as the
    // constructor returns.
    FServer = std::thread([this] {
      while (!FStop.load()) {
        const int Result = sd_bus_process(FBus, nullptr);
        if (Result < 0)
          return;
        // Zero means nothing was pending. The wait lasts at most 50000 microseconds, so FStop is
        // noticed within about 50 ms even on an idle bus.
        if (Result == 0)
          sd_bus_wait(FBus, 50000);
      }
    });
  }

  // Declared first and so destroyed last: the folder holds the daemon's socket.
  TTempDir FFolder;
  pid_t FDaemon = -1;
  std::string FAddress;
  std::optional<std::string> FOldAddress;
  sd_bus *FBus = nullptr;
  std::atomic<bool> FStop{false};
  std::atomic<int> FRefusals{0};
  std::thread FServer;
};

} // namespace rw::test
