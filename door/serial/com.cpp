#include "door/serial/com.h"

#include "door/core/door.h"
#include "platform/bios.h"

namespace serial {

SerialState Serial;

namespace {
const ComBackend* g_backend = nullptr;
}

void SetComBackend(const ComBackend* backend) { g_backend = backend; }

// Until the drivers land, the line behaves as a port that was never opened: nothing is
// sent, nothing arrives and there is no carrier.
bool ComPortExists(uint16_t port) {
  return port >= 1 && port <= 4 && Serial.BiosComBases[port - 1] != 0;
}

void ComSetLine(uint16_t port, int32_t, uint8_t, char, uint8_t) { Serial.ComPortNumber = port; }

void ComWrite(const std::string& text) {
  if (g_backend) g_backend->Write(text);
}

bool ComCharAvailable() { return g_backend ? g_backend->CharAvailable() : Serial.RxIn != Serial.RxOut; }

uint8_t ComReadChar() {
  if (g_backend) return g_backend->ReadChar();
  uint8_t ch = Serial.RxBuffer[Serial.RxOut];
  Serial.RxOut = static_cast<uint16_t>((Serial.RxOut + 1) % sizeof Serial.RxBuffer);
  return ch;
}

bool CarrierDetect() { return g_backend ? g_backend->CarrierDetect() : false; }

void ComPurgeInput() {
  if (g_backend) {
    g_backend->PurgeInput();
    return;
  }
  Serial.RxIn = Serial.RxOut;
}

void ComFlushOutput() {
  if (g_backend) g_backend->FlushOutput();
}

void LowerDtr() {}
void RaiseDtr() {}

bool FossilDetect() { return false; }

void SerialInitState() {
  for (int i = 0; i < 4; ++i) Serial.BiosComBases[i] = platform::Bios.ComBase[i];
  Serial.RxIn = 0;
  Serial.RxOut = 0;
  Serial.UartBase = 0;
}

void UartShutdown() {
  if (Serial.UartBase == 0) return;
  Serial.UartBase = 0;
}

}  // namespace serial
