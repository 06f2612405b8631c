// The parameters of each fault kind, in one table, read and written through it.
#include "tools/simfront/FaultJson.h"

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace simfront {

namespace {

using nlohmann::json;

// Every validation failure goes through here. FaultJsonError derives from std::invalid_argument,
// so a caller may catch either type.
[[noreturn]] void Refuse(const std::string& message) {
    throw FaultJsonError(message);
}

// With %.15g, whole numbers print without a decimal part, so Range(1, 8192) gives "1 to 8192" in
// the messages Check builds.
std::string Range(double low, double high) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g to %.15g", low, high);
    return text;
}

// Integer requires a JSON integer and Number any finite JSON number. Flag requires a boolean, and
// Text a string whose length is bounded by Low and High.
enum class Type { Number, Integer, Text, Flag };

// One parameter: its type and range (texts: the range of their length), how it is stored and read.
struct Param {
    const char* Name;
    Type Kind;
    // For Text parameters, Low and High bound the length in characters, not the value.
    double Low;
    double High;
    // Set writes an already checked value into its FaultSpec member; Get reads it back, and
    // FaultToJson uses Get to compare against a default FaultSpec.
    std::function<void(FaultSpec&, const json&)> Set;
    std::function<json(const FaultSpec&)> Get;
};

// Binds a pointer to a FaultSpec member. Set converts with get<T>() and does no range check of its
// own, so Check must run first.
template <typename T>
Param Numeric(const char* name, Type type, double low, double high, T FaultSpec::*member) {
    return {name,
            type,
            low,
            high,
            [member](FaultSpec& s, const json& v) { s.*member = v.get<T>(); },
            [member](const FaultSpec& s) { return json(s.*member); }};
}

// The low bound is always 0, so a zero delay or jitter is accepted; the value is kept as a count
// of milliseconds.
Param Millis(const char* name, double high, std::chrono::milliseconds FaultSpec::*member) {
    return {
        name,
        Type::Integer,
        0,
        high,
        [member](FaultSpec& s, const json& v) { s.*member = std::chrono::milliseconds(v.get<int64_t>()); },
        [member](const FaultSpec& s) { return json((s.*member).count()); }};
}

// The minimum length is 1, so an empty text is refused for every text parameter.
Param Text(const char* name, double maxLength, std::string FaultSpec::*member) {
    return {name,
            Type::Text,
            1,
            maxLength,
            [member](FaultSpec& s, const json& v) { s.*member = v.get<std::string>(); },
            [member](const FaultSpec& s) { return json(s.*member); }};
}

const std::vector<Param>& Params() {
    // Built once, on first use. "text" and "reason" both write FaultSpec::Text, so a reject_orders
    // error text and a kick reason share one field.
    static const std::vector<Param> params = {
        Millis("delay_ms", 600000, &FaultSpec::Delay),
        Millis("jitter_ms", 600000, &FaultSpec::Jitter),
        Numeric("seed", Type::Integer, 0, 9007199254740991.0, &FaultSpec::Seed),
        Numeric("bytes_per_second", Type::Number, 1, 1e10, &FaultSpec::BytesPerSecond),
        Numeric("segment_bytes", Type::Integer, 1, 8192, &FaultSpec::SegmentBytes),
        Numeric("frames", Type::Integer, 1, 1e9, &FaultSpec::Frames),
        Numeric("bytes", Type::Integer, 1, 1e15, &FaultSpec::Bytes),
        Numeric("reset", Type::Flag, 0, 1, &FaultSpec::Reset),
        Numeric("code", Type::Integer, 1, 32767, &FaultSpec::Code),
        Text("text", 80, &FaultSpec::Text),
        Text("reason", 80, &FaultSpec::Text),
        Numeric("service", Type::Integer, 1, 65534, &FaultSpec::Service),
        Text("instrument", 30, &FaultSpec::Instrument),
        Numeric("price", Type::Number, 1e-9, 1e12, &FaultSpec::Price),
        Text("limit", 4, &FaultSpec::Limit),
        Text("direction", 4, &FaultSpec::Direction),
        Text("date", 10, &FaultSpec::Date),
    };
    return params;
}

const Param& ParamNamed(const std::string& name) {
    for (const Param& p : Params()) {
        if (name == p.Name) return p;
    }
    // A miss means KindParams names a parameter this table lacks, so the message marks it as
    // internal rather than a fault in the request.
    Refuse("internal: no parameter " + name);
}

// The parameters of each kind: a leading '!' marks a required one. Exactly one of a pair joined by
// '|' is required.
const std::map<FaultKind, std::vector<std::string>>& KindParams() {
    // Kinds with an empty list accept only the common fields. For example, close_after needs
    // exactly one of frames or bytes, and reset is optional.
    static const std::map<FaultKind, std::vector<std::string>> kinds = {
        {FaultKind::Latency, {"!delay_ms", "jitter_ms", "seed", "direction"}},
        {FaultKind::Bandwidth, {"!bytes_per_second"}},
        {FaultKind::Slice, {"!segment_bytes", "delay_ms"}},
        {FaultKind::Stall, {}},
        {FaultKind::Reset, {}},
        {FaultKind::CloseAfter, {"!frames|bytes", "reset"}},
        {FaultKind::Refuse, {}},
        {FaultKind::RejectOrders, {"!code", "!text"}},
        {FaultKind::DelayReplies, {"!service", "!delay_ms"}},
        {FaultKind::Swallow, {"!service"}},
        {FaultKind::DropHeartbeats, {}},
        {FaultKind::DuplicateFlow, {}},
        {FaultKind::SkipFlow, {}},
        {FaultKind::Kick, {"reason"}},
        {FaultKind::Halt, {"!instrument"}},
        {FaultKind::MovePrice, {"!instrument", "!price|limit"}},
        {FaultKind::RollDay, {"date"}},
    };
    return kinds;
}

std::vector<std::string> Split(const std::string& names) {
    std::vector<std::string> out;
    // Drops the leading '!' and splits on '|'. For example, "!price|limit" gives {"price",
    // "limit"} and "jitter_ms" gives {"jitter_ms"}.
    size_t from = names[0] == '!' ? 1 : 0;
    for (size_t bar; (bar = names.find('|', from)) != std::string::npos; from = bar + 1)
        out.push_back(names.substr(from, bar - from));
    out.push_back(names.substr(from));
    return out;
}

// Refuses with a message that names the field and what it allows, and returns normally otherwise.
void Check(const Param& p, const json& v) {
    const std::string where = "\"" + std::string(p.Name) + "\" must be ";
    switch (p.Kind) {
        case Type::Flag:
            if (!v.is_boolean()) Refuse(where + "true or false");
            return;
        case Type::Text: {
            if (!v.is_string()) Refuse(where + "a text");
            // The checks of specific values run before the length check, so a bad limit is
            // reported by its allowed words rather than by its length.
            if (std::string(p.Name) == "limit" && v != "up" && v != "down")
                Refuse(where + "\"up\" or \"down\"");
            if (std::string(p.Name) == "direction" && v != "send" && v != "read" && v != "both")
                Refuse(where + "\"send\", \"read\" or \"both\"");
            if (std::string(p.Name) == "date" && !IsCalendarDate(v.get<std::string>()))
                Refuse(where + "a day of the calendar written YYYY-MM-DD");
            const size_t n = v.get_ref<const std::string&>().size();
            if (n < p.Low || n > p.High) Refuse(where + "a text of " + Range(p.Low, p.High) + " characters");
            return;
        }
        case Type::Integer:
            // Both bounds are compared as doubles. A value written with a fraction or exponent,
            // such as 3.0, is not a JSON integer and is refused. For example, segment_bytes 9000
            // is above 8192 and is also refused.
            if (!v.is_number_integer() || v.get<double>() < p.Low || v.get<double>() > p.High)
                Refuse(where + "a whole number from " + Range(p.Low, p.High));
            return;
        case Type::Number:
            // Non-finite values are refused even when a Number's bounds would admit them.
            if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < p.Low ||
                v.get<double>() > p.High)
                Refuse(where + "a number from " + Range(p.Low, p.High));
            return;
    }
}

