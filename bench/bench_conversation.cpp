// SPDX-License-Identifier: GPL-3.0-or-later
// Times a whole UCI conversation with an engine that answers at once (start,
// greeting, readiness, a depth-1 and a depth-2 search, quit) beside the same
// exchange driven by a bare loop over the same pipes, in one run, rounds
// interleaved. What is left after the engine's own time is what the
// conversation adds, shown per wait. Usage: bench_conversation [ROUNDS]
#include "engine/uExternalEngine.h"
#include "engine/uLevels.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

const char *const Script = R"(on uci
  say id name Instant
  say id author Bench
  say option name Hash type spin default 16 min 1 max 512
  say option name Ponder type check default false
  say uciok
on isready
  say readyok
on go depth 1
  say info depth 1 seldepth 1 score cp 20 nodes 20 nps 20000 time 1 pv e2e4
  say bestmove e2e4
on go depth 2
  say info depth 1 seldepth 1 score cp 20 nodes 20 nps 20000 time 1 pv e2e4
  say info depth 2 seldepth 2 score cp 15 nodes 60 nps 30000 time 2 pv e2e4 e7e5
  say bestmove e2e4 ponder e7e5
)";

// The readiness wait, two best-move waits and the wait for the engine's end.
constexpr int Waits = 4;

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::time_point AStart) {
  return std::chrono::duration<double, std::milli>(TClock::now() - AStart).count();
}

void SetDepth(rw::TExternalEngine &AEngine, int ADepth) {
  auto Level = std::make_unique<rw::TMaximalDepthLevel>();
  Level->SetValue(ADepth);
  AEngine.LevelManager().SetMyLevel(std::move(Level));
}

double TimeConversation(const std::string &AEngine) {
  const auto Start = TClock::now();
  rw::TExternalEngine Engine;
  Engine.SetFileName(AEngine);
  Engine.Initialize();
  Engine.InitializeUCI();
  Engine.WaitForReady();
  Engine.SetStartPos();
  for (int Depth : {1, 2}) {
    SetDepth(Engine, Depth);
    Engine.Start();
    Engine.WaitForBestMove(5000);
    if (Engine.AnalysisInfo().BestMove() != "e2e4")
      throw std::runtime_error("the conversation found no best move");
    Engine.Stop();
  }
  Engine.Finalize();
  return Milliseconds(Start);
}

// The same commands over plain pipes, each answer read with blocking reads.
class TDirectEngine {
public:
  explicit TDirectEngine(const std::string &AEngine) {
    int In[2];
    int Out[2];
    if (pipe2(In, O_CLOEXEC) != 0 || pipe2(Out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, In[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&Actions, Out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char *Argv[] = {const_cast<char *>(AEngine.c_str()), nullptr};
    if (posix_spawn(&FPid, AEngine.c_str(), &Actions, nullptr, Argv, environ) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&Actions);
    close(In[0]);
    close(Out[1]);
    FIn = In[1];
    FOut = Out[0];
  }
  ~TDirectEngine() {
    close(FIn);
    close(FOut);
  }

  void Send(const std::string &ACommand) {
    const std::string Line = ACommand + "\n";
    if (write(FIn, Line.data(), Line.size()) != static_cast<ssize_t>(Line.size()))
      throw std::runtime_error("write");
  }
  // Reads lines until one that begins with AWord.
  void ReadUntil(const std::string &AWord) {
    for (;;) {
      const size_t End = FPending.find('\n');
      if (End != std::string::npos) {
        const std::string Line = FPending.substr(0, End);
        FPending.erase(0, End + 1);
        if (Line.starts_with(AWord))
          return;
        continue;
      }
      char Buffer[4096];
      const ssize_t Count = read(FOut, Buffer, sizeof(Buffer));
      if (Count <= 0)
        throw std::runtime_error("the engine ended before " + AWord);
      FPending.append(Buffer, static_cast<size_t>(Count));
    }
  }
  void WaitForEnd() {
    int Status = 0;
    waitpid(FPid, &Status, 0);
  }

private:
  pid_t FPid = 0;
  int FIn = -1;
  int FOut = -1;
  std::string FPending;
};

double TimeDirect(const std::string &AEngine) {
  const auto Start = TClock::now();
  TDirectEngine Engine(AEngine);
  Engine.Send("uci");
  Engine.Send("isready");
  Engine.ReadUntil("uciok");
  Engine.Send("position startpos");
  for (int Depth : {1, 2}) {
    Engine.Send("position startpos");
    Engine.Send("go depth " + std::to_string(Depth));
    Engine.ReadUntil("bestmove");
    Engine.Send("stop");
  }
  Engine.Send("quit");
  Engine.WaitForEnd();
  return Milliseconds(Start);
}

double Median(std::vector<double> AValues) {
  std::sort(AValues.begin(), AValues.end());
  const size_t Middle = AValues.size() / 2;
  return AValues.size() % 2 == 1 ? AValues[Middle] : (AValues[Middle - 1] + AValues[Middle]) / 2;
}

} // namespace

int main(int argc, char **argv) {
  const int Rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  char Pattern[] = "/tmp/rw-bench-conversation-XXXXXX";
  if (mkdtemp(Pattern) == nullptr)
    return 1;
  const std::filesystem::path Folder = Pattern;
  const std::string Engine = (Folder / "instant").string();
  std::filesystem::create_symlink(RW_SCRIPTED_ENGINE, Engine);
  std::ofstream(Engine + ".script") << Script;

  std::vector<double> Ours;
  std::vector<double> Direct;
  try {
    // One of each first, unmeasured, so that neither side pays for cold caches.
    TimeConversation(Engine);
    TimeDirect(Engine);
    for (int Round = 0; Round < Rounds; ++Round) {
      // Alternating which goes first keeps drifts of the machine from
      // favouring one side.
      if (Round % 2 == 0) {
        Ours.push_back(TimeConversation(Engine));
        Direct.push_back(TimeDirect(Engine));
      } else {
        Direct.push_back(TimeDirect(Engine));
        Ours.push_back(TimeConversation(Engine));
      }
    }
  } catch (const std::exception &E) {
    std::fprintf(stderr, "bench_conversation: %s\n", E.what());
    std::filesystem::remove_all(Folder);
    return 1;
  }
  std::filesystem::remove_all(Folder);

  const double OursMedian = Median(Ours);
  const double DirectMedian = Median(Direct);
  std::printf("rounds:               %d\n", Rounds);
  std::printf("conversation median:  %.2f ms\n", OursMedian);
  std::printf("direct loop median:   %.2f ms\n", DirectMedian);
  std::printf("ratio:                %.2f\n", OursMedian / DirectMedian);
  std::printf("added per wait:       %.2f ms (%d waits: readiness, 2 best moves, engine end)\n",
              (OursMedian - DirectMedian) / Waits, Waits);
  return 0;
}
