// A model of the PC's serial hardware: four 8250 UARTs at their I/O ports, the 8259
// interrupt controller and the interrupt vectors, behind port I/O calls. Each UART is
// backed by a real serial device: the one GORBLY_COMn names for COMn, or /dev/ttyS0../dev/ttyS3
// when the sysop asked for the standard devices (GORBLY_FOSSIL=none, or a drop file that
// names a serial port); no other device is ever opened. Divisor, line control and modem control writes become termios
// settings and DTR/RTS, the modem status comes from the device's modem lines, and received
// characters raise the port's interrupt from a reader thread.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

using InterruptHandler = void (*)();

constexpr uint16_t kComPortBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint8_t kComPortIrq[4] = {4, 3, 4, 3};
constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint16_t kPicMaskPort = 0x21;
constexpr uint8_t kPicEoi = 0x20;
// First interrupt vector of the 8259's lines IRQ0..IRQ7.
constexpr uint8_t kPicVectorBase = 0x08;
// What the BIOS leaves in the mask register: the serial lines IRQ3 and IRQ4 masked.
constexpr uint8_t kPicMaskAtBoot = 0xB8;

// One modelled 8250.
struct UartChip {
  bool Present = false;   // the device exists: the BIOS lists the port
  std::string Device;     // path of the serial device behind the port
  bool Opened = false;    // the device was opened on the first register access
  int Fd = -1;            // -1 also when the device could not be opened
  int OpenErrno = 0;      // why the device could not be opened
  bool IsTerminal = false;     // the device opened is a terminal (a serial line or a pseudo-terminal)
  bool IsTerminalLine = true;  // modem lines readable (false for a pseudo-terminal)
  uint8_t Ier = 0;        // interrupt enable
  uint8_t Lcr = 0;        // line control
  uint8_t Mcr = 0;        // modem control
  uint8_t Dll = 0x0C, Dlm = 0;  // divisor latch
  uint8_t Scratch = 0;
  bool RxFull = false;    // the receive buffer register holds a character
  uint8_t Rbr = 0;
  bool IrqRaised = false; // the UART asks for its interrupt (cleared when it is delivered)
  bool TxBusy = false;    // the transmit holding register still holds Thr
  uint8_t Thr = 0;
  int64_t BusySinceMs = 0;  // when the transmitter was first found busy, 0 while it is not
  bool PeerGone = false;  // the device reported a hang-up
  uint32_t Speed = 9600;  // bit/s last programmed
  uint32_t LineCflag = 0; // termios c_cflag last programmed (a pseudo-terminal keeps only part of it)
  // Characters the reader took from the device that are not yet in the receive register.
  uint8_t Pending[256] = {};
  uint16_t PendingHead = 0, PendingCount = 0;
};

struct PcState {
  UartChip Com[4];
  uint8_t PicMask = kPicMaskAtBoot;
  bool PicInService = false;          // an interrupt was delivered and not yet acknowledged
  bool DefaultDevices = false;        // COMn without GORBLY_COMn is /dev/ttyS(n-1) (asked by a drop file)
  bool InterruptsOff = false;         // the main flow disabled interrupts
  uint32_t Delivered = 0;             // interrupts delivered so far, for tests
};
extern PcState Pc;

// Finds the serial devices and fills the BIOS data area's COM base addresses (0 for a port
// whose device does not exist). Runs at start, before DoorInit copies them.
void UartProbePorts();
// The device path for COM port n (1..4): GORBLY_COMn, else /dev/ttyS(n-1) when the standard
// devices were asked for, else empty (the port has no device).
std::string UartDevicePath(int port);
// Whether GORBLY_COMn names a device for COM port n.
bool UartDeviceNamed(int port);
// From now on a port without GORBLY_COMn is its standard device; probes the ports again.
void UartAllowDefaultDevices();
// Opens the device of COM port n (it stays open for the line) and tells whether it is a
// terminal line a caller can be on; false for a port without a device.
bool UartDeviceIsTerminal(int port);
// Why a port cannot be used, in words for the sysop: the device and the system's reason.
std::string UartPortProblem(int port);

// A transmitter busy this long counts as stalled: further status reads stop waiting a
// character time, so a line that takes nothing costs the writer about this much once.
constexpr int64_t kUartTxStallMs = 1000;

// Port I/O on the modelled hardware; a port nobody answers reads FFh.
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

// CLI and STI: while interrupts are off no handler runs, and one that runs is finished first.
void DisableInterrupts();
void EnableInterrupts();

// Readable after an interrupt has been delivered, for waits that watch the caller's line.
int InterruptWakeFd();
// Rearms the wake descriptor; call it when the received characters were all found taken.
void ClearInterruptWake();

// Interrupts delivered so far.
uint32_t InterruptsDelivered();

// Stops the readers, closes the devices and starts again from a fresh record (tests).
void UartModelReset();

}  // namespace platform
