// Where the recorder's instruments come from: codes given on the command line, a file of codes, or
// every instrument a trading front lists.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace recorder {

// Codes separated by commas or white space; empty ones are left out.
void AddCodes(const std::string& text, std::vector<std::string>& codes);
// One code or more per line; '#' starts a comment. False with error set when the file cannot be read.
bool ReadCodeFile(const std::string& path, std::vector<std::string>& codes, std::string& error);
// Logs in to the trading front with libordergate.so, asks for every instrument and logs out. False
// with error set when the front is not reached, refuses the login or does not answer within bound.
bool ListTradingFrontInstruments(const std::string& front, const std::string& broker, const std::string& user,
                                 const std::string& password, std::chrono::milliseconds bound,
                                 std::vector<std::string>& codes, std::string& error);
// Codes in their first order, without repeats.
void RemoveRepeats(std::vector<std::string>& codes);

}  // namespace recorder
