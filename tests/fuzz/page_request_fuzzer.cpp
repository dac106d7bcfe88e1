// Fuzzing of the page's request bodies (serve --http): the first byte picks the endpoint
// (by its remainder of 3: POST /pin, POST /run, POST /serial), the rest is the body as a
// browser or anyone else may send it. Whatever the bytes, the form is read or refused with a
// reason; a form that is read holds at most its fields, each named, none twice, no control
// character; a step made of it is one line of the words the page may send, a serial line's
// text read back by the scenario's own word reader as the one quoted word it was sent as;
// and that step, run on a served board as the page's server runs it, gets a reply of the
// protocol's statuses and crashes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench/scenario/scenario_words.h"
#include "fuzz_check.h"
#include "serve/http/page_request.h"
#include "served_fuzz_board.h"
#include "wire/wire_protocol.h"

namespace {

const char* const target = "page request fuzzer";

void check(bool ok, const char* what, long long a = 0, long long b = 0) { fuzz::check(ok, target, what, a, b); }

bool step_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == ' ';
}

// A serial step: "serial MCU" and then one quoted word, which reads back as text.
void check_serial_step(const std::string& step, const std::string& text) {
    check(step.rfind("serial ", 0) == 0, "a serial step of another kind");
    check(step.size() <= 16 + 32 + 2 * serve::http::max_serial_text, "a step longer than its fields allow",
          static_cast<long long>(step.size()));
    for (char c : step) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a control character in a step", c);
    bench::Scenario scenario;
    bench::ParseError error;
    bench::LineReader reader(scenario, error);
    check(reader.split(step, 1), "a serial step whose quote does not close");
    reader.skip();
    check(!reader.at_end() && !reader.peek().quoted, "a serial step without its MCU");
    reader.skip();
    check(!reader.at_end() && reader.peek().quoted && reader.peek().text == text, "a serial line read back otherwise");
    reader.skip();
    check(reader.at_end(), "a serial step of more words than its two and its line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int endpoint = data[0] % 3;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<serve::http::FormField> fields;
    std::string error;
    if (!serve::http::parse_form(body, fields, error)) {
        check(!error.empty(), "a form refused without a reason");
        return 0;
    }
    check(body.size() <= serve::http::max_form_body, "a body past the limit read", static_cast<long long>(body.size()));
    check(fields.size() <= serve::http::max_form_fields, "more fields than the limit", static_cast<long long>(fields.size()));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        check(!fields[i].name.empty(), "a field without a name");
        for (const std::string* text : {&fields[i].name, &fields[i].value}) {
            for (char c : *text) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a control character read", c);
        }
        for (std::size_t j = 0; j < i; ++j) check(fields[i].name != fields[j].name, "a field read twice");
    }
    std::string step;
    const bool made = endpoint == 0   ? serve::http::pin_step(fields, step, error)
                      : endpoint == 1 ? serve::http::run_step(fields, step, error)
                                      : serve::http::serial_step(fields, step, error);
    if (!made) {
        check(!error.empty(), "a step refused without a reason");
        return 0;
    }
    if (endpoint == 2) {
        check_serial_step(step, *serve::http::form_value(fields, "text"));
    } else {
        check(step.rfind(endpoint == 1 ? "wait " : "set ", 0) == 0, "a step of another kind");
        check(step.size() <= 80, "a step longer than its fields allow", static_cast<long long>(step.size()));
        for (char c : step) check(step_character(c), "a character the page's steps never hold", c);
    }

    // No clock output: a wait then costs a few events per sampling, not two per clock.
    static fuzz::ServedFuzzBoard board(target, "chip U1 address 0x20 GENERATE_TPCLKOUT=0\nset U1.GP0 0xFF\n");
    std::string request(1, static_cast<char>(wire::kind_step));
    request += step;
    const serve::ServedBoard::Reply reply =
        board.served.handle(reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
    check(!reply.body.empty(), "a reply without a status");
    const std::uint8_t status = reply.body[0];
    check(status == wire::status_ok || status == wire::status_refused || status == wire::status_expect_failed,
          "a status a step does not get", status);
    return 0;
}
