// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uAnalysisInfo.h"

#include <algorithm>
#include <bit>

namespace rw {

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

// A × B / C rounded half up; the product may exceed 64 bits on long searches
// measured in nanoseconds. Saturates instead of wrapping.
uint64_t MulDivRounded(uint64_t A, uint64_t B, uint64_t C) {
  // C must not be 0; the callers test for that. Adding C / 2 first does the rounding: 7 × 1 / 2
  // gives (7 + 1) / 2 = 4.
  const unsigned __int128 Result =
      (static_cast<unsigned __int128>(A) * B + C / 2) / static_cast<unsigned __int128>(C);
  return Result > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(Result);
}

} // namespace

uint64_t NodesPerSecond(const TAnalysis &AAnalysis, uint64_t AFrequency) {
  // No time has passed: there is no speed to tell, and the division below needs a divisor.
  if (AAnalysis.ElapsedTime == 0)
    return 0;
  return MulDivRounded(AAnalysis.Nodes, AFrequency, AAnalysis.ElapsedTime);
}

uint64_t NodesPerSecond(const TAnalysis &AAnalysis) {
  // Fits only analyses timed by the main timer; for another timer, pass its frequency to the
  // overload above.
  return NodesPerSecond(AAnalysis, MainTimer().Frequency());
}

TAnalysisInfo::TAnalysisInfo(std::recursive_mutex *ACriticalSection)
    : TAnalysisInfo(ACriticalSection, MainTimer()) {}

// A mutex passed in is shared, not owned, and must outlive this object, as must ATimer. It is
// recursive because locked methods call one another, and a caller may hold it over several calls.
TAnalysisInfo::TAnalysisInfo(std::recursive_mutex *ACriticalSection, const TMainTimer &ATimer)
    : FCriticalSection(ACriticalSection != nullptr ? ACriticalSection : &FOwnCriticalSection),
      FTimer(&ATimer), FElapsedTime(ATimer) {}

void TAnalysisInfo::Clear() {
  TGuard Guard(*FCriticalSection);
  if (FElapsedTime.IsRunning())
    FElapsedTime.Reset();
  FDepth = 0;
  FSelDepth = 0;
  FBestMove.clear();
  FBestMoveSince = 0;
  FLastCallTime = 0;
  FDepthNodes = 0;
  FLastDepthNodes = 0;
  // Goes back to 0 together with FNodes: a mark left high would make RecordDepthStatistics skip
  // its node count until the new search had passed it.
  FLastCallNodes = 0;
  FStopCause = TStopCause::scNone;
  FCurrentMoveIndex = -1;
  FCurrentMove.clear();
  FHashNew = 0;
  FHashPos = 0;
  // Count, start and storage of the ring are reset together, since NextAnalysisSlot expects a ring
  // that is not full to start at 0. Pointers from GetAnalysis end here.
  FAnalysisCount = 0;
  FFirstAnalysis = 0;
  FAnalysis.clear();
  FNodes = 0;
  FNodesPerSec = 0;
}

void TAnalysisInfo::AddAnalysis(const TSubtreeStatus &ABestStatus,
                                const std::vector<std::string> &AMoves) {
  TGuard Guard(*FCriticalSection);
  TAnalysis &Entry = NextAnalysisSlot();
  Entry.Status = ABestStatus;
  Entry.ElapsedTime = FElapsedTime.Elapsed();
  Entry.Nodes = static_cast<uint32_t>(FNodes);
  Entry.Depth = static_cast<uint8_t>(FDepth);
  Entry.SelDepth = static_cast<uint8_t>(FSelDepth);
  // A reused slot still holds the moves of the variation it replaces.
  Entry.Moves.clear();
  size_t Text = 0;
  for (const std::string &Move : AMoves) {
    Text += Move.size();
    // The move's text is already counted here, so the move that would pass the limit is left out
    // whole: with a limit of 10, three moves of 4 bytes keep two.
    if (Entry.Moves.size() == MaxVariationMoves || Text > MaxVariationText)
      break;
    Entry.Moves.push_back(Move);
  }
  Entry.ActMove = static_cast<uint8_t>(Entry.Moves.size());
  // Taken from AMoves, not from the shortened entry; an empty variation clears the best move.
  SetBestMove(AMoves.empty() ? std::string() : AMoves.front());
}

