// quotegate._quotegate: CZantuVextMdApi, CZantuVextMdSpi and every record of the market-data library
// (the shared records included) for Python.
#include <pybind11/pybind11.h>

#include "ZantuVextMdApi.h"
#include "python/bindings/Api.h"
#include "python/bindings/Records.h"

namespace py = pybind11;

namespace {

// Slot numbers the callbacks of MdCallbacks.inc in the order listed, and Count closes the enum, so
// it equals the number of rows and sizes both Callbacks and the Dispatcher.
struct Slot {
    enum : size_t {
#define KDX_PY_CALLBACK KDX_PY_SLOT_ENUM
#include "MdCallbacks.inc"
#undef KDX_PY_CALLBACK
        Count
    };
};

// Expanded from the same include as Slot, so entry i describes the callback in slot i; both
// expansions must read the include in the same order.
const pyapi::CallbackInfo Callbacks[Slot::Count] = {
#define KDX_PY_CALLBACK KDX_PY_SLOT_INFO
#include "MdCallbacks.inc"
#undef KDX_PY_CALLBACK
};

// The C++ object behind a Python subclass of CZantuVextMdSpi.
class MdBridge : public CZantuVextMdSpi, public pyapi::Dispatcher<Slot::Count> {
  public:
// Each listed callback becomes an override that hands its arguments to the delivery macro chosen
// by its Kind.
#define KDX_PY_CALLBACK(Name, Kind, Params, Args, ...) \
    void Name Params override {                        \
        KDX_PY_DELIVER_##Kind(Name, Args);             \
    }
#include "MdCallbacks.inc"
#undef KDX_PY_CALLBACK
};

using Handle = pyapi::Handle<CZantuVextMdApi>;

}  // namespace

// The record includes expand KDX_PY_RECORD blocks right here, and their closing macro refers to
// this parameter by the name module.
PYBIND11_MODULE(_quotegate, module) {
    module.doc() = "The market-data library quotegate: CZantuVextMdApi, CZantuVextMdSpi and their records.";
#include "MdRecords.inc"
#include "SharedRecords.inc"
    pyapi::BindSpi<CZantuVextMdSpi, MdBridge>(module, "CZantuVextMdSpi", Callbacks);
    auto api =
        pyapi::BindApi<CZantuVextMdApi, CZantuVextMdSpi, MdBridge>(module, "CZantuVextMdApi", Callbacks);
    api.def_static(
        "CreateVextMdApi",
        [](const std::string& flowPath, bool useUdp, bool multicast) {
            // The library's raw pointer is wrapped in a Handle that Python owns; the defaults are
            // an empty flow path, no UDP and no multicast.
            return std::make_unique<Handle>(
                CZantuVextMdApi::CreateVextMdApi(flowPath.c_str(), useUdp, multicast));
        },
        py::arg("flow_path") = "", py::arg("use_udp") = false, py::arg("multicast") = false);
    api.def("Join",
            [](Handle& handle) { return handle.Request([](CZantuVextMdApi* md) { return md->Join(); }); });
    api.def("SubscribeQuotes", &Handle::RequestPerCode<&CZantuVextMdApi::SubscribeQuotes>,
            py::arg("instrumentCodes"));
    api.def("UnsubscribeQuotes", &Handle::RequestPerCode<&CZantuVextMdApi::UnsubscribeQuotes>,
            py::arg("instrumentCodes"));
// __VA_OPT__ emits the comma only when a row carries arguments beyond its name and kind, so short
// rows still expand.
#define KDX_PY_OPERATION(Name, Kind, ...) \
    KDX_PY_BIND_##Kind(CZantuVextMdApi, Name __VA_OPT__(, ) __VA_ARGS__);
#include "MdOperations.inc"
#undef KDX_PY_OPERATION
}
