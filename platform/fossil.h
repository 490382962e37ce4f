// The platform's FOSSIL: an interrupt-14h-style serial service over the connection a Linux
// BBS hands to the door, either the door's standard input and output or an inherited
// descriptor (a socket, a pipe, a terminal). GORBLY_FOSSIL names the channel, as a DOS sysop
// loads a FOSSIL before the door runs: "stdio", "fd:N" or "telnet:N" (descriptor N is a telnet
// connection), or "none" (no FOSSIL: the door's own serial driver). Not set, the FOSSIL
// serves standard input and output, which is how every Linux BBS runs a native door; that
// default gives way to the own serial driver when a device is named for the caller's port.
#pragma once
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/telnet.h"

namespace platform {

// The registers of one call, as interrupt 14h takes and returns them.
struct Int14Regs {
  uint16_t AX = 0;
  uint16_t BX = 0;
  uint16_t CX = 0;
  uint16_t DX = 0;
  const uint8_t* ESDI = nullptr;  // the block of function 19h
  uint8_t* ESDIInto = nullptr;     // the buffer of function 18h
};

inline uint8_t RegHigh(uint16_t reg) { return static_cast<uint8_t>(reg >> 8); }
inline uint8_t RegLow(uint16_t reg) { return static_cast<uint8_t>(reg & 0xFF); }
inline uint16_t RegPair(uint8_t high, uint8_t low) { return static_cast<uint16_t>(high << 8 | low); }

// Function 04h's answer when a FOSSIL is there.
constexpr uint16_t kFossilSignature = 0x1954;
// Port number of the presence test: answers without activating anything.
constexpr uint16_t kFossilNoPort = 0x00FF;

// Status bits of functions 00h and 03h: AH line status, AL modem status.
constexpr uint8_t kFossilRxReady = 0x01;   // AH: a character waits in the receive buffer
constexpr uint8_t kFossilTxRoom = 0x20;    // AH: the transmit buffer has room
constexpr uint8_t kFossilTxEmpty = 0x40;   // AH: the transmit buffer is empty
constexpr uint8_t kFossilAlways = 0x08;    // AL: always set by a FOSSIL
constexpr uint8_t kFossilCarrier = 0x80;   // AL: data carrier detect

enum class FossilChannel : uint8_t {
  None,        // no FOSSIL is loaded
  Stdio,       // the caller is on the door's standard input and output
  Descriptor,  // the caller is on one inherited descriptor, used both ways
  Telnet,      // the caller is on an inherited telnet socket: the FOSSIL speaks telnet on it
};

constexpr size_t kFossilRxSize = 4096;
constexpr size_t kFossilTxSize = 4096;
// A caller who takes nothing for this long while output waits is taken for gone.
constexpr int kFossilStallMs = 60000;

struct FossilState {
  bool Resolved = false;  // the channel has been chosen (from the environment or FossilServe)
  bool Default = false;   // GORBLY_FOSSIL is not set: standard input and output until the port is known
  std::string SettingError;  // what is wrong with GORBLY_FOSSIL, empty when nothing is
  FossilChannel Channel = FossilChannel::None;
  int InFd = -1;
  int OutFd = -1;
  bool InIsSocket = false;
  bool OutIsSocket = false;
  bool Active = false;       // function 04h initialised a port: the channel is in use
  bool Dropped = false;      // DTR was lowered: the door hung the caller up
  bool CarrierLost = false;  // end of file, a hang-up or an error on the channel
  uint8_t LineParams = 0;    // the parameter byte of the last function 00h
  TelnetReceiver Telnet;     // the telnet protocol on what the caller sends (Telnet channel)

  // Terminal modes put back at the end when the channel is a terminal made raw.
  bool InRaw = false;
  bool OutRaw = false;
  termios InSaved{};
  termios OutSaved{};

  // The three buffers themselves live in the FOSSIL's module, apart from this state: a reset
  // of the state leaves their bytes (and the memory pages that hold them) alone.
  // Characters received and not yet taken, RxCount of them from RxHead on.
  size_t RxHead = 0;
  size_t RxCount = 0;
  // Reads of the channel that brought characters: the keys of one read share its number.
  uint64_t Reads = 0;

  // Characters sent with function 01h and not yet handed to the transmitter: the main
  // flow's alone, so queuing a character takes no lock. They are handed over when full,
  // before the program waits or sleeps, and by functions 02h and 08h.
  size_t StageCount = 0;

  // Characters waiting for the transmitter; guarded by the transmitter's lock.
  size_t TxCount = 0;
  bool TxWriting = false;  // the transmitter holds a batch it has taken out of Tx
  bool TxFailed = false;   // the transmitter found the caller gone
  bool InputFdRegistered = false;  // InFd is the idle service's caller descriptor
  // A descriptor of the program's own on a caller's terminal, opened anew so that it alone
  // does not block: the program writes to it what the line takes at once. -1 for a socket
  // (sent to without waiting anyway), a pipe, or where it cannot be had.
  int OutNowFd = -1;
};
extern FossilState Fossil;

// One FOSSIL call: AH selects the function, the other registers as the function needs.
//   00h set line (AL parameter byte), returns the status of 03h in AX
//   01h send AL with wait, returns the status in AH
//   02h receive with wait, character in AL (0 once the caller is gone)
//   03h status: AH bit 0 receive data ready, AL bit 7 carrier
//   04h initialise: AX 1954h when the FOSSIL serves the port (DX 00FFh only tests presence)
//   06h DTR: AL 0 lowers it (the line drops), 1 raises it
//   08h wait until everything in the transmit buffer is sent
//   0Ah purge the receive buffer
//   18h receive up to CX characters into ES:DI without waiting, returns in AX how many came
//   19h send up to CX bytes at ES:DI without waiting, returns in AX how many were taken
void FossilInterrupt(Int14Regs& regs);

// The descriptor the caller's input arrives on while the channel is in use, -1 otherwise:
// a pause can watch it for the caller hanging up.
int FossilWatchFd();

// Chooses the channel instead of GORBLY_FOSSIL (a drop file that names it, tests). A channel
// already in use is given up first.
void FossilServe(FossilChannel channel, int fd);

// What is wrong with GORBLY_FOSSIL (an unknown value, a descriptor that is not open), as
// one line for the sysop; empty when the setting is fine or not set.
std::string FossilSettingError();

// True while the channel is only the default one (GORBLY_FOSSIL not set and no drop file
// named a connection): the call set-up settles it once it knows the caller's port.
bool FossilIsDefault();

// Whether the descriptor is open in this process.
bool IsOpenDescriptor(int fd);
// Whether the descriptor is open in this process and is a socket.
bool IsOpenSocket(int fd);

// True when the caller's channel is the terminal the program runs on (stdio with a terminal
// on standard input or output): the local console must then stay headless. The default
// channel does not count yet: a local run keeps its console.
bool FossilUsesConsoleTerminal();

// Hands the characters queued by function 01h to the line: sent at once from the calling
// flow when nothing waits before them and the line takes them, else queued for the
// transmitter (waiting while its buffer is full).
void FossilPushOutput();

// Stops the transmitter, puts the terminal modes back and starts again from a fresh record
// with the channel not yet chosen. The exit of the program does the same through atexit.
void FossilReset();

}  // namespace platform
