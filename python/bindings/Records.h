// Python classes for the public records. One table row per member (generated from the public headers)
// gives each record class its attributes; the member's C++ type picks the conversion:
//   char[N]  str, GBK on the C++ side; at most N - 1 bytes once encoded, no NUL inside
//   char     a code character: str of length 1, or '' for the zero byte
//   int      int within 32 bits
//   double   float (an int is taken too)
// Classes take their members as keywords (`CZantuVextLoginRequest(UserCode='10001')`), compare by
// content, copy, show every member in repr and list them in `_fields`. `bytes(record)` is the C++ record.
#ifndef KDX_PYTHON_RECORDS_H
#define KDX_PYTHON_RECORDS_H

#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace pyrec {

namespace py = pybind11;

[[noreturn]] inline void Fail(PyObject* kind, const char* record, const char* member,
                              const std::string& what) {
    PyErr_Format(kind, "%s.%s: %s", record, member, what.c_str());
    throw py::error_already_set();
}

inline bool IsAscii(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

// GBK bytes to str; bytes that are not GBK become U+FFFD rather than failing a callback.
inline py::str TextOf(const char* text, size_t length) {
    PyObject* str = IsAscii(text, length)
                        ? PyUnicode_DecodeASCII(text, static_cast<Py_ssize_t>(length), nullptr)
                        : PyUnicode_Decode(text, static_cast<Py_ssize_t>(length), "gbk", "replace");
    if (str == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(str);
}

// str to GBK bytes. Raises TypeError for anything but str and ValueError (naming the record and
// member) for text that GBK cannot hold.
inline std::string GbkOf(py::handle value, const char* record, const char* member) {
    if (!PyUnicode_Check(value.ptr()))
        Fail(PyExc_TypeError, record, member, std::string("takes str, not ") + Py_TYPE(value.ptr())->tp_name);
    if (PyUnicode_IS_ASCII(value.ptr())) {
        Py_ssize_t length = 0;
        const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &length);
        return std::string(data, static_cast<size_t>(length));
    }
    PyObject* bytes = PyUnicode_AsEncodedString(value.ptr(), "gbk", "strict");
    if (bytes == nullptr) {
        PyErr_Clear();
        Fail(PyExc_ValueError, record, member,
             "text cannot be written in GBK: " + py::repr(value).cast<std::string>());
    }
    std::string gbk(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
    Py_DECREF(bytes);
    return gbk;
}

template <size_t N>
py::object Get(const char (&text)[N]) {
    return TextOf(text, strnlen(text, N));
}
inline py::object Get(const char& code) {
    const char byte = code;
    if (byte == '\0') return py::str("");
    return py::reinterpret_steal<py::object>(PyUnicode_DecodeLatin1(&byte, 1, nullptr));
}
inline py::object Get(const int& number) {
    return py::int_(number);
}
inline py::object Get(const double& number) {
    return py::float_(number);
}

template <size_t N>
void Set(char (&text)[N], py::handle value, const char* record, const char* member) {
    const std::string gbk = GbkOf(value, record, member);
    if (gbk.find('\0') != std::string::npos)
        Fail(PyExc_ValueError, record, member, "text holds a NUL character");
    if (gbk.size() > N - 1)
        Fail(PyExc_ValueError, record, member,
             py::repr(value).cast<std::string>() + " takes " + std::to_string(gbk.size()) +
                 " bytes in GBK; the member holds at most " + std::to_string(N - 1));
    std::memset(text, 0, N);
    // Bounded again, though the check above has returned: GCC does not see through Fail and warns of
    // an overflow on every member width otherwise.
    std::memcpy(text, gbk.data(), std::min(gbk.size(), N - 1));
}
inline void Set(char& code, py::handle value, const char* record, const char* member) {
    if (!PyUnicode_Check(value.ptr()))
        Fail(PyExc_TypeError, record, member,
             std::string("takes a str of one character, not ") + Py_TYPE(value.ptr())->tp_name);
    const Py_ssize_t length = PyUnicode_GetLength(value.ptr());
    const Py_UCS4 character = length == 1 ? PyUnicode_ReadChar(value.ptr(), 0) : 0;
    if (length > 1 || character > 0xFF)
        Fail(PyExc_ValueError, record, member,
             "takes one character (or '' for none), not " + py::repr(value).cast<std::string>());
    code = static_cast<char>(character);
}
inline void Set(int& number, py::handle value, const char* record, const char* member) {
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        Fail(PyExc_TypeError, record, member, std::string("takes int, not ") + Py_TYPE(value.ptr())->tp_name);
    int overflow = 0;
    const long long wide = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || wide < INT_MIN || wide > INT_MAX)
        Fail(PyExc_OverflowError, record, member,
             py::repr(value).cast<std::string>() + " is outside 32 bits");
    number = static_cast<int>(wide);
}
inline void Set(double& number, py::handle value, const char* record, const char* member) {
    if (!(PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr())) || PyBool_Check(value.ptr()))
        Fail(PyExc_TypeError, record, member,
             std::string("takes float, not ") + Py_TYPE(value.ptr())->tp_name);
    const double converted = PyFloat_AsDouble(value.ptr());
    if (converted == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    number = converted;
}

// One member of record R: its name and its two conversions.
template <typename R>
struct Member {
    const char* Name;
    py::object (*Read)(const R&);
    void (*Write)(R&, py::handle, const char* record);
    const char* Doc;  // the header's comment
};

template <auto Pointer>
struct Access;
template <typename R, typename T, T R::*Pointer>
struct Access<Pointer> {
    static py::object Read(const R& record) { return Get(record.*Pointer); }
    static void Write(R& record, py::handle value, const char* name, const char* member) {
        Set(record.*Pointer, value, name, member);
    }
};

template <typename R>
void SetByName(R& record, const std::vector<Member<R>>& members, const char* recordName,
               const std::string& name, py::handle value) {
    for (const Member<R>& member : members) {
        if (name == member.Name) return member.Write(record, value, recordName);
    }
    PyErr_Format(PyExc_TypeError, "%s has no member '%s'", recordName, name.c_str());
    throw py::error_already_set();
}

// Binds R as module.<name>. A record that another of the project's modules has bound already (the
// shared records, when both modules are loaded) is taken from there, so that both modules hand out and
// accept the same class.
template <typename R>
void BindRecord(py::module_& module, const char* name, const char* doc,
                const std::vector<Member<R>>* members) {
    if (auto* known = py::detail::get_type_info(typeid(R))) {
        module.attr(name) = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(known->type));
        return;
    }
    py::class_<R> cls(module, name, doc);
    cls.def(py::init([members, name](const py::kwargs& values) {
        R record{};
        for (auto item : values)
            SetByName(record, *members, name, item.first.cast<std::string>(), item.second);
        return record;
    }));
    py::tuple fields(members->size());
    size_t index = 0;
    for (const Member<R>& member : *members) {
        fields[index++] = py::str(member.Name);
        cls.def_property(member.Name, py::cpp_function(member.Read),
                         py::cpp_function([write = member.Write, name](R& record, py::handle value) {
                             write(record, value, name);
                         }),
                         member.Doc);
    }
    cls.attr("_fields") = fields;
    cls.def("__repr__", [members, name](const R& record) {
        // Appended piece by piece: the temporaries of "a" + b + ... make GCC 12 see a memcpy of an
        // impossible size once inlined (-Wstringop-overflow) for every record.
        std::string text = name;
        text += '(';
        const char* separator = "";
        for (const Member<R>& member : *members) {
            text += separator;
            text += member.Name;
            text += '=';
            text += py::repr(member.Read(record)).template cast<std::string>();
            separator = ", ";
        }
        text += ')';
        return text;
    });
    cls.def("__eq__", [](const R& a, const py::object& b) -> py::object {
        if (!py::isinstance<R>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
        return py::bool_(std::memcmp(&a, &b.template cast<const R&>(), sizeof(R)) == 0);
    });
    cls.attr("__hash__") = py::none();
    cls.def("__copy__", [](const R& record) { return R(record); });
    cls.def("__deepcopy__", [](const R& record, const py::object&) { return R(record); });
    cls.def("__bytes__",
            [](const R& record) { return py::bytes(reinterpret_cast<const char*>(&record), sizeof(R)); });
    // Pickled as its bytes: the record's layout is the library's binary contract.
    cls.def(py::pickle(
        [](const R& record) { return py::bytes(reinterpret_cast<const char*>(&record), sizeof(R)); },
        [name](const py::bytes& state) {
            const std::string bytes = state;
            if (bytes.size() != sizeof(R))
                Fail(PyExc_ValueError, name, "__setstate__",
                     "takes " + std::to_string(sizeof(R)) + " bytes, not " + std::to_string(bytes.size()));
            R record;
            std::memcpy(&record, bytes.data(), sizeof(R));
            return record;
        }));
}

}  // namespace pyrec

// Expands a generated record table into BindRecord calls inside a function body.
#define KDX_PY_RECORD(R, Doc)              \
    {                                      \
        using Record = R;                  \
        const char* const recordDoc = Doc; \
        static const std::vector<pyrec::Member<R>> members = {
#define KDX_PY_MEMBER(R, M, Doc)                               \
    {#M, &pyrec::Access<&R::M>::Read,                          \
     [](R& record, pybind11::handle value, const char* name) { \
         pyrec::Access<&R::M>::Write(record, value, name, #M); \
     },                                                        \
     Doc},
#define KDX_PY_END_RECORD(R)                                    \
    }                                                           \
    ;                                                           \
    pyrec::BindRecord<Record>(module, #R, recordDoc, &members); \
    }

#endif
