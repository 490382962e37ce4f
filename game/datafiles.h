// The opening of the data files at start: the game file, the wait for a running maintenance,
// the player file and the day's first maintenance.
#pragma once

namespace game {

// The second stage of the start-up: opens or creates the files, waits for a running
// maintenance, runs the daily maintenance on the first start of a day, stamps the game file.
void OpenDataFiles();

}  // namespace game
