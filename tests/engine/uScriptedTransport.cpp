// SPDX-License-Identifier: GPL-3.0-or-later
#include "uScriptedTransport.h"

#include "services/uExceptions.h"

#include <chrono>

namespace rw::test {

// Plays a scripted engine inside the test's process. Lines written to the transport wait in
// FUnread until ReadFront compares them with the next script step, which puts its replies into
// FOutput; the speaker thread hands these to the line handler. FLock guards this state and is
// released while a handler runs, so that a handler can write to the transport. The handlers
// themselves are set without the lock and belong before Start.
void TScriptRecord::Add(const std::string &AEvent) {
  std::lock_guard Guard(FLock);
  FEvents.push_back(AEvent);
}

std::vector<std::string> TScriptRecord::Events() const {
  std::lock_guard Guard(FLock);
  return FEvents;
}

std::vector<std::string> TScriptRecord::Faults() const {
  std::lock_guard Guard(FLock);
  std::vector<std::string> Result;
  for (const std::string &Event : FEvents)
    if (Event.starts_with("unexpected "))
      Result.push_back(Event);
  if (FStepsLeft > 0)
    Result.push_back(std::to_string(FStepsLeft) + " step(s) of the script never reached");
  return Result;
}

// Goes through Events, which takes the lock; holding FLock here as well would lock a non-recursive
// mutex twice.
std::vector<std::string> TScriptRecord::Sent() const {
  std::vector<std::string> Result;
  for (const std::string &Event : Events())
    if (Event.starts_with("sent "))
      Result.push_back(Event.substr(5));
  return Result;
}

void TScriptRecord::SetStepsLeft(size_t AValue) {
  std::lock_guard Guard(FLock);
  FStepsLeft = AValue;
}

TScriptedTransport::TScriptedTransport(std::vector<TScriptStep> AScript)
    : FScript(std::move(AScript)) {
  FRecord->SetStepsLeft(FScript.size());
}

TScriptedTransport::~TScriptedTransport() {
  Stop();
}

void TScriptedTransport::Start(const std::string & /*AFileName*/) {
  std::lock_guard Guard(FLock);
  // Assigning to a thread that is still joinable would end the program, so a second Start does
  // nothing.
  if (FStarted)
    return;
  FStarted = true;
  FSpeaker = std::thread([this] { Speak(); });
}

void TScriptedTransport::WriteLine(const std::string &AText) {
  std::lock_guard Guard(FLock);
  if (!FStarted || FEnded)
    return;
  FRecord->Add("sent " + AText);
  // The delay comes from the line's place among the lines written, not from the step reached: the
  // third line takes it from the third step even if an earlier one was unexpected.
  const size_t Step = FWritten++;
  FUnread.push_back({AText, Step < FScript.size() ? FScript[Step].ReadAfterLooks : 0});
  while (!FUnread.empty() && FUnread.front().LooksLeft == 0)
    ReadFront();
}

size_t TScriptedTransport::UnreadInput() const {
  std::lock_guard Guard(FLock);
  // Every call counts as a look, and only for the front line. With "isready" and two looks, the
  // first call returns 8, the newline included, and the second reads the line and returns 0.
  if (!FUnread.empty() && FUnread.front().LooksLeft > 0)
    --FUnread.front().LooksLeft;
  while (!FUnread.empty() && FUnread.front().LooksLeft == 0)
    ReadFront();
  size_t Result = 0;
  for (const TUnread &Line : FUnread)
    Result += Line.Line.size() + 1;
  return Result;
}

void TScriptedTransport::ReadFront() const {
  const std::string Line = FUnread.front().Line;
  FUnread.pop_front();
  FRecord->Add("read " + Line);
  if (FRead >= FScript.size()) {
    FRecord->Add("unexpected " + Line + " (after the end of the script)");
    return;
  }
  const TScriptStep &Step = FScript[FRead];
  if (Line != Step.Expect) {
    FRecord->Add("unexpected " + Line + " (expected " + Step.Expect + ")");
    // FRead stays where it is, so the same step is still expected from the next line.
    return;
  }
  ++FRead;
  FRecord->SetStepsLeft(FScript.size() - FRead);
  for (const std::string &Reply : Step.Replies)
    FOutput.emplace_back(Reply);
  FHeld.insert(FHeld.end(), Step.Later.begin(), Step.Later.end());
  // The end is queued behind the replies, so they are said first; Later lines released afterwards
  // are never said.
  if (Step.Exit)
    FOutput.emplace_back(std::nullopt);
  FChange.notify_all();
}

void TScriptedTransport::Release() {
  std::lock_guard Guard(FLock);
  for (std::string &Line : FHeld)
    FOutput.emplace_back(std::move(Line));
  FHeld.clear();
  FChange.notify_all();
}

// The engine's output, on a thread of its own as from a real engine.
void TScriptedTransport::Speak() {
  std::unique_lock Guard(FLock);
  for (;;) {
    FChange.wait(Guard, [&] { return FStopping || !FOutput.empty(); });
    // Stopping wins over queued output, which then stays unsaid.
    if (FStopping)
      return;
    const std::optional<std::string> Line = FOutput.front();
    FOutput.pop_front();
    if (!Line) {
      FEnded = true;
      Guard.unlock();
      if (FOnOutputEnd)
        FOnOutputEnd();
      Guard.lock();
      FChange.notify_all();
      return;
    }
    Guard.unlock();
    if (FOnLine)
      FOnLine(*Line);
    // Recorded after the handler returns, so a line the handler writes in answer appears as "sent"
    // before this "said".
    FRecord->Add("said " + *Line);
    Guard.lock();
  }
}

bool TScriptedTransport::Started() const {
  std::lock_guard Guard(FLock);
  return FStarted;
}

bool TScriptedTransport::Running() const {
  std::lock_guard Guard(FLock);
  return FStarted && !FEnded;
}

bool TScriptedTransport::OutputEnded() const {
  std::lock_guard Guard(FLock);
  return FEnded;
}

uint32_t TScriptedTransport::ExitCode() const {
  std::lock_guard Guard(FLock);
  if (!FEnded)
    return RunningExitCode;
  return FTerminated ? TerminatedExitCode : 0;
}

// Only an end the script asked for counts as the engine's own; while it runs or after Terminate
// there is none.
std::optional<TChildEnd> TScriptedTransport::OwnEnd() const {
  std::lock_guard Guard(FLock);
  if (!FEnded || FTerminated)
    return std::nullopt;
  return TChildEnd{};
}

void TScriptedTransport::WaitForEnd(uint64_t AMilliseconds) {
  std::unique_lock Guard(FLock);
  if (!FChange.wait_for(Guard, std::chrono::milliseconds(AMilliseconds), [&] { return FEnded; }))
    throw ETimeOutException("The scripted engine did not end.");
}

void TScriptedTransport::Terminate() {
  {
    std::lock_guard Guard(FLock);
    // An engine that ended by itself keeps its exit code 0.
    if (FEnded)
      return;
    FEnded = true;
    FTerminated = true;
  }
  Stop();
}

void TScriptedTransport::Stop() {
  {
    std::lock_guard Guard(FLock);
    FStopping = true;
  }
  FChange.notify_all();
  // Joins without FLock, which the speaker needs to leave its loop. A handler may get here on the
  // speaker thread, which cannot join itself.
  if (FSpeaker.joinable() && FSpeaker.get_id() != std::this_thread::get_id())
    FSpeaker.join();
}

} // namespace rw::test
