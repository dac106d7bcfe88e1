/*
 * Lets a test check the order and timing of the bench's calls by comparing the strings in calls
 * with an expected list. Times go in as plain SimTime integers, so a step with mode 1 at time 500
 * reads "step 1 @500". The probe, notice and query entry points leave no entry and return fixed
 * values, so a test cannot see them in the list.
 */
#pragma once

#include <string>
#include <vector>

#include "host/model_interface.h"

namespace bench_test {

// A model object for the bench's own tests: records what the bench calls on it, by name and
// time, in order.
class TestModel final : public host::ModelInterface {
public:
    std::int32_t probe(std::int32_t) override { return 1; }
    void bind_to_host(host::HostInstance*, host::HostCircuit*) override { calls.push_back("bind"); }
    void on_run_event(std::int32_t mode) override { calls.push_back("run_event " + std::to_string(mode)); }
    void on_notice(host::SimTime, std::int32_t) override {}
    std::int32_t on_query(host::SimTime, std::int32_t) override { return 0; }
    void on_step(host::SimTime time, std::int32_t mode) override {
        calls.push_back("step " + std::to_string(mode) + " @" + std::to_string(time));
    }
    void on_callback(host::SimTime time, std::int32_t id) override {
        calls.push_back("callback " + std::to_string(id) + " @" + std::to_string(time));
    }
    std::int32_t on_final_query(std::int32_t) override { return 0; }

    void on_change(host::SimTime time, std::int32_t value) {
        calls.push_back("change " + std::to_string(value) + " @" + std::to_string(time));
    }
    void on_tick(host::SimTime time, std::int32_t id) {
        calls.push_back("tick " + std::to_string(id) + " @" + std::to_string(time));
    }

    // on_change and on_tick override nothing, so these pointers are how they are handed out as
    // handlers. The cast turns a TestModel member pointer into the host's handler type, and
    // calling it on an object that is not a TestModel is undefined.
    static host::ModelHandler change_handler() { return static_cast<host::ModelHandler>(&TestModel::on_change); }
    static host::ModelHandler tick_handler() { return static_cast<host::ModelHandler>(&TestModel::on_tick); }

    std::vector<std::string> calls;
};

}  // namespace bench_test
