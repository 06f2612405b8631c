// What the two Python modules share around an API object and its callback object:
// - Dispatcher: the C++ side of a Python callback object. The library calls its C++ overrides on the
//   library's threads; the Python functions that a subclass overrides are looked up once, when the
//   object is first registered with SetSpi, so a callback that is not overridden returns at once
//   without taking the GIL. Each delivered callback takes the GIL, hands Python copies of the records
//   (None for a null pointer) and sends an exception raised by the callback to sys.unraisablehook.
// - Handle: owns one API object for Python. Every call that can block or lock runs without the GIL.
//   Release waits for calls still running in other threads, then releases the object (the library
//   waits for a running callback unless called from it), then lets go of the callback objects.
// - At interpreter exit every API object still alive is released before Python goes away.
#ifndef KDX_PYTHON_API_H
#define KDX_PYTHON_API_H

#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "python/bindings/Records.h"

namespace pyapi {

namespace py = pybind11;

// Set once the interpreter is shutting down: callbacks are dropped from then on.
inline std::atomic<bool>& Finalizing() {
    static std::atomic<bool> finalizing{false};
    return finalizing;
}

// Nesting depth of callbacks on this thread (a Join from a callback would wait for itself).
inline thread_local int CallbackDepth = 0;

// The GIL for one callback on a library thread. The thread's Python state is made on its first
// callback and kept for the thread's life, so later callbacks only switch to it.
class CallbackGil {
  public:
    CallbackGil() {
        static thread_local bool kept = false;
        if (!kept) {
            Gil.inc_ref();
            kept = true;
        }
        ++CallbackDepth;
    }
    ~CallbackGil() { --CallbackDepth; }

  private:
    py::gil_scoped_acquire Gil;
};

// Python values of callback arguments.
template <typename R>
py::object ToPython(R* record) {
    if constexpr (std::is_void_v<R>) {
        return py::none();  // empty replies: always null
    } else {
        if (record == nullptr) return py::none();
        return py::cast(*record, py::return_value_policy::copy);
    }
}
inline py::object ToPython(int number) {
    return py::int_(number);
}
inline py::object ToPython(bool flag) {
    return py::bool_(flag);
}

// Marks the request pointer of a refused reply: the Python object the caller passed, or None.
struct CallerObject {
    void* Pointer;
};
inline py::object ToPython(CallerObject request) {
    if (request.Pointer == nullptr) return py::none();
    return py::reinterpret_borrow<py::object>(static_cast<PyObject*>(request.Pointer));
}

// One callback of a callback class: its name, kind (EVENT, REPLY, PUSH, REFUSED) and signature.
struct CallbackInfo {
    const char* Name;
    const char* Kind;
    const char* Signature;
};

template <size_t Slots>
class Dispatcher {
  public:
    Dispatcher() = default;
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;
    ~Dispatcher() {
        for (PyObject*& function : Functions)
            Py_CLEAR(function);
    }

    // Looks up which callbacks `self` overrides; once per object, under the GIL, before the library
    // gets the object. `base` is the bound base class, `names` the callback names by slot.
    void Bind(py::handle self, py::handle base, const CallbackInfo (&callbacks)[Slots]) {
        if (Bound) return;
        Self = self.ptr();
        const py::object type = py::type::of(self);
        const py::object instanceDict = py::getattr(self, "__dict__", py::none());
        for (size_t slot = 0; slot < Slots; ++slot) {
            const char* name = callbacks[slot].Name;
            py::object own = py::getattr(type, name);
            if (!instanceDict.is_none() && instanceDict.contains(name)) {
                Functions[slot] = instanceDict[name].ptr();  // a callable set on the object
                WithSelf[slot] = false;
            } else if (!own.is(py::getattr(base, name))) {
                Functions[slot] = own.ptr();
                WithSelf[slot] = true;
            } else {
                continue;
            }
            Py_INCREF(Functions[slot]);
        }
        Bound = true;
    }

