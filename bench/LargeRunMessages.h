// The message events of a large run, for the event-log benchmarks: 500 tests (100 on each of 5
// disks) run once through our engine, five messages each, then repeated with new time stamps so
// that every name and text is the engine's own.
#pragma once

#include <cstddef>
#include <filesystem>

#include "engine/MessageEventGroupParser.h"

namespace vntrbench {

using EventArray = vntrinc::MessageEventGroupParser::EventArray;

constexpr int LARGE_RUN_DISKS = 5;
constexpr int LARGE_RUN_TESTS = 100;
constexpr std::size_t LARGE_RUN_MESSAGES = LARGE_RUN_DISKS * LARGE_RUN_TESTS * 5;

// Writes the machine of the run into `folder`, points the engine at it and runs every test once
// (the installation folder and the engine library are set up by the caller). Made once per process.
const EventArray& largeRunMessages(const std::filesystem::path& folder);

// n messages repeating `run`'s, with shuffled time stamps of which pairs are equal.
EventArray repeatedMessages(const EventArray& run, std::size_t n);

}  // namespace vntrbench
