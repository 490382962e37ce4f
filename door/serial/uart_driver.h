// The kit's own driver for an 8250 UART on COM1..COM4: programs the chip, receives through
// its interrupt handler into the 2048-byte ring and sends by polling.
#pragma once
#include <cstdint>
#include <string>

namespace serial {

// Per-port tables indexed by the port number 1..4 (index 0 unused).
extern const uint8_t ComIntVector[5];
extern const uint8_t ComIrqMask[5];

// Register offsets from the UART's base.
constexpr uint16_t kUartData = 0, kUartIer = 1, kUartIir = 2, kUartLcr = 3, kUartMcr = 4, kUartLsr = 5,
                   kUartMsr = 6;
// LSR reads a character may wait for the transmitter before it is given up.
constexpr int kUartWriteReads = 1000;

// The line control value for this framing.
uint8_t UartLineControl(uint8_t dataBits, char parity, uint8_t stopBits);
// The divisor latch value for this speed.
uint16_t UartDivisor(int32_t speed);

// DoorExit's part: masks IRQ3 and IRQ4, turns the UART's interrupts off, drains it and
// puts the saved vector back; nothing when no UART is open.
void UartShutdown();
bool UartPortExists(uint16_t port);
void UartOpen(uint16_t port, int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits);
void UartDrain();
void UartWrite(const std::string& text);
bool UartCharAvailable();
uint8_t UartReadChar();
bool UartCarrier();
void UartPurgeInput();
void UartLowerDtr();
void UartRaiseDtr();
// The receive interrupt handler: one character into the ring, then end of interrupt.
void ComReceiveInterrupt();

}  // namespace serial
