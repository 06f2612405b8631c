// The table of faults: adding, ending, and the questions the front's hooks ask.
#include "tools/simfront/Faults.h"

#include <algorithm>
#include <ctime>

#include "tools/simfront/SimErrors.h"

namespace simfront {

namespace {

// The day a text names, normalised by the C library: false for a text that is not YYYY-MM-DD or a day
// that does not exist (2026-02-30).
bool ParseDate(const std::string& text, std::tm& day) {
    // The shape and digits are checked first, so stoi only ever sees digits.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (const size_t at : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[at] < '0' || text[at] > '9') return false;
    }
    // Zeroing the struct sets the time of day to midnight.
    day = std::tm{};
    day.tm_year = std::stoi(text.substr(0, 4)) - 1900;
    day.tm_mon = std::stoi(text.substr(5, 2)) - 1;
    day.tm_mday = std::stoi(text.substr(8, 2));
    // timegm normalises a copy. 2026-02-30 rolls into March, so the fields no longer match and the
    // text is refused.
    std::tm normal = day;
    if (timegm(&normal) == -1) return false;
    const bool same =
        normal.tm_year == day.tm_year && normal.tm_mon == day.tm_mon && normal.tm_mday == day.tm_mday;
    // The caller gets the normalised day, including tm_wday, which NextWeekday relies on.
    day = normal;
    return same;
}

}  // namespace

bool IsCalendarDate(const std::string& date) {
    std::tm day;
    return ParseDate(date, day);
}

std::string NextWeekday(const std::string& date) {
    std::tm day;
    // An invalid date is returned unchanged.
    if (!ParseDate(date, day)) return date;
    do {
        // A day past the end of a month is carried into the next month by timegm, which also sets
        // tm_wday. The loop skips Sunday (0) and Saturday (6), so a Friday advances to the
        // following Monday.
        ++day.tm_mday;
        (void)timegm(&day);
    } while (day.tm_wday == 0 || day.tm_wday == 6);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &day);
    return text;
}

namespace {
struct KindRow {
    FaultKind Kind;
    const char* Name;
};
// Expanded from the same macro as the FaultKind enum, so the row at index i holds the enumerator
// with value i. RowOf depends on this.
constexpr KindRow Kinds[] = {
#define SIM_FAULT_ROW(name, text) {FaultKind::name, text},
    SIM_FAULT_KINDS(SIM_FAULT_ROW)
#undef SIM_FAULT_ROW
};
const KindRow& RowOf(FaultKind kind) {
    return Kinds[static_cast<size_t>(kind)];
}
}  // namespace

const char* NameOf(FaultKind kind) {
    return RowOf(kind).Name;
}

std::optional<FaultKind> FaultKindNamed(const std::string& name) {
    // The search is linear and the comparison is exact and case-sensitive.
    for (const KindRow& row : Kinds) {
        if (name == row.Name) return row.Kind;
    }
    return std::nullopt;
}

std::string FaultKindNames() {
    std::string names;
    for (const KindRow& row : Kinds)
        names += (names.empty() ? "" : ", ") + std::string(row.Name);
    return names;
}

bool CFaults::Targets(const FaultTarget& target, const LinkInfo& link) {
    switch (target.Scope) {
        case FaultTarget::By::All:
            return true;
        case FaultTarget::By::Port:
            return link.Port == target.Port;
        case FaultTarget::By::User:
            // A User target never matches a link before login, when User is null.
            return link.User != nullptr && *link.User == target.User;
        case FaultTarget::By::Connection:
            return link.Connection == target.Connection;
    }
    return false;
}

uint64_t CFaults::Add(FaultSpec settings) {
    Fault fault;
    // IDs start at 1, grow with each Add and are never reused. Because Add appends, IDs increase
    // along the table, which Expire relies on.
    fault.ID = ++LastID;
    fault.Began = Now();
    // Seeding the fault's own generator makes its jitter draws repeatable for the same Seed.
    fault.Random.seed(settings.Seed);
    // A multiset is used, so two halts of the same instrument keep it halted until both have
    // ended.
    if (settings.Kind == FaultKind::Halt) HaltedInstruments.insert(settings.Instrument);
    fault.Settings = std::move(settings);
    Table.push_back(std::move(fault));
    return LastID;
}

void CFaults::End(std::deque<Fault>::iterator it, const char* why) {
    // The fault is moved out and erased before the handler runs, so the handler already sees a
    // table without it. The iterator is invalid afterwards.
    const Fault ended = std::move(*it);
    Table.erase(it);
    if (ended.Settings.Kind == FaultKind::Halt) {
        // Erasing through the iterator removes one copy of the instrument, not every copy.
        if (const auto h = HaltedInstruments.find(ended.Settings.Instrument); h != HaltedInstruments.end())
            HaltedInstruments.erase(h);
    }
    if (Ended) Ended(ended, why);
}

bool CFaults::Remove(uint64_t id) {
    const auto it = std::find_if(Table.begin(), Table.end(), [id](const Fault& f) { return f.ID == id; });
    if (it == Table.end()) return false;
    End(it, "removed");
    return true;
}

