#include "console/attributes.h"

namespace console {

uint16_t AnsiColorBits(int index) {
  // ANSI numbers its colours with red as bit 0 and blue as bit 2; the console the other
  // way round.
  uint16_t bits = 0;
  if (index & 1) bits |= kForegroundRed;
  if (index & 2) bits |= kForegroundGreen;
  if (index & 4) bits |= kForegroundBlue;
  return bits;
}

uint16_t FoldSgr(std::span<const int> params) {
  uint16_t attr = 0;
  for (int n : params) {
    if (n >= 30 && n <= 37) {
      attr ^= kForegroundIntensity;
      attr |= AnsiColorBits(n - 30);
    } else if (n >= 40 && n <= 47) {
      attr ^= kBackgroundIntensity;
      attr |= static_cast<uint16_t>(AnsiColorBits(n - 40) << 4);
    } else if (n == 1) {
      attr |= kForegroundWhite | kForegroundIntensity;
    } else if (n == 4) {
      attr |= kUnderscore | kForegroundWhite;
    } else if (n < 30 || n > 49) {
      attr = kForegroundWhite;
    }
  }
  return attr;
}

}  // namespace console
