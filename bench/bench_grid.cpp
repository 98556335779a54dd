// SPDX-License-Identifier: GPL-3.0-or-later
// Times the grid on the main window's scale and beyond: a two-key sort of
// 100,000 rows (text descending, then an unsigned 64-bit value ascending)
// through DataChanged, and full paintings of a 1920 x 1080 grid. Beside each
// it times a bare reference in the same run (std::stable_sort of the same
// pairs; a loop that paints the same cell texts straight into an image), so
// that the ratios can be compared on a busy machine.
// Usage: bench_grid [ROWS] [ROUNDS] [sort|paint]  (the last runs one part alone,
// for a profiler)
#include "services/uNaturalCompare.h"
#include "shell/widgets/uCellText.h"
#include "shell/widgets/uDView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int Columns = 21;
constexpr int ColumnWidth = 92; // 21 columns fill a 1920-pixel-wide grid
constexpr int GridWidth = 1920, GridHeight = 1080;
// Goals on the two-core build machine.
constexpr double SortGoalMs = 150, PaintGoalMs = 16;

// Wall-clock time and this thread's processor time together: on a machine
// shared with builds the wall clock counts the time other processes ran, so
// the goals are judged on processor time and both are shown.
struct TSample {
  double Wall = 0;
  double Cpu = 0;
};

class TTimer {
public:
  TTimer() : FWall(std::chrono::steady_clock::now()), FCpu(CpuNow()) {}
  TSample Elapsed() const {
    return {
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - FWall).count(),
        CpuNow() - FCpu};
  }

private:
  static double CpuNow() {
    timespec Now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return static_cast<double>(Now.tv_sec) * 1e3 + static_cast<double>(Now.tv_nsec) / 1e6;
  }
  std::chrono::steady_clock::time_point FWall;
  double FCpu;
};

TSample Median(const std::vector<TSample> &ASamples) {
  std::vector<double> Wall, Cpu;
  for (const TSample &Sample : ASamples) {
    Wall.push_back(Sample.Wall);
    Cpu.push_back(Sample.Cpu);
  }
  std::sort(Wall.begin(), Wall.end());
  std::sort(Cpu.begin(), Cpu.end());
  return {Wall[Wall.size() / 2], Cpu[Cpu.size() / 2]};
}

// Engine-like rows: a name with a version (about twenty rows share each, so
// the second key decides often), and a column of sizes. The other columns of
// the painted grid repeat these as the main window's do: names, plain
// unsigned sizes and grouped 32-bit numbers.
struct TTable {
  std::vector<std::string> Names;
  std::vector<uint64_t> Sizes;

  explicit TTable(int ARows) {
    static const char *Words[] = {"Stockfish", "fairy-max", "GNU Chess", "Crafty", "Ethereal",
                                  "komodo",    "Laser",     "Rodent",    "Texel",  "Winter",
                                  "Arasan",    "Berserk",   "Caissa",    "Dragon", "Fruit",
                                  "glaurung",  "Igel",      "Koivisto",  "Minic",  "Nemorino",
                                  "Obsidian",  "Pedantic",  "RubiChess", "Seer"};
    std::mt19937_64 Random(20240615);
    Names.reserve(ARows);
    Sizes.reserve(ARows);
    for (int I = 0; I < ARows; ++I) {
      uint64_t R = Random();
      Names.push_back(std::string(Words[R % std::size(Words)]) + " " +
                      std::to_string(R / 24 % 200 / 10) + "." + std::to_string(R / 24 % 10));
      Sizes.push_back(Random());
    }
  }

  void Get(rw::TCellValue &AData, int ACol, int ARow) const {
    switch (ACol % 3) {
    case 0:
      AData = Names[ARow];
      break;
    case 1:
      AData = Sizes[ARow];
      break;
    default:
      AData = static_cast<int32_t>(Sizes[ARow] % 5'000'000);
      break;
    }
  }
};

