#include "cli/uCommandLine.h"

#include <clocale>
#include <iostream>

int main(int argc, char **argv) {
  std::setlocale(LC_ALL, "");
  return rw::RunCommandLine(argc, argv, std::cout, std::cerr);
}