FaultTarget TargetFromJson(const json& t) {
    const char* allowed =
        "\"target\" must be \"all\" or an object with one of \"port\" (\"trade\" or \"quote\"), \"user\" (a "
        "text) or \"connection\" (a connection number)";
    // A default FaultTarget has scope All, which is what "all" returns.
    FaultTarget target;
    if (t.is_string() && t == "all") return target;
    // The object must hold exactly one key, so {"port": "trade", "user": "x"} is refused as a
    // whole.
    if (!t.is_object() || t.size() != 1) Refuse(allowed);
    const std::string key = t.begin().key();
    const json& value = t.begin().value();
    if (key == "port" && (value == "trade" || value == "quote")) {
        target.Scope = FaultTarget::By::Port;
        target.Port = value == "trade" ? Channel::Trade : Channel::Quote;
    } else if (key == "user" && value.is_string() && !value.get_ref<const std::string&>().empty() &&
               value.get_ref<const std::string&>().size() <= 15) {
        target.Scope = FaultTarget::By::User;
        target.User = value.get<std::string>();
    } else if (key == "connection" && value.is_number_integer() && value.get<int64_t>() >= 1 &&
               value.get<int64_t>() <= UINT32_MAX) {
        target.Scope = FaultTarget::By::Connection;
        target.Connection = value.get<uint32_t>();
    } else {
        Refuse(allowed);
    }
    return target;
}

}  // namespace