// The reference sort: the same keys in the same directions, compared in
// plain byte order and, second, in the grid's natural order.
template <class TLess>
TSample TimeReferenceSort(const std::vector<std::pair<std::string, uint64_t>> &APairs,
                          TLess ALess) {
  std::vector<std::pair<std::string, uint64_t>> Copy = APairs;
  TTimer Timer;
  std::stable_sort(Copy.begin(), Copy.end(), ALess);
  return Timer.Elapsed();
}

// The reference painting: the visible cells' texts, already made, painted
// row by row into an image of the grid's size, without the grid's work of
// asking, measuring and aligning.
TSample TimeReferencePaint(const std::vector<std::vector<QString>> &ACells, int ARowHeight,
                           const QFont &AFont) {
  QImage Image(GridWidth, GridHeight, QImage::Format_ARGB32_Premultiplied);
  TTimer Timer;
  QPainter Painter(&Image);
  Painter.setFont(AFont);
  const int Ascent = QFontMetrics(AFont).ascent();
  for (size_t Row = 0; Row < ACells.size(); ++Row) {
    const int Top = static_cast<int>(Row) * ARowHeight;
    Painter.fillRect(QRect(0, Top, GridWidth, ARowHeight), Row % 2 ? Qt::lightGray : Qt::white);
    Painter.setPen(Qt::black);
    for (size_t Col = 0; Col < ACells[Row].size(); ++Col)
      Painter.drawText(QPoint(static_cast<int>(Col) * ColumnWidth + 3, Top + 2 + Ascent),
                       ACells[Row][Col]);
  }
  Painter.end();
  return Timer.Elapsed();
}

const char *Verdict(double AMs, double AGoal) {
  return AMs <= AGoal ? "met" : "MISSED";
}

} // namespace

