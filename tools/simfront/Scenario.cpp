// Reading a scenario file: every step checked before any is played.
#include "tools/simfront/Scenario.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "tools/simfront/FaultJson.h"

namespace simfront {

namespace {

using nlohmann::json;

// Every failed check ends here. The message is the place and the complaint joined by a colon, such
// as "step 2.after_login: ...", and it is thrown as std::invalid_argument, so parsing stops at the
// first fault found.
[[noreturn]] void Refuse(const std::string& where, const std::string& what) {
    throw std::invalid_argument(where + ": " + what);
}

// {"user": "U", "n": N}
void ReadEvent(const std::string& where, const json& j, ScenarioStep& step) {
    // Unknown keys are refused before anything is read. A misspelt "N" therefore fails instead of
    // silently leaving the count at its default of 1.
    if (!j.is_object()) Refuse(where, "must be an object with \"user\" and \"n\"");
    for (const auto& item : j.items()) {
        if (item.key() != "user" && item.key() != "n")
            Refuse(where, "unknown field \"" + item.key() + "\"; allowed: user, n");
    }
    const auto user = j.find("user");
    if (user == j.end() || !user->is_string() || user->get_ref<const std::string&>().empty())
        Refuse(where, "\"user\" must be a user name");
    step.User = user->get<std::string>();
    if (const auto n = j.find("n"); n != j.end()) {
        // The bounds are checked on the value read as int64_t before it is taken as uint32_t. A
        // negative or oversized number is refused instead of wrapping.
        if (!n->is_number_integer() || n->get<int64_t>() < 1 || n->get<int64_t>() > 1000000000)
            Refuse(where, "\"n\" must be a whole number from 1 to 1000000000");
        step.N = n->get<uint32_t>();
    }
}

// Checks one step. The scenario's seed is passed in so that latency faults without a seed of their
// own can take it.
ScenarioStep ReadStep(const std::string& where, const json& j, std::optional<uint64_t> seed) {
    if (!j.is_object()) Refuse(where, "a step must be an object");
    ScenarioStep step;
    int triggers = 0;
    int actions = 0;
    for (const auto& item : j.items()) {
        const std::string& key = item.key();
        const json& value = item.value();
        if (key == "at_ms") {
            ++triggers;
            // The upper bound, 86400000 ms, is one day.
            if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > 86400000)
                Refuse(where, "\"at_ms\" must be a whole number from 0 to 86400000");
            step.At = std::chrono::milliseconds(value.get<int64_t>());
        } else if (key == "after_login" || key == "after_orders") {
            ++triggers;
            // Only these two keys set Trigger. An "at_ms" step keeps the default When::At.
            step.Trigger =
                key == "after_login" ? ScenarioStep::When::AfterLogin : ScenarioStep::When::AfterOrders;
            ReadEvent(where + "." + key, value, step);
        } else if (key == "add") {
            ++actions;
            try {
                // Fault errors are rethrown with ".add" appended to the place, such as "step
                // 3.add: ...".
                step.Add = FaultFromJson(value);
            } catch (const FaultJsonError& e) {
                Refuse(where + ".add", e.what());
            }
            // Only a latency fault whose own JSON has no "seed" takes the scenario's seed.
            if (seed && step.Add->Kind == FaultKind::Latency && !value.contains("seed"))
                step.Add->Seed = *seed;
        } else if (key == "clear") {
            ++actions;
            // A valid "clear" leaves step.Add empty, which is how a step that clears every fault
            // is represented.
            if (value != true) Refuse(where, "\"clear\" must be true");
        } else {
            Refuse(where,
                   "unknown field \"" + key + "\"; allowed: at_ms, after_login, after_orders, add, clear");
        }
    }
    // Counting makes a step with two triggers fail as surely as one with none. For example,
    // {"at_ms": 1, "after_login": {...}} counts 2 triggers and is refused.
    if (triggers != 1) Refuse(where, "needs exactly one of at_ms, after_login, after_orders");
    if (actions != 1) Refuse(where, "needs exactly one of add, clear");
    return step;
}

}  // namespace

Scenario ScenarioFromJson(const std::string& text) {
    json j;
    try {
        j = json::parse(text);
    } catch (const json::exception& e) {
        // Parse errors become std::invalid_argument, so callers see only one exception type.
        Refuse("scenario", std::string("malformed JSON: ") + e.what());
    }
    if (!j.is_object()) Refuse("scenario", "must be an object with \"steps\"");
    Scenario scenario;
    for (const auto& item : j.items()) {
        if (item.key() != "seed" && item.key() != "steps" && item.key() != "description")
            Refuse("scenario", "unknown field \"" + item.key() + "\"; allowed: description, seed, steps");
    }
    if (const auto seed = j.find("seed"); seed != j.end()) {
        // Only a whole number that reads as zero or more is accepted.
        if (!seed->is_number_integer() || seed->get<int64_t>() < 0)
            Refuse("scenario", "\"seed\" must be a whole number from 0");
        scenario.Seed = seed->get<uint64_t>();
    }
    const auto steps = j.find("steps");
    if (steps == j.end() || !steps->is_array()) Refuse("scenario", "\"steps\" must be a list of steps");
    // The seed is read before any step, whatever its place in the file, so every step sees it.
    // Steps are numbered from 1 in messages.
    for (size_t i = 0; i < steps->size(); ++i)
        scenario.Steps.push_back(ReadStep("step " + std::to_string(i + 1), (*steps)[i], scenario.Seed));
    return scenario;
}

}  // namespace simfront
