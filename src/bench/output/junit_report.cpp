/*
 * Turns the run records into one XML string in memory; writing it out is the caller's part.
 * junit_report adds up the counts for the root element, then write_suite appends a suite for each
 * run. Both take their numbers from counts_of, so the totals agree with the suites. File names,
 * steps and messages pass through xml_text before they enter the markup.
 */
#include "bench/output/junit_report.h"

#include <cstdint>

#include "bench/output/text_format.h"
#include "bench/output/units.h"

namespace bench {

namespace {

// Simulated picoseconds as seconds, to the picosecond: "0.016000000000".
std::string seconds(SimTime time) {
    // The remainder of a negative time would be negative too and put a minus sign into the
    // fraction.
    if (time < 0) time = 0;
    std::string fraction = signed_to_text(time % ps_per_s);
    // The fraction needs its leading zeros: 16000000000 ps has 11 digits and gets one, which gives
    // "0.016000000000".
    fraction.insert(0, 12 - fraction.size(), '0');
    return signed_to_text(time / ps_per_s) + "." + fraction;
}

std::string escaped_byte(unsigned char c) {
    // A byte below 0x10 has a single hex digit, so 7 is padded to \x07.
    return "\\x" + unsigned_to_text(c, 16, true).insert(0, c < 0x10 ? "0" : "");
}

// U+FFFE and U+FFFF, which XML does not allow although they are UTF-8.
bool is_non_character(const std::string& text, std::size_t at, std::size_t length) {
    // The two are EF BF BE and EF BF BF. The length is tested first, so the reads at the next two
    // positions stay inside the sequence.
    return length == 3 && static_cast<unsigned char>(text[at]) == 0xEF &&
           static_cast<unsigned char>(text[at + 1]) == 0xBF && static_cast<unsigned char>(text[at + 2]) >= 0xBE;
}

struct Counts {
    std::uint64_t tests = 0;
    std::uint64_t failures = 0;
    std::uint64_t errors = 0;
};

// A run that stopped early counts as one more test, matching the extra case that write_suite adds.
// Three checks, one of them failed, and a stop give 4 tests, 1 failure and 1 error.
Counts counts_of(const RunRecord& run) {
    Counts counts;
    for (const CheckRecord& check : run.checks) {
        ++counts.tests;
        if (!check.passed) ++counts.failures;
    }
    if (!run.stopped.empty()) {
        ++counts.tests;
        ++counts.errors;
    }
    return counts;
}

std::string count_attributes(const Counts& counts) {
    // Checks that were not reached are not counted as skipped; their number stands in the message
    // of the stop.
    return " tests=\"" + unsigned_to_text(counts.tests, 10) + "\" failures=\"" + unsigned_to_text(counts.failures, 10) +
           "\" errors=\"" + unsigned_to_text(counts.errors, 10) + "\" skipped=\"0\"";
}

std::string case_name(const RunRecord& run, const CheckRecord& check) {
    return run.file + ":" + signed_to_text(check.line) + (check.round.empty() ? "" : " (" + check.round + ")") + ": " +
           check.source;
}

void write_suite(std::string& out, const RunRecord& run) {
    // Escaped once, then reused as it is; passing it through xml_text again would turn each
    // "&amp;" into "&amp;amp;".
    const std::string file = xml_text(run.file);
    out += "  <testsuite name=\"" + file + "\"" + count_attributes(counts_of(run)) + " time=\"" + seconds(run.ended) +
           "\">\n";
    for (const CheckRecord& check : run.checks) {
        out += "    <testcase classname=\"" + file + "\" name=\"" + xml_text(case_name(run, check)) + "\" file=\"" + file +
               "\" line=\"" + signed_to_text(check.line) + "\" time=\"" + seconds(check.ended - check.started) + "\"";
        if (check.passed) {
            out += "/>\n";
            continue;
        }
        out += ">\n      <failure message=\"" + xml_text(check.failure) + "\" type=\"failed check\">" +
               xml_text(case_name(run, check) + " at " + seconds(check.ended) + " s: " + check.failure) +
               "</failure>\n    </testcase>\n";
    }
    // Comes after the checks that did run and has no line attribute, as the stop is recorded for
    // the run as a whole.
    if (!run.stopped.empty()) {
        std::string message = run.stopped;
        if (run.not_run > 0) {
            message += " (" + unsigned_to_text(run.not_run, 10) + (run.not_run == 1 ? " check" : " checks") + " not run)";
        }
        out += "    <testcase classname=\"" + file + "\" name=\"" + file + ": the run\" file=\"" + file +
               "\" time=\"" + seconds(run.ended) + "\">\n      <error message=\"" + xml_text(message) + "\" type=\"" +
               xml_text(run.stop_kind) + "\">" + xml_text(message) + "</error>\n    </testcase>\n";
    }
    out += "  </testsuite>\n";
}

}  // namespace

// Goes through the text byte by byte, or by a whole UTF-8 sequence where a valid one starts; each
// branch moves i on, which is what ends the loop.
std::string xml_text(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            // The continue belongs to the while loop, so a replaced character skips the tests
            // below the switch.
            case '&': out += "&amp;"; ++i; continue;
            case '<': out += "&lt;"; ++i; continue;
            case '>': out += "&gt;"; ++i; continue;
            case '"': out += "&quot;"; ++i; continue;
            case '\'': out += "&apos;"; ++i; continue;
            default: break;
        }
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (c == '\t' || c == '\n') {
            // Kept in text, but an attribute's value would fold them to blanks.
            out += c == '\t' ? "&#9;" : "&#10;";
            ++i;
        } else if (std::size_t length = c >= 0x80 ? utf8_length(text, i) : 0;
                   length > 0 && !is_non_character(text, i, length)) {
            out.append(text, i, length);
            i += length;
        } else {
            // Escapes this one byte and tries again at the next, so valid text after a broken
            // sequence is still kept.
            out += escaped_byte(c);
            ++i;
        }
    }
    return out;
}

// Two passes, because the root element comes first and already carries the totals; its time is the
// sum of the simulated times of all runs.
std::string junit_report(const std::vector<RunRecord>& runs) {
    Counts all;
    SimTime time = 0;
    for (const RunRecord& run : runs) {
        const Counts counts = counts_of(run);
        all.tests += counts.tests;
        all.failures += counts.failures;
        all.errors += counts.errors;
        time += run.ended;
    }
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"mcp23016-bench\"" +
                      count_attributes(all) + " time=\"" + seconds(time) + "\">\n";
    for (const RunRecord& run : runs) write_suite(out, run);
    out += "</testsuites>\n";
    return out;
}

}  // namespace bench