// Each fault is reported to the handler separately, with the reason "cleared".
void CFaults::Clear() {
    while (!Table.empty())
        End(Table.begin(), "cleared");
}

bool CFaults::Live(const Fault& f, Clock::time_point now) const {
    // A duration of 0 means the fault never expires. Otherwise it is live until Began + Duration,
    // exclusive; for example, with Duration 2000 ms it is no longer live at exactly 2000 ms.
    return f.Settings.Duration.count() <= 0 || now < f.Began + f.Settings.Duration;
}

std::optional<CFaults::Clock::time_point> CFaults::Expire() {
    const Clock::time_point now = Now();
    std::optional<Clock::time_point> next;
    // Also returns the earliest expiry among the timed faults that remain, so a caller can set one
    // timer for it.
    for (auto it = Table.begin(); it != Table.end();) {
        if (!Live(*it, now)) {
            const uint64_t id = it->ID;
            End(it, "duration over");
            // End invalidates the iterators, so the scan resumes at the first fault with a larger
            // ID, since IDs increase along the table.
            it = std::find_if(Table.begin(), Table.end(), [id](const Fault& f) { return f.ID > id; });
            continue;
        }
        if (it->Settings.Duration.count() > 0) {
            const Clock::time_point at = it->Began + it->Settings.Duration;
            if (!next || at < *next) next = at;
        }
        ++it;
    }
    return next;
}

void CFaults::Use(std::deque<Fault>::iterator it) {
    // Runs after the use has been counted. With Count 5, the fifth Take ends the fault. A byte
    // limit ends the fault at the frame that reaches it, and that frame still gets the fault.
    if (it->Settings.Count > 0 && it->Used >= it->Settings.Count)
        End(it, "count used up");
    else if (it->Settings.Bytes > 0 && it->Bytes >= it->Settings.Bytes)
        End(it, "bytes carried");
}

std::optional<CFaults::Fault> CFaults::Take(FaultKind kind, const LinkInfo& link) {
    return TakeFirst(kind, link, 0, 0);
}

std::optional<CFaults::Fault> CFaults::TakeService(FaultKind kind, const LinkInfo& link, uint16_t service) {
    return TakeFirst(kind, link, service, 0);
}

std::optional<CFaults::Fault> CFaults::TakeBytes(FaultKind kind, const LinkInfo& link, uint64_t bytes) {
    return TakeFirst(kind, link, 0, bytes);
}

std::optional<CFaults::Fault> CFaults::TakeLatency(const LinkInfo& link, const char* direction) {
    return TakeFirst(FaultKind::Latency, link, 0, 0, direction);
}

// Returns the oldest matching fault in table order. A service of 0 and a null direction mean no
// filter; a fault with direction "both" matches either direction.
std::optional<CFaults::Fault> CFaults::TakeFirst(FaultKind kind, const LinkInfo& link, uint16_t service,
                                                 uint64_t bytes, const char* direction) {
    const Clock::time_point now = Now();
    for (auto it = Table.begin(); it != Table.end(); ++it) {
        if (it->Settings.Kind != kind || !Live(*it, now) || !Targets(it->Settings.Target, link)) continue;
        if (service != 0 && it->Settings.Service != service) continue;
        if (direction != nullptr && it->Settings.Direction != direction && it->Settings.Direction != "both")
            continue;
        ++it->Used;
        it->Bytes += bytes;
        // The copy includes this use and is taken before Use can end the fault, so it stays valid
        // after the fault leaves the table.
        std::optional<Fault> hit = *it;
        // The draw for jitter advances the fault's own generator, so a seeded fault repeats.
        if (kind == FaultKind::Latency && it->Settings.Jitter.count() > 0) {
            const auto extra =
                std::uniform_int_distribution<int64_t>(0, it->Settings.Jitter.count())(it->Random);
            hit->Settings.Delay += std::chrono::milliseconds(extra);
        }
        Use(it);
        return hit;
    }
    return std::nullopt;
}

// Takes no use, so a lasting state with a count is never ended by this check.
bool CFaults::Holds(FaultKind kind, const LinkInfo& link) {
    const Clock::time_point now = Now();
    return std::any_of(Table.begin(), Table.end(), [&](const Fault& f) {
        return f.Settings.Kind == kind && Live(f, now) && Targets(f.Settings.Target, link);
    });
}

bool CFaults::RefuseOrder(const LinkInfo& link, const std::string& instrument, int32_t& code,
                          std::string& text) {
    // A halt is checked first and takes no use, so a reject_orders count is consumed only for
    // orders of instruments that are not halted.
    if (Halted(instrument)) {
        code = RspNoOf(SimError::InstrumentHalted);
        text = std::string(TextOf(SimError::InstrumentHalted)) + ": " + instrument;
        return true;
    }
    const std::optional<Fault> reject = Take(FaultKind::RejectOrders, link);
    if (!reject) return false;
    code = reject->Settings.Code;
    text = reject->Settings.Text;
    return true;
}

}  // namespace simfront
