// Faults as JSON, the form the control port and scenario files use:
//   {"kind": "latency", "target": {"user": "10001"}, "count": 5, "duration_ms": 2000, "delay_ms": 50}
// A target is "all" (the default) or an object with one of "port" ("trade" or "quote"), "user" or
// "connection" (a connection number from the state). Each kind takes its own parameters (FaultParams in
// the .cpp); an unknown field, a missing parameter, a wrong type or a value out of range is refused with
// a message naming the field and what it allows.
#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/simfront/Faults.h"

namespace simfront {

struct FaultJsonError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Throws FaultJsonError.
FaultSpec FaultFromJson(const nlohmann::json& json);
nlohmann::json FaultToJson(const FaultSpec& settings);
nlohmann::json TargetToJson(const FaultTarget& target);

}  // namespace simfront
