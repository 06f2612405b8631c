// Scenario files: steps that add or clear faults (and so steer the market: halts, price moves) at a
// time from the start or when something happens, so that a run plays the same way every time.
//   {"seed": 7,
//    "steps": [{"at_ms": 2000, "add": {"kind": "halt", "instrument": "cu2409", "duration_ms": 5000}},
//              {"after_login": {"user": "10001", "n": 1}, "add": {"kind": "stall", "target": {"user":
//              "10001"}}},
//              {"after_orders": {"user": "10001", "n": 3}, "add": {"kind": "skip_flow", "count": 1}},
//              {"at_ms": 9000, "clear": true}]}
// "seed" seeds the synthetic market (and every latency fault that gives no seed of its own). Each
// step has one trigger (at_ms; after_login: the user's nth login; after_orders: the user's nth order)
// and one action (add: a fault as the control port takes it; clear: true ends every fault).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/simfront/Faults.h"

namespace simfront {

struct ScenarioStep {
    enum class When { At, AfterLogin, AfterOrders };
    When Trigger = When::At;
    std::chrono::milliseconds At{0};
    std::string User;
    uint32_t N = 1;
    std::optional<FaultSpec> Add;  // none: clear every fault
};

struct Scenario {
    std::optional<uint64_t> Seed;
    std::vector<ScenarioStep> Steps;
};

// Reads a scenario; throws std::invalid_argument naming the step and field at fault.
Scenario ScenarioFromJson(const std::string& text);

}  // namespace simfront