// Takes no lock: the caller must hold it while it fills the slot.
TAnalysis &TAnalysisInfo::NextAnalysisSlot() {
  // A full ring overwrites its oldest entry, and the next one becomes the first; the count stays.
  // With 4 slots, the fifth entry goes into slot 0 and the ring then starts at 1.
  if (FAnalysisCount == MaxVariations) {
    TAnalysis &Oldest = FAnalysis[FFirstAnalysis];
    FFirstAnalysis = (FFirstAnalysis + 1) % FAnalysis.size();
    return Oldest;
  }
  // Until the ring is full nothing has been dropped, so it starts at 0.
  const size_t Needed = static_cast<size_t>(FAnalysisCount) + 1;
  // Storage doubles from 8: the ninth entry makes it 16. The cap leaves exactly MaxVariations
  // slots when the ring is full, which the wrap-around counts on. Growing moves the entries, so
  // older pointers to them end.
  if (FAnalysis.size() < Needed)
    FAnalysis.resize(std::min<size_t>(MaxVariations, std::max<size_t>(8, std::bit_ceil(Needed))));
  return FAnalysis[FAnalysisCount++];
}

void TAnalysisInfo::SetCurrentMove(int AMoveIndex, const std::string &AMove) {
  TGuard Guard(*FCriticalSection);
  FCurrentMoveIndex = AMoveIndex;
  FCurrentMove = AMove;
  // Stands in until a variation names a best move; set directly, so that FBestMoveSince stays
  // untouched.
  if (FBestMove.empty())
    FBestMove = AMove;
}

void TAnalysisInfo::NextNode() {
  TGuard Guard(*FCriticalSection);
  ++FNodes;
}

// Index 0 is the oldest entry still kept. With 4 slots and 6 entries added, the ring starts at 2,
// and index 2 gives slot 0, the fifth entry. The pointer leads into the ring: hold the shared
// mutex while reading it, and drop it before the next AddAnalysis or Clear.
PAnalysis TAnalysisInfo::GetAnalysis(int AValue) const {
  TGuard Guard(*FCriticalSection);
  if (AValue < 0 || AValue >= FAnalysisCount)
    return nullptr;
  return &FAnalysis[(FFirstAnalysis + static_cast<size_t>(AValue)) % FAnalysis.size()];
}

PAnalysis TAnalysisInfo::LastAnalysis() const {
  TGuard Guard(*FCriticalSection);
  // With no entries this asks for index -1 and gets nullptr.
  return GetAnalysis(FAnalysisCount - 1);
}

PAnalysis TAnalysisInfo::ActualAnalysis() const {
  return LastAnalysis();
}

// Assumes that time grows from the next depth to the one after as it did last time. Depths of 50
// ms and then 110 ms: less the 10 ms margin D is 100 ms, and 100 × 100 / 50 gives 200 ms.
TTimeSpan TAnalysisInfo::EstimateNextDepthElapsedTime() const {
  TGuard Guard(*FCriticalSection);
  const TTimeSpan Margin = TimeSpanFromMilliseconds(10, FTimer->Frequency());
  // Spans are unsigned: a depth shorter than the margin counts as 0 instead of wrapping.
  const TTimeSpan D = FDepthElapsedTime > Margin ? FDepthElapsedTime - Margin : 0;
  if (FDepth == 0)
    return 0;
  if (FDepth == 1)
    return 4 * D;
  // Without the duration of the depth before, there is no growth rate to
  // apply: the next depth is taken to last as long as the last one.
  if (FLastDepthElapsedTime == 0)
    return D;
  return std::max(D, MulDivRounded(D, D, FLastDepthElapsedTime));
}