  protected:
    template <typename... Args>
    void Deliver(size_t slot, Args... args) {
        PyObject* function = Functions[slot];
        if (function == nullptr || Finalizing().load(std::memory_order_relaxed)) return;
        CallbackGil gil;
        // Holds the Python object for the whole call: the callback may drop the last other reference.
        const py::object self = py::reinterpret_borrow<py::object>(Self);
        try {
            const bool withSelf = WithSelf[slot];
            py::object values[] = {self, ToPython(args)...};
            PyObject* vector[sizeof...(Args) + 1];
            for (size_t i = 0; i <= sizeof...(Args); ++i)
                vector[i] = values[i].ptr();
            PyObject* result = PyObject_Vectorcall(function, withSelf ? vector : vector + 1,
                                                   sizeof...(Args) + (withSelf ? 1 : 0), nullptr);
            if (result == nullptr) throw py::error_already_set();
            Py_DECREF(result);
        } catch (py::error_already_set& error) {
            error.discard_as_unraisable(py::reinterpret_borrow<py::object>(function));
        } catch (const std::exception& error) {
            PyErr_SetString(PyExc_RuntimeError, error.what());
            PyErr_WriteUnraisable(function);
        }
    }

  private:
    PyObject* Self = nullptr;
    PyObject* Functions[Slots] = {};
    bool WithSelf[Slots] = {};
    bool Bound = false;
};

// Every live Handle, so that interpreter exit can release them. Guarded by the GIL.
class Releasable {
  public:
    virtual void Release() = 0;

  protected:
    Releasable() { Live().insert(this); }
    ~Releasable() { Live().erase(this); }

  public:
    static std::set<Releasable*>& Live() {
        static std::set<Releasable*> live;
        return live;
    }
    static void ReleaseAll() {
        Finalizing().store(true);
        while (!Live().empty()) {
            Releasable* first = *Live().begin();
            first->Release();
            Live().erase(first);
        }
    }
};

inline void RegisterExitHook(py::module_& module) {
    module.attr("_release_all") = py::cpp_function([] { Releasable::ReleaseAll(); });
    py::module_::import("atexit").attr("register")(module.attr("_release_all"));
}

// The Python objects of refused requests, each handed to the library as the request pointer that its
// reply gives back. The library delivers locally answered replies one at a time in the order of their
// requests, or drops them (no callback object, another one registered since, Release): once the reply
// of one request has been delivered, the replies of every request made before it have been delivered
// or dropped, and their objects are let go. An object whose request finds no callback object
// registered is let go at once; what remains is let go at Release.
class KeptRequests;
struct KeptRequest {
    py::object Object;
    KeptRequests& Owner;
    uint64_t Order = UINT64_MAX;  // position in posting order; set under Posting
};

class KeptRequests {
  public:
    // Under the GIL.
    KeptRequest* Add(const py::object& object) {
        Live.push_back(std::unique_ptr<KeptRequest>(new KeptRequest{object, *this}));
        return Live.back().get();
    }
    // Under the GIL: the reply of `request` has been delivered.
    void Delivered(const KeptRequest* request) {
        std::vector<std::unique_ptr<KeptRequest>> done;
        {
            std::lock_guard<std::mutex> lock(Posting);
            const uint64_t order = request->Order;
            for (auto& kept : Live)
                if (kept->Order <= order) done.push_back(std::move(kept));
            Live.erase(std::remove(Live.begin(), Live.end(), nullptr), Live.end());
        }
    }
    // Under the GIL: the library will never give the request back.
    void Dropped(const KeptRequest* request) {
        for (auto it = Live.begin(); it != Live.end(); ++it)
            if (it->get() == request) {
                Live.erase(it);
                return;
            }
    }
    // Under the GIL, after the library object is gone.
    void Clear() { Live.clear(); }

    // Held without the GIL around the library calls that post a refused reply or change the callback
    // object, so that Order is the order of the posts and CallbackRegistered what the library saw.
    std::mutex Posting;
    uint64_t NextOrder = 0;
    bool CallbackRegistered = false;

  private:
    std::vector<std::unique_ptr<KeptRequest>> Live;
};

template <typename Api>
class Handle : public Releasable {
  public:
    explicit Handle(Api* api) : Object(api) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Release(); }

    // Runs call(Object) without the GIL, counted so that Release waits for it. Under the GIL.
    template <typename Call>
    auto Request(Call&& call) {
        if (Object == nullptr) throw std::runtime_error("the API object has been released");
        InFlight.fetch_add(1);
        struct Done {
            std::atomic<int>& Count;
            ~Done() { Count.fetch_sub(1); }
        } done{InFlight};
        py::gil_scoped_release unlocked;
        return call(Object);
    }

    void Release() override {
        Api* api = Object;
        if (api == nullptr) return;
        Object = nullptr;  // no new request from here on
        {
            py::gil_scoped_release unlocked;
            while (InFlight.load() != 0)
                std::this_thread::yield();
            api->Release();
            std::lock_guard<std::mutex> lock(Mutex);
            Ended = true;
            EndedChanged.notify_all();
        }
        Spis.clear();
        Kept.Clear();
    }

