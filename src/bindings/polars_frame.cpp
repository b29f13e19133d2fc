#include "bindings/polars_frame.hpp"

#include "bindings/owned_ref.hpp"
#include "support/frame/arrow_export.hpp"

namespace vesk::py {

namespace {

// Looked up once under the interpreter lock and kept for the process.
PyObject* series_import = nullptr;
PyObject* data_frame_class = nullptr;

bool load_polars() {
  if (series_import != nullptr) return true;
  OwnedRef polars = OwnedRef::steal(PyImport_ImportModule("polars"));
  if (!polars) return false;
  OwnedRef series = OwnedRef::steal(PyObject_GetAttrString(polars.get(), "Series"));
  if (!series) return false;
  OwnedRef import = OwnedRef::steal(PyObject_GetAttrString(series.get(), "_import"));
  if (!import) return false;
  OwnedRef frame = OwnedRef::steal(PyObject_GetAttrString(polars.get(), "DataFrame"));
  if (!frame) return false;
  // Importing polars runs Python code, so another thread may have got here
  // first; keep its objects.
  if (series_import == nullptr) {
    series_import = import.release();
    data_frame_class = frame.release();
  }
  return true;
}

}  // namespace

PyObject* column_to_polars(const support::Column& column) {
  if (!load_polars()) return nullptr;
  // polars copies the record out of this struct during the call, so it can
  // live on the stack; the record's release runs on polars' copy.
  support::SeriesExport record{};
  auto exported = support::export_column(column, &record);
  if (!exported) {
    PyErr_SetString(PyExc_ValueError, exported.error().message.c_str());
    return nullptr;
  }
  OwnedRef address = OwnedRef::steal(PyLong_FromVoidPtr(&record));
  if (!address) {
    support::discard_export(&record);
    return nullptr;
  }
  // From this call on the record is polars', whether the call succeeds or not.
  return PyObject_CallOneArg(series_import, address.get());
}

PyObject* frame_to_polars(const support::DataFrame& frame) {
  if (!load_polars()) return nullptr;
  OwnedRef series = OwnedRef::steal(PyList_New(static_cast<Py_ssize_t>(frame.width())));
  if (!series) return nullptr;
  Py_ssize_t index = 0;
  for (const support::Column& column : frame.columns()) {
    PyObject* one = column_to_polars(column);
    if (one == nullptr) return nullptr;
    PyList_SET_ITEM(series.get(), index++, one);
  }
  return PyObject_CallOneArg(data_frame_class, series.get());
}

}  // namespace vesk::py
