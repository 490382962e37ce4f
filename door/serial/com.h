// The serial interface the rest of the kit uses; behind it the FOSSIL or the own UART driver.
#pragma once
#include <cstdint>
#include <string>

namespace serial {

struct SerialState {
  uint16_t ComPortNumber = 0;  // 1-based port in use, shown in the carrier-loss message
  uint16_t FossilPort = 0;
  uint16_t BiosComBases[4] = {0, 0, 0, 0};
  uint16_t UartBase = 0;  // 0 while no UART is open
  uint8_t RxBuffer[2048] = {};
  volatile uint16_t RxIn = 0;
  volatile uint16_t RxOut = 0;
};
extern SerialState Serial;

bool ComPortExists(uint16_t port);
void ComSetLine(uint16_t port, int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits);
void ComWrite(const std::string& text);
bool ComCharAvailable();
uint8_t ComReadChar();
bool CarrierDetect();
void ComPurgeInput();
void ComFlushOutput();
void LowerDtr();
void RaiseDtr();

// FOSSIL presence test of DoorInit.
bool FossilDetect();
// DoorInit's part: port table from the BIOS data area, an empty ring, no UART open.
void SerialInitState();
// DoorExit's part: masks IRQ3 and IRQ4, turns the UART's interrupts off, drains it and
// puts the saved vector back; nothing when no UART is open.
void UartShutdown();

// Tests put a recording driver here; nullptr gives the real drivers back.
struct ComBackend {
  void (*Write)(const std::string& text);
  bool (*CharAvailable)();
  uint8_t (*ReadChar)();
  bool (*CarrierDetect)();
  void (*PurgeInput)();
  void (*FlushOutput)();
};
void SetComBackend(const ComBackend* backend);

}  // namespace serial
