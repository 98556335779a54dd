// SPDX-License-Identifier: GPL-3.0-or-later
/* A very small engine for the many-engines benchmark: one binary, hard
 * linked under several names; the start of its name says how it behaves.
 *   uci...      answers UCI only (silent to XBoard's greeting)
 *   xboard...   answers XBoard (protocol 2) only
 *   both...     answers both; the first greeting ("uci" or "xboard") decides
 *   silent...   reads everything and never answers
 *   failing...  ends at once with exit code 3
 * Every search answers e2e4 at once. Output is unbuffered: a probe waits for
 * each line. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int Starts(const char *AText, const char *APrefix) {
  return strncmp(AText, APrefix, strlen(APrefix)) == 0;
}

int main(int argc, char **argv) {
  (void)argc;
  const char *Name = strrchr(argv[0], '/');
  Name = Name != NULL ? Name + 1 : argv[0];
  if (Starts(Name, "failing")) {
    fputs("small engine: this one always fails\n", stderr);
    return 3;
  }
  const int Both = Starts(Name, "both");
  int Uci = Both || Starts(Name, "uci");
  int XBoard = Both || Starts(Name, "xboard");
  setvbuf(stdout, NULL, _IONBF, 0);
  char Line[4096];
  int Post = 0;
  while (fgets(Line, sizeof(Line), stdin) != NULL) {
    Line[strcspn(Line, "\r\n")] = '\0';
    if (strcmp(Line, "quit") == 0)
      break;
    if (Both && Uci && XBoard) {
      Uci = strcmp(Line, "uci") == 0;
      XBoard = !Uci && strcmp(Line, "xboard") == 0;
      if (!Uci && !XBoard)
        Uci = XBoard = 1;
    }
    if (Uci && strcmp(Line, "uci") == 0) {
      fputs("id name Small UCI\nid author Bench\n"
            "option name Hash type spin default 16 min 1 max 64\nuciok\n",
            stdout);
    } else if (Uci && strcmp(Line, "isready") == 0) {
      fputs("readyok\n", stdout);
    } else if (Uci && Starts(Line, "go")) {
      fputs("info depth 1 nodes 20 pv e2e4\nbestmove e2e4\n", stdout);
    } else if (XBoard && Starts(Line, "protover")) {
      fputs("feature myname=\"Small XBoard\" setboard=1 ping=1 sigint=0 sigterm=0 done=1\n",
            stdout);
    } else if (XBoard && Starts(Line, "ping")) {
      printf("pong%s\n", Line + 4);
    } else if (XBoard && strcmp(Line, "post") == 0) {
      Post = 1;
    } else if (XBoard && strcmp(Line, "nopost") == 0) {
      Post = 0;
    } else if (XBoard && strcmp(Line, "go") == 0) {
      if (Post)
        fputs("1 0 0 20 e2e4\n", stdout);
      fputs("move e2e4\n", stdout);
    }
  }
  return 0;
}
