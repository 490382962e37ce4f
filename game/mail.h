// Mail between players on the communications menu, and the word of new mail after the title.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "services/mailfile.h"

namespace game {

// GORBLY_MAIL_DAYS: how many days mail is kept (30 when not set or not a number above 0).
uint32_t MailDays();
// The daily maintenance's part: old and deleted mail goes.
void MailMaintenance(uint32_t now);
// "You have N new mail" and a pause, when the player has any.
void TellNewMail();
// The list of a player's mail as the screen shows it: number, new mark, sender, subject, date.
std::string MailListText(const std::vector<services::MailRecord>& mail);
// One mail whole.
std::string MailText(const services::MailRecord& m);

// Key 4 and key 5 of the communications menu.
void SendMailEntry();
void ReadMailEntry();

}  // namespace game
