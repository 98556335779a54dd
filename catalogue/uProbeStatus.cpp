// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uProbeStatus.h"

#include "platform/uPath.h"
#include "services/uSandbox.h"
#include "services/uSandboxShares.h"
#include "services/uWine.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace rw {

namespace {

// Up to ASize bytes of the file from AOffset; fewer at its end or on error.
std::string ReadAt(const std::string &AFileName, uint64_t AOffset, size_t ASize) {
  // A file that cannot be opened, an offset past its end and a failed read give an empty string,
  // so callers find no magic bytes in it and fall through to their general text.
  std::string Result(ASize, '\0');
  const int Handle = ::open(AFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (Handle < 0)
    return {};
  // pread leaves no file position to manage. Its count may be short or -1, hence the resize below,
  // which cuts off the zero bytes the buffer was filled with.
  const ssize_t Count = ::pread(Handle, Result.data(), ASize, off_t(AOffset));
  ::close(Handle);
  Result.resize(Count > 0 ? size_t(Count) : 0);
  return Result;
}

// A little- or big-endian field of AText; 0 beyond its end.
uint64_t Field(std::string_view AText, size_t AOffset, size_t ASize, bool ABigEndian) {
  // Reading 0 here lets callers walk a truncated header without checks of their own: a missing
  // entry size fails their minimum, and a missing entry type matches nothing.
  if (AOffset + ASize > AText.size())
    return 0;
  uint64_t Result = 0;
  for (size_t I = 0; I < ASize; ++I) {
    // Bytes are taken from the most significant down. The bytes 02 00 give 2 when little-endian
    // (00 first, then 02) and 512 when big-endian. The uint8_t cast keeps bytes from 0x80 up from
    // being sign-extended.
    const size_t At = ABigEndian ? AOffset + I : AOffset + ASize - 1 - I;
    Result = (Result << 8) | uint8_t(AText[At]);
  }
  return Result;
}

// The program loader an ELF file names (its PT_INTERP); empty for a static
// program or a file that is not ELF.
std::string ElfInterpreter(const std::string &AFileName, std::string_view AHead) {
  // 52 bytes is a whole 32-bit ELF header. A 64-bit one cut off there has its entry size out of
  // reach, reads it as 0 and is refused below. The literal is split because \x7F would otherwise
  // take the E as another hex digit.
  if (AHead.size() < 52 || !AHead.starts_with("\x7F"
                                              "ELF"))
    return {};
  // Byte 4 is the file's class, where 2 means 64-bit; byte 5 is its byte order, where 2 means
  // big-endian. Every offset below depends on the first, every Field call on the second.
  const bool Wide = AHead[4] == 2;
  const bool Big = AHead[5] == 2;
  const uint64_t Table = Wide ? Field(AHead, 32, 8, Big) : Field(AHead, 28, 4, Big);
  const uint64_t EntrySize = Field(AHead, Wide ? 54 : 42, 2, Big);
  const uint64_t Count = Field(AHead, Wide ? 56 : 44, 2, Big);
  // The minimum is the size of one program header in each class, so the fields read below stay
  // inside their entry. With a 16-bit entry size, at most 256 entries keep the table read under 16
  // MiB whatever the file claims.
  if (EntrySize < (Wide ? 56u : 32u) || Count > 256)
    return {};
  const std::string Headers = ReadAt(AFileName, Table, size_t(EntrySize * Count));
  constexpr uint64_t ProgramInterpreter = 3;
  for (uint64_t I = 0; I < Count; ++I) {
    const size_t At = size_t(I * EntrySize);
    if (Field(Headers, At, 4, Big) != ProgramInterpreter)
      continue;
    // The two classes order a program header differently: the 64-bit one has its flags straight
    // after the type, which moves the file offset to byte 8 and the size in the file to byte 32.
    const uint64_t Offset = Wide ? Field(Headers, At + 8, 8, Big) : Field(Headers, At + 4, 4, Big);
    const uint64_t Size = Wide ? Field(Headers, At + 32, 8, Big) : Field(Headers, At + 16, 4, Big);
    // The size comes from the file, so it is capped before it becomes a buffer size. The stored
    // path ends in a NUL, which the next line cuts off.
    std::string Path = ReadAt(AFileName, Offset, size_t(std::min<uint64_t>(Size, 4096)));
    return Path.substr(0, Path.find('\0'));
  }
  return {};
}

// The interpreter a "#!" line names, with a CR it may end in.
std::string ScriptInterpreter(std::string_view AHead) {
  if (!AHead.starts_with("#!"))
    return {};
  AHead.remove_prefix(2);
  while (!AHead.empty() && (AHead.front() == ' ' || AHead.front() == '\t'))
    AHead.remove_prefix(1);
  // CR is deliberately no end here: "#!/bin/sh\r\n" gives "/bin/sh\r", the name the kernel looks
  // for, and NotFound recognises the cause by it.
  const size_t End = AHead.find_first_of(" \t\n");
  return std::string(AHead.substr(0, End));
}

std::string NotFound(const std::string &AInterpreter) {
  // The CR is taken out of the shown name, as it would garble a one-line status, and is explained
  // in words instead.
  if (!AInterpreter.empty() && AInterpreter.back() == '\r')
    return "Cannot start: interpreter " + AInterpreter.substr(0, AInterpreter.size() - 1) +
           " not found (its first line ends in CR: Windows line ends?)";
  return "Cannot start: interpreter " + AInterpreter + " not found";
}

std::string LowerFirst(std::string AText) {
  // Only ASCII capitals change, so a message starting with a multi-byte character stays intact.
  if (!AText.empty() && AText[0] >= 'A' && AText[0] <= 'Z')
    AText[0] = char(AText[0] - 'A' + 'a');
  return AText;
}

const char *PhaseText(TProbePhase APhase) {
  switch (APhase) {
  case TProbePhase::ppDepth1:
    return "during the depth-1 search";
  case TProbePhase::ppDepth2:
    return "during the depth-2 search";
  // ppStart shares the return after the switch, which also gives a value outside the enumeration a
  // text.
  case TProbePhase::ppStart:
    break;
  }
  return "before answering";
}

// The signals of a program that went wrong by itself.
bool IsCrash(int ASignal) {
  // SIGILL is left out because EndText words it by itself; OnceText has to add it to the crashes.
  return ASignal == SIGSEGV || ASignal == SIGBUS || ASignal == SIGFPE || ASignal == SIGABRT ||
         ASignal == SIGSYS || ASignal == SIGTRAP;
}

std::string SignalName(int ASignal) {
  // sigabbrev_np gives "SEGV" for SIGSEGV, without the prefix, and null for a number it has no
  // name for, such as a real-time signal.
  const char *Abbreviation = sigabbrev_np(ASignal);
  return Abbreviation != nullptr ? "SIG" + std::string(Abbreviation)
                                 : "signal " + std::to_string(ASignal);
}

// The lines of a text, last first, without their line ends and blanks
// around them; empty lines left out.
std::vector<std::string> LinesLastFirst(const std::string &AText) {
  std::vector<std::string> Result;
  size_t End = AText.size();
  // End is the end of the part not yet read. For "a\n\nb\n" the passes see "", "b", "" and "a",
  // and the result is "b", "a". End must be above 0, or End - 1 would wrap around.
  while (End > 0) {
    const size_t Start = AText.rfind('\n', End - 1);
    const size_t From = Start == std::string::npos ? 0 : Start + 1;
    std::string Line = AText.substr(From, End - From);
    while (!Line.empty() && std::isspace(static_cast<unsigned char>(Line.back())))
      Line.pop_back();
    const size_t First = Line.find_first_not_of(" \t");
    if (First != std::string::npos)
      Result.push_back(Line.substr(First));
    if (Start == std::string::npos)
      break;
    End = Start;
  }
  return Result;
}

// "SCRIPT: LINE: NAME: not found" (dash), "SCRIPT: line N: NAME: command
// not found" and "SCRIPT: line N: PATH: No such file or directory" (bash):
// the name and what the shell said of it.
std::string NotFoundPart(const std::string &ALine) {
  for (const char *Said : {": not found", ": command not found", ": No such file or directory"}) {
    if (!ALine.ends_with(Said))
      continue;
    const size_t NameEnd = ALine.size() - std::strlen(Said);
    const size_t Colon = ALine.rfind(": ", NameEnd == 0 ? 0 : NameEnd - 1);
    return ALine.substr(Colon == std::string::npos ? 0 : Colon + 2);
  }
  return {};
}

// "PROGRAM: error while loading shared libraries: LIBRARY: cannot open
// ...": up to the library's name.
std::string LibraryPart(const std::string &ALine) {
  const std::string Mark = "error while loading shared libraries: ";
  const size_t At = ALine.find(Mark);
  if (At == std::string::npos)
    return {};
  // The search for the colon starts after Mark, which has a colon of its own.
  const size_t NameEnd = ALine.find(':', At + Mark.size());
  return ALine.substr(At, NameEnd == std::string::npos ? std::string::npos : NameEnd - At);
}

// A line of an engine's own goes into a one-line Status: printable and not
// too long.
std::string Shortened(std::string ALine) {
  constexpr size_t Limit = 160;
  // Bytes from 0x80 up are kept, so UTF-8 text survives.
  for (char &C : ALine)
    if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F)
      C = ' ';
  if (ALine.size() > Limit) {
    size_t Cut = Limit;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character fills bytes
    // 159 and 160, Cut steps back to 159 and the character is dropped whole.
    while (Cut > 0 && (static_cast<unsigned char>(ALine[Cut]) & 0xC0) == 0x80)
      --Cut;
    ALine = ALine.substr(0, Cut) + "...";
  }
  return ALine;
}

// The name in a missing part ("NAME: not found"); "" for a library's.
std::string MissingName(const std::string &APart) {
  // A library is no path that HiddenText could look up, so only the shells' messages yield a name.
  if (APart.starts_with("error while loading"))
    return {};
  const size_t Colon = APart.rfind(": ");
  return Colon == std::string::npos ? std::string() : APart.substr(0, Colon);
}

// "bwrap: MESSAGE", the sandbox's own word that it could not be made.
std::string SandboxFailure(const TChildEnd &AEnd, const std::string &AErrorTail) {
  // Any other end is left to EndText's general wording, even when the tail has a bwrap line.
  if (AEnd.Signal != 0 || AEnd.ExitCode != 1)
    return {};
  for (const std::string &Line : LinesLastFirst(AErrorTail))
    if (Line.starts_with("bwrap: "))
      return Shortened(Line.substr(7));
  return {};
}

} // namespace

