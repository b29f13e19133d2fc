// SnapshotTruth: what the match scripted for its per-tick tables, tick by tick, so a reader's
// player_ticks, world_ticks and troopers can be checked cell by cell.
//
// A TruthTable is named columns of one height. Each cell is either null or a value of the
// column's type: integers (signed or unsigned) and floats kept as their bit patterns, booleans,
// texts. Rows are appended whole, in the order the match puts them: ticks ascending, then
// players by controller index, troopers by entity index.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace forge {

enum class TruthType : uint8_t { Int, UInt, Float, Bool, Text };

struct TruthColumn {
  std::string name;
  TruthType type = TruthType::Int;
  std::vector<uint64_t> bits;  // Int and UInt as their bits, Float its 32-bit pattern, Bool 0/1
  std::vector<std::string> texts;
  std::vector<bool> nulls;

  bool null_at(size_t row) const { return nulls[row]; }
};

class TruthTable {
 public:
  TruthTable() = default;
  explicit TruthTable(std::vector<std::pair<std::string, TruthType>> columns) {
    for (auto& [name, type] : columns) columns_.push_back({std::move(name), type, {}, {}, {}});
  }

  const std::vector<TruthColumn>& columns() const { return columns_; }
  size_t height() const { return columns_.empty() ? 0 : columns_[0].nulls.size(); }

  // One row: call the pushes in column order, one per column.
  class Row {
   public:
    explicit Row(TruthTable& table) : table_(table) {}
    Row& i(int64_t v) { return put(static_cast<uint64_t>(v)); }
    Row& u(uint64_t v) { return put(v); }
    Row& f(float v) { return put(std::bit_cast<uint32_t>(v)); }
    Row& b(bool v) { return put(v ? 1 : 0); }
    Row& t(std::string v) {
      TruthColumn& c = next();
      c.texts.push_back(std::move(v));
      c.bits.push_back(0);
      c.nulls.push_back(false);
      return *this;
    }
    Row& null() {
      TruthColumn& c = next();
      c.bits.push_back(0);
      if (c.type == TruthType::Text) c.texts.emplace_back();
      c.nulls.push_back(true);
      return *this;
    }
    Row& optional_u(std::optional<uint64_t> v) { return v ? u(*v) : null(); }
    Row& optional_f(std::optional<float> v) { return v ? f(*v) : null(); }

   private:
    TruthColumn& next() { return table_.columns_[at_++]; }
    Row& put(uint64_t bits) {
      TruthColumn& c = next();
      c.bits.push_back(bits);
      if (c.type == TruthType::Text) c.texts.emplace_back();
      c.nulls.push_back(false);
      return *this;
    }
    TruthTable& table_;
    size_t at_ = 0;
  };
  Row row() { return Row(*this); }

 private:
  std::vector<TruthColumn> columns_;
};

struct SnapshotTruth {
  TruthTable player_ticks;
  TruthTable world_ticks;
  TruthTable troopers;
};

}  // namespace forge
