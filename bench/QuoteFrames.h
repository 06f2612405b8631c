// Pushed-quote frames for the quote benchmarks: a full quote as a front sends it, its payload, and
// blocks of frames for a streaming front.
#pragma once

#include <cstdint>
#include <vector>

#include "quot/session/QuotRecords.h"

// Every field set, ten levels.
quot::Quot FullQuote();
// A pushed-quote package (ServiceNo 125) holding q.
std::vector<uint8_t> QuotePayload(const quot::Quot& q);
// The payloads as frames (4-byte length, payload), in order, `copies` times over.
std::vector<uint8_t> FrameBlock(const std::vector<std::vector<uint8_t>>& payloads, int copies);
