// The game's exit step: the ERROR.LOG report after a run-time error, then the save of the
// player and the tidying up that every end of the program needs.
#pragma once
#include <string>

#include "platform/runtime.h"
#include "util/dates.h"

namespace services {

constexpr const char* kErrorLogName = "ERROR.LOG";

struct ExitHandlerState {
  platform::ExitStep SavedExitStep = nullptr;  // the exit step registered before GameExitHandler
  // The game's own part, run after the error report: the player's save and its files. The
  // game hands it over, so that this layer needs nothing of the game's.
  platform::ExitStep GameStep = nullptr;
};
extern ExitHandlerState ExitHandler;

// Registers GameExitHandler as the program's exit step, with the game's part of it; the
// start-up calls it right after DoorInit.
void RegisterGameExitHandler(platform::ExitStep gameStep);
// The exit step itself; runs once at every end of the program.
void GameExitHandler();

// The seven lines ERROR.LOG starts with, each with its CR LF.
std::string ErrorLogHeader();
// The second line of a report: error number, location, date and time, program and version.
std::string ErrorReportLine(int code, platform::ErrorLocation where, const util::DateTime& when);
// One report: empty line, report line, rule, the local screen's rows, closing rule.
std::string ErrorReport(int code, platform::ErrorLocation where, const util::DateTime& when);
// Appends the report of the pending run-time error to ERROR.LOG, creating the file when missing;
// the DOS error of the step that failed, with the reason in platform::LastFileFailure.
uint16_t WriteErrorLog();

}  // namespace services

// A failure inside an exit step is a run-time error of its own.
#define GORBLY_EXIT_CHECK(call)                                                \
  do {                                                                         \
    if (uint16_t x_err_ = (call); x_err_ != platform::kDosOk) GORBLY_RUN_ERROR(x_err_); \
  } while (0)

