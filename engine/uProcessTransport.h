// SPDX-License-Identifier: GPL-3.0-or-later
// The line to an engine that runs as a child process, in the sandbox when
// the settings and the machine allow, in the folder of its program.
#pragma once

#include "engine/uEngineTransport.h"
#include "services/uExternalApplication.h"

#include <memory>

namespace rw {

class TProcessTransport : public TEngineTransport {
public:
  TProcessTransport();
  // Ends the engine and what it left behind.
  ~TProcessTransport() override;

  // Runs the engine and all it starts on one processor; set before Start.
  void SetOneProcessor(bool AValue) { FApplication->SetOneProcessor(AValue); }

  void SetOnLine(TOnLine AValue) override { FOnLine = std::move(AValue); }
  void SetOnOutputEnd(std::function<void()> AValue) override { FOnOutputEnd = std::move(AValue); }
  void SetLogAllowance(TLogAllowancePtr AValue) override {
    FApplication->SetLogAllowance(std::move(AValue));
  }
  void Start(const std::string &AFileName) override;
  void WriteLine(const std::string &AText) override;

  bool Started() const override;
  bool Running() const override;
  uint32_t ErrorCode() const override;
  int StartError() const override;
  bool OutputEnded() const override;
  uint32_t ExitCode() const override;
  std::optional<TChildEnd> OwnEnd() const override;
  // In the sandbox, the engine's own process, not the sandbox's.
  int ProcessId() const override;
  size_t UnreadInput() const override;
  bool ProgramBegun() const override { return FApplication->ProgramBegun(); }

  std::string ErrorTail() const override;
  uint64_t ErrorBytesLeftOut() const override;
  std::string FinalErrorTail() const override;

  void Suspend() override;
  void Resume() override;
  void WaitForEnd(uint64_t AMilliseconds) override;
  void Terminate() override;
  // An engine that quits politely may leave helpers of its own behind, such
  // as the background job of a wrapper script that still holds its output
  // pipe; they share its process group, which is ended here.
  void EndLeftovers() override;

private:
  TOnLine FOnLine;
  std::function<void()> FOnOutputEnd;
  std::unique_ptr<TExternalApplication> FApplication;
};

} // namespace rw
