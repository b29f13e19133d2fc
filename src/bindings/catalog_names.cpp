/*
 * Implements the _read_catalog_names module function. The arguments are matched and the directory
 * converted with the lock held, the catalog is read with the lock released, and each of the five
 * name maps is built into a new dict before all five are packed into one tuple. Any failure
 * returns null with an exception set, and the OwnedRef holders drop the dicts already built.
 */
#include "bindings/catalog_names.hpp"

#include <array>
#include <expected>
#include <filesystem>
#include <string>

#include "bindings/arguments.hpp"
#include "bindings/dict_builder.hpp"
#include "bindings/gil.hpp"
#include "bindings/guard.hpp"
#include "bindings/owned_ref.hpp"
#include "game/catalog/catalog_names.hpp"

namespace vesk::py {
namespace {

PyObject* text(const std::string& s) {
  // "replace" turns invalid UTF-8 bytes into U+FFFD instead of failing, so a malformed name in the
  // catalog never raises here.
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

PyObject* u32_key(std::uint32_t id) {
  return PyLong_FromUnsignedLong(id);
}

PyObject* read_catalog_names(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  static constexpr Param kParams[] = {{"directory", ParamKind::PositionalOrKeyword, true}};
  static const Signature kSignature{"_read_catalog_names", kParams};
  std::array<PyObject*, 1> given{};
  if (!match_arguments(kSignature, args, nargs, kwnames, given)) return nullptr;

  const std::optional<std::filesystem::path> directory = directory_argument(given[0], "directory");
  if (!directory) return nullptr;

  // Only the catalog read runs without the interpreter lock; the lambda touches no Python object,
  // since `directory` is already a C++ path.
  auto names = without_gil([&] { return CatalogNames::from_directory(*directory); });
  if (!names) {
    // If building the message itself fails, its exception stays set and the call still returns
    // null.
    OwnedRef message = OwnedRef::steal(text(names.error().to_string()));
    if (message) PyErr_SetObject(PyExc_ValueError, message.get());
    return nullptr;
  }

  OwnedRef heroes = OwnedRef::steal(build_dict(
      names->hero_names_by_id, [](std::int64_t id) { return PyLong_FromLongLong(id); }, text));
  if (!heroes) return nullptr;
  OwnedRef abilities = OwnedRef::steal(build_dict(names->ability_names_by_id, u32_key, text));
  if (!abilities) return nullptr;
  OwnedRef displays = OwnedRef::steal(build_dict(names->ability_display_names, text, text));
  if (!displays) return nullptr;
  OwnedRef modifiers = OwnedRef::steal(build_dict(names->modifier_names_by_id, u32_key, text));
  if (!modifiers) return nullptr;
  OwnedRef breakables = OwnedRef::steal(build_dict(names->breakable_names_by_id, u32_key, text));
  if (!breakables) return nullptr;
  // PyTuple_Pack takes references of its own, so the OwnedRefs still release theirs; when packing
  // fails, it returns null with the error set.
  return PyTuple_Pack(5, heroes.get(), abilities.get(), displays.get(), modifiers.get(),
                      breakables.get());
}

const PyMethodDef kFunction = {
    "_read_catalog_names", guarded_method<read_catalog_names>(), METH_FASTCALL | METH_KEYWORDS,
    "_read_catalog_names(directory)\n--\n\n"
    "Read name maps from a verified vesk-data directory. Acquisition lives in Python's data "
    "module."};

}  // namespace

const PyMethodDef* read_catalog_names_function() {
  return &kFunction;
}

}  // namespace vesk::py
