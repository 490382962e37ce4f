// The FOSSIL side of the serial interface: every operation is one FOSSIL call.
#pragma once
#include <cstdint>
#include <string>

namespace serial {

// Parameter byte of FOSSIL function 00h: speed code, parity, stop bits and word length.
uint8_t FossilLineParams(int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits);

// FOSSIL presence test of DoorInit.
bool FossilDetect();
bool FossilPortExists(uint16_t port);
void FossilSetLine(uint16_t port, int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits);
void FossilWrite(const std::string& text);
// Function 01h for one character.
void FossilWriteChar(uint8_t ch);
bool FossilCharAvailable();
uint8_t FossilReadChar();
size_t FossilReadBlock(uint8_t* into, size_t max);
bool FossilCarrier();
void FossilPurgeInput();
void FossilFlushOutput();
void FossilLowerDtr();
void FossilRaiseDtr();

}  // namespace serial