std::string HiddenText(const std::string &APath, const std::string &AFileName) {
  const std::string Note =
      SandboxHiddenNote(APath, AFileName, FolderOf(AFileName), SandboxSettings().Shares);
  return Note.empty() ? std::string() : " (" + Note + ")";
}

std::string MissingText(const TChildEnd &AEnd, const std::string &AErrorTail) {
  // An exit code means nothing after a signal, and the error tail need not explain it.
  if (AEnd.Signal != 0)
    return {};
  const std::vector<std::string> Lines = LinesLastFirst(AErrorTail);
  // The newest line that names something wins, whatever the exit code: a wrapper may go on after
  // the failed command and exit with 1.
  for (const std::string &Line : Lines) {
    if (std::string Part = LibraryPart(Line); !Part.empty())
      return Shortened(Part);
    if (std::string Part = NotFoundPart(Line); !Part.empty())
      return Shortened(Part);
  }
  const bool CannotRun = AEnd.ExitCode == 126 || AEnd.ExitCode == 127;
  return CannotRun && !Lines.empty() ? Shortened(Lines.front()) : std::string();
}

std::string StartFailureText(const std::string &AFileName, int AError, bool ASandboxed) {
  // 256 bytes hold the ELF header, the "MZ" mark and a "#!" line of usual length.
  const std::string Head = ReadAt(AFileName, 0, 256);
  switch (AError) {
  case EACCES:
  case EPERM:
    return "Not executable";
  case ENOEXEC:
    if (Head.starts_with("\x7F"
                         "ELF"))
      return "Cannot start: exec format error (built for another processor)";
    if (Head.starts_with("MZ")) {
      // What it would take to run it through Wine.
      const TWindowsProgram Windows = WindowsProgram(AFileName);
      // What Wine lacks for this program comes first; a problem of the Wine session counts only
      // for a file recognised as a Windows program.
      if (!Windows.Missing.empty())
        return Windows.Missing;
      if (const std::string Problem = TWineSession::LastProblem();
          Windows.Windows && !Problem.empty())
        return Problem;
      return "Cannot start: exec format error (a Windows program)";
    }
    return "Cannot start: exec format error";
  // Exec reports ENOENT for a missing interpreter or loader as well as for the file itself. If the
  // file is gone, Head is empty, both lookups find nothing and the strerror text is used.
  case ENOENT:
    if (const std::string Interpreter = ScriptInterpreter(Head); !Interpreter.empty())
      return NotFound(Interpreter) + (ASandboxed ? HiddenText(Interpreter, AFileName) : "");
    if (const std::string Loader = ElfInterpreter(AFileName, Head); !Loader.empty())
      return "Cannot start: program loader " + Loader + " not found" +
             (ASandboxed ? HiddenText(Loader, AFileName) : "");
    break;
  default:
    break;
  }
  return "Cannot start: " + LowerFirst(std::strerror(AError));
}

