// `_vesk_testing_errors`: test-only access to the conversion of library errors into Python
// exceptions. It lives in the `_vesk_testing` library file under an init function of its own,
// so the tests load it from that file by this name.
#include "registry.hpp"
#include "bindings/python.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "bindings/to_py_err.hpp"
#include "game/error.hpp"

namespace vesk::py {
namespace {

// raise_library_error(variant, value): raises what the conversion makes of a synthetic error.
// variant: "io" (value: errno, 0 for a code without one), "magic" (value: 8 bytes), "parse"
// (value: text), "decompression" (text), "unknown_command" (int), "eof" (int: needed bits, 3
// available), "protobuf" (ignored: a tag-0 decode error), "engine" (ignored: an end of data
// inside a command wrapper).
PyObject* raise_library_error(PyObject*, PyObject* args) {
  const char* variant = nullptr;
  PyObject* value = nullptr;
  if (!PyArg_ParseTuple(args, "sO", &variant, &value)) return nullptr;
  const std::string_view name = variant;
  const auto text = [&]() -> std::string {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(value, &size);
    return data ? std::string(data, static_cast<size_t>(size)) : std::string();
  };
  if (name == "io") {
    const long number = PyLong_AsLong(value);
    if (number == -1 && PyErr_Occurred()) return nullptr;
    const std::error_code code = number == 0 ? std::make_error_code(std::io_errc::stream)
                                             : std::error_code(static_cast<int>(number),
                                                               std::system_category());
    return raise_error(Error::io(code));
  }
  if (name == "magic") {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(value, &data, &size) < 0) return nullptr;
    if (size != 8) {
      PyErr_SetString(PyExc_ValueError, "magic needs 8 bytes");
      return nullptr;
    }
    std::array<uint8_t, 8> found{};
    for (size_t i = 0; i < 8; ++i) found[i] = static_cast<uint8_t>(data[i]);
    return raise_error(Error::invalid_magic(found));
  }
  if (name == "parse" || name == "decompression") {
    const std::string message = text();
    if (PyErr_Occurred()) return nullptr;
    return raise_error(name == "parse" ? Error::parse(message) : Error::decompression(message));
  }
  if (name == "unknown_command" || name == "eof") {
    const unsigned long number = PyLong_AsUnsignedLong(value);
    if (PyErr_Occurred()) return nullptr;
    return raise_error(name == "eof" ? Error::unexpected_eof(number, 3)
                                     : Error::unknown_command(static_cast<uint32_t>(number)));
  }
  if (name == "protobuf") return raise_error(Error(proto::ProtoDecodeError::invalid_tag_value()));
  if (name == "engine") {
    return raise_error(
        Error(tarvel::Error::command(16, 7, 2, tarvel::Error::unexpected_eof(80, 24))));
  }
  PyErr_SetString(PyExc_ValueError, "unknown variant");
  return nullptr;
}

PyMethodDef methods[] = {
    {"raise_library_error", raise_library_error, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

const testing::RegisterMethods registered(methods);

}  // namespace
}  // namespace vesk::py