uint64_t TAnalysisInfo::EstimateNextDepthNodes() const {
  TGuard Guard(*FCriticalSection);
  if (FDepth == 0)
    return static_cast<uint64_t>(FMoveCount);
  if (FDepth == 1)
    return 4 * FDepthNodes;
  // As above: no node count of the depth before, no growth rate.
  const uint64_t E =
      FLastDepthNodes == 0 ? FDepthNodes : MulDivRounded(FDepthNodes, FDepthNodes, FLastDepthNodes);
  // From depth 2 on this is a total, including the nodes already searched: depths of 500 and then
  // 1,000 nodes with FNodes at 1,500 give 2,000 + 1,500 = 3,500.
  return std::max(FDepthNodes, E) + FNodes;
}

std::string TAnalysisInfo::ActualAnalysisToString(const std::string & /*ANullMoveStr*/) const {
  TGuard Guard(*FCriticalSection);
  PAnalysis Actual = ActualAnalysis();
  if (Actual == nullptr)
    return {};
  // AddAnalysis may have shortened Moves, so the status can count more moves than are kept.
  const size_t Count = std::min<size_t>(Actual->Status.MoveCount, Actual->Moves.size());
  std::string Result;
  for (size_t I = 0; I < Count; ++I) {
    if (I > 0)
      Result += ' ';
    Result += Actual->Moves[I];
  }
  return Result;
}

bool TAnalysisInfo::IsClockRunning() const {
  TGuard Guard(*FCriticalSection);
  return FElapsedTime.IsRunning();
}

TTimeSpan TAnalysisInfo::ElapsedTicks() const {
  TGuard Guard(*FCriticalSection);
  return FElapsedTime.Elapsed();
}

void TAnalysisInfo::RestartClock() {
  TGuard Guard(*FCriticalSection);
  FElapsedTime.Restart();
}

void TAnalysisInfo::StopClock() {
  TGuard Guard(*FCriticalSection);
  FElapsedTime.Stop();
}

// Called under SetDepth's lock before FDepth changes, so the figures belong to the depth being
// left. Each current value moves to its "last" field before it is overwritten.
void TAnalysisInfo::RecordDepthStatistics() {
  const TTimeSpan Now = FElapsedTime.Elapsed();
  FLastDepthElapsedTime = FDepthElapsedTime;
  // Unsigned too: the clock must not have gone back behind FLastCallTime, which Clear sets to 0.
  FDepthElapsedTime = Now - FLastCallTime;
  FLastCallTime = Now;
  FLastDepthNodes = FDepthNodes;
  // A node count that drops leaves FDepthNodes and the mark alone: after 1,000, a report of 400
  // changes nothing, and 1,500 then counts 500.
  if (FNodes >= FLastCallNodes)
    FDepthNodes = FNodes - FLastCallNodes;
  FLastCallNodes = std::max(FLastCallNodes, FNodes);
  // These start afresh with each depth, so set them after SetDepth, not before.
  FSelDepth = 0;
  FChangedMove = false;
  FBadMove = false;
}

int TAnalysisInfo::Depth() const {
  TGuard Guard(*FCriticalSection);
  return FDepth;
}

void TAnalysisInfo::SetDepth(int AValue) {
  TGuard Guard(*FCriticalSection);
  // Reporting the same depth again must not close it, or its statistics would be split.
  if (AValue == FDepth)
    return;
  RecordDepthStatistics();
  FDepth = AValue;
}

uint64_t TAnalysisInfo::Nodes() const {
  TGuard Guard(*FCriticalSection);
  return FNodes;
}

void TAnalysisInfo::SetNodes(uint64_t AValue) {
  TGuard Guard(*FCriticalSection);
  FNodes = AValue;
}

int TAnalysisInfo::SelDepth() const {
  TGuard Guard(*FCriticalSection);
  return FSelDepth;
}

void TAnalysisInfo::SetSelDepth(int AValue) {
  TGuard Guard(*FCriticalSection);
  FSelDepth = AValue;
}

int TAnalysisInfo::MoveCount() const {
  TGuard Guard(*FCriticalSection);
  return FMoveCount;
}

// EstimateNextDepthNodes returns this count while the depth is 0.
void TAnalysisInfo::SetMoveCount(int AValue) {
  TGuard Guard(*FCriticalSection);
  FMoveCount = AValue;
}

uint32_t TAnalysisInfo::HashNew() const {
  TGuard Guard(*FCriticalSection);
  return FHashNew;
}

