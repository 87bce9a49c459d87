// Process entry: see app/hosting.h.
#include <string>
#include <vector>

#include "app/hosting.h"

int main(int argc, char** argv) {
  return lumotra::RunProcess(std::vector<std::string>(argv + 1, argv + argc));
}
