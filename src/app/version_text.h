#pragma once

#include <string>

namespace app {

// The --version text: the version, the commit the bench was built from, whether it runs
// MCUs (simavr), and the libraries it loads unless told others.
std::string version_text(const char* argv0);

}  // namespace app
