// SPDX-License-Identifier: GPL-3.0-or-later
// The writer side of an engine conversation: an object that turns the
// conversation's operations into protocol commands.
#pragma once

#include <functional>
#include <string>

namespace rw {

class TCommonEngine;

// Sends one command line to the engine.
using TCommandSender = std::function<void(const std::string &)>;

class TCustomWriter {
public:
  TCustomWriter() = default;
  virtual ~TCustomWriter() = default;
  TCustomWriter(const TCustomWriter &) = delete;
  TCustomWriter &operator=(const TCustomWriter &) = delete;

  // The conversation's state the commands are made from (position, levels,
  // root moves), and the line to the engine.
  TCommonEngine *Engine() const { return FEngine; }
  void SetEngine(TCommonEngine *AEngine, TCommandSender ASender);
  void SendCommand(const std::string &ACommand);

  virtual void SetPositionFromStringSpecific(const std::string &AString, int &ASideToMove) = 0;
  virtual void DoMove(const std::string &AMove) = 0;
  virtual void NewGame() = 0;
  virtual void SetStartPos() = 0;
  // May send nothing.
  virtual void IsReady() = 0;
  // Starts a search under the conversation's levels.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Quit() = 0;

private:
  TCommonEngine *FEngine = nullptr;
  TCommandSender FSender;
};

// The writer between process start and the choice of a dialect: it can only
// ask the engine to quit. The rest raises EAbstractError.
class TStartWriter : public TCustomWriter {
public:
  void SetPositionFromStringSpecific(const std::string &AString, int &ASideToMove) override;
  void DoMove(const std::string &AMove) override;
  void NewGame() override;
  void SetStartPos() override;
  void IsReady() override;
  void Start() override;
  void Stop() override;
  // "quit"
  void Quit() override;
};

} // namespace rw
