#include "bindings/demo.hpp"

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "bindings/arguments.hpp"
#include "bindings/clock_text.hpp"
#include "bindings/datasets.hpp"
#include "bindings/demo_type.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/owned_ref.hpp"
#include "bindings/to_py_err.hpp"
#include "tarvel/demo/stream.hpp"
#include "tarvel/entity/field_value.hpp"

namespace vesk::py {

namespace {

constexpr std::array<uint8_t, 8> kMagic = {'P', 'B', 'D', 'E', 'M', 'S', '2', 0};
constexpr std::string_view kGameRulesClass = "CCitadelGameRulesProxy";

DemoObject* demo_object(PyObject* self) {
  return reinterpret_cast<DemoObject*>(self);
}

PyObject* new_str(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

// Runs `read` on the record under a shared borrow.
template <class Read>
PyObject* shared(PyObject* self, Read&& read) {
  const auto borrow = SharedBorrow::take(demo_borrow(self));
  if (!borrow) return nullptr;
  return std::forward<Read>(read)(std::as_const(demo_record(self)));
}

// Follows symbolic links; a NUL inside the text would cut it short and name another file, so it
// fails here too.
bool path_exists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat status{};
  return ::stat(path.c_str(), &status) == 0;
}

// The canonical absolute form of `path`, or `path` itself when it cannot be resolved.
std::string canonical_or_given(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string text(resolved);
  std::free(resolved);
  return text;
}

}  // namespace

Result<void> check_demo_header(std::span<const uint8_t> bytes) {
  if (bytes.size() < tarvel::kDemoHeaderSize) {
    return std::unexpected(Error::parse("file too small for demo header"));
  }
  std::array<uint8_t, 8> found{};
  std::memcpy(found.data(), bytes.data(), found.size());
  if (found != kMagic) return std::unexpected(Error::invalid_magic(found));
  return {};
}

GameRulesFacts read_game_rules(const tarvel::ParserState& state) {
  GameRulesFacts facts;
  const tarvel::Entity* rules = nullptr;
  for (const auto& slot : state.entities.slots) {
    if (slot && slot->class_name && *slot->class_name == kGameRulesClass) {
      rules = &*slot;
      break;
    }
  }
  if (rules == nullptr) return facts;
  const tarvel::SharedSerializer serializer = state.serializers.find(kGameRulesClass);
  if (!serializer) return facts;

  using Kind = tarvel::FieldValueKind;
  if (const tarvel::FieldValue* value =
          rules->field_value(serializer->resolve_field_key("m_pGameRules.m_unMatchID"))) {
    if (const auto* i64 = value->get_if<Kind::I64>()) {
      facts.match_id = static_cast<uint64_t>(*i64);
    } else if (const auto* u64 = value->get_if<Kind::U64>()) {
      facts.match_id = *u64;
    }
  }
  if (const tarvel::FieldValue* value =
          rules->field_value(serializer->resolve_field_key("m_pGameRules.m_eGameMode"))) {
    if (const auto* i32 = value->get_if<Kind::I32>()) {
      facts.game_mode = *i32;
    } else if (const auto* u32 = value->get_if<Kind::U32>()) {
      facts.game_mode = *u32;
    } else if (const auto* i64 = value->get_if<Kind::I64>()) {
      facts.game_mode = *i64;
    } else if (const auto* u64 = value->get_if<Kind::U64>()) {
      facts.game_mode = static_cast<int64_t>(*u64);
    }
  }
  return facts;
}

int32_t tick_rate_of(int32_t ticks, float seconds) {
  // False for NaN too.
  if (!(seconds > 0.0f)) return 0;
  // std::round rounds half away from zero.
  const float rate = std::round(static_cast<float>(ticks) / seconds);
  if (std::isnan(rate)) return 0;
  if (rate >= 2147483648.0f) return INT32_MAX;
  if (rate <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(rate);
}

std::unique_ptr<Demo> Demo::open(std::string_view path_text, bool preload) {
  auto demo = std::make_unique<Demo>();
  demo->path = std::string(path_text);
  demo->preload = preload;

  if (!path_exists(demo->path)) {
    raise(PyExc_FileNotFoundError, "Demo file not found: " + demo->path);
    return nullptr;
  }
  // Opens, sizes and maps the file, closing the descriptor once mapped; an empty file is not
  // mapped (a zero-length map fails) and is reported below as too small.
  auto parser = Parser::map_file(demo->path);
  if (!parser) {
    raise_error(parser.error());
    return nullptr;
  }
  demo->parser = std::move(*parser);
  if (auto checked = check_demo_header(demo->parser->bytes()); !checked) {
    raise_error(checked.error());
    return nullptr;
  }

  auto header = demo->parser->file_header();
  if (!header) {
    raise_error(header.error());
    return nullptr;
  }
  if (!header->build_num) {
    raise(ExceptionKind::DemoHeader, "missing build number in file header");
    return nullptr;
  }
  if (!header->map_name) {
    raise(ExceptionKind::DemoHeader, "missing map name in file header");
    return nullptr;
  }
  demo->build = *header->build_num;
  demo->map_name = std::move(*header->map_name);

  auto info = demo->parser->file_info();
  if (!info) {
    raise_error(info.error());
    return nullptr;
  }
  if (!info->playback_ticks) {
    raise(ExceptionKind::DemoInfo, "missing playback ticks in file info");
    return nullptr;
  }
  if (!info->playback_time) {
    raise(ExceptionKind::DemoInfo, "missing playback time in file info");
    return nullptr;
  }
  demo->total_ticks = *info->playback_ticks;
  demo->total_seconds = *info->playback_time;

  // The first pass over the demo: it builds the prepared playback that every later pass reuses.
  auto state = demo->parser->parse_to_tick(1);
  if (!state) {
    raise_error(state.error());
    return nullptr;
  }
  const GameRulesFacts rules = read_game_rules(*state);
  demo->match_id = rules.match_id;
  demo->game_mode = rules.game_mode;

  demo->tick_rate = tick_rate_of(demo->total_ticks, demo->total_seconds);

  // Kills, damage and abilities in one request, so one pass builds all three.
  if (preload) {
    constexpr Dataset kPreloaded[] = {Dataset::kills, Dataset::damage, Dataset::abilities};
    if (!load_datasets(*demo, kPreloaded)) return nullptr;
  }
  return demo;
}

Demo& demo_record(PyObject* self) {
  return *demo_object(self)->demo;
}

BorrowFlag& demo_borrow(PyObject* self) {
  return demo_object(self)->borrow;
}

const char kDemoClassDoc[] =
    "Demo(path, *, preload=True)\n"
    "--\n"
    "\n"
    "A Deadlock demo file.\n"
    "\n"
    "Args:\n"
    "    path: Path to the demo file.\n"
    "    preload: Load kills, damage, and abilities together (default True).\n"
    "        Set False for lightweight construction and loading on first access.\n"
    "\n"
    "Raises:\n"
    "    FileNotFoundError: If the file does not exist.\n"
    "    InvalidDemoError: If the file is not a valid demo file.";

PyObject* demo_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr Param kParams[] = {
      {"path", ParamKind::PositionalOrKeyword, true},
      {"preload", ParamKind::KeywordOnly, false},
  };
  static constexpr Signature kSignature{"Demo", kParams};
  PyObject* values[2];
  if (!match_tuple_arguments(kSignature, args, kwargs, values)) return nullptr;
  const auto path = str_argument(values[0], "path");
  if (!path) return nullptr;
  bool preload = true;
  if (values[1] != nullptr) {
    const auto flag = bool_argument(values[1], "preload");
    if (!flag) return nullptr;
    preload = *flag;
  }

  std::unique_ptr<Demo> record = Demo::open(*path, preload);
  if (!record) return nullptr;
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  new (&demo_object(self)->borrow) BorrowFlag();
  demo_object(self)->demo = record.release();
  return self;
}

PyObject* demo_repr(PyObject* self) {
  return shared(self, [](const Demo& demo) {
    return new_str("Demo(path=\"" + canonical_or_given(demo.path) +
                   "\", ticks=" + std::to_string(demo.total_ticks) + ")");
  });
}

namespace {

PyObject* verify(PyObject* self, PyObject*) {
  return shared(self, [](const Demo& demo) -> PyObject* {
    if (auto checked = check_demo_header(demo.parser->bytes()); !checked) {
      return raise_error(checked.error());
    }
    Py_RETURN_TRUE;
  });
}

PyObject* get_path(PyObject* self, void*) {
  return shared(self, [](const Demo& demo) -> PyObject* {
    OwnedRef pathlib = OwnedRef::steal(PyImport_ImportModule("pathlib"));
    if (!pathlib) return nullptr;
    OwnedRef path_type = OwnedRef::steal(PyObject_GetAttrString(pathlib.get(), "Path"));
    if (!path_type) return nullptr;
    OwnedRef text = OwnedRef::steal(new_str(demo.path));
    if (!text) return nullptr;
    return PyObject_CallOneArg(path_type.get(), text.get());
  });
}

PyObject* get_total_ticks(PyObject* self, void*) {
  return shared(self, [](const Demo& demo) { return PyLong_FromLong(demo.total_ticks); });
}

PyObject* get_total_seconds(PyObject* self, void*) {
  return shared(self, [](const Demo& demo) {
    return PyFloat_FromDouble(static_cast<double>(demo.total_seconds));
  });
}

PyObject* get_total_clock_time(PyObject* self, void*) {
  return shared(self, [](const Demo& demo) {
    return new_str(clock_text(static_cast<double>(demo.total_seconds)));
  });
}

PyObject* get_build(PyObject* self, void*) {
  return shared(self, [](const Demo& demo) { return PyLong_FromLong(demo.build); });
}

PyObject* get_map_name(PyObject* self, void*) {
  return shared(self, [](const Demo& demo) { return new_str(demo.map_name); });
}

PyObject* get_match_id(PyObject* self, void*) {
  return shared(self, [](const Demo& demo) -> PyObject* {
    if (!demo.match_id) Py_RETURN_NONE;
    return PyLong_FromUnsignedLongLong(*demo.match_id);
  });
}

PyObject* get_game_mode(PyObject* self, void*) {
  return shared(self, [](const Demo& demo) { return PyLong_FromLongLong(demo.game_mode); });
}

PyObject* get_tick_rate(PyObject* self, void*) {
  return shared(self, [](const Demo& demo) { return PyLong_FromLong(demo.tick_rate); });
}

const PyMethodDef kMethods[] = {
    {"verify", verify, METH_NOARGS,
     "verify($self)\n"
     "--\n"
     "\n"
     "Verify that the file is a valid demo file.\n"
     "\n"
     "Returns:\n"
     "    True if the file is valid.\n"
     "\n"
     "Note:\n"
     "    This is already called during construction, so it will always\n"
     "        return True for an existing Demo instance."},
};

const PyGetSetDef kGetSets[] = {
    {"path", get_path, nullptr, "The path to the demo file.", nullptr},
    {"total_ticks", get_total_ticks, nullptr, "The total number of ticks in the demo.", nullptr},
    {"total_seconds", get_total_seconds, nullptr, "The total duration of the demo in seconds.",
     nullptr},
    {"total_clock_time", get_total_clock_time, nullptr,
     "The total duration of the demo as a formatted string (for example, \"12:34\").", nullptr},
    {"build", get_build, nullptr, "The build number of the game that recorded the demo.", nullptr},
    {"map_name", get_map_name, nullptr, "The name of the map the demo was recorded on.", nullptr},
    {"match_id", get_match_id, nullptr,
     "The match ID for this demo, or ``None`` if the demo does not carry one\n"
     "(for example a partial capture or sandbox / custom content).",
     nullptr},
    {"game_mode", get_game_mode, nullptr,
     "The game mode ID for this demo.\n"
     "\n"
     "Use ``game_mode_names()`` to resolve IDs to names.",
     nullptr},
    {"tick_rate", get_tick_rate, nullptr, "The tick rate of the demo (ticks per second).", nullptr},
};

[[maybe_unused]] const bool registered = register_demo_block({kMethods, kGetSets});

}  // namespace

}  // namespace vesk::py
