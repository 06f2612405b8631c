// ordergate._ordergate: CZantuVextTraderApi, CZantuVextTraderSpi and every record of the trading
// library (the shared records included) for Python.
#include <pybind11/pybind11.h>

#include "ZantuVextTraderApi.h"
#include "python/bindings/Api.h"
#include "python/bindings/Records.h"
#include "translate/OrderCodes.h"

namespace py = pybind11;

namespace {

struct Slot {
    enum : size_t {
#define KDX_PY_CALLBACK KDX_PY_SLOT_ENUM
#include "TraderCallbacks.inc"
#undef KDX_PY_CALLBACK
        Count
    };
};

const pyapi::CallbackInfo Callbacks[Slot::Count] = {
#define KDX_PY_CALLBACK KDX_PY_SLOT_INFO
#include "TraderCallbacks.inc"
#undef KDX_PY_CALLBACK
};

// The C++ object behind a Python subclass of CZantuVextTraderSpi.
class TraderBridge : public CZantuVextTraderSpi, public pyapi::Dispatcher<Slot::Count> {
  public:
#define KDX_PY_CALLBACK(Name, Kind, Params, Args, ...) \
    void Name Params override {                        \
        KDX_PY_DELIVER_##Kind(Name, Args);             \
    }
#include "TraderCallbacks.inc"
#undef KDX_PY_CALLBACK

  private:
    // The request pointer is the KeptRequest of the caller's object: let go once the reply is delivered.
    void DeliverRefused(size_t slot, void* request, CZantuVextRspInfo* status, int requestId, bool isLast) {
        auto* kept = static_cast<pyapi::KeptRequest*>(request);
        Deliver(slot, pyapi::CallerObject{kept != nullptr ? kept->Object.ptr() : nullptr}, status, requestId,
                isLast);
        if (kept == nullptr || pyapi::Finalizing().load()) return;
        py::gil_scoped_acquire gil;
        kept->Owner.Delivered(kept);
    }
};

using Handle = pyapi::Handle<CZantuVextTraderApi>;

}  // namespace

// SubmitOrder raises ValueError for a Side or OpenClose outside its codes, before the library sees the
// order; the library's own refusal would come back only as an OnOrderInsertReply.
template <>
struct pyapi::Parameter<CZantuVextInputOrder*> {
    using Type = CZantuVextInputOrder*;
    static void Check(const CZantuVextInputOrder* order) {
        if (order == nullptr) return;
        CZantuVextRspInfo refusal;
        const char* member = translate::CheckOrderCodes(order->Side, order->OpenClose[0], refusal);
        if (member != nullptr)
            pyrec::Fail(PyExc_ValueError, "CZantuVextInputOrder", member, refusal.ErrorText);
    }
    static CZantuVextInputOrder* ToC(CZantuVextInputOrder* order) { return order; }
};

PYBIND11_MODULE(_ordergate, module) {
    module.doc() =
        "The trading library ordergate: CZantuVextTraderApi, CZantuVextTraderSpi and their records.";
#include "SharedRecords.inc"
#include "TraderRecords.inc"
    pyapi::BindSpi<CZantuVextTraderSpi, TraderBridge>(module, "CZantuVextTraderSpi", Callbacks);
    auto api = pyapi::BindApi<CZantuVextTraderApi, CZantuVextTraderSpi, TraderBridge>(
        module, "CZantuVextTraderApi", Callbacks);
    api.def_static(
        "CreateVextTraderApi",
        [](const std::string& flowPath) {
            return std::make_unique<Handle>(CZantuVextTraderApi::CreateVextTraderApi(flowPath.c_str()));
        },
        py::arg("flow_path") = "");
    api.def("Join", &Handle::WaitForRelease);
#define KDX_PY_OPERATION(Name, Kind, ...) \
    KDX_PY_BIND_##Kind(CZantuVextTraderApi, Name __VA_OPT__(, ) __VA_ARGS__);
#include "TraderOperations.inc"
#undef KDX_PY_OPERATION
}
