// Fuzz target: the telnet receiver. Any stream cut anywhere gives the same data as the whole
// stream, never more bytes than came in, and data sent the telnet way comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/telnet.h"

namespace {

// The data the receiver keeps of the bytes, fed in pieces whose sizes come from the sizes.
std::vector<uint8_t> ReceiveInPieces(platform::TelnetReceiver& rx, const uint8_t* data, size_t size,
                                     const uint8_t* sizes, size_t sizeCount) {
  std::vector<uint8_t> out;
  size_t at = 0;
  for (size_t k = 0; at < size; ++k) {
    size_t piece = sizeCount ? 1 + sizes[k % sizeCount] % 17 : size;
    if (piece > size - at) piece = size - at;
    std::vector<uint8_t> buf(data + at, data + at + piece);
    size_t kept = platform::TelnetReceive(rx, buf.data(), buf.size());
    if (kept > piece) __builtin_trap();
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(kept));
    at += piece;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first bytes choose how the rest is cut.
  size_t sizeCount = data[0] % 8;
  if (sizeCount + 1 > size) sizeCount = size - 1;
  const uint8_t* sizes = data + 1;
  const uint8_t* stream = data + 1 + sizeCount;
  const size_t streamSize = size - 1 - sizeCount;

  platform::TelnetReceiver whole;
  std::vector<uint8_t> once = ReceiveInPieces(whole, stream, streamSize, nullptr, 0);
  platform::TelnetReceiver cut;
  std::vector<uint8_t> pieces = ReceiveInPieces(cut, stream, streamSize, sizes, sizeCount);
  if (once != pieces || whole.Phase != cut.Phase || whole.AfterCr != cut.AfterCr) __builtin_trap();
  if (once.size() > streamSize) __builtin_trap();

  // The stream taken as data, sent as a telnet sender must (FFh doubled, a CR as CR NUL),
  // comes through exactly.
  std::vector<uint8_t> wire;
  for (size_t i = 0; i < streamSize; ++i) {
    for (size_t n = 0; n < platform::TelnetWireSize(stream[i]); ++n) wire.push_back(stream[i]);
    if (stream[i] == 0x0D) wire.push_back(0x00);
  }
  platform::TelnetReceiver back;
  std::vector<uint8_t> got = ReceiveInPieces(back, wire.data(), wire.size(), sizes, sizeCount);
  if (got != std::vector<uint8_t>(stream, stream + streamSize) || back.Phase != platform::TelnetPhase::Data)
    __builtin_trap();
  return 0;
}
