// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uProcessTransport.h"

#include "services/uMainTimer.h"

#include <filesystem>
#include <signal.h>

namespace rw {

// Runs an engine as a child process by passing the transport's calls on to one
// TExternalApplication. Output comes back through two callbacks, which look at FOnLine and
// FOnOutputEnd at each call and drop the event when none is set. The consumers are read without a
// lock on the reader thread, so they have to be in place before Start.
TProcessTransport::TProcessTransport() : FApplication(std::make_unique<TExternalApplication>()) {
  FApplication->SetOnReadLine([this](const std::string &ALine) {
    if (FOnLine)
      FOnLine(ALine);
  });
  FApplication->SetOnOutputEnd([this] {
    if (FOnOutputEnd)
      FOnOutputEnd();
  });
  FApplication->SetSandboxRequested(true);
}

TProcessTransport::~TProcessTransport() {
  // The application goes first: it ends the reader thread, the only caller
  // of the consumers.
  try {
    // An exception leaving a destructor would end the whole program, so a failure in either step
    // is swallowed and the application is still freed below.
    Terminate();
    EndLeftovers();
  } catch (...) {
  }
  FApplication.reset();
}

void TProcessTransport::Start(const std::string &AFileName) {
  FApplication->SetFileName(AFileName);
  const std::string Folder = std::filesystem::path(AFileName).parent_path().string();
  // "/opt/engines/x" runs in "/opt/engines". A bare "x" has no parent folder and runs in "/".
  FApplication->SetCurrentDirectory(Folder.empty() ? "/" : Folder);
  FApplication->Execute();
}

void TProcessTransport::WriteLine(const std::string &AText) {
  FApplication->WriteLine(AText);
}

bool TProcessTransport::Started() const {
  return FApplication->HandleValid();
}

bool TProcessTransport::Running() const {
  return FApplication->Running();
}

uint32_t TProcessTransport::ErrorCode() const {
  return FApplication->ErrorCode();
}

int TProcessTransport::StartError() const {
  return FApplication->StartError();
}

bool TProcessTransport::OutputEnded() const {
  return FApplication->OutputEnded();
}

uint32_t TProcessTransport::ExitCode() const {
  return FApplication->ExitCode();
}

std::optional<TChildEnd> TProcessTransport::OwnEnd() const {
  return FApplication->OwnEnd();
}

int TProcessTransport::ProcessId() const {
  return int(FApplication->ProgramPid());
}

size_t TProcessTransport::UnreadInput() const {
  return FApplication->UnreadInput();
}

std::string TProcessTransport::ErrorTail() const {
  return FApplication->ErrorTail();
}

uint64_t TProcessTransport::ErrorBytesLeftOut() const {
  return FApplication->ErrorBytesLeftOut();
}

std::string TProcessTransport::FinalErrorTail() const {
  return FApplication->FinalErrorTail();
}

void TProcessTransport::Suspend() {
  FApplication->Suspend();
}

void TProcessTransport::Resume() {
  FApplication->Resume();
}

void TProcessTransport::WaitForEnd(uint64_t AMilliseconds) {
  // WaitFor takes no argument, so the limit has to be stored first.
  FApplication->SetTimeOut(TimeSpanFromMilliseconds(AMilliseconds));
  FApplication->WaitFor();
}

void TProcessTransport::Terminate() {
  FApplication->Terminate(TerminatedExitCode);
}

// The process group stays reserved while any member lives, so the number
// cannot meanwhile name someone else's group.
void TProcessTransport::EndLeftovers() {
  // A negative number makes kill address a whole process group: 4321 becomes -4321. The test for a
  // positive number matters, because kill(0) would signal this program's own group. The result is
  // ignored, since a group that has already gone is no error here.
  if (const pid_t Group = FApplication->Pid(); Group > 0 && !FApplication->KeepRunning())
    kill(-Group, SIGKILL);
}

} // namespace rw
