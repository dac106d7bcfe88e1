#pragma once

// The runs of scenario files as a JUnit XML report, as CI systems read them: one test suite
// per file, one test case per check, named by file, line (and repeat round) and the step as
// written, its time the simulated time it took; a failed check carries its message, and a run
// that ended early one more case with an error that says why.

#include <string>
#include <vector>

#include "bench/output/check_record.h"

namespace bench {

std::string junit_report(const std::vector<RunRecord>& runs);

// Text for an XML attribute or element: markup characters as entities, control characters
// and bytes that are not UTF-8 (which XML cannot hold) as \xNN.
std::string xml_text(const std::string& text);

}  // namespace bench
