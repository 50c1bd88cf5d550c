#pragma once
// A small open-addressing map from a glyph pair to its kerning. Kerning is
// looked up for every pair of neighbouring characters, so this sits on the
// hot path of measuring and drawing; a general-purpose hash map spends most
// of its time dividing by prime bucket counts.
#include <cstdint>
#include <optional>
#include <vector>

namespace vv::render {

class PairCache {
 public:
  std::optional<int32_t> find(uint32_t left, uint32_t right) const {
    if (slots_.empty()) return std::nullopt;
    uint64_t key = keyOf(left, right);
    for (size_t i = slotOf(key);; i = (i + 1) & (slots_.size() - 1)) {
      if (!slots_[i].used) return std::nullopt;
      if (slots_[i].key == key) return slots_[i].value;
    }
  }

  void insert(uint32_t left, uint32_t right, int32_t value) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    place(keyOf(left, right), value);
  }

 private:
  struct Slot {
    uint64_t key = 0;
    int32_t value = 0;
    bool used = false;
  };

  static uint64_t keyOf(uint32_t left, uint32_t right) { return (uint64_t{left} << 32) | right; }
  size_t slotOf(uint64_t key) const {
    // Fibonacci hashing: the top bits of the product spread consecutive keys.
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - bits_));
  }

  void place(uint64_t key, int32_t value) {
    size_t i = slotOf(key);
    while (slots_[i].used && slots_[i].key != key) i = (i + 1) & (slots_.size() - 1);
    if (!slots_[i].used) ++count_;
    slots_[i] = {key, value, true};
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    bits_ = old.empty() ? 8 : bits_ + 1;
    slots_.assign(size_t{1} << bits_, Slot{});
    count_ = 0;
    for (const Slot& s : old)
      if (s.used) place(s.key, s.value);
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
  int bits_ = 0;
};

}  // namespace vv::render
