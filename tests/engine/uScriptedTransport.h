// SPDX-License-Identifier: GPL-3.0-or-later
// An engine that lives in the test's process: it states the lines it expects,
// in order, and what it answers to each, and keeps a record of the whole
// exchange. A line it did not expect, or one out of order, is written into
// the record and gets no answer, as from an engine that does not know it.
#pragma once

#include "engine/uEngineTransport.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rw::test {

struct TScriptStep {
  // The line the engine expects next.
  std::string Expect;
  // What it prints once it has read that line.
  std::vector<std::string> Replies = {};
  // What it prints only once the test calls Release: an answer that comes
  // after work of unknown length.
  std::vector<std::string> Later = {};
  // The line stays unread until the conversation has looked this many times
  // how much of its input is unread: an engine busy with its start.
  unsigned ReadAfterLooks = 0;
  // The engine ends after its replies.
  bool Exit = false;
};

// What happened, in order: "sent X" (the conversation wrote it), "read X"
// (the engine took it), "said X" (the conversation has taken the line),
// "unexpected X" (a line not in the script, or not in its place).
class TScriptRecord {
public:
  void Add(const std::string &AEvent);
  std::vector<std::string> Events() const;
  // The events that name a mismatch, and the steps never reached.
  std::vector<std::string> Faults() const;
  std::vector<std::string> Sent() const;
  void SetStepsLeft(size_t AValue);

private:
  mutable std::mutex FLock;
  std::vector<std::string> FEvents;
  size_t FStepsLeft = 0;
};

class TScriptedTransport : public TEngineTransport {
public:
  explicit TScriptedTransport(std::vector<TScriptStep> AScript);
  ~TScriptedTransport() override;

  // The record outlives the transport, which the conversation frees on
  // Finalize.
  std::shared_ptr<TScriptRecord> Record() const { return FRecord; }
  // Lets the Later lines of every step read so far follow.
  void Release();

  void SetOnLine(TOnLine AValue) override { FOnLine = std::move(AValue); }
  void SetOnOutputEnd(std::function<void()> AValue) override { FOnOutputEnd = std::move(AValue); }
  void Start(const std::string &AFileName) override;
  void WriteLine(const std::string &AText) override;

  bool Started() const override;
  bool Running() const override;
  uint32_t ErrorCode() const override { return 0; }
  int StartError() const override { return 0; }
  bool OutputEnded() const override;
  uint32_t ExitCode() const override;
  std::optional<TChildEnd> OwnEnd() const override;
  // No process of its own: the engine's time is all its own, and idle.
  int ProcessId() const override { return 0; }
  size_t UnreadInput() const override;

  std::string ErrorTail() const override { return {}; }
  uint64_t ErrorBytesLeftOut() const override { return 0; }
  std::string FinalErrorTail() const override { return {}; }

  void Suspend() override {}
  void Resume() override {}
  void WaitForEnd(uint64_t AMilliseconds) override;
  void Terminate() override;
  void EndLeftovers() override {}

private:
  struct TUnread {
    std::string Line;
    unsigned LooksLeft = 0;
  };
  // Needs FLock. The engine reads at its own pace, also while the
  // conversation only looks.
  void ReadFront() const;
  void Speak();
  void Stop();

  std::shared_ptr<TScriptRecord> FRecord = std::make_shared<TScriptRecord>();
  std::vector<TScriptStep> FScript;
  TOnLine FOnLine;
  std::function<void()> FOnOutputEnd;

  mutable std::mutex FLock;
  mutable std::condition_variable FChange;
  size_t FWritten = 0;
  mutable size_t FRead = 0;
  mutable std::deque<TUnread> FUnread;
  // Lines to print; an empty optional ends the engine.
  mutable std::deque<std::optional<std::string>> FOutput;
  mutable std::vector<std::string> FHeld;
  bool FStarted = false;
  bool FEnded = false;
  bool FTerminated = false;
  bool FStopping = false;
  std::thread FSpeaker;
};

} // namespace rw::test