    // Waits until Release (the trading object's Join); returns at once when Init has not run. Ctrl-C
    // interrupts it. Not from a callback: Release would wait for the callback that waits for it.
    int WaitForRelease() {
        if (CallbackDepth > 0)
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                    "Join from a callback");
        if (!Started) return 0;
        for (;;) {
            {
                py::gil_scoped_release unlocked;
                std::unique_lock<std::mutex> lock(Mutex);
                if (EndedChanged.wait_for(lock, std::chrono::milliseconds(100), [this] { return Ended; }))
                    break;
            }
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        }
        return 0;
    }

    void Init() {
        Request([](Api* api) { api->Init(); });
        Started = true;
    }

    // Registers a callback object; keeps it (and every one registered before) until Release, since the
    // library may still be calling an earlier one.
    template <typename Spi, typename Bridge, size_t Slots>
    void SetSpi(const py::object& spi, const CallbackInfo (&callbacks)[Slots]) {
        Spi* pointer = nullptr;
        if (!spi.is_none()) {
            const std::string name = py::type::of<Spi>().attr("__name__").template cast<std::string>();
            if (!py::isinstance<Spi>(spi))
                throw py::type_error("SetSpi takes an instance of a subclass of " + name +
                                     " (or None), not " + std::string(Py_TYPE(spi.ptr())->tp_name));
            try {
                pointer = spi.cast<Spi*>();
            } catch (const py::cast_error&) {
                throw py::type_error("SetSpi: the " + std::string(Py_TYPE(spi.ptr())->tp_name) +
                                     " object was not initialised as a " + name +
                                     "; call super().__init__() in its __init__");
            }
        }
        if (auto* bridge = dynamic_cast<Bridge*>(pointer)) bridge->Bind(spi, py::type::of<Spi>(), callbacks);
        if (pointer != nullptr) Spis.push_back(spi);
        Request([this, pointer](Api* api) {
            std::lock_guard<std::mutex> lock(Kept.Posting);
            api->SetSpi(pointer);
            Kept.CallbackRegistered = pointer != nullptr;
        });
    }

    // A refused request: the caller's object (or null for None) goes to the library as the request
    // pointer its reply gives back.
    template <int (Api::*Method)(void*, int)>
    int Refuse(const py::object& request, int requestId) {
        KeptRequest* kept = request.is_none() ? nullptr : Kept.Add(request);
        bool registered = false;
        const int result = Request([&](Api* api) {
            std::lock_guard<std::mutex> lock(Kept.Posting);
            if (kept != nullptr) kept->Order = Kept.NextOrder++;
            registered = Kept.CallbackRegistered;
            return (api->*Method)(kept, requestId);
        });
        if (kept != nullptr && !registered) Kept.Dropped(kept);  // nothing was queued
        return result;
    }

    py::str CurrentTradingDay() {
        const std::string day = Request([](Api* api) { return std::string(api->CurrentTradingDay()); });
        return pyrec::TextOf(day.data(), day.size());
    }

    void AddFront(const py::str& front) {
        std::string text = front.cast<std::string>();
        Request([&text](Api* api) { api->AddFront(&text[0]); });
    }

    // SubscribeQuotes and UnsubscribeQuotes send the first 15 characters of each code.
    static constexpr size_t MaxSentCodeLength = 15;

    template <int (Api::*Method)(char*[], int)>
    int RequestPerCode(const py::object& codes) {
        if (py::isinstance<py::str>(codes))
            throw py::type_error("takes a list of instrument codes, not a str");
        std::vector<std::string> texts;
        for (py::handle code : codes) {
            texts.push_back(pyrec::GbkOf(code, "instrument code", "list"));
            // The library sends only the first characters of a longer code, whose reply then names
            // another instrument than the one asked for.
            if (texts.back().size() > MaxSentCodeLength)
                throw py::value_error("instrument code " + py::repr(code).cast<std::string>() +
                                      " is longer than the " + std::to_string(MaxSentCodeLength) +
                                      " characters a request carries");
        }
        std::vector<char*> pointers;
        for (std::string& text : texts)
            pointers.push_back(&text[0]);
        return Request([&pointers](Api* api) {
            return (api->*Method)(pointers.data(), static_cast<int>(pointers.size()));
        });
    }

  private:
    Api* Object;
    std::atomic<int> InFlight{0};
    bool Started = false;
    std::vector<py::object> Spis;
    KeptRequests Kept;
    std::mutex Mutex;
    std::condition_variable EndedChanged;
    bool Ended = false;
};

