/*
 * Builds the list of instrument codes to record, from command-line text, from code files, or from
 * a trading front's instrument query. AddCodes and ReadCodeFile only append, and RemoveRepeats is
 * meant to run once after every source has added its codes. ListTradingFrontInstruments drives a
 * trading object through three steps in order: connect, log in, query. A private callback object
 * records each step's outcome under its mutex, and the calling thread waits for each step with the
 * same time bound.
 */
#include "tools/recorder/InstrumentList.h"

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>

#include "ZantuVextTraderApi.h"
#include "tools/GbkText.h"
#include "tools/recorder/Login.h"

namespace recorder {

// The text is scanned with a trailing comma appended, so a code that ends the text is also
// flushed; runs of separators yield no empty codes, e.g. "a, b\t" gives "a" and "b".
void AddCodes(const std::string& text, std::vector<std::string>& codes) {
    std::string code;
    for (char c : text + ",") {
        if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!code.empty()) codes.push_back(code);
            code.clear();
        } else {
            code += c;
        }
    }
}

// Codes are appended to those already in codes; an empty or comment-only file adds nothing and
// still returns true.
bool ReadCodeFile(const std::string& path, std::vector<std::string>& codes, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    // Everything from the first '#' to the end of the line is dropped before splitting, so "cu1 #
    // note" gives only "cu1".
    while (std::getline(in, line))
        AddCodes(line.substr(0, line.find('#')), codes);
    return true;
}

// Keeps the first occurrence of each code in its original position, e.g. a,b,a,c becomes a,b,c;
// the set only answers whether a code was already seen.
void RemoveRepeats(std::vector<std::string>& codes) {
    std::set<std::string> seen;
    std::vector<std::string> kept;
    for (const std::string& code : codes)
        if (seen.insert(code).second) kept.push_back(code);
    codes.swap(kept);
}

namespace {

// The trading object's callbacks, on its threads; the caller waits for each step under a bound.
class Lister final : public CZantuVextTraderSpi {
  public:
    void OnConnected() override {
        // Each callback changes the flags only inside Set, which holds Mutex and then wakes every
        // waiter.
        Set([&] { Connected = true; });
    }
    void OnLoginReply(CZantuVextLoginReply*, CZantuVextRspInfo* status, int, bool) override {
        Set([&] {
            LoginDone = true;
            // A nonzero error code turns the reply into a refusal; LoginDone is set either way so
            // the waiter wakes.
            if (status != nullptr && status->ErrorCode != 0) Refusal = Text(status);
        });
    }
    void OnInstrumentQueryReply(CZantuVextInstrument* instrument, CZantuVextRspInfo* status, int,
                                bool isLast) override {
        Set([&] {
            // Replies without an instrument or with an empty code add nothing, yet their isLast
            // still ends the list.
            if (instrument != nullptr && instrument->InstrumentCode[0] != '\0')
                Codes.push_back(instrument->InstrumentCode);
            // Any error in a query reply is kept in Refusal; the caller checks it only once
            // ListDone is set.
            if (status != nullptr && status->ErrorCode != 0) Refusal = Text(status);
            if (isLast) ListDone = true;
        });
    }

    template <typename Predicate>
    bool Wait(std::chrono::milliseconds bound, Predicate done) {
        std::unique_lock<std::mutex> lock(Mutex);
        // Returns the predicate's value, so false means the bound ran out before the step
        // finished; the predicate is checked under Mutex.
        return Changed.wait_for(lock, bound, done);
    }

    std::mutex Mutex;
    bool Connected = false, LoginDone = false, ListDone = false;
    std::string Refusal;
    std::vector<std::string> Codes;

  private:
    template <typename F>
    void Set(F change) {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            change();
        }
        // Notifying after the lock is released lets a woken waiter take Mutex at once.
        Changed.notify_all();
    }
    static std::string Text(const CZantuVextRspInfo* status) {
        return std::to_string(status->ErrorCode) + " " + kdxtools::GbkToUtf8(status->ErrorText);
    }
    std::condition_variable Changed;
};

}  // namespace

bool ListTradingFrontInstruments(const std::string& front, const std::string& broker, const std::string& user,
                                 const std::string& password, std::chrono::milliseconds bound,
                                 std::vector<std::string>& codes, std::string& error) {
    Lister lister;
    // The trading object is created fresh for each call and released on every path below, success
    // or failure.
    CZantuVextTraderApi* api = CZantuVextTraderApi::CreateVextTraderApi("");
    api->SetSpi(&lister);
    // AddFront takes a non-const char pointer, so the front is copied into a local string rather
    // than passing the caller's text.
    std::string address = front;
    api->AddFront(&address[0]);
    api->SetPrivateResumeMode(3);  // neither flow: only the query is wanted
    api->SetPublicResumeMode(3);
    api->Init();
    bool ok = false;
    // Each step gets the full bound of its own, so a call can take up to three bounds in all.
    if (!lister.Wait(bound, [&] { return lister.Connected; })) {
        error = "trading front " + front + " not reached";
    } else {
        CZantuVextLoginRequest login = LoginRequest(broker, user, password);
        // A nonzero return from SubmitLogin is reported like a missing reply, without waiting.
        if (api->SubmitLogin(&login, 1) != 0 || !lister.Wait(bound, [&] { return lister.LoginDone; })) {
            error = "no login reply from trading front " + front;
        } else if (std::lock_guard<std::mutex> lock(lister.Mutex); !lister.Refusal.empty()) {
            error = "trading front " + front + " refused the login: " + lister.Refusal;
        } else {
            ok = true;
        }
    }
    if (ok) {
        // The query record is zero-initialized, so none of its fields is set.
        CZantuVextInstrumentQuery all{};
        // The wait runs only when the query was sent, because && stops at the first false.
        ok = api->QueryInstrument(&all, 2) == 0 && lister.Wait(bound, [&] { return lister.ListDone; });
        std::lock_guard<std::mutex> lock(lister.Mutex);
        if (!ok)
            error = "no instrument list from trading front " + front;
        else if (!lister.Refusal.empty())
            error = "trading front " + front + " refused the instrument query: " + lister.Refusal, ok = false;
        else
            codes.insert(codes.end(), lister.Codes.begin(), lister.Codes.end());
    }
    // The object is released before lister leaves scope, which ends at the function's return.
    api->Release();
    return ok;
}

}  // namespace recorder
