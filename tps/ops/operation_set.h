// A set of operation codes, looked up in one step: every engine call asks
// several of them which kind of operation it runs.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>

namespace tps {

class OperationSet {
 public:
  static constexpr int kCodeLimit = 256;  // every operation code is below it

  constexpr OperationSet(std::initializer_list<int> codes) {
    for (int code : codes) add(code);
  }
  template <size_t N>
  constexpr explicit OperationSet(const int (&codes)[N]) {
    for (int code : codes) add(code);
  }

  constexpr bool contains(int code) const {
    return code >= 0 && code < kCodeLimit && members_[size_t(code)];
  }

 private:
  constexpr void add(int code) {
    if (code < 0 || code >= kCodeLimit) throw "operation code out of range";  // fails the build
    members_[size_t(code)] = true;
  }

  std::array<bool, kCodeLimit> members_{};
};

}  // namespace tps