int main(int argc, char **argv) {
  // No display needed unless one is asked for.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const int Rows = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100'000;
  const int Rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  const std::string Part = argc > 3 ? argv[3] : "";
  const bool DoSort = Part != "paint", DoPaint = Part != "sort";
  // The application reads the command line: give it only the program name.
  int AppArgc = 1;
  QApplication App(AppArgc, argv);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

  const TTable Table(Rows);
  long long Asked = 0;
  rw::TDView Grid;
  Grid.SetOnGetDataEx([&](rw::TDView *, rw::TCellValue &AData, int ACol, int ARow, const QRect &) {
    ++Asked;
    Table.Get(AData, ACol, ARow);
  });
  for (int Col = 0; Col < Columns; ++Col)
    Grid.AddColumn("Column " + std::to_string(Col + 1), ColumnWidth,
                   Col % 3 == 0 ? rw::TAlignment::taLeftJustify : rw::TAlignment::taRightJustify);
  Grid.resize(GridWidth, GridHeight);
  Grid.show();
  Grid.SetRowCount(Rows); // sorts nothing yet: no keys
  Grid.SetSortBy({0, 1}, {true, false});

  // --- Sorting, interleaved with the references so that all see the same load.
  std::vector<std::pair<std::string, uint64_t>> Pairs;
  Pairs.reserve(Rows);
  for (int I = 0; I < Rows; ++I)
    Pairs.emplace_back(Table.Names[I], Table.Sizes[I]);
  auto PlainLess = [](const auto &A, const auto &B) {
    if (A.first != B.first)
      return A.first > B.first;
    return A.second < B.second;
  };
  auto NaturalLess = [](const auto &A, const auto &B) {
    int Order = rw::NaturalCompare(A.first, B.first);
    if (Order != 0)
      return Order > 0;
    return A.second < B.second;
  };
  std::vector<TSample> SortTimes, PlainTimes, NaturalTimes;
  Grid.DataChanged(); // warm up
  for (int Round = 0; DoSort && Round < Rounds; ++Round) {
    Asked = 0;
    TTimer Timer;
    Grid.DataChanged();
    SortTimes.push_back(Timer.Elapsed());
    PlainTimes.push_back(TimeReferenceSort(Pairs, PlainLess));
    NaturalTimes.push_back(TimeReferenceSort(Pairs, NaturalLess));
  }
  const long long AskedPerSort = Asked;

  // The grid's order must be the one the natural reference gives.
  if (DoSort) {
    std::vector<int> Expected(Rows);
    for (int I = 0; I < Rows; ++I)
      Expected[I] = I;
    std::stable_sort(Expected.begin(), Expected.end(),
                     [&](int A, int B) { return NaturalLess(Pairs[A], Pairs[B]); });
    if (!std::equal(Expected.begin(), Expected.end(), Grid.RowOrder().begin())) {
      std::fprintf(stderr, "the grid's order differs from the reference order\n");
      return 1;
    }
  }

  // --- Painting. Cold: every round scrolls to rows not painted before, so
  // every text is new to the grid; warm: the same rows again (a hover, a
  // selection change).
  QImage Image(Grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  std::vector<TSample> ColdTimes, WarmTimes, ReferenceTimes;
  const int VisibleRows = Grid.NowMaxHeight() / Grid.RowHeight() + 1;
  for (int Round = 0; DoPaint && Round < Rounds; ++Round) {
    Grid.ScrollTo(0, (Round + 1) * (VisibleRows + 5) * Grid.RowHeight());
    TTimer Cold;
    Grid.viewport()->render(&Image);
    ColdTimes.push_back(Cold.Elapsed());
    TTimer Warm;
    Grid.viewport()->render(&Image);
    WarmTimes.push_back(Warm.Elapsed());

    std::vector<std::vector<QString>> Cells;
    const int First = Grid.OffsetY() / Grid.RowHeight();
    for (int Row = First; Row < std::min(Rows, First + VisibleRows); ++Row) {
      Cells.emplace_back();
      for (int Col = 0; Col < Columns; ++Col) {
        rw::TCellValue Value;
        Table.Get(Value, Col, Grid.RowOrder()[Row]);
        Cells.back().push_back(QString::fromStdString(rw::CellValueText(Value)));
      }
    }
    ReferenceTimes.push_back(TimeReferencePaint(Cells, Grid.RowHeight(), Grid.font()));
  }

  std::printf("grid benchmark: %d rows, %d columns, %d x %d pixels, medians of %d rounds\n", Rows,
              Columns, GridWidth, GridHeight, Rounds);
  std::printf("goals judged on processor time; ratio = processor time / the reference's\n\n");
  std::printf("%-50s %9s %9s %6s %s\n", "operation", "wall ms", "cpu ms", "ratio", "goal");
  auto Line = [](const char *AName, const TSample &ASample, const TSample &AReference,
                 double AGoal) {
    std::printf("%-50s %9.2f %9.2f %6.2f", AName, ASample.Wall, ASample.Cpu,
                ASample.Cpu / AReference.Cpu);
    if (AGoal > 0)
      std::printf(" %3.0f ms %s", AGoal, Verdict(ASample.Cpu, AGoal));
    std::printf("\n");
  };
  if (DoSort) {
    const TSample Plain = Median(PlainTimes);
    Line("reference: std::stable_sort of the pairs, bytes", Plain, Plain, 0);
    Line("reference: the same with NaturalCompare", Median(NaturalTimes), Plain, 0);
    Line("DataChanged: text descending, uint64 ascending", Median(SortTimes), Plain, SortGoalMs);
  }
  if (DoPaint) {
    const TSample Reference = Median(ReferenceTimes);
    Line("reference: the visible texts painted bare", Reference, Reference, 0);
    Line("full paint, rows not painted before", Median(ColdTimes), Reference, PaintGoalMs);
    Line("full paint, the same rows again", Median(WarmTimes), Reference, PaintGoalMs);
  }
  std::printf("\n");
  if (DoSort)
    std::printf("cells asked per DataChanged: %lld (%d rows x 2 keys + the empty-column check)\n",
                AskedPerSort, Rows);
  if (DoPaint)
    std::printf("rows per paint: %d, row height %d px\n", VisibleRows, Grid.RowHeight());
  return 0;
}