std::string EndText(const TChildEnd &AEnd, TProbePhase APhase, const std::string &AErrorTail,
                    const std::string &ASandboxedFile) {
  const std::string Phase = PhaseText(APhase);
  switch (AEnd.Signal) {
  case 0: {
    // Only before the first answer can the sandbox be to blame; later phases show that the engine
    // ran in it.
    if (!ASandboxedFile.empty() && APhase == TProbePhase::ppStart)
      if (const std::string Failure = SandboxFailure(AEnd, AErrorTail); !Failure.empty())
        return std::string(StatusCannotStart) + ": the sandbox failed (" + Failure + ")";
    const std::string Missing = MissingText(AEnd, AErrorTail);
    const std::string Hidden =
        ASandboxedFile.empty() ? std::string() : HiddenText(MissingName(Missing), ASandboxedFile);
    return "Exited with code " + std::to_string(AEnd.ExitCode) + " " + Phase +
           (Missing.empty() ? "" : ": " + Missing) + Hidden;
  }
  case SIGILL:
    return "Killed by SIGILL (illegal instruction: built for a newer processor?)";
  default:
    return IsCrash(AEnd.Signal) ? "Crashed (" + SignalName(AEnd.Signal) + ") " + Phase
                                : "Killed by " + SignalName(AEnd.Signal) + " " + Phase;
  }
}

std::string OnceText(const TChildEnd &AEnd, TProbePhase APhase) {
  const std::string Phase = PhaseText(APhase);
  switch (AEnd.Signal) {
  case 0:
    return "exited once: code " + std::to_string(AEnd.ExitCode) + " " + Phase;
  default:
    // Here SIGILL counts as a crash without the hint about the processor.
    return (IsCrash(AEnd.Signal) || AEnd.Signal == SIGILL ? "crashed once: " : "killed once: ") +
           SignalName(AEnd.Signal) + " " + Phase;
  }
}

} // namespace rw
