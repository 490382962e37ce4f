// The communications menu's entries: who is online, messages between nodes (OLMs), chat
// requests, and what other nodes send showing at this node's prompts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "services/nodemsg.h"
#include "services/nodetable.h"

namespace game {

struct CommsState {
  bool On = false;     // GORBLY_COMMS is not "off"
  bool Joined = false; // this node is in the node table and has its message file
  std::vector<services::NodeMessage> Received;  // the OLMs of this call, oldest first
};
extern CommsState Comms;

// Reads GORBLY_COMMS: anything but "off" turns the entries on.
bool CommsEnabled();
// Lists this node as online and opens its message file, once the player is known.
void JoinComms();
// What the node table shows this node doing from now on.
void SetActivity(services::NodeActivity activity);

// What showing the arrivals did to the screen.
enum class Arrivals { None, Lines, Screen };

// A prompt's key: shows what other nodes have sent while it waits, then draws the prompt
// again (redrawPrompt) after lines, or the whole screen (redrawScreen) after a chat.
uint8_t ReadPromptKey(void (*redrawPrompt)(), void (*redrawScreen)());
// Takes the messages and requests waiting for this node, showing the messages when show is
// set and asking about each chat request.
Arrivals TakeArrivals(bool show);
// The question of a chat request, as the invited player reads it.
std::string ChatQuestion(const std::string& handle);

// The list of live nodes as a screen: this node marked, one line each.
std::string WhoIsOnlineText(const std::vector<services::NodeEntry>& nodes, int32_t selfSlot);
// One received OLM as a line of its own colour.
std::string OlmLine(const services::NodeMessage& m);
// The first line of an entry: empty after ESC or an empty Enter (the entry goes back).
std::string ReadFirstLine(uint8_t maxLen);

// The answer line of an entry, as the menu's answers look: the key as typed and its label.
void Answer(const std::string& label);
// A line of an entry's outcome in light red, then a pause.
void Outcome(const std::string& text);

// The entries, by their keys.
void WhoIsOnline();
void SendOlm();
void SendChatRequest();
void CheckOlms();

}  // namespace game