// The steps run in a fixed order: the shape and the kind, then the set of allowed fields, then
// target, count and duration, then each parameter group, and last the rules tied to one kind.
FaultSpec FaultFromJson(const json& j) {
    if (!j.is_object()) Refuse("a fault must be a JSON object with a \"kind\"");
    const auto kindField = j.find("kind");
    if (kindField == j.end() || !kindField->is_string())
        Refuse("\"kind\" must be one of: " + FaultKindNames());
    const std::optional<FaultKind> kind = FaultKindNamed(kindField->get<std::string>());
    if (!kind)
        Refuse("unknown kind \"" + kindField->get<std::string>() +
               "\"; \"kind\" must be one of: " + FaultKindNames());
    FaultSpec settings;
    settings.Kind = *kind;
    const std::vector<std::string>& mine = KindParams().at(*kind);
    // These four fields are accepted for every kind. Split adds each alternative of a "|" pair as
    // well.
    std::set<std::string> allowed = {"kind", "target", "count", "duration_ms"};
    for (const std::string& names : mine) {
        for (const std::string& name : Split(names))
            allowed.insert(name);
    }
    // Unknown fields are refused before any value is checked. The allowed list comes from a
    // std::set, so it is printed in alphabetical order.
    for (const auto& [key, value] : j.items()) {
        if (allowed.count(key) == 0) {
            std::string list;
            for (const std::string& a : allowed)
                list += (list.empty() ? "" : ", ") + a;
            Refuse("unknown field \"" + key + "\" for kind " + NameOf(*kind) + "; allowed: " + list);
        }
    }
    if (const auto t = j.find("target"); t != j.end()) settings.Target = TargetFromJson(*t);
    if (const auto c = j.find("count"); c != j.end()) {
        // The bounds are compared as doubles, so an oversized integer is refused before
        // get<uint32_t> could narrow it.
        if (!c->is_number_integer() || c->get<double>() < 1 || c->get<double>() > 1e9)
            Refuse("\"count\" must be a whole number from 1 to 1000000000");
        settings.Count = c->get<uint32_t>();
    }
    if (const auto d = j.find("duration_ms"); d != j.end()) {
        if (!d->is_number_integer() || d->get<double>() < 1 || d->get<double>() > 86400000)
            Refuse("\"duration_ms\" must be a whole number from 1 to 86400000");
        settings.Duration = std::chrono::milliseconds(d->get<int64_t>());
    }
    // Each entry is one group. For move_price, "!price|limit" refuses a request that gives both,
    // with "give only one of", and one that gives neither, with "needs "price" or "limit"". A
    // value given in such a request is still checked and stored before the refusal.
    for (const std::string& names : mine) {
        const std::vector<std::string> choice = Split(names);
        int given = 0;
        for (const std::string& name : choice) {
            const auto v = j.find(name);
            if (v == j.end()) continue;
            const Param& p = ParamNamed(name);
            Check(p, *v);
            p.Set(settings, *v);
            ++given;
        }
        if (choice.size() > 1 && given > 1)
            Refuse("give only one of \"" + choice[0] + "\" and \"" + choice[1] + "\"");
        if (names[0] == '!' && given == 0)
            Refuse("kind " + std::string(NameOf(*kind)) + " needs \"" + choice[0] + "\"" +
                   (choice.size() > 1 ? " or \"" + choice[1] + "\"" : std::string()));
    }
    // A port that is refused opens again by itself.
    if (settings.Kind == FaultKind::Refuse && settings.Duration.count() == 0)
        Refuse("kind refuse_connections needs \"duration_ms\"");
    // Closing after a number of frames is a fault with that count.
    if (settings.Kind == FaultKind::CloseAfter && settings.Frames > 0) settings.Count = settings.Frames;
    return settings;
}

// This is the inverse of TargetFromJson; scope All is written as the text "all".
json TargetToJson(const FaultTarget& target) {
    switch (target.Scope) {
        case FaultTarget::By::Port:
            return {{"port", target.Port == Channel::Trade ? "trade" : "quote"}};
        case FaultTarget::By::User:
            return {{"user", target.User}};
        case FaultTarget::By::Connection:
            return {{"connection", target.Connection}};
        case FaultTarget::By::All:
            break;
    }
    return "all";
}

// Count and duration are omitted when they are 0. A parameter is written only when it differs from
// a default FaultSpec, so a value equal to its default, such as seed 1 or direction "send", does
// not appear.
json FaultToJson(const FaultSpec& settings) {
    json j = {{"kind", NameOf(settings.Kind)}, {"target", TargetToJson(settings.Target)}};
    if (settings.Count > 0) j["count"] = settings.Count;
    if (settings.Duration.count() > 0) j["duration_ms"] = settings.Duration.count();
    const FaultSpec unset;
    for (const std::string& names : KindParams().at(settings.Kind)) {
        for (const std::string& name : Split(names)) {
            const Param& p = ParamNamed(name);
            if (p.Get(settings) != p.Get(unset)) j[name] = p.Get(settings);
        }
    }
    return j;
}

}  // namespace simfront