void TAnalysisInfo::SetHashNew(uint32_t AValue) {
  TGuard Guard(*FCriticalSection);
  FHashNew = AValue;
}

uint32_t TAnalysisInfo::HashPos() const {
  TGuard Guard(*FCriticalSection);
  return FHashPos;
}

void TAnalysisInfo::SetHashPos(uint32_t AValue) {
  TGuard Guard(*FCriticalSection);
  FHashPos = AValue;
}

TStopCause TAnalysisInfo::StopCause() const {
  TGuard Guard(*FCriticalSection);
  return FStopCause;
}

void TAnalysisInfo::SetStopCause(TStopCause AValue) {
  TGuard Guard(*FCriticalSection);
  FStopCause = AValue;
}

bool TAnalysisInfo::ChangedMove() const {
  TGuard Guard(*FCriticalSection);
  return FChangedMove;
}

void TAnalysisInfo::SetChangedMove(bool AValue) {
  TGuard Guard(*FCriticalSection);
  FChangedMove = AValue;
}

bool TAnalysisInfo::BadMove() const {
  TGuard Guard(*FCriticalSection);
  return FBadMove;
}

void TAnalysisInfo::SetBadMove(bool AValue) {
  TGuard Guard(*FCriticalSection);
  FBadMove = AValue;
}

std::string TAnalysisInfo::StartPosition() const {
  TGuard Guard(*FCriticalSection);
  return FStartPosition;
}

void TAnalysisInfo::SetStartPosition(const std::string &AValue) {
  TGuard Guard(*FCriticalSection);
  FStartPosition = AValue;
}

// Returns a copy, which stays valid without the lock, unlike the pointers from GetAnalysis.
std::string TAnalysisInfo::BestMove() const {
  TGuard Guard(*FCriticalSection);
  return FBestMove;
}

void TAnalysisInfo::SetBestMove(const std::string &AValue) {
  TGuard Guard(*FCriticalSection);
  // Repeating the same move keeps the time at which it first became best.
  if (AValue == FBestMove)
    return;
  FBestMove = AValue;
  FBestMoveSince = FElapsedTime.Elapsed();
}

// A reading of the search clock, not a duration.
TTimeSpan TAnalysisInfo::BestMoveSince() const {
  TGuard Guard(*FCriticalSection);
  return FBestMoveSince;
}

// Entries still kept, at most MaxVariations; GetAnalysis takes indexes below this.
int TAnalysisInfo::AnalysisCount() const {
  TGuard Guard(*FCriticalSection);
  return FAnalysisCount;
}

int TAnalysisInfo::CurrentMoveIndex() const {
  TGuard Guard(*FCriticalSection);
  return FCurrentMoveIndex;
}

std::string TAnalysisInfo::CurrentMove() const {
  TGuard Guard(*FCriticalSection);
  return FCurrentMove;
}

uint64_t TAnalysisInfo::DepthNodes() const {
  TGuard Guard(*FCriticalSection);
  return FDepthNodes;
}

// Replaces the measured count; the next change of depth moves it to FLastDepthNodes.
void TAnalysisInfo::SetDepthNodes(uint64_t AValue) {
  TGuard Guard(*FCriticalSection);
  FDepthNodes = AValue;
}

uint64_t TAnalysisInfo::LastDepthNodes() const {
  TGuard Guard(*FCriticalSection);
  return FLastDepthNodes;
}

// With 0, EstimateNextDepthNodes applies no growth from depth 2 on.
void TAnalysisInfo::SetLastDepthNodes(uint64_t AValue) {
  TGuard Guard(*FCriticalSection);
  FLastDepthNodes = AValue;
}

// The time between the last two changes of depth, without the estimate's margin; the running depth
// is not in it.
TTimeSpan TAnalysisInfo::DepthElapsedTime() const {
  TGuard Guard(*FCriticalSection);
  return FDepthElapsedTime;
}

TTimeSpan TAnalysisInfo::LastDepthElapsedTime() const {
  TGuard Guard(*FCriticalSection);
  return FLastDepthElapsedTime;
}

} // namespace rw