// Python parameters of an operation's C++ parameters: records by reference (None for null), the
// untyped pointers of operations that do not read their record as any object (passed as null).
template <typename T>
struct Parameter {
    using Type = T;
    // Runs with the GIL held, before the library is called: may raise.
    static void Check(const T&) {}
    static T ToC(T value) { return value; }
};
template <>
struct Parameter<void*> {
    using Type = py::object;
    static void Check(const py::object&) {}
    static void* ToC(const py::object&) { return nullptr; }
};

template <typename Api, auto Method>
struct Operation;
template <typename Api, typename Result, typename... Args, Result (Api::*Method)(Args...)>
struct Operation<Api, Method> {
    static Result Call(Handle<Api>& handle, typename Parameter<Args>::Type... args) {
        (Parameter<Args>::Check(args), ...);
        return handle.Request([&](Api* api) { return (api->*Method)(Parameter<Args>::ToC(args)...); });
    }
};

// A refused request hands the caller's pointer back to its reply: the caller's Python object.
template <typename Api, int (Api::*Method)(void*, int)>
int Refused(Handle<Api>& handle, const py::object& request, int requestId) {
    return handle.template Refuse<Method>(request, requestId);
}

// The callback class: subclassable, with a default that does nothing for every callback (so that
// super() calls work) and `_callbacks`, the kind of each callback by name.
template <typename Spi, typename Bridge, size_t Slots>
void BindSpi(py::module_& module, const char* name, const CallbackInfo (&callbacks)[Slots]) {
    py::class_<Spi, Bridge> spi(module, name);
    spi.def(py::init<>());
    py::dict kinds;
    for (const CallbackInfo& callback : callbacks) {
        spi.def(
            callback.Name, [](Spi&, const py::args&) {}, callback.Signature);
        kinds[callback.Name] = callback.Kind;
    }
    spi.attr("_callbacks") = kinds;
}

// The API class with the operations both libraries have in common; the module adds its factory and
// the rest.
template <typename Api, typename Spi, typename Bridge, size_t Slots>
py::class_<Handle<Api>> BindApi(py::module_& module, const char* name,
                                const CallbackInfo (&callbacks)[Slots]) {
    using H = Handle<Api>;
    py::class_<H> api(module, name);
    api.def_static("GetApiVersion", [] { return std::string(Api::GetApiVersion()); });
    api.def("Release", &H::Release);
    api.def("Init", &H::Init);
    api.def("CurrentTradingDay", &H::CurrentTradingDay);
    api.def("AddFront", &H::AddFront, py::arg("frontAddress"));
    api.def(
        "SetSpi",
        [&callbacks](H& handle, const py::object& spi) {
            handle.template SetSpi<Spi, Bridge>(spi, callbacks);
        },
        py::arg("spi").none(true));
    RegisterExitHook(module);
    return api;
}

}  // namespace pyapi

// Expansions of the generated callback and operation tables (see gen_tables.py). Before including a
// callback table define KDX_PY_SPI as the C++ callback class.
#define KDX_PY_SLOT_INFO(Name, Kind, Params, Args, Signature, Doc) \
    {#Name, #Kind, #Name "(" Signature ")\n\n" Doc},
#define KDX_PY_SLOT_ENUM(Name, ...) Name,
#define KDX_PY_BIND_PLAIN(Api, Name, ...) \
    api.def(#Name, &pyapi::Operation<Api, &Api::Name>::Call __VA_OPT__(, ) __VA_ARGS__)
#define KDX_PY_BIND_REFUSED(Api, Name, ...) \
    api.def(#Name, &pyapi::Refused<Api, &Api::Name> __VA_OPT__(, ) __VA_ARGS__)
#define KDX_PY_DELIVER_EVENT(Name, Args) Deliver(Slot::Name KDX_PY_COMMA_ARGS Args)
#define KDX_PY_DELIVER_REPLY KDX_PY_DELIVER_EVENT
#define KDX_PY_DELIVER_PUSH KDX_PY_DELIVER_EVENT
#define KDX_PY_DELIVER_REFUSED(Name, Args) DeliverRefused(Slot::Name, KDX_PY_UNPAREN Args)
#define KDX_PY_UNPAREN(...) __VA_ARGS__
#define KDX_PY_COMMA_ARGS(...) __VA_OPT__(, ) __VA_ARGS__

#endif
